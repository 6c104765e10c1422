// TDataSource links one dataset to any number of observers (TDataLink): the grid model, the
// navigator, a form's own handlers.
//
// Notifications, each saying exactly what changed so an observer redraws only that:
//   ActiveChanged       the dataset opened or closed, or the link moved to another source
//   StateChanged        the dataset's state changed (browse, edit, insert, key editing)
//   RecordChanged(F)    field F of the active record changed; F null: the whole active record
//   DataSetScrolled(N)  the current record moved; the window's rows moved up by N rows
//                       (N > 0 after a move forward, N < 0 backward, 0 when only the active
//                       row changed or the dataset reached an end)
//   DataSetChanged      the window was refilled; every row may differ
//   LayoutChanged       the fields changed
//   UpdateData          before a post: write pending editor contents into the fields
//
// The dataset keeps as many record buffers as the largest BufferCount of the links attached
// to any of its data sources (at least 1). Row I of a link is row I of that window.
#pragma once

#include <functional>
#include <vector>

#include "dataset/framework/dataset.h"

namespace qrn {

class TDataSource;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Source);
  // The source's dataset, or nullptr.
  TDataSet* DataSet() const;
  // True when the source is enabled and its dataset is open.
  bool Active() const;
  bool Editing() const;

  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int Count);
  // Rows filled in the window, and the active one; 0 when inactive.
  int RecordCount() const;
  int ActiveRecord() const;

  // Puts the dataset into edit state unless it is already editing (a control about to take
  // the user's input calls this). False when the dataset cannot be edited.
  bool Edit();

  virtual void ActiveChanged() {}
  virtual void StateChanged() {}
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void DataSetScrolled(int /*Distance*/) {}
  virtual void DataSetChanged() {}
  virtual void LayoutChanged() {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  TDataSource* FDataSource = nullptr;
  int FBufferCount = 1;
};

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* DataSet);
  // A disabled source passes on nothing, and its links see it inactive.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TDataSetState State() const;

  // Form-level handlers: the state changed; the data changed (RecordChanged gives its field,
  // scrolling and refilling give nullptr); UpdateData.
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

  const std::vector<TDataLink*>& Links() const { return FLinks; }

 private:
  friend class TDataLink;
  friend class TDataSet;
  void AddLink(TDataLink* Link);
  void RemoveLink(TDataLink* Link);
  // From the dataset.
  void DataEvent(TDataEvent Event, TField* Field, int Distance);
  void DataSetDestroyed() { FDataSet = nullptr; }

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  std::vector<TDataLink*> FLinks;
};

}  // namespace qrn
