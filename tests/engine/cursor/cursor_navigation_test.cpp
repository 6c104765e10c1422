// Moving a cursor over the postal-code table: physical and index order, both directions, the
// ends, positions and sequence numbers, switching the index, and the finder's key search.
#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_fixture.h"

namespace qrn::cursor_test {
namespace {

class CursorNavigationTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
    Sorted = PLACES;
    std::stable_sort(Sorted.begin(), Sorted.end(), HungarianLess);  // equal names: record order
    Cursor = std::make_unique<TQrnCursor>(*Table, u"Test");
    ASSERT_EQ(Cursor->Open(), 0);
  }
  void TearDown() override {
    Cursor.reset();
    CursorTest::TearDown();
  }
  // A key record holding Text as the settlement name.
  std::vector<std::uint8_t> Telep(const std::u16string& Text) { return Image(*Table, {"", Text}); }

  std::vector<TRow> Sorted;
  std::unique_ptr<TQrnCursor> Cursor;
};

TEST_F(CursorNavigationTest, PhysicalOrderWalksRecordsAndStopsAtBothEnds) {
  EXPECT_EQ(Cursor->RecordNo(), -1);
  EXPECT_EQ(Walk(*Cursor), PLACES);
  EXPECT_EQ(Cursor->Next(), -11);  // past the end: stays on the last record
  EXPECT_EQ(Cursor->RecordNo(), 30);
  EXPECT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Cursor->GetSequenceNo(), 30);
  EXPECT_EQ(Cursor->MoveBy(-29), 0);
  EXPECT_EQ(Cursor->RecordNo(), 1);
  EXPECT_EQ(Cursor->Prior(), -11);
  EXPECT_EQ(Cursor->RecordNo(), 1);
  EXPECT_EQ(Cursor->RecordCount(), 30);

  // Positions: before the first record, the new record only while appending, no record beyond.
  struct TCase {
    std::int32_t Goto;
    std::int32_t Result;
    std::int32_t After;
  };
  for (const TCase& C : std::vector<TCase>{{7, 7, 7}, {-1, 0, -1}, {0, -11, -1}, {31, -11, -1}, {-2, -11, -1}, {30, 30, 30}}) {
    SCOPED_TRACE(C.Goto);
    EXPECT_EQ(Cursor->SetRecordNo(C.Goto), C.Result);
    EXPECT_EQ(Cursor->RecordNo(), C.After);
  }
  ASSERT_EQ(Cursor->SetRecordNo(-1), 0);
  EXPECT_EQ(Cursor->MoveBy(0), -11);  // before the first record nothing is current
  EXPECT_EQ(Cursor->Prior(), 0);      // a prior from there is a last
  EXPECT_EQ(Cursor->RecordNo(), 30);
}

TEST_F(CursorNavigationTest, IndexOrderIsHungarianForwardsAndBackwards) {
  ASSERT_EQ(Cursor->SetIndex(u"TELEP"), 0);
  EXPECT_EQ(Walk(*Cursor), Sorted);
  std::vector<TRow> Backwards;
  for (std::int16_t R = Cursor->Last(); R >= 0; R = Cursor->Prior()) Backwards.push_back(Current(*Cursor));
  EXPECT_EQ(Backwards, std::vector<TRow>(Sorted.rbegin(), Sorted.rend()));

  ASSERT_EQ(Cursor->SetIndex(u"TELEP", true), 0);  // descending walk of the same index
  EXPECT_EQ(Walk(*Cursor), std::vector<TRow>(Sorted.rbegin(), Sorted.rend()));
  ASSERT_EQ(Cursor->First(), 1);
  EXPECT_EQ(Cursor->GetSequenceNo(), 1);
  ASSERT_EQ(Cursor->MoveBy(4), 0);
  EXPECT_EQ(Cursor->GetSequenceNo(), 5);
}

// Sequence numbers in index order: read from the tree when not known, and reached from the
// nearest of first, last and the current place.
TEST_F(CursorNavigationTest, SequenceNumbersFollowTheIndex) {
  ASSERT_EQ(Cursor->SetIndex(u"TELEP"), 0);
  for (std::int32_t S : {1, 12, 29, 30, 17, 3}) {
    SCOPED_TRACE(S);
    ASSERT_GT(Cursor->SetSequenceNo(S), 0);
    EXPECT_EQ(Current(*Cursor), Sorted[static_cast<std::size_t>(S - 1)]);
    // Going there by record number leaves the number unknown; it is computed from the index.
    const std::int32_t RecNo = Cursor->RecordNo();
    ASSERT_EQ(Cursor->SetRecordNo(-1), 0);
    ASSERT_EQ(Cursor->SetRecordNo(RecNo), RecNo);
    EXPECT_EQ(Cursor->GetSequenceNo(), S);
  }
}

// Push saves order, range and position; Pop brings them back after moves elsewhere.
TEST_F(CursorNavigationTest, PushAndPopRestoreThePosition) {
  TQrnAccessor& A = Cursor->Accessor();
  ASSERT_EQ(Cursor->SetIndex(u"IRSZ"), 0);
  const std::vector<std::uint8_t> Low = Image(*Table, {"3000", u""});
  ASSERT_EQ(A.SetRange(Low.data(), 1, nullptr, 0), 0);
  ASSERT_EQ(A.First(), 0);
  ASSERT_EQ(A.Next(), 0);
  const TRow Row = Current(*Cursor);
  A.Push();
  ASSERT_EQ(A.SetAccess(QRN_INDEX_RECORD_ORDER), 0);
  ASSERT_EQ(A.GotoRecord(1), 0);
  ASSERT_TRUE(A.Pop());
  EXPECT_EQ(A.AccessType(), tatIndex);
  EXPECT_EQ(Current(*Cursor), Row);
  ASSERT_EQ(A.Prior(), 0);
  EXPECT_EQ(A.Prior(), QRN_NO_RECORD);  // the range came back too
  EXPECT_FALSE(A.Pop());
}

TEST_F(CursorNavigationTest, SwitchingTheIndexKeepsTheCurrentRecord) {
  ASSERT_EQ(Cursor->SetIndex(u"TELEP"), 0);
  ASSERT_EQ(Cursor->First(), 1);
  ASSERT_EQ(Cursor->MoveBy(9), 0);
  const TRow Row = Current(*Cursor);
  ASSERT_EQ(Cursor->SetIndex(u"IRSZ"), 0);
  EXPECT_EQ(Current(*Cursor), Row);
  ASSERT_EQ(Cursor->Next(), 0);
  EXPECT_GT(Current(*Cursor).first, Row.first);  // the neighbour in postal-code order

  ASSERT_EQ(Cursor->Prior(), 0);
  EXPECT_EQ(Cursor->SetIndex(u"irsz"), 0);  // the same order again: nothing moves
  EXPECT_EQ(Current(*Cursor), Row);
  EXPECT_EQ(Cursor->SetIndex(u"NOSUCH"), -16);
  EXPECT_EQ(Cursor->SortSpec(), u"IRSZ");
  EXPECT_EQ(Current(*Cursor), Row);
  ASSERT_EQ(Cursor->SetIndex(u""), 0);  // physical order
  EXPECT_EQ(Current(*Cursor), Row);
}

// The search window: nearest search with the typed text on the settlement index, then the
// next 20 rows.
TEST_F(CursorNavigationTest, FinderTypesAPrefixAndReadsTheNextRows) {
  ASSERT_EQ(Cursor->SetIndex(u"TELEP"), 0);
  auto Nearest = [&](const std::u16string& Text) -> std::u16string {
    const std::int32_t R = Cursor->Locate(Telep(Text).data(), 1, false);
    if (R <= 0) return u"<none>";
    return Current(*Cursor).second;
  };
  struct TCase {
    std::u16string Typed;
    std::u16string Lands;
  };
  const std::vector<TCase> Cases = {
      {u"", u"Balatonboglár"},        // empty text: the first name
      {u"C", u"Cegléd"},
      {u"Cs", u"Csepel"},             // cs after every c
      {u"Ó", u"Ózd"},                 // ó with o
      {u"Sz", u"Százhalombatta"},     // sz after every s
      {u"Sze", u"Szeged"},
      {u"Szeh", u"Székesfehérvár"},   // no name continues "Szeh": the first one after it
      {u"Debr", u"Debrecen"},
      {u"Zz", u"<none>"},             // beyond the last name
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Typed.begin(), C.Typed.end()));
    EXPECT_EQ(Nearest(C.Typed), C.Lands);
  }
  // A failed search leaves the position; the finder then goes to the last record.
  EXPECT_EQ(Cursor->Locate(Telep(u"Zz").data(), 1, false), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Debrecen");
  ASSERT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Current(*Cursor).second, u"Zalaegerszeg");

  // Of equal names the first in index order (lowest record number); then the next 20 rows.
  ASSERT_GT(Cursor->Locate(Telep(u"Debrecen").data(), 1, false), 0);
  EXPECT_EQ(Current(*Cursor), (TRow{"4000", u"Debrecen"}));
  const auto At = std::find(Sorted.begin(), Sorted.end(), TRow{"4000", u"Debrecen"}) - Sorted.begin();
  for (int I = 1; I <= 20; ++I) {
    ASSERT_EQ(Cursor->Next(), 0);
    EXPECT_EQ(Current(*Cursor), Sorted[static_cast<std::size_t>(At + I)]);
  }
}

TEST_F(CursorNavigationTest, ExactSearchNeedsEveryGivenLevel) {
  ASSERT_EQ(Cursor->SetIndex(u"TELEP_IRSZ"), 0);
  std::vector<std::uint8_t> Key = Image(*Table, {"4026", u"Debrecen"});
  EXPECT_EQ(Cursor->Locate(Key.data(), 2, true), 20);
  Key = Image(*Table, {"4027", u"Debrecen"});  // first level equal only
  ASSERT_EQ(Cursor->SetRecordNo(3), 3);
  EXPECT_EQ(Cursor->Locate(Key.data(), 2, true), 0);
  EXPECT_EQ(Cursor->RecordNo(), 3);
  EXPECT_EQ(Cursor->Locate(Key.data(), 1, true), 15);  // the first entry not less: Debrecen 4031
}

TEST_F(CursorNavigationTest, RangesLimitIndexOrderOnly) {
  const std::vector<std::uint8_t> Low = Image(*Table, {"2000", u""});
  const std::vector<std::uint8_t> High = Image(*Table, {"2999", u""});
  EXPECT_EQ(Cursor->SetUserRange(Low.data(), High.data(), 1, 1), -15);  // physical order
  ASSERT_EQ(Cursor->SetIndex(u"IRSZ"), 0);
  ASSERT_EQ(Cursor->SetUserRange(Low.data(), High.data(), 1, 1), 0);
  std::vector<std::string> Codes;
  for (const TRow& Row : Walk(*Cursor)) Codes.push_back(Row.first);
  EXPECT_EQ(Codes, (std::vector<std::string>{"2000", "2030", "2085", "2440", "2484", "2700"}));
  EXPECT_EQ(Cursor->RecordCount(), 6);
  ASSERT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Current(*Cursor).first, "2700");
  // Both ends are inclusive.
  const std::vector<std::uint8_t> Two = Image(*Table, {"2030", u""});
  const std::vector<std::uint8_t> Three = Image(*Table, {"3300", u""});
  ASSERT_EQ(Cursor->SetUserRange(Two.data(), Three.data(), 1, 1), 0);
  EXPECT_EQ(Current(*Cursor).first, "2030");
  ASSERT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Current(*Cursor).first, "3300");
  // The nearest search takes the first entry at or after the key inside the range.
  EXPECT_EQ(Cursor->Locate(Image(*Table, {"4000", u""}).data(), 1, false), 0);
  EXPECT_EQ(Cursor->Locate(Image(*Table, {"1000", u""}).data(), 1, false), 8);
  EXPECT_EQ(Current(*Cursor).first, "2030");
  ASSERT_EQ(Cursor->ClearUserRange(), 0);
  EXPECT_EQ(Cursor->RecordCount(), 30);

  // Bounds count their given levels only: the name alone takes every Debrecen, whatever the
  // postal code left in the bound's record.
  ASSERT_EQ(Cursor->SetIndex(u"TELEP_IRSZ"), 0);
  const std::vector<std::uint8_t> Name = Image(*Table, {"5000", u"Debrecen"});
  ASSERT_EQ(Cursor->SetUserRange(Name.data(), Name.data(), 1, 1), 0);
  Codes.clear();
  for (const TRow& Row : Walk(*Cursor)) Codes.push_back(Row.first);
  EXPECT_EQ(Codes, (std::vector<std::string>{"4000", "4026", "4031"}));
  ASSERT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Current(*Cursor).first, "4031");
}

}  // namespace
}  // namespace qrn::cursor_test

namespace qrn::cursor_test {
namespace {

// A filtered view of a large table is not counted by walking it: the count is unknown (-1) and
// any sequence number above 1 goes to the last record.
TEST_F(CursorTest, LargeFilteredViewsAreNotCounted) {
  ASSERT_EQ(Table->BeginWrite(), 0);  // one lock for the whole fill
  for (int I = 0; I < 10000; ++I) ASSERT_GT(Append(*Table, {std::to_string(I), u"Hely"}), 0);
  ASSERT_EQ(Table->EndWrite(), 0);
  TQrnCursor C(*Table, u"Large");
  ASSERT_EQ(C.Open(), 0);
  ASSERT_EQ(C.SetIndex(u"IRSZ"), 0);
  auto Even = std::make_shared<TQrnFunctionFilter>([this](const void* R, std::int32_t) {
    return std::stoi(RowOf(*Table, static_cast<const std::uint8_t*>(R)).first) % 2 == 0 ? 1 : 0;
  });
  ASSERT_EQ(C.SetUserFilter(Even, QRN_FILTER_INCREMENTAL), 0);
  ASSERT_EQ(C.ActivateFilter(), 0);
  EXPECT_EQ(C.RecordCount(), -1);
  ASSERT_EQ(C.First(), 1);
  EXPECT_GT(C.SetSequenceNo(2), 0);
  EXPECT_EQ(Current(C).first, "9998");  // IRSZ order is text order: "9998" is the last even
  ASSERT_EQ(C.DeactivateFilter(), 0);
  EXPECT_EQ(C.RecordCount(), 10000);
}

}  // namespace
}  // namespace qrn::cursor_test
