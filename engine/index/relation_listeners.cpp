/*
 * Holds a list of listeners it does not own and sends notifications and questions to them. Each
 * pass over the list is a TRound, which counts nesting depth. While any round runs, a removal only
 * empties its slot, and the outermost round compacts the list when it ends. Notify calls every
 * listener and rethrows the first exception afterwards. AskAny stops at the first listener that
 * answers true. The four record notifications check the suppression count; IndexRemoved and the
 * questions do not.
 */
#include "engine/index/relation_listeners.h"

#include <algorithm>
#include <exception>

namespace qrn {

void TQrnRelationListeners::AddAccessor(IRelationListener* Listener) {
  if (Listener == nullptr || std::find(FList.begin(), FList.end(), Listener) != FList.end()) return;
  FList.push_back(Listener);
}

void TQrnRelationListeners::RemoveAccessor(IRelationListener* Listener) {
  if (Listener == nullptr) return;
  const auto It = std::find(FList.begin(), FList.end(), Listener);
  if (It == FList.end()) return;
  if (FDepth > 0) {
    // A round is walking the list by position: leave the slot, empty.
    *It = nullptr;
    ++FRemoved;
  } else {
    // Outside a round the entry is erased at once, so FRemoved stays 0 and the count equals the
    // vector size.
    FList.erase(It);
  }
}

// Slots emptied during a round are still in FList but no longer count.
int TQrnRelationListeners::GetCountAccessors() const { return static_cast<int>(FList.size()) - FRemoved; }

IRelationListener* TQrnRelationListeners::GetClientAccessor(int I) const {
  if (I < 0) return nullptr;
  for (IRelationListener* Listener : FList) {
    if (Listener == nullptr) continue;
    if (I-- == 0) return Listener;
  }
  return nullptr;
}

void TQrnRelationListeners::EnableNotifications(bool Enabled) {
  if (!Enabled) {
    ++FNotificationDisableCount;
    return;
  }
  // An extra enable at zero is ignored, so the count never goes below 0.
  if (FNotificationDisableCount == 0) return;
  // The count is already 0 here, so RelationChanged passes its own enabled check and is sent.
  if (--FNotificationDisableCount == 0) RelationChanged();
}

// Marks one round over the list; the outermost one squeezes out the slots emptied meanwhile.
struct TQrnRelationListeners::TRound {
  TQrnRelationListeners& Owner;
  explicit TRound(TQrnRelationListeners& O) : Owner(O) { ++Owner.FDepth; }
  ~TRound() {
    // Inner rounds must not compact: an outer loop still indexes FList by position.
    if (--Owner.FDepth > 0 || Owner.FRemoved == 0) return;
    std::vector<IRelationListener*>& List = Owner.FList;
    // AddAccessor refuses nullptr, so the only nullptr entries are slots emptied during rounds.
    List.erase(std::remove(List.begin(), List.end(), nullptr), List.end());
    Owner.FRemoved = 0;
  }
  TRound(const TRound&) = delete;
  TRound& operator=(const TRound&) = delete;
};

template <class TCall>
void TQrnRelationListeners::Notify(TCall&& Call) {
  TRound Round(*this);
  std::exception_ptr First;
  // Listeners added during the round sit beyond End; slots only empty while a round runs, so
  // positions below End stay the listeners they were.
  const std::size_t End = FList.size();
  for (std::size_t I = 0; I < End; ++I) {
    IRelationListener* Listener = FList[I];
    if (Listener == nullptr) continue;
    try {
      Call(*Listener);
    } catch (...) {
      // Later exceptions from the same round are dropped.
      if (!First) First = std::current_exception();
    }
  }
  if (First) std::rethrow_exception(First);
}

template <class TCall>
bool TQrnRelationListeners::AskAny(TCall&& Call) {
  TRound Round(*this);
  const std::size_t End = FList.size();
  for (std::size_t I = 0; I < End; ++I) {
    IRelationListener* Listener = FList[I];
    // An exception leaves at once; TRound's destructor still restores the depth during unwinding.
    if (Listener != nullptr && Call(*Listener)) return true;
  }
  return false;
}

void TQrnRelationListeners::RecordDeleted(std::int32_t DeletedRecordNo, std::int32_t MovedRecordNo) {
  if (!NotificationsEnabled()) return;
  Notify([&](IRelationListener& L) { L.RecordDeleted(DeletedRecordNo, MovedRecordNo); });
}

void TQrnRelationListeners::RecordChanged(std::int32_t RecordNo) {
  if (!NotificationsEnabled()) return;
  Notify([&](IRelationListener& L) { L.RecordChanged(RecordNo); });
}

void TQrnRelationListeners::RelationChanged() {
  if (!NotificationsEnabled()) return;
  Notify([](IRelationListener& L) { L.RelationChanged(); });
}

void TQrnRelationListeners::RelationEmptied() {
  if (!NotificationsEnabled()) return;
  Notify([](IRelationListener& L) { L.RelationEmptied(); });
}

bool TQrnRelationListeners::CanRemoveIndex(int IndexNo) {
  return !AskAny([&](IRelationListener& L) {
    // Allowed starts true for each listener, so one that leaves it alone does not object. The
    // lambda returns true for an objection, and the result is negated.
    bool Allowed = true;
    L.CanRemoveIndex(IndexNo, Allowed);
    return !Allowed;
  });
}

void TQrnRelationListeners::IndexRemoved(int IndexNo) {
  // This call has no suppression check.
  Notify([&](IRelationListener& L) { L.IndexRemoved(IndexNo); });
}

bool TQrnRelationListeners::IsEditingRecord(std::int32_t RecordNo, const IRelationListener* Asking) {
  // Asking is skipped by identity; with nullptr every listener is asked.
  return AskAny([&](IRelationListener& L) { return &L != Asking && L.IsEditingRecord(RecordNo); });
}

}  // namespace qrn
