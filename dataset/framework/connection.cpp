/*
 * Runs the connect and disconnect sequence and keeps the attached-dataset list free of duplicates.
 */
#include "dataset/framework/connection.h"

#include <algorithm>

#include "dataset/framework/dataset.h"

namespace qrn {

void TCustomConnection::SetConnected(bool Value) {
  if (Value == FConnected) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    // This is set only after DoConnect returns, so a throwing DoConnect leaves the connection
    // disconnected and AfterConnect is never called.
    FConnected = true;
    if (AfterConnect) AfterConnect(*this);
    return;
  }
  FDisconnecting = true;
  // Resets FDisconnecting on every exit, including an Abort() from BeforeDisconnect or a throwing
  // Close.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{FDisconnecting};
  if (BeforeDisconnect) BeforeDisconnect(*this);
  // Closing a dataset usually detaches it; walk a copy from the end.
  std::vector<TDataSet*> Attached = FDataSets;
  for (auto It = Attached.rbegin(); It != Attached.rend(); ++It)
    if (std::find(FDataSets.begin(), FDataSets.end(), *It) != FDataSets.end()) (*It)->Close();
  DoDisconnect();
  FConnected = false;
  if (AfterDisconnect) AfterDisconnect(*this);
}

void TCustomConnection::RegisterClient(TDataSet* DataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

}  // namespace qrn
