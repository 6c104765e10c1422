// Handles of the engine handle interface: messages, bad handles, the 255 cursor slots.
#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "dataset/api_cursor_table.h"
#include "tests/dataset/api_fixture.h"

namespace qrn::dataset_test {

namespace {

// Fills a 200-unit buffer with "untouched" before the call, so a call that writes nothing leaves
// that text in place. Length is the capacity the engine is told about and may be smaller than the
// real buffer, which lets tests check truncation without overrunning anything. Every call is
// expected to return 0, even when nothing is written.
std::u16string Message(std::int16_t Code, std::int32_t Length = 200) {
  char16_t Buffer[200] = u"untouched";
  EXPECT_EQ(QrnGetErrorMsg(Code, Buffer, Length), 0);
  // The result is read as a zero-terminated string, so it depends on the engine terminating
  // whatever it writes, or on the prefill when it writes nothing.
  return Buffer;
}

}  // namespace

// Codes inside the message table give their text. Codes in gaps, codes below the table and
// positive codes all fall back to "Unknown error". Format placeholders such as %d come back
// unexpanded.
TEST(ApiMessages, KnownCodesHaveTheirTextOthersAreUnknown) {
  const std::vector<std::pair<std::int16_t, std::u16string>> Cases = {
      {0, u"No error"},
      {-2, u"Out of memory"},
      {-44, u"Search-condition is invalid"},
      {-59, u"The SQL command has an error at row %d, column %d"},
      {-101, u"The table handle is invalid"},
      {-107, u"This function is not supported by the remote server"},
      {-205, u"Import failed"},
      // gaps in the table and codes beyond it
      {-4, u"Unknown error"},
      {-65, u"Unknown error"},
      {-206, u"Unknown error"},
      {1, u"Unknown error"},
      {25, u"Unknown error"},
  };
  // The code is streamed into the failure message so a failing case identifies itself.
  for (const auto& [Code, Text] : Cases) EXPECT_EQ(Message(Code), Text) << Code;
}

TEST(ApiMessages, TextIsCutToTheCallersBuffer) {
  // Length counts the terminating zero, so a length of 4 keeps "Out" (three characters) plus the
  // zero.
  EXPECT_EQ(Message(-2, 4), u"Out");  // three characters and the terminating zero
  // Length 1 leaves room for only the zero, which gives an empty string.
  EXPECT_EQ(Message(-2, 1), u"");
  // Length 0 writes nothing at all, so the prefill survives, and the call still returns 0.
  EXPECT_EQ(Message(-2, 0), u"untouched");
}

TEST(ApiSessions, RemoteLocationIsNotServed) {
  // A location naming a user and host is answered with the not-supported-remote code instead of a
  // session handle.
  EXPECT_EQ(QrnCreateSession(u"kodvar@192.168.0.1"), QRN_ERR_NOT_SUPPORTED_REMOTE);
}

// Every call that takes a session handle, including GetLastError and Delete, must answer the same
// session-handle error for a handle that names no live session.
TEST_F(DatabaseTest, UnknownSessionHandlesAnswer105) {
  TQrnNetParams Params;
  TQrnDbInfo Info;
  std::int16_t Code = 0;
  // The lambdas share the out-parameters by reference. Only the returned code is checked, never
  // what is written into them.
  const std::vector<std::function<std::int16_t(std::int16_t)>> Calls = {
      [&](std::int16_t S) { return QrnSessGetDefaultNetParams(S, Params); },
      [&](std::int16_t S) { return QrnSessSetNetParams(S, Params); },
      [&](std::int16_t S) { return QrnSessOpenDb(S, Utf8ToUtf16(Dir), u"", u"", 0, 0); },
      [&](std::int16_t S) { return QrnSessGetDbInfo(S, Info); },
      [&](std::int16_t S) { return QrnSessIsSingleFile(S); },
      [&](std::int16_t S) { return QrnSessFindRltnHdl(S, u"Irsz"); },
      [&](std::int16_t S) { return QrnSessOpenTable(S, u"Irsz", u"", QRN_RIGHTS_DEFAULT, false); },
      [&](std::int16_t S) { return QrnSessCloseDb(S); },
      [&](std::int16_t S) { return QrnSessGetLastError(S, Code, nullptr, 0); },
      [&](std::int16_t S) { return QrnSessDelete(S); },
  };
  // The session is opened and then deleted, so it yields a handle that once named a live session.
  const std::int16_t Deleted = OpenSession();
  ASSERT_EQ(QrnSessDelete(Deleted), 0);
  // 0 and -1 are out of range, and 101 is one past the hundred sessions the list holds. Deleted
  // tests that a freed handle is refused like one that was never issued.
  for (const std::int16_t Bad : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{101}, Deleted}) {
    for (std::size_t I = 0; I < Calls.size(); ++I) EXPECT_EQ(Calls[I](Bad), QRN_ERR_SESSION_HANDLE) << Bad << " call " << I;
  }
}

TEST_F(DatabaseTest, UnknownAndClosedRelationHandlesAnswer17) {
  CreateIrsz();
  // A relation that is opened and then closed supplies the once-valid handle for the loop below.
  const std::int16_t Closed = OpenTable(Session);
  ASSERT_EQ(QrnRltnClose(Closed), 0);
  TQrnTableInfo Info;
  TQrnIndexDesc Desc;
  char16_t Name[50];
  const std::vector<std::function<std::int16_t(std::int16_t)>> Calls = {
      [&](std::int16_t R) { return QrnRltnGetTableInfo(R, Info); },
      [&](std::int16_t R) { return QrnRltnGetRealIndexName(R, u"TELEP", Name, 50); },
      [&](std::int16_t R) { return QrnRltnGetIndexDesc(R, u"TELEP", Desc); },
      [&](std::int16_t R) { return QrnRltnActivateEditLocks(R, true); },
      [&](std::int16_t R) { return QrnTableCreate(R, u"c"); },
      [&](std::int16_t R) { return QrnRltnClose(R); },
  };
  // 30000 lies far beyond any relation handle; the other bad values match the session case, with
  // the closed relation added.
  for (const std::int16_t Bad : {std::int16_t{0}, std::int16_t{-3}, std::int16_t{30000}, Closed}) {
    for (std::size_t I = 0; I < Calls.size(); ++I) EXPECT_EQ(Calls[I](Bad), QRN_ERR_RELATION_HANDLE) << Bad << " call " << I;
  }
  // A handle of a table that was closed behind it (unneeded tables) is gone too.
  const std::int16_t Reopened = OpenTable(Session);
  // Reopened has no cursors, so it counts as unneeded: the call returns 1 for the one table it
  // closes.
  ASSERT_EQ(QrnSessCloseUnneededTables(Session), 1);
  // The handle held from before the close is now refused, even though no one closed it through
  // that handle.
  EXPECT_EQ(QrnRltnGetTableInfo(Reopened, Info), QRN_ERR_RELATION_HANDLE);
}

// A live cursor exists for the whole test, so the bad handles are checked while the cursor table
// is not empty.
TEST_F(DatabaseTest, EveryCursorFunctionRefusesHandlesThatNameNoCursor) {
  const std::int16_t Live = IrszCursor({PLACES[0]});
  // Creating a cursor and deleting it again leaves a handle that points at an empty slot.
  const std::int16_t Freed = QrnTableCreate(Relation, u"freed");
  ASSERT_GT(Freed, 0);
  ASSERT_EQ(QrnTableDelete(Freed), 0);
  // The buffer is sized from the live cursor's record, so record-passing calls get real memory
  // even though every call here must be refused.
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(QrnTableGetRecordSize(Live)));
  TQrnFieldSpec Spec;
  std::int32_t Count = 0;
  std::int16_t Order = 0;
  bool Exact = false;
  char16_t Text[50];
  using TCall = std::function<std::int32_t(std::int16_t)>;
  // The calls return std::int32_t so that functions with wider results fit alongside those
  // returning 16-bit codes. The names are used only in failure messages.
  const std::vector<std::pair<const char*, TCall>> Calls = {
      {"Delete", [&](std::int16_t H) { return QrnTableDelete(H); }},
      {"CanModify", [&](std::int16_t H) { return QrnTableCanModify(H); }},
      {"GetNumFields", [&](std::int16_t H) { return QrnTableGetNumFields(H); }},
      {"GetFieldSpec", [&](std::int16_t H) { return QrnTableGetFieldSpec(H, 1, Spec); }},
      {"GetRltnVersion", [&](std::int16_t H) { return QrnTableGetRltnVersion(H); }},
      {"GetRecordSize", [&](std::int16_t H) { return QrnTableGetRecordSize(H); }},
      {"SetOnChange", [&](std::int16_t H) { return QrnTableSetOnChange(H, {}); }},
      {"First", [&](std::int16_t H) { return QrnTableFirst(H); }},
      {"Last", [&](std::int16_t H) { return QrnTableLast(H); }},
      {"MoveBy", [&](std::int16_t H) { return QrnTableMoveBy(H, 1); }},
      {"GetRecord", [&](std::int16_t H) { return QrnTableGetRecord(H, Buffer.data()); }},
      {"SetRecord", [&](std::int16_t H) { return QrnTableSetRecord(H, Buffer.data()); }},
      {"GetRecordNo", [&](std::int16_t H) { return QrnTableGetRecordNo(H); }},
      {"SetRecNo", [&](std::int16_t H) { return QrnTableSetRecNo(H, 1); }},
      {"GetSequenceNo", [&](std::int16_t H) { return QrnTableGetSequenceNo(H); }},
      {"SetSequenceNo", [&](std::int16_t H) { return QrnTableSetSequenceNo(H, 1); }},
      {"IsSequenced", [&](std::int16_t H) { return QrnTableIsSequenced(H); }},
      {"GetRowCount", [&](std::int16_t H) { return QrnTableGetRowCount(H, Count); }},
      {"SetIndex", [&](std::int16_t H) { return QrnTableSetIndex(H, u"TELEP", false); }},
      {"SetSortOrder", [&](std::int16_t H) { return QrnTableSetSortOrder(H, u"IRSZ", false); }},
      {"GetAccess", [&](std::int16_t H) { return QrnTableGetAccess(H, Text, 50); }},
      {"LocateRec2", [&](std::int16_t H) { return QrnTableLocateRec2(H, u"TELEP", Buffer.data(), 1, Exact); }},
      {"CompareBookmarks", [&](std::int16_t H) { return QrnTableCompareBookmarks(H, 1, 1, Order); }},
      {"SetSQLFilter", [&](std::int16_t H) { return QrnTableSetSQLFilter(H, u"IRSZ = '1011'", 1, 0x61); }},
      {"ActivateFilter", [&](std::int16_t H) { return QrnTableActivateFilter(H, true); }},
      {"Refresh", [&](std::int16_t H) { return QrnTableRefresh(H); }},
      {"Append", [&](std::int16_t H) { return QrnTableAppend(H); }},
      {"AppendDuplicate", [&](std::int16_t H) { return QrnTableAppendDuplicate(H); }},
      {"AppendConfirm", [&](std::int16_t H) { return QrnTableAppendConfirm(H); }},
      {"AppendCancel", [&](std::int16_t H) { return QrnTableAppendCancel(H); }},
      {"Edit", [&](std::int16_t H) { return QrnTableEdit(H); }},
      {"EditConfirm", [&](std::int16_t H) { return QrnTableEditConfirm(H); }},
      {"EditCancel", [&](std::int16_t H) { return QrnTableEditCancel(H); }},
      {"DeleteRecord", [&](std::int16_t H) { return QrnTableDeleteRecord(H); }},
      {"GetAutoNo", [&](std::int16_t H) { std::int32_t N; return QrnTableGetAutoNo(H, N); }},
      {"SetAutoNo", [&](std::int16_t H) { return QrnTableSetAutoNo(H, 1); }},
  };
  for (const auto& [Name, Call] : Calls) {
    EXPECT_EQ(Call(0), QRN_ERR_TABLE_HANDLE) << Name << " with 0";
    EXPECT_EQ(Call(-7), QRN_ERR_TABLE_HANDLE) << Name << " with -7";
    EXPECT_EQ(Call(Freed), QRN_ERR_TABLE_HANDLE) << Name << " with an empty slot";
    // 256 is one above the 255 local slots. It is answered as a remote handle, not as a bad table
    // handle.
    EXPECT_EQ(Call(256), QRN_ERR_NOT_SUPPORTED_REMOTE) << Name << " with a remote handle";
  }
  // None of it touched the live cursor's table.
  EXPECT_EQ(Walk(Live), std::vector<TRow>{PLACES[0]});
}

// Fills every slot, then checks that one more create fails, that a freed slot is handed out again,
// and that closing the database empties the table.
TEST_F(DatabaseTest, The256thCursorIsRefusedUntilASlotIsFreed) {
  CreateIrsz();
  Relation = OpenTable(Session);
  // The cursor table is shared through Instance(), so it must start empty; otherwise the handle
  // numbers asserted below would shift.
  ASSERT_EQ(TQrnCursorTable::Instance().Count(), 0);
  std::vector<std::int16_t> Handles;
  for (int I = 0; I < TQrnCursorTable::Capacity; ++I) {
    const std::int16_t H = QrnTableCreate(Relation, u"c" + Utf8ToUtf16(std::to_string(I)));
    // Creation takes the lowest free slot, so with an empty table handle I+1 comes back for
    // iteration I (slot 0 gives handle 1).
    ASSERT_EQ(H, I + 1) << LastError(Session);  // the first free slot, handle = slot + 1
    Handles.push_back(H);
  }
  // A full table reports out-of-memory, not a handle error.
  EXPECT_EQ(QrnTableCreate(Relation, u"one too many"), QRN_ERR_OUT_OF_MEMORY);
  ASSERT_EQ(QrnTableDelete(Handles[100]), 0);
  // Handles[100] is handle 101. After its slot is freed, the next create gets exactly that handle
  // back, because it is the only free slot.
  EXPECT_EQ(QrnTableCreate(Relation, u"again"), Handles[100]);
  EXPECT_EQ(QrnTableCreate(Relation, u"and again too many"), QRN_ERR_OUT_OF_MEMORY);
  // Closing the database frees every cursor of the session.
  ASSERT_EQ(QrnSessCloseDb(Session), 0);
  // Closing the database frees every cursor of the session.
  EXPECT_EQ(TQrnCursorTable::Instance().Count(), 0);
  EXPECT_EQ(QrnTableFirst(Handles[0]), QRN_ERR_TABLE_HANDLE);
  // The relation handle dies along with the database. make_unique only supplies a throwaway output
  // target.
  EXPECT_EQ(QrnRltnGetTableInfo(Relation, *std::make_unique<TQrnTableInfo>()), QRN_ERR_RELATION_HANDLE);
}

TEST_F(DatabaseTest, CursorsOfSessionsInSeveralThreadsShareTheSlots) {
  CreateIrsz();
  constexpr int Threads = 4;
  constexpr int Rounds = 60;
  std::vector<std::int16_t> Relations;
  // Thread 0 reuses the fixture's Session, and each other thread opens its own session. Every
  // thread gets its own relation on the same Irsz table.
  for (int T = 0; T < Threads; ++T) Relations.push_back(OpenTable(T == 0 ? Session : OpenSession()));
  std::atomic<int> Failures{0};
  // Owner is indexed by handle value (1..255; index 0 is unused) and records which thread holds
  // each handle, as T+1.
  std::array<std::atomic<int>, 256> Owner{};  // which thread holds each handle (0 none)
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T) {
    // T is captured by value because the loop variable moves on while the worker runs.
    Workers.emplace_back([&, T]() {
      std::vector<std::int16_t> Mine;
      for (int Round = 0; Round < Rounds; ++Round) {
        for (int K = 0; K < 3; ++K) {
          const std::int16_t H = QrnTableCreate(Relations[T], u"w");
          // exchange both claims the handle and reports any earlier holder. A nonzero result means
          // two threads were given the same handle at once.
          if (H <= 0 || H > 255 || Owner[H].exchange(T + 1) != 0) {
            ++Failures;
            ADD_FAILURE() << "thread " << T << " got " << H << " " << LastError(Sessions[T]);
          }
          else Mine.push_back(H);
        }
        // Each round creates three cursors, then frees all but one. A thread therefore holds at
        // most four handles at a time, 16 across four threads, far under 255.
        while (Mine.size() > 1) {
          // The owner is cleared before the delete, because once the slot is freed another thread
          // may receive the same handle and claim it.
          Owner[Mine.back()] = 0;
          if (QrnTableDelete(Mine.back()) != 0) ++Failures;
          Mine.pop_back();
        }
      }
      // Releases the one handle each thread still holds after its last round.
      for (const std::int16_t H : Mine) {
        Owner[H] = 0;
        if (QrnTableDelete(H) != 0) ++Failures;
      }
    });
  }
  for (std::thread& W : Workers) W.join();
  EXPECT_EQ(Failures.load(), 0);
  // Every slot taken by the workers has been returned.
  EXPECT_EQ(TQrnCursorTable::Instance().Count(), 0);
}

}  // namespace qrn::dataset_test
