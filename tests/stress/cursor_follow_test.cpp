// A cursor whose record another process moves (by deleting an earlier record: the last record
// takes its place) must go on working on that record, not on whatever now has its old number:
// editing, posting and deleting through the cursor, and reading a record image it has to read
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/storage/test_process.h"
#include "tests/stress/stress_table.h"

namespace qrn::stress {
namespace {

using test::TChildProcess;
using test::TScratchDir;

class CursorFollowTest : public ::testing::Test {
 protected:
  // A fresh table of ids 1..10 (record n holds id n), this session on it, the editor ready.
  void Prepare() {
    Dir = std::make_unique<TScratchDir>();
    ASSERT_FALSE(Dir->Path().empty());
    {
      TQrnLocalSession Session;
      Session.Initialize(1);
      Session.Database().FLocation = Dir->Path();
      ASSERT_EQ(Session.OpenDb(), 0);
      ASSERT_EQ(Session.Catalog().CreateTable(TableArgs("follow")), 0) << Session.Services().FLastErrorMsg;
    }
    Open = OpenTable(Dir->Path(), "follow", 2, 20000);
    ASSERT_NE(Open.Table, nullptr) << Open.Error;
    for (std::int32_t Id = 1; Id <= 10; ++Id) {
      std::vector<std::uint8_t> Record = Image(*Open.Table, Id, Names()[static_cast<std::size_t>(Id)]);
      ASSERT_EQ(Open.Table->AppendRecord(Record.data(), NoteBlobs(Note(Id, 0))), Id) << Open.LastError();
    }
    Editor = std::make_unique<TChildProcess>("table_editor", std::vector<std::string>{Dir->Path(), "follow"});
    ASSERT_EQ(Editor->ReadLine(), "ready");
  }

  // The ids the table holds, with the name of id 10.
  std::vector<std::int32_t> Ids(std::u16string* NameOf10 = nullptr) {
    std::vector<TRow> Rows;
    EXPECT_EQ(ReadAll(*Open.Table, Rows), 0) << Open.LastError();
    std::vector<std::int32_t> Result;
    for (const TRow& Row : Rows) {
      Result.push_back(Row.Id);
      if (Row.Id == 10 && NameOf10 != nullptr) *NameOf10 = Row.Name;
      if (Row.Id != 10) {
        EXPECT_EQ(Row.Name, Names()[static_cast<std::size_t>(Row.Id)]) << Row.Id;
      }
    }
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  std::unique_ptr<TScratchDir> Dir;
  TOpenTable Open;
  std::unique_ptr<TChildProcess> Editor;
};

TEST_F(CursorFollowTest, TheCursorWorksOnItsRecordAfterAnotherProcessMovedIt) {
  const std::vector<std::int32_t> WithoutTwo = {1, 3, 4, 5, 6, 7, 8, 9, 10};
  struct TCase {
    const char* Name;
    // Before the other process moves record 10 to number 2.
    std::function<void(TQrnCursor&)> Before;
    // After: the cursor's step that must act on id 10.
    std::function<void(TQrnCursor&)> After;
    std::vector<std::int32_t> Ids;
    std::u16string NameOf10;
  };
  const std::vector<TCase> Cases = {
      {"delete", [](TQrnCursor&) {}, [](TQrnCursor& C) { EXPECT_EQ(C.DeleteRecord(), 0); },
       {1, 3, 4, 5, 6, 7, 8, 9}, u""},
      {"edit", [](TQrnCursor&) {},
       [this](TQrnCursor& C) {
         ASSERT_EQ(C.Edit(), 0);
         std::vector<std::uint8_t> Record(static_cast<std::size_t>(Open.Table->GetRecordSize()));
         ASSERT_EQ(C.GetRecord(Record.data()), 0);
         EXPECT_EQ(IdOf(*Open.Table, Record.data()), 10);
         C.EditCancel();
       },
       WithoutTwo, Names()[10]},
      {"post", [](TQrnCursor& C) { ASSERT_EQ(C.Edit(), 0); },
       [this](TQrnCursor& C) {
         const std::vector<std::uint8_t> Record = Image(*Open.Table, 10, u"Zsámbék");
         C.SetRecord(Record.data());
         EXPECT_EQ(C.EditConfirm(), 0) << Open.LastError();
       },
       WithoutTwo, u"Zsámbék"},
      {"image read again",
       [this](TQrnCursor&) {
         // A change by this session makes the cursor read its record again at the next look.
         std::vector<std::uint8_t> Old(static_cast<std::size_t>(Open.Table->GetRecordSize()));
         ASSERT_EQ(Open.Table->ReadRecord(10, Old.data()), 0);
         std::vector<std::uint8_t> New = Image(*Open.Table, 10, u"Eger");
         ASSERT_EQ(Open.Table->ReplaceRecord(New.data(), Old.data(), 10), 0);
       },
       [this](TQrnCursor& C) {
         std::vector<std::uint8_t> Record(static_cast<std::size_t>(Open.Table->GetRecordSize()));
         ASSERT_EQ(C.GetRecord(Record.data()), 0) << Open.LastError();
         EXPECT_EQ(IdOf(*Open.Table, Record.data()), 10);
       },
       WithoutTwo, u"Eger"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Prepare();
    {
      TQrnCursor Cursor(*Open.Table, u"follow");
      ASSERT_EQ(Cursor.Open(), 0);
      ASSERT_EQ(Cursor.SetIndex(u"ID"), 0);
      const std::vector<std::uint8_t> Key = Image(*Open.Table, 10, u"");
      ASSERT_EQ(Cursor.Locate(Key.data(), 1, true), 10);
      Case.Before(Cursor);
      // The editor waits for this session's lock to be given up, deletes record 2 and moves
      // record 10 (id 10) into its place.
      Editor->Send("delete 2");
      ASSERT_EQ(Editor->ReadLine(), "ok");
      Case.After(Cursor);
    }
    std::u16string Name;
    EXPECT_EQ(Ids(&Name), Case.Ids);
    EXPECT_EQ(Name, Case.NameOf10);
    Editor.reset();
    Open = TOpenTable{};
    TOpenTable Again = OpenTable(Dir->Path(), "follow", 3, 20000);
    ASSERT_NE(Again.Table, nullptr) << Again.Error;
    EXPECT_EQ(CheckText(*Again.Table), "");
  }
}

// Two sessions of one process share the cached pages of a table's files. A session that opens
// the table after another process changed it must read the change, even though the session of
// its own process that opened it earlier has not taken a lock since (its pages are stale).
TEST_F(CursorFollowTest, ASessionOpenedLaterInTheProcessReadsWhatAnotherProcessWrote) {
  Prepare();
  ASSERT_EQ(Ids().size(), 10u);  // this session has read every page
  Editor->Send("append 11");
  ASSERT_EQ(Editor->ReadLine(), "ok");
  TOpenTable Later = OpenTable(Dir->Path(), "follow", 3, 20000);
  ASSERT_NE(Later.Table, nullptr) << Later.Error;
  std::vector<TRow> Rows;
  ASSERT_EQ(ReadAll(*Later.Table, Rows), 0) << Later.LastError();
  ASSERT_EQ(Rows.size(), 11u);
  EXPECT_EQ(Rows.back().Id, 11);
  EXPECT_EQ(Rows.back().Note, Note(11, 0));
  EXPECT_EQ(Ids().size(), 11u);
}

}  // namespace
}  // namespace qrn::stress
