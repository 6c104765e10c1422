// TCustomConnection: the base of the database component. It keeps the Connected flag, raises
// the connect and disconnect events around the component's own steps, and keeps the list of
// datasets attached to it.
//
//   Open / SetConnected(true)    BeforeConnect, DoConnect, (connected), AfterConnect
//   Close / SetConnected(false)  BeforeDisconnect, the attached datasets closed from the last
//                                attached to the first, DoDisconnect, (disconnected),
//                                AfterDisconnect
// A failing DoConnect leaves the connection disconnected and raises. Abort() in BeforeConnect
// or BeforeDisconnect stops the change.
#pragma once

#include <functional>
#include <vector>

namespace qrn {

class TDataSet;

class TCustomConnection {
 public:
  using TNotifyEvent = std::function<void(TCustomConnection&)>;

  TCustomConnection() = default;
  // A derived class must Close() in its own destructor: DoDisconnect is its own.
  virtual ~TCustomConnection() = default;
  TCustomConnection(const TCustomConnection&) = delete;
  TCustomConnection& operator=(const TCustomConnection&) = delete;

  bool Connected() const { return FConnected; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Datasets attach when they open on this connection and detach when they close.
  void RegisterClient(TDataSet* DataSet);
  void UnRegisterClient(TDataSet* DataSet);
  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  // True from BeforeDisconnect until the connection is closed: a dataset detaching now is
  // being closed by the disconnect.
  bool Disconnecting() const { return FDisconnecting; }
  TDataSet* DataSets(int Index) const { return FDataSets[static_cast<std::size_t>(Index)]; }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}

 private:
  bool FConnected = false;
  bool FDisconnecting = false;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace qrn
