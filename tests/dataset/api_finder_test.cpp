// The finder's road through the handle interface: index, nearest search, filters, changes, and
// two sessions on one table.
#include <chrono>
#include <tuple>

#include "tests/dataset/api_fixture.h"

namespace qrn::dataset_test {

namespace {

// PLACES in TELEP order (Hungarian: cs after c, gy after g, sz after s; equal keys by record).
const std::vector<std::string> BY_TELEP = {"1011", "2700", "1211", "4000", "4031", "3300", "2030", "2484",
                                           "9021", "6000", "3600", "7621", "3100", "6720", "8900"};

constexpr std::uint8_t kStatic = 0x61;       // static, partial comparison, always-set bit
constexpr std::uint8_t kIncremental = 0x6F;  // incremental, alike

}  // namespace

class FinderTest : public DatabaseTest {
 protected:
  // Key search for a settlement name on TELEP.
  std::int32_t Locate(std::int16_t Cursor, const std::u16string& Telep, bool& Exact) {
    const std::vector<std::uint8_t> Key = Image(Cursor, {"", Telep, ""});
    return QrnTableLocateRec2(Cursor, u"TELEP", Key.data(), 256, Exact);
  }
};

TEST_F(FinderTest, NearestSearchOnTheSettlementIndexThenNeighbours) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetIndex(C, u"TELEP", false), 0);
  char16_t Access[20];
  ASSERT_EQ(QrnTableGetAccess(C, Access, 20), 0);
  EXPECT_EQ(std::u16string(Access), u"TELEP");
  EXPECT_EQ(Codes(Walk(C)), BY_TELEP);

  // "Sz" sorts after every "S…" but before "Sz…": the nearest is Szeged.
  bool Exact = false;
  const std::int32_t Found = Locate(C, u"Sz", Exact);
  EXPECT_EQ(Found, 9);
  EXPECT_FALSE(Exact);
  EXPECT_EQ(QrnTableGetRecordNo(C), 9);
  EXPECT_EQ(Current(C).Telep, u"Szeged");
  EXPECT_EQ(QrnTableMoveBy(C, 1), 0);
  EXPECT_EQ(Current(C).Telep, u"Zalaegerszeg");
  EXPECT_EQ(QrnTableMoveBy(C, 1), QRN_ERR_NO_RECORD);

  // Exact: the first of two equal keys; past the last key nothing is found and nothing moves.
  Exact = true;
  EXPECT_EQ(Locate(C, u"Debrecen", Exact), 7);
  EXPECT_EQ(QrnTableMoveBy(C, -1), 0);
  EXPECT_EQ(Current(C).Telep, u"Csepel");
  Exact = false;
  EXPECT_EQ(Locate(C, u"Zz", Exact), 0);
  EXPECT_EQ(Current(C).Telep, u"Csepel");
  Exact = true;
  EXPECT_EQ(Locate(C, u"Deb", Exact), 0);

  EXPECT_EQ(QrnTableLocateRec2(C, u"NINCS", Image(C, PLACES[0]).data(), 1, Exact), QRN_ERR_NO_INDEX);
}

TEST_F(FinderTest, StaticAndIncrementalFiltersInIndexOrder) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetIndex(C, u"TELEP", false), 0);

  ASSERT_EQ(QrnTableSetSQLFilter(C, u"TELK = '52'", 1, kStatic), 0) << LastError(Session);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"4000", "4031"}));
  std::int32_t Count = 0;
  ASSERT_EQ(QrnTableGetRowCount(C, Count), 0);
  EXPECT_EQ(Count, 2);
  EXPECT_EQ(QrnTableIsSequenced(C), 1);

  // As the dataset component prepares a new filter: off, new text, on.
  ASSERT_EQ(QrnTableActivateFilter(C, false), 0);
  ASSERT_EQ(QrnTableSetSQLFilter(C, u"IRSZ >= '6000'", 1, kIncremental), 0) << LastError(Session);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"9021", "6000", "7621", "6720", "8900"}));
  EXPECT_EQ(QrnTableIsSequenced(C), 0);

  // The nearest search honours the filter: the first accepted record at or after the key.
  bool Exact = false;
  EXPECT_EQ(Locate(C, u"L", Exact), 13);  // Pécs
  // Joker: a trailing '*' compares a prefix when partial comparison is asked.
  ASSERT_EQ(QrnTableActivateFilter(C, false), 0);
  ASSERT_EQ(QrnTableSetSQLFilter(C, u"TELEP = 'Sz*'", 1, kStatic), 0) << LastError(Session);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"6720"}));

  // A new text while a filter is in force replaces it at once, and activating again keeps it.
  ASSERT_EQ(QrnTableSetSQLFilter(C, u"TELK = '1'", 1, kStatic), 0) << LastError(Session);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"1011", "1211"}));
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"1011", "1211"}));

  ASSERT_EQ(QrnTableActivateFilter(C, false), 0);
  EXPECT_EQ(Codes(Walk(C)), BY_TELEP);
}

TEST_F(FinderTest, EmptyFilterTextRemovesTheCondition) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetSQLFilter(C, u"TELK = '1'", 1, kStatic), 0);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  ASSERT_EQ(Walk(C).size(), 2u);

  EXPECT_EQ(QrnTableSetSQLFilter(C, u"", 1, kStatic), 0) << LastError(Session);
  EXPECT_EQ(Walk(C).size(), PLACES.size());
  ASSERT_EQ(QrnTableActivateFilter(C, false), 0);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);
  EXPECT_EQ(Walk(C).size(), PLACES.size());
}

TEST_F(FinderTest, BadFilterTextIs44WithTheParsersMessageAndKeepsTheFilter) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetSQLFilter(C, u"TELK = '1'", 1, kStatic), 0);
  ASSERT_EQ(QrnTableActivateFilter(C, true), 0);

  EXPECT_EQ(QrnTableSetSQLFilter(C, u"IRSZ = = '1011'", 1, kStatic), QRN_ERR_SEARCH_CONDITION);
  std::int16_t Reason = 0;
  char16_t Text[300];
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 300), 0);
  EXPECT_EQ(Reason, 25);  // the parser's error
  const std::u16string Parser = Text;
  EXPECT_FALSE(Parser.empty());
  EXPECT_EQ(Parser.find(u"Search-condition"), std::u16string::npos);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"1011", "1211"}));

  // An unknown column is refused alike, naming the column.
  EXPECT_EQ(QrnTableSetSQLFilter(C, u"MEGYE = 'Pest'", 1, kStatic), QRN_ERR_SEARCH_CONDITION);
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 300), 0);
  EXPECT_NE(std::u16string(Text).find(u"MEGYE"), std::u16string::npos) << Utf16ToUtf8(Text);

  // The next call that succeeds starts with a clean last error.
  EXPECT_EQ(QrnTableFirst(C), 1);
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 300), 0);
  EXPECT_EQ(Reason, 0);
  EXPECT_EQ(std::u16string(Text), u"");
}

TEST_F(FinderTest, EditAppendAndDeleteWithTheChangeCallback) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetIndex(C, u"TELEP", false), 0);
  std::vector<std::tuple<std::int16_t, std::int16_t, std::int32_t, std::int32_t>> Changes;
  ASSERT_EQ(QrnTableSetOnChange(C, [&](std::int16_t S, std::int16_t H, std::int32_t R, std::int32_t M) {
              Changes.emplace_back(S, H, R, M);
            }),
            0);

  // Edit: Eger gets another area code.
  bool Exact = true;
  ASSERT_EQ(Locate(C, u"Eger", Exact), 1);
  ASSERT_EQ(QrnTableEdit(C), 0) << LastError(Session);
  std::vector<std::uint8_t> R = Image(C, {"3300", u"Eger", "37"});
  ASSERT_EQ(QrnTableSetRecord(C, R.data()), 0);
  ASSERT_EQ(QrnTableEditConfirm(C), 0) << LastError(Session);
  EXPECT_EQ(Current(C), (TRow{"3300", u"Eger", "37"}));
  EXPECT_EQ(QrnTableEditConfirm(C), QRN_ERR_NOT_EDITING);

  // Append: the new record takes its place in TELEP order.
  ASSERT_EQ(QrnTableAppend(C), 0);
  EXPECT_EQ(QrnTableGetRecordNo(C), 0);
  R = Image(C, {"3000", u"Hatvan", "37"});
  ASSERT_EQ(QrnTableSetRecord(C, R.data()), 0);
  ASSERT_EQ(QrnTableAppendConfirm(C), 0) << LastError(Session);
  EXPECT_EQ(QrnTableGetRecordNo(C), 16);
  std::vector<std::string> Expected = BY_TELEP;
  Expected.insert(Expected.begin() + 9, "3000");
  EXPECT_EQ(Codes(Walk(C)), Expected);

  // Append cancelled: nothing is written.
  ASSERT_EQ(QrnTableAppend(C), 0);
  ASSERT_EQ(QrnTableAppendCancel(C), 0);
  std::int32_t Count = 0;
  ASSERT_EQ(QrnTableGetRowCount(C, Count), 0);
  EXPECT_EQ(Count, 16);

  // Delete Budapest (record 5): the last record, Hatvan, moves into its place.
  Exact = true;
  ASSERT_EQ(Locate(C, u"Budapest", Exact), 5);
  ASSERT_EQ(QrnTableDeleteRecord(C), 0) << LastError(Session);
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Changes[0], std::make_tuple(Session, C, 5, 16));
  EXPECT_EQ(Current(C).Telep, u"Cegléd");  // the successor in TELEP order
  ASSERT_EQ(QrnTableSetRecNo(C, 5), 5);
  EXPECT_EQ(Current(C).Telep, u"Hatvan");
  EXPECT_EQ(QrnTableSetRecNo(C, 16), QRN_ERR_NO_RECORD);

  // Closing everything in the order the components do.
  EXPECT_EQ(QrnRltnClose(Relation), QRN_ERR_CLOSE_RELATION);  // a cursor still uses it
  ASSERT_EQ(QrnTableDelete(C), 0);
  ASSERT_EQ(QrnRltnClose(Relation), 0);
  ASSERT_EQ(QrnSessCloseDb(Session), 0);
  ASSERT_EQ(QrnSessDelete(Session), 0);
  EXPECT_EQ(QrnSessIsSingleFile(Session), QRN_ERR_SESSION_HANDLE);
}

TEST_F(FinderTest, AppendDuplicateCopiesTheCurrentRecord) {
  const std::int16_t C = IrszCursor({PLACES[0], PLACES[1]});
  ASSERT_EQ(QrnTableSetRecNo(C, 2), 2);
  ASSERT_EQ(QrnTableAppendDuplicate(C), 0);
  EXPECT_EQ(Current(C), PLACES[1]);
  ASSERT_EQ(QrnTableAppendConfirm(C), 0) << LastError(Session);
  EXPECT_EQ(Walk(C), (std::vector<TRow>{PLACES[0], PLACES[1], PLACES[1]}));
}

TEST_F(FinderTest, SortOrderIsServedOnlyByAnIndexWithExactlyThatFieldList) {
  const std::int16_t C = IrszCursor();
  ASSERT_EQ(QrnTableSetSortOrder(C, u"irsz", false), 0) << LastError(Session);
  char16_t Access[20];
  ASSERT_EQ(QrnTableGetAccess(C, Access, 20), 0);
  EXPECT_EQ(std::u16string(Access), u"IRSZ");
  std::vector<std::string> Sorted = Codes(PLACES);
  std::sort(Sorted.begin(), Sorted.end());
  EXPECT_EQ(Codes(Walk(C)), Sorted);

  EXPECT_EQ(QrnTableSetSortOrder(C, u"TELK", false), QRN_ERR_INDEX_DEFINITION);
  EXPECT_EQ(QrnTableSetSortOrder(C, u"IRSZ;TELEP", false), QRN_ERR_INDEX_DEFINITION);
  EXPECT_EQ(Codes(Walk(C)), Sorted);  // a refused order leaves the cursor's order alone

  ASSERT_EQ(QrnTableSetSortOrder(C, u"", false), 0);
  ASSERT_EQ(QrnTableGetAccess(C, Access, 20), 0);
  EXPECT_EQ(std::u16string(Access), u"");
  EXPECT_EQ(Walk(C), PLACES);
}

TEST_F(FinderTest, BookmarksCompareInTheCursorsOrder) {
  const std::int16_t C = IrszCursor();
  std::int16_t Order = 9;
  // Physical order: by record number. Eger is record 1, Budapest record 5, Győr record 12.
  ASSERT_EQ(QrnTableCompareBookmarks(C, 5, 1, Order), 0);
  EXPECT_EQ(Order, 1);
  ASSERT_EQ(QrnTableSetIndex(C, u"TELEP", false), 0);
  ASSERT_EQ(QrnTableCompareBookmarks(C, 5, 1, Order), 0);
  EXPECT_EQ(Order, -1);
  ASSERT_EQ(QrnTableCompareBookmarks(C, 12, 12, Order), 0);
  EXPECT_EQ(Order, 0);
  ASSERT_EQ(QrnTableSetIndex(C, u"TELEP", true), 0);
  ASSERT_EQ(QrnTableCompareBookmarks(C, 5, 1, Order), 0);
  EXPECT_EQ(Order, 1);
  EXPECT_EQ(QrnTableCompareBookmarks(C, 5, 99, Order), QRN_ERR_NO_RECORD);
}

TEST_F(FinderTest, TwoSessionsSeeEachOthersChangesAfterRefresh) {
  const std::int16_t C1 = IrszCursor({PLACES[0], PLACES[1], PLACES[2]});
  const std::int16_t S2 = OpenSession();
  const std::int16_t R2 = OpenTable(S2);
  const std::int16_t C2 = QrnTableCreate(R2, u"second");
  ASSERT_GT(C2, 0) << LastError(S2);
  ASSERT_EQ(QrnTableSetIndex(C2, u"IRSZ", false), 0);
  EXPECT_EQ(Codes(Walk(C2)), (std::vector<std::string>{"2700", "3300", "6000"}));

  Append(C1, PLACES[4]);  // Budapest 1011
  ASSERT_GE(QrnTableRefresh(C2), 0) << LastError(S2);
  EXPECT_EQ(Codes(Walk(C2)), (std::vector<std::string>{"1011", "2700", "3300", "6000"}));

  // The second session edits; the first sees the new value after its refresh.
  bool Exact = true;
  const std::vector<std::uint8_t> Key = Image(C2, {"6000", u"", ""});
  ASSERT_EQ(QrnTableLocateRec2(C2, u"IRSZ", Key.data(), 1, Exact), 2);
  ASSERT_EQ(QrnTableEdit(C2), 0) << LastError(S2);
  const std::vector<std::uint8_t> Changed = Image(C2, {"6000", u"Kecskemét", "77"});
  ASSERT_EQ(QrnTableSetRecord(C2, Changed.data()), 0);
  ASSERT_EQ(QrnTableEditConfirm(C2), 0) << LastError(S2);
  ASSERT_GE(QrnTableRefresh(C1), 0) << LastError(Session);
  ASSERT_EQ(QrnTableSetRecNo(C1, 2), 2);
  EXPECT_EQ(Current(C1).Telk, "77");

  // A delete in the second session reaches the first one's change callback.
  std::vector<std::pair<std::int32_t, std::int32_t>> Changes;
  ASSERT_EQ(QrnTableSetOnChange(C1, [&](std::int16_t, std::int16_t, std::int32_t R, std::int32_t M) {
              Changes.emplace_back(R, M);
            }),
            0);
  ASSERT_EQ(QrnTableSetRecNo(C2, 1), 1);
  ASSERT_EQ(QrnTableDeleteRecord(C2), 0) << LastError(S2);
  ASSERT_GE(QrnTableRefresh(C1), 0);
  EXPECT_EQ(Codes(Walk(C1)), (std::vector<std::string>{"1011", "6000", "2700"}));
  EXPECT_EQ(Changes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 4}}));
}

TEST_F(FinderTest, EditOfARecordAnotherSessionEditsGivesUpAfterTheLockingTimeout) {
  const std::int16_t C1 = IrszCursor({PLACES[0], PLACES[1]});
  const std::int16_t S2 = OpenSession();
  const std::int16_t C2 = QrnTableCreate(OpenTable(S2), u"second");
  ASSERT_EQ(QrnTableSetRecNo(C2, 1), 1);
  ASSERT_EQ(QrnTableEdit(C2), 0) << LastError(S2);

  ASSERT_EQ(QrnSessSetSettings(Session, false, false, true, 300), 0);
  ASSERT_EQ(QrnTableSetRecNo(C1, 1), 1);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(QrnTableEdit(C1), QRN_ERR_TABLE_BUSY);
  // Not the 20 seconds of the default: the session's setting counts.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
  std::int16_t Reason = 0;
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, nullptr, 0), 0);
  EXPECT_NE(Reason, 0);

  // Once the other session lets go, the edit goes through.
  ASSERT_EQ(QrnTableEditCancel(C2), 0);
  EXPECT_EQ(QrnTableEdit(C1), 0) << LastError(Session);
  EXPECT_EQ(QrnTableEditCancel(C1), 0);
}

TEST_F(FinderTest, RefusedPostIs25WithTheEnginesReasonAndStaysInAppend) {
  const std::int16_t C = IrszCursor({PLACES[0], PLACES[1]}, true);
  ASSERT_EQ(QrnTableAppend(C), 0);
  const std::vector<std::uint8_t> R = Image(C, {"3300", u"Eger II", "36"});  // IRSZ is unique
  ASSERT_EQ(QrnTableSetRecord(C, R.data()), 0);
  EXPECT_EQ(QrnTableAppendConfirm(C), QRN_ERR_WRITE_RECORD);
  std::int16_t Reason = 0;
  char16_t Text[300];
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 300), 0);
  EXPECT_EQ(Reason, 30);  // the key is in a unique index already
  EXPECT_NE(std::u16string(Text).find(u"IRSZ"), std::u16string::npos) << Utf16ToUtf8(Text);
  // The record is still being appended: corrected, it goes in.
  const std::vector<std::uint8_t> Fixed = Image(C, {"3301", u"Eger II", "36"});
  ASSERT_EQ(QrnTableSetRecord(C, Fixed.data()), 0);
  ASSERT_EQ(QrnTableAppendConfirm(C), 0) << LastError(Session);
  EXPECT_EQ(Codes(Walk(C)), (std::vector<std::string>{"3300", "6000", "3301"}));
}

}  // namespace qrn::dataset_test
