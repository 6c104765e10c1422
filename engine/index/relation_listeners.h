// Relation listeners: how the cursors' accessors hear of changes to the table they walk.
//
// IRelationListener is what an accessor implements; TQrnRelationListeners is the list a table's
// index set keeps of them and the only place that calls them. The list does not own its
// listeners: a listener removes itself before it is freed.
//
// What the table sends, and when:
//   RecordDeleted (r, m)   after record r was deleted, m being the former number of the record
//                          that moved into r (0 when r was the last record); also for every
//                          record move another session made, when the table catches up
//   RecordChanged (r)      after record r was replaced
//   RelationChanged        after an append, and after the table caught up with other sessions
//   RelationEmptied        after every record was removed
//   IndexRemoved (i)       after index i was deleted
// and what it asks:
//   CanRemoveIndex (i)     before index i is deleted: false when any listener objects
//   IsEditingRecord (r)    before a record lock is granted: true when a listener other than
//                          the one asking edits r
//
// Listeners are called in list order (the order they were added), synchronously, on the thread
// that changed the table.
//
// Suppression: EnableNotifications(false) counts up, EnableNotifications(true) counts down (never
// below 0). While the count is above 0 the four record notifications (RecordDeleted,
// RecordChanged, RelationChanged, RelationEmptied) are dropped; the step from 1 to 0 sends one
// RelationChanged instead, after which every listener treats its view as stale. IndexRemoved and
// the two questions always go through: a dropped IndexRemoved would leave a listener walking an
// index number that is gone, and a dropped question would answer "allowed" for an index or a
// record that a listener is using.
//
// Changing the list while it is being called: a listener may add or remove listeners (itself
// included) from inside any call. A removed listener is not called again, not even later in the
// same round; a listener added during a round is first called in the next one. Removed entries
// are squeezed out when the outermost round ends.
//
// A listener that throws does not stop a notification: the remaining listeners are still called
// and the first exception is raised again at the end. A question stops at the first exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrn {

class IRelationListener {
 public:
  // Names the listener (its tag), for diagnostics.
  virtual void GetTag(std::u16string& Name) = 0;
  virtual void RecordDeleted(std::int32_t DeletedRecordNo, std::int32_t MovedRecordNo) = 0;
  virtual void RecordChanged(std::int32_t RecordNo) = 0;
  virtual void RelationChanged() = 0;
  virtual void RelationEmptied() = 0;
  // Sets Allowed to false when the listener walks index IndexNo; leaves it alone otherwise.
  virtual void CanRemoveIndex(int IndexNo, bool& Allowed) = 0;
  virtual void IndexRemoved(int IndexNo) = 0;
  virtual bool IsEditingRecord(std::int32_t RecordNo) = 0;

 protected:
  ~IRelationListener() = default;  // never freed through the interface: the list does not own
};

class TQrnRelationListeners {
 public:
  TQrnRelationListeners() = default;
  TQrnRelationListeners(const TQrnRelationListeners&) = delete;
  TQrnRelationListeners& operator=(const TQrnRelationListeners&) = delete;

  // ---- The list. A listener already in the list is not added again; removing one that is not
  // in it does nothing; nullptr is ignored.
  void AddAccessor(IRelationListener* Listener);
  void RemoveAccessor(IRelationListener* Listener);
  int GetCountAccessors() const;
  // The I-th listener in list order (0-based), nullptr outside 0..count-1.
  IRelationListener* GetClientAccessor(int I) const;

  // ---- Suppression (see above).
  void EnableNotifications(bool Enabled);
  bool NotificationsEnabled() const { return FNotificationDisableCount == 0; }
  std::int32_t NotificationDisableCount() const { return FNotificationDisableCount; }

  // ---- Notifications, dropped while suppressed.
  void RecordDeleted(std::int32_t DeletedRecordNo, std::int32_t MovedRecordNo);
  void RecordChanged(std::int32_t RecordNo);
  void RelationChanged();
  void RelationEmptied();

  // ---- Index removal and questions, never suppressed.
  // True unless a listener objects; stops asking at the first objection.
  bool CanRemoveIndex(int IndexNo);
  void IndexRemoved(int IndexNo);
  // True when a listener other than Asking edits RecordNo; stops at the first that does.
  bool IsEditingRecord(std::int32_t RecordNo, const IRelationListener* Asking = nullptr);

 private:
  // Calls Call on every listener present when the round started and still in the list.
  template <class TCall>
  void Notify(TCall&& Call);
  template <class TCall>
  bool AskAny(TCall&& Call);
  struct TRound;

  // Removed entries become nullptr while a round runs (FDepth > 0) and are squeezed out when
  // the outermost round ends; FRemoved counts them.
  std::vector<IRelationListener*> FList;
  int FRemoved = 0;
  int FDepth = 0;
  std::int32_t FNotificationDisableCount = 0;
};

}  // namespace qrn
