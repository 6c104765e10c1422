// Cursors while the table changes under them: deletes that move the last record, other cursors
// of the session, and another session (its own catalog and page manager) deleting, appending
// and holding record locks.
#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_fixture.h"
#include "tests/engine/storage/test_process.h"

namespace qrn::cursor_test {
namespace {

class CursorChangesTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
  }
  std::unique_ptr<TQrnCursor> NewCursor(TQrnBaseTable& T, const std::u16string& Index = {}) {
    auto C = std::make_unique<TQrnCursor>(T, u"Test");
    EXPECT_EQ(C->Open(), 0);
    EXPECT_EQ(C->SetIndex(Index), 0);
    return C;
  }
  // Moves C onto the row with this settlement name (the first of equal ones).
  void GoTo(TQrnCursor& C, const std::u16string& Name) {
    ASSERT_GT(C.Locate(Image(*Table, {"", Name}).data(), 1, false), 0);
    ASSERT_EQ(Current(C).second, Name);
  }
};

TEST_F(CursorChangesTest, DeletingTheCurrentRecordMakesItsSuccessorCurrent) {
  auto C = NewCursor(*Table, u"TELEP");
  // A name of its own: the next name in index order.
  GoTo(*C, u"Kaposvár");
  ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(Current(*C).second, u"Kecskemét");
  // One of equal names: the first of the others (the move of the last record is followed).
  GoTo(*C, u"Debrecen");
  ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(Current(*C), (TRow{"4031", u"Debrecen"}));
  ASSERT_EQ(C->Next(), 0);
  EXPECT_EQ(Current(*C), (TRow{"4026", u"Debrecen"}));
  // The last name in the order: nothing follows, the new last one becomes current.
  ASSERT_EQ(C->Last(), 1);
  ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(Current(*C).second, u"Veszprém");

  // Physical order: the record that followed; after deleting the last one, the new last.
  ASSERT_EQ(C->SetIndex(u""), 0);
  ASSERT_EQ(C->SetRecordNo(5), 5);
  const TRow Following = [&] {
    EXPECT_EQ(C->Next(), 0);
    return Current(*C);
  }();
  ASSERT_EQ(C->SetRecordNo(5), 5);
  ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(Current(*C), Following);
  ASSERT_EQ(C->Last(), 1);
  const std::int32_t Count = Table->GetRecordCount();
  ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(C->RecordNo(), Count - 1);

  // Deleting every record leaves no current record.
  while (C->First() == 1) ASSERT_EQ(C->DeleteRecord(), 0);
  EXPECT_EQ(Table->GetRecordCount(), 0);
  EXPECT_EQ(C->RecordNo(), -1);
  EXPECT_EQ(C->Last(), -11);
}

// A delete through one cursor moves the last record into the gap; a second cursor standing on
// that record follows it to its new number, in every order.
TEST_F(CursorChangesTest, AnotherCursorFollowsTheMovedRecord) {
  for (const std::u16string Index : {u"", u"TELEP", u"IRSZ"}) {
    SCOPED_TRACE(std::string(Index.begin(), Index.end()));
    auto Deleter = NewCursor(*Table, Index);
    auto Watcher = NewCursor(*Table, Index);
    const std::int32_t Last = Table->GetRecordCount();
    ASSERT_EQ(Watcher->SetRecordNo(Last), Last);
    const TRow Row = Current(*Watcher);
    ASSERT_EQ(Deleter->SetRecordNo(3), 3);
    ASSERT_EQ(Deleter->DeleteRecord(), 0);
    EXPECT_EQ(Watcher->RecordNo(), 3);
    EXPECT_EQ(Current(*Watcher), Row);
    EXPECT_EQ(Watcher->MoveBy(0), 0);
  }
}

// Another session deletes and appends between this cursor's steps: every step first catches up
// and then moves from where the current row is now.
TEST_F(CursorChangesTest, StepsFollowAnotherSessionsDeletesAndAppends) {
  std::vector<TRow> Sorted = PLACES;
  std::stable_sort(Sorted.begin(), Sorted.end(), HungarianLess);
  auto C = NewCursor(*Table, u"TELEP");
  ASSERT_EQ(Table->Flush(), 0);

  TQrnPageManager Pages;
  auto Other = OtherSession(Pages);
  TQrnBaseTable& T2 = Open(*Other);

  // This cursor stands on the last record (Salgótarján); the other session deletes record 2,
  // which moves it to number 2.
  GoTo(*C, u"Salgótarján");
  ASSERT_EQ(C->RecordNo(), 30);
  ASSERT_EQ(Delete(T2, 2), 0);
  ASSERT_EQ(T2.Flush(), 0);
  ASSERT_EQ(C->Next(), 0);
  EXPECT_EQ(Current(*C).second, u"Százhalombatta");
  ASSERT_EQ(C->Prior(), 0);
  EXPECT_EQ(Current(*C).second, u"Salgótarján");
  EXPECT_EQ(C->RecordNo(), 2);

  // The other session deletes the current row itself: the next step lands on its successor,
  // not one further.
  ASSERT_EQ(Delete(T2, 2), 0);
  ASSERT_EQ(T2.Flush(), 0);
  ASSERT_EQ(C->Next(), 0);
  EXPECT_EQ(Current(*C).second, u"Százhalombatta");

  // An appended row shows in its place.
  ASSERT_GT(Append(T2, {"2623", u"Kismaros"}), 0);
  ASSERT_EQ(T2.Flush(), 0);
  GoTo(*C, u"Keszthely");
  ASSERT_EQ(C->Next(), 0);
  EXPECT_EQ(Current(*C).second, u"Kismaros");

  // The other session renames the current row: the step starts from the row's new place.
  const std::int32_t Renamed = C->RecordNo();
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(T2.GetRecordSize()));
  std::vector<std::uint8_t> New = Image(T2, {"2623", u"Abaújszántó"});
  ASSERT_EQ(T2.ReadRecord(Renamed, Old.data()), 0);
  ASSERT_EQ(T2.ReplaceRecord(New.data(), Old.data(), Renamed), 0);
  ASSERT_EQ(T2.Flush(), 0);
  ASSERT_EQ(C->Next(), 0);
  EXPECT_EQ(Current(*C).second, u"Balatonboglár");
  std::vector<std::u16string> Names;
  for (const TRow& Row : Walk(*C)) Names.push_back(Row.second);
  EXPECT_EQ(Names.size(), 29u);
  EXPECT_TRUE(std::is_sorted(Names.begin(), Names.end(), [](const std::u16string& A, const std::u16string& B) {
    return QrnFindCollation("Hungarian").CompareWide(A, B) < 0;
  }));
}

// Record locks: a record edited by one cursor cannot be edited by another cursor of the
// session nor by another session until the edit ends.
TEST_F(CursorChangesTest, AnEditedRecordIsLockedAgainstOthers) {
  auto Editor = NewCursor(*Table);
  auto Second = NewCursor(*Table);
  Second->Accessor().SetEditLockTimeout(std::chrono::milliseconds(250));
  ASSERT_EQ(Editor->SetRecordNo(4), 4);
  ASSERT_EQ(Editor->Edit(), 0);
  ASSERT_EQ(Second->SetRecordNo(4), 4);
  EXPECT_EQ(Second->Edit(), -31);
  EXPECT_EQ(LastCode, 105);
  EXPECT_EQ(Second->DeleteRecord(), -20);

  TQrnPageManager Pages;
  auto Other = OtherSession(Pages);
  TQrnBaseTable& T2 = Open(*Other);
  TQrnCursor Remote(T2, u"Remote");
  ASSERT_EQ(Remote.Open(), 0);
  Remote.Accessor().SetEditLockTimeout(std::chrono::milliseconds(250));
  ASSERT_EQ(Remote.SetRecordNo(4), 4);
  EXPECT_EQ(Remote.Edit(), -31);

  // The post releases the lock: the change is there for the others.
  std::vector<std::uint8_t> R = Image(*Table, {"3600", u"Ózd-Bolyok"});
  Editor->SetRecord(R.data());
  ASSERT_EQ(Editor->EditConfirm(), 0);
  ASSERT_EQ(Table->Flush(), 0);
  ASSERT_EQ(Second->Edit(), 0);
  ASSERT_EQ(Second->EditCancel(), 0);
  ASSERT_EQ(Remote.Edit(), 0);
  EXPECT_EQ(RowOf(T2, Remote.Accessor().GetRecordPtr()).second, u"Ózd-Bolyok");
  ASSERT_EQ(Remote.EditCancel(), 0);
}

// Emptying the table leaves every cursor before the first record with empty lists.
TEST_F(CursorChangesTest, EmptyingTheTableClearsPositionAndLists) {
  auto Plain = NewCursor(*Table, u"TELEP");
  auto Filtered = NewCursor(*Table, u"TELEP");
  auto All = std::make_shared<TQrnFunctionFilter>([](const void*, std::int32_t) { return 1; });
  ASSERT_EQ(Filtered->SetUserFilter(All, QRN_FILTER_STATIC), 0);
  ASSERT_EQ(Filtered->ActivateFilter(), 0);
  ASSERT_EQ(Filtered->MoveBy(3), 0);
  ASSERT_EQ(Plain->Last(), 1);
  ASSERT_EQ(Table->ClearDat(), 30);
  for (TQrnCursor* C : {Plain.get(), Filtered.get()}) {
    EXPECT_EQ(C->RecordNo(), -1);
    EXPECT_EQ(C->First(), -11);
    EXPECT_EQ(C->RecordCount(), 0);
  }
  EXPECT_EQ(Filtered->Accessor().Bookmarks().Count(), 0);
  ASSERT_GT(Append(*Table, {"1011", u"Budapest"}), 0);
  EXPECT_EQ(Plain->First(), 1);
  EXPECT_EQ(Current(*Plain).second, u"Budapest");
}

// The same with another process: a cursor on the last record follows it when the other process
// deletes record 3, and a step after the other process deleted the current record lands on the
// record that took its place in the order.
TEST_F(CursorChangesTest, AnotherProcessDeletesUnderTheCursor) {
  test::TChildProcess Helper("table_helper", {Dir});
  // Each command answers "ok" or "ok RESULT".
  auto Ok = [&](const std::string& Line) {
    Helper.Send(Line);
    const std::string Answer = Helper.ReadLine();
    EXPECT_EQ(Answer.substr(0, 2), "ok") << Line << ": " << Answer;
  };
  Ok("create Moves");
  Ok("open Moves");
  for (int N = 1; N <= 10; ++N) Ok("append " + std::to_string(10 * N) + " t");
  Ok("flush");

  const std::int16_t Slot = Catalog->OpenTable("Moves", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << LastMessage;
  TQrnBaseTable& T = *Catalog->GetTable(Slot);
  TQrnCursor C(T, u"Follower");
  ASSERT_EQ(C.Open(), 0);
  auto N = [&] { return QrnLoadLE<std::int32_t>(C.Accessor().GetRecordPtr() + T.ColumnDefs()[0].Position); };
  ASSERT_EQ(C.SetRecordNo(10), 10);
  ASSERT_EQ(N(), 100);

  Ok("delete 3");
  Ok("flush");
  Ok("release");
  EXPECT_EQ(C.MoveBy(0), 0);
  EXPECT_EQ(C.RecordNo(), 3);
  EXPECT_EQ(N(), 100);

  Ok("delete 3");
  Ok("flush");
  Ok("release");
  ASSERT_EQ(C.Next(), 0);
  EXPECT_EQ(C.RecordNo(), 4);
  EXPECT_EQ(N(), 40);
  EXPECT_EQ(C.RecordCount(), 8);
}

}  // namespace
}  // namespace qrn::cursor_test
