// The listener list of a table: calls in list order, suppression and its RelationChanged on
// release, the questions, and listeners that change the list (or throw) while being called.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/index/relation_listeners.h"

namespace qrn {
namespace {

using TLog = std::vector<std::string>;

// Logs "<tag>:<call>" for every call; Hook runs inside every notification after logging.
class TRecorder final : public IRelationListener {
 public:
  // The recorder keeps only a reference to the log, so the log must outlive it; the fixture
  // declares Log before Owned, and members are destroyed in reverse order.
  TRecorder(std::string Tag, TLog& Log) : FTag(std::move(Tag)), FLog(Log) {}
  ~TRecorder() { Alive = false; }

  void GetTag(std::u16string& Name) override { Name.assign(FTag.begin(), FTag.end()); }
  void RecordDeleted(std::int32_t R, std::int32_t M) override {
    Note("del(" + std::to_string(R) + "," + std::to_string(M) + ")");
  }
  void RecordChanged(std::int32_t R) override { Note("chg(" + std::to_string(R) + ")"); }
  void RelationChanged() override { Note("rel"); }
  void RelationEmptied() override { Note("empty"); }
  // Allowed is only ever cleared, and only for WalkedIndex; with the default of -1 every recorder
  // leaves the caller's answer unchanged, so the list answers yes.
  void CanRemoveIndex(int IndexNo, bool& Allowed) override {
    Note("can(" + std::to_string(IndexNo) + ")");
    if (IndexNo == WalkedIndex) Allowed = false;
  }
  void IndexRemoved(int IndexNo) override { Note("idx(" + std::to_string(IndexNo) + ")"); }
  // True only for EditedRecord; with the default of -1 no recorder claims any record.
  bool IsEditingRecord(std::int32_t R) override {
    Note("edit(" + std::to_string(R) + ")");
    return R == EditedRecord;
  }

  int WalkedIndex = -1;
  std::int32_t EditedRecord = -1;
  std::function<void()> Hook;
  bool Alive = true;

 private:
  // Every callback passes through here, so the log holds one entry per call in the order the list
  // made them, and a hook can act in the middle of a round.
  void Note(const std::string& Call) {
    EXPECT_TRUE(Alive) << FTag << " called after it was freed";
    FLog.push_back(FTag + ":" + Call);
    // A copy: the hook may replace itself or free this listener.
    if (std::function<void()> Run = Hook) Run();
  }
  std::string FTag;
  TLog& FLog;
};

// List is declared last, so it is destroyed before the recorders it points to.
class RelationListenersTest : public testing::Test {
 public:  // the cases' hooks reach the fixture
  // The listeners are added in the order a, b, c. ListenersChangingTheListWhileCalled calls this
  // again to rebuild a fresh list for each case.
  void SetUp() override {
    for (const char* Tag : {"a", "b", "c"}) {
      Owned.push_back(std::make_unique<TRecorder>(Tag, Log));
      List.AddAccessor(Owned.back().get());
    }
  }
  TRecorder& L(int I) { return *Owned[static_cast<std::size_t>(I)]; }
  // Empties the log while returning it, so each expectation sees only the calls made since the
  // previous Take.
  TLog Take() { return std::exchange(Log, {}); }

  TLog Log;
  std::vector<std::unique_ptr<TRecorder>> Owned;
  TQrnRelationListeners List;
};

TEST_F(RelationListenersTest, EverySendReachesEveryListenerInListOrder) {
  struct TCase {
    std::function<void(TQrnRelationListeners&)> Send;
    std::string Call;
  };
  const std::vector<TCase> Cases = {
      {[](TQrnRelationListeners& S) { S.RecordDeleted(3, 10); }, "del(3,10)"},
      {[](TQrnRelationListeners& S) { S.RecordDeleted(9, 0); }, "del(9,0)"},
      {[](TQrnRelationListeners& S) { S.RecordChanged(4); }, "chg(4)"},
      {[](TQrnRelationListeners& S) { S.RelationChanged(); }, "rel"},
      {[](TQrnRelationListeners& S) { S.RelationEmptied(); }, "empty"},
      {[](TQrnRelationListeners& S) { S.IndexRemoved(2); }, "idx(2)"},
      {[](TQrnRelationListeners& S) { EXPECT_TRUE(S.CanRemoveIndex(1)); }, "can(1)"},
      {[](TQrnRelationListeners& S) { EXPECT_FALSE(S.IsEditingRecord(5)); }, "edit(5)"},
  };
  for (const TCase& Case : Cases) {
    Case.Send(List);
    // Each send must reach all three listeners exactly once, in the order they were added.
    EXPECT_EQ(Take(), (TLog{"a:" + Case.Call, "b:" + Case.Call, "c:" + Case.Call}));
  }
}

TEST_F(RelationListenersTest, ListKeepsEachListenerOnceAndAnswersByPosition) {
  // Adding a listener already in the list, or a null one, leaves the count at 3; removing twice or
  // removing null changes nothing more.
  List.AddAccessor(&L(1));
  List.AddAccessor(nullptr);
  EXPECT_EQ(List.GetCountAccessors(), 3);
  List.RemoveAccessor(&L(1));
  List.RemoveAccessor(&L(1));
  List.RemoveAccessor(nullptr);
  EXPECT_EQ(List.GetCountAccessors(), 2);
  EXPECT_EQ(List.GetClientAccessor(0), &L(0));
  EXPECT_EQ(List.GetClientAccessor(1), &L(2));
  EXPECT_EQ(List.GetClientAccessor(2), nullptr);
  EXPECT_EQ(List.GetClientAccessor(-1), nullptr);
  List.AddAccessor(&L(1));  // back at the end
  EXPECT_EQ(List.GetClientAccessor(2), &L(1));
  List.RelationChanged();
  // b was added back last, so it is now called after c.
  EXPECT_EQ(Take(), (TLog{"a:rel", "c:rel", "b:rel"}));
}

TEST_F(RelationListenersTest, SuppressedNotificationsEndInOneRelationChanged) {
  // Disabling is counted: two disables need two enables before notifications flow again.
  List.EnableNotifications(false);
  List.EnableNotifications(false);
  List.RecordDeleted(1, 2);
  List.RecordChanged(1);
  List.RelationChanged();
  List.RelationEmptied();
  EXPECT_TRUE(Take().empty());
  // Index removal and the questions are never suppressed.
  List.IndexRemoved(0);
  L(2).EditedRecord = 7;
  EXPECT_TRUE(List.IsEditingRecord(7));
  EXPECT_EQ(Take(), (TLog{"a:idx(0)", "b:idx(0)", "c:idx(0)", "a:edit(7)", "b:edit(7)", "c:edit(7)"}));

  List.EnableNotifications(true);
  // One enable of two leaves notifications suppressed and sends nothing.
  EXPECT_FALSE(List.NotificationsEnabled());
  EXPECT_TRUE(Take().empty());
  List.EnableNotifications(true);
  EXPECT_TRUE(List.NotificationsEnabled());
  // Four suppressed calls of different kinds add up to a single RelationChanged.
  EXPECT_EQ(Take(), (TLog{"a:rel", "b:rel", "c:rel"}));

  // An enable too many neither sends nor leaves credit for a later disable.
  List.EnableNotifications(true);
  // The extra enable kept the count at zero, so the one disable that follows really suppresses.
  EXPECT_EQ(List.NotificationDisableCount(), 0);
  List.EnableNotifications(false);
  List.RecordChanged(3);
  EXPECT_TRUE(Take().empty());
  List.EnableNotifications(true);
  EXPECT_EQ(Take(), (TLog{"a:rel", "b:rel", "c:rel"}));
}

TEST_F(RelationListenersTest, QuestionsStopAtTheFirstYesAndSkipTheAskingListener) {
  L(1).WalkedIndex = 4;
  // b refuses index 4, so c is never asked.
  EXPECT_FALSE(List.CanRemoveIndex(4));
  EXPECT_EQ(Take(), (TLog{"a:can(4)", "b:can(4)"}));
  EXPECT_TRUE(List.CanRemoveIndex(3));
  Take();

  L(0).EditedRecord = 8;
  L(2).EditedRecord = 9;
  // The asker a is skipped, and b and c both say no, so the answer is false.
  EXPECT_FALSE(List.IsEditingRecord(8, &L(0)));  // only the asker edits it
  EXPECT_EQ(Take(), (TLog{"b:edit(8)", "c:edit(8)"}));
  EXPECT_TRUE(List.IsEditingRecord(9, &L(0)));
  EXPECT_TRUE(List.IsEditingRecord(8, &L(1)));
  // For 9, c says yes as the last listener. For 8 asked by b, a answers yes first, so b is skipped
  // and c is never reached.
  EXPECT_EQ(Take(), (TLog{"b:edit(9)", "c:edit(9)", "a:edit(8)"}));
}

TEST_F(RelationListenersTest, ListenersChangingTheListWhileCalled) {
  struct TCase {
    const char* Name;
    std::function<void(RelationListenersTest&)> Arrange;
    TLog FirstRound;
    TLog SecondRound;
  };
  // X is owned outside Owned, so clearing Owned between cases does not free it.
  auto Extra = std::make_unique<TRecorder>("x", Log);
  TRecorder* X = Extra.get();
  const std::vector<TCase> Cases = {
      {"first removes itself and is freed",
       [](RelationListenersTest& T) {
         // a frees itself inside its own callback; the copy of Hook made in Note keeps this lambda
         // alive until it returns.
         T.L(0).Hook = [&T] {
           T.List.RemoveAccessor(&T.L(0));
           T.Owned[0].reset();
         };
       },
       {"a:rel", "b:rel", "c:rel"},
       {"b:rel", "c:rel"}},
      {"middle frees the last one",
       [](RelationListenersTest& T) {
         // c is freed before its turn comes, so the first round must stop after b.
         T.L(1).Hook = [&T] {
           T.List.RemoveAccessor(&T.L(2));
           T.Owned[2].reset();
         };
       },
       {"a:rel", "b:rel"},
       {"a:rel", "b:rel"}},
      {"last removes the first",
       [](RelationListenersTest& T) { T.L(2).Hook = [&T] { T.List.RemoveAccessor(&T.L(0)); }; },
       {"a:rel", "b:rel", "c:rel"},
       {"b:rel", "c:rel"}},
      {"a listener added during a round waits for the next",
       [X](RelationListenersTest& T) { T.L(0).Hook = [&T, X] { T.List.AddAccessor(X); }; },
       {"a:rel", "b:rel", "c:rel"},
       {"a:rel", "b:rel", "c:rel", "x:rel"}},
      {"removed and added again in one round goes to the end",
       [](RelationListenersTest& T) {
         // The hook clears itself first, so a is not moved again in the next round.
         T.L(0).Hook = [&T] {
           T.L(0).Hook = nullptr;
           T.List.RemoveAccessor(&T.L(0));
           T.List.AddAccessor(&T.L(0));
         };
       },
       {"a:rel", "b:rel", "c:rel"},
       {"b:rel", "c:rel", "a:rel"}},
      {"everybody leaves",
       [](RelationListenersTest& T) {
         for (int I = 0; I < 3; ++I) T.L(I).Hook = [&T, I] { T.List.RemoveAccessor(&T.L(I)); };
       },
       {"a:rel", "b:rel", "c:rel"},
       {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case starts from a fresh list of a, b, c: X and the old recorders are removed before
    // the recorders are freed.
    List.RemoveAccessor(X);
    for (auto& O : Owned) List.RemoveAccessor(O.get());
    Owned.clear();
    Take();
    SetUp();
    Case.Arrange(*this);
    List.RelationChanged();
    EXPECT_EQ(Take(), Case.FirstRound);
    // Surviving recorders lose their hooks, so the second round shows only the list the first
    // round left. Entries freed by a case are null here.
    for (auto& O : Owned) {
      if (O) O->Hook = nullptr;
    }
    List.RelationChanged();
    EXPECT_EQ(Take(), Case.SecondRound);
    // Each remaining listener logs once per round, so the count must equal the length of the
    // second round.
    EXPECT_EQ(List.GetCountAccessors(), static_cast<int>(Case.SecondRound.size()));
  }
  // Extra is freed when the test body ends, but List lives on in the fixture, so the list must not
  // keep X.
  List.RemoveAccessor(X);
}

TEST_F(RelationListenersTest, NestedRoundsRemoveSafelyAndSqueezeAtTheEnd) {
  // b reacts to a delete by sending RelationChanged (as catching up does), and c leaves during
  // that inner round: the outer round must not call c either.
  L(1).Hook = [this] {
    // b clears its hook before sending, so the inner RelationChanged does not send again.
    L(1).Hook = nullptr;
    L(2).Hook = [this] {
      L(2).Hook = nullptr;
      List.RemoveAccessor(&L(2));
    };
    List.RelationChanged();
  };
  List.RecordDeleted(1, 0);
  // c leaves during the inner round and is not called for the delete; the outer round still
  // reaches b's entry after the inner one ends.
  EXPECT_EQ(Take(), (TLog{"a:del(1,0)", "b:del(1,0)", "a:rel", "b:rel", "c:rel"}));
  EXPECT_EQ(List.GetCountAccessors(), 2);
  // Once the rounds are over, the removed entry is squeezed out, and b moves to position 1.
  EXPECT_EQ(List.GetClientAccessor(1), &L(1));
}

TEST_F(RelationListenersTest, AThrowingListenerDoesNotHideTheChangeFromTheOthers) {
  L(0).Hook = [] { throw std::runtime_error("a failed"); };
  L(1).Hook = [] { throw std::runtime_error("b failed"); };
  try {
    // Both a and b throw, but c is still called; the first exception, a's, is the one that
    // propagates and b's is dropped.
    List.RecordDeleted(2, 5);
    FAIL() << "the exception was swallowed";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "a failed");
  }
  EXPECT_EQ(Take(), (TLog{"a:del(2,5)", "b:del(2,5)", "c:del(2,5)"}));

  // The round ended: a removal takes effect at once and the list is whole.
  L(0).Hook = nullptr;
  L(1).Hook = nullptr;
  // No round is running, so the removal takes effect at once.
  List.RemoveAccessor(&L(0));
  EXPECT_EQ(List.GetCountAccessors(), 2);
  List.RecordChanged(1);
  EXPECT_EQ(Take(), (TLog{"b:chg(1)", "c:chg(1)"}));

  // A question stops at the exception.
  L(1).Hook = [] { throw std::runtime_error("b failed"); };
  // a is gone, so b is asked first; its exception ends the question before c is asked.
  EXPECT_THROW(List.CanRemoveIndex(0), std::runtime_error);
  EXPECT_EQ(Take(), (TLog{"b:can(0)"}));
}

}  // namespace
}  // namespace qrn
