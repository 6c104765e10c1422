/*
 * Connects observers to a dataset. A TDataLink registers with a TDataSource, the source registers
 * in its dataset's FDataSources, and dataset events reach the links through DataEvent. Each side
 * unhooks in its destructor, so neither keeps a pointer to a destroyed object. Removing a link or
 * switching the dataset asks the dataset to recompute its buffer count. Broadcasts walk a copy of
 * the link list because a handler may detach links.
 */
#include "dataset/framework/data_source.h"

#include <algorithm>

namespace qrn {

// ---- TDataLink -------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* Source) {
  if (Source == FDataSource) return;
  // Activity is read before the switch, so the link is told both when it goes from active to
  // inactive and when it goes the other way.
  bool WasActive = Active();
  if (FDataSource != nullptr) FDataSource->RemoveLink(this);
  FDataSource = Source;
  if (FDataSource != nullptr) FDataSource->AddLink(this);
  if (WasActive || Active()) ActiveChanged();
}

TDataSet* TDataLink::DataSet() const { return FDataSource != nullptr ? FDataSource->DataSet() : nullptr; }

bool TDataLink::Active() const {
  return FDataSource != nullptr && FDataSource->Enabled() && DataSet() != nullptr && DataSet()->Active();
}

bool TDataLink::Editing() const {
  if (!Active()) return false;
  TDataSetState State = DataSet()->State();
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

void TDataLink::SetBufferCount(int Count) {
  // At least one buffer is kept: SetBufferCount(0) stores 1.
  Count = std::max(Count, 1);
  if (Count == FBufferCount) return;
  FBufferCount = Count;
  if (TDataSet* Set = DataSet()) Set->UpdateBufferCount();
}

int TDataLink::RecordCount() const { return Active() ? DataSet()->WindowRowCount() : 0; }

int TDataLink::ActiveRecord() const { return Active() ? DataSet()->ActiveRow() : 0; }

bool TDataLink::Edit() {
  if (!Active()) return false;
  // Returns the state after the attempt, so a dataset that stays in browse state gives false.
  if (!Editing()) DataSet()->Edit();
  return Editing();
}

// ---- TDataSource -----------------------------------------------------------------------------

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // The source is going away: clearing each link's pointer stops the link's destructor from
  // calling RemoveLink on it.
  for (TDataLink* Link : FLinks) Link->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TDataSet* DataSet) {
  if (DataSet == FDataSet) return;
  if (FDataSet != nullptr) {
    // The old dataset drops this source and recomputes its buffers, because this source's links
    // may have set the largest BufferCount.
    auto& Sources = FDataSet->FDataSources;
    Sources.erase(std::remove(Sources.begin(), Sources.end(), this), Sources.end());
    FDataSet->UpdateBufferCount();
  }
  FDataSet = DataSet;
  if (FDataSet != nullptr) {
    FDataSet->FDataSources.push_back(this);
    FDataSet->UpdateBufferCount();
  }
  std::vector<TDataLink*> Links = FLinks;
  for (TDataLink* Link : Links) Link->ActiveChanged();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  std::vector<TDataLink*> Links = FLinks;
  for (TDataLink* Link : Links) Link->ActiveChanged();
}

TDataSetState TDataSource::State() const {
  return FDataSet != nullptr && FEnabled ? FDataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::AddLink(TDataLink* Link) { FLinks.push_back(Link); }

void TDataSource::RemoveLink(TDataLink* Link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), Link), FLinks.end());
  // The removed link may have held the largest BufferCount, so the dataset recomputes.
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent Event, TField* Field, int Distance) {
  if (!FEnabled) return;
  // A link may detach itself while being told; tell only those still attached.
  std::vector<TDataLink*> Links = FLinks;
  for (TDataLink* Link : Links) {
    // Skips links that an earlier link's handler detached.
    if (std::find(FLinks.begin(), FLinks.end(), Link) == FLinks.end()) continue;
    switch (Event) {
      case TDataEvent::ActiveChanged:
        Link->ActiveChanged();
        break;
      case TDataEvent::StateChanged:
        Link->StateChanged();
        break;
      case TDataEvent::RecordChanged:
        Link->RecordChanged(Field);
        break;
      case TDataEvent::DataSetScrolled:
        Link->DataSetScrolled(Distance);
        break;
      case TDataEvent::DataSetChanged:
        Link->DataSetChanged();
        break;
      case TDataEvent::LayoutChanged:
        Link->LayoutChanged();
        break;
      case TDataEvent::UpdateData:
        Link->UpdateData();
        break;
    }
  }
  switch (Event) {
    case TDataEvent::ActiveChanged:
    case TDataEvent::StateChanged:
      if (OnStateChange) OnStateChange(*this);
      break;
    case TDataEvent::UpdateData:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    case TDataEvent::RecordChanged:
      if (OnDataChange) OnDataChange(*this, Field);
      break;
    // Scrolling, refilling and layout changes reach OnDataChange with no field.
    default:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
  }
}

}  // namespace qrn
