// Filters on a cursor (incremental and static, a condition given as a function) and the edit
// cycle: appending, editing and posting while a filter keeps its list of records.
#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_fixture.h"

namespace qrn::cursor_test {
namespace {

class CursorFilterTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
    Cursor = std::make_unique<TQrnCursor>(*Table, u"Test");
    ASSERT_EQ(Cursor->Open(), 0);
    ASSERT_EQ(Cursor->SetIndex(u"TELEP"), 0);
  }
  void TearDown() override {
    Cursor.reset();
    CursorTest::TearDown();
  }
  // Names beginning with Prefix.
  std::shared_ptr<IQrnRecordFilter> StartsWith(std::u16string Prefix) {
    return std::make_shared<TQrnFunctionFilter>([this, Prefix](const void* R, std::int32_t) {
      return RowOf(*Table, static_cast<const std::uint8_t*>(R)).second.rfind(Prefix, 0) == 0 ? 1 : 0;
    });
  }
  // Walks to the row with this name (a static filter shows bookmark order: no key search).
  void GoToName(const std::u16string& Name) {
    for (std::int16_t R = Cursor->First(); R >= 0; R = Cursor->Next()) {
      if (Current(*Cursor).second == Name) return;
    }
    FAIL() << "no row named so";
  }
  std::vector<std::u16string> Names(TQrnCursor& C) {
    std::vector<std::u16string> N;
    for (const TRow& Row : Walk(C)) N.push_back(Row.second);
    return N;
  }

  const std::vector<std::u16string> Sz = {u"Százhalombatta", u"Szeged", u"Székesfehérvár", u"Szentendre", u"Szolnok"};
  std::unique_ptr<TQrnCursor> Cursor;
};

TEST_F(CursorFilterTest, IncrementalFilterSkipsRefusedRecordsBothWays) {
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Sz"), QRN_FILTER_INCREMENTAL), 0);
  ASSERT_EQ(Cursor->ActivateFilter(), 0);
  EXPECT_EQ(Names(*Cursor), Sz);
  // Next from the last accepted record runs off the end; Prior comes back to it.
  EXPECT_EQ(Cursor->Next(), -11);
  EXPECT_EQ(Cursor->Prior(), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Szolnok");
  EXPECT_EQ(Cursor->RecordCount(), 5);
  ASSERT_EQ(Cursor->Last(), 1);
  EXPECT_EQ(Current(*Cursor).second, u"Szolnok");
  // A record outside the filter cannot be made current by number.
  EXPECT_EQ(Cursor->SetRecordNo(1), -11);
  EXPECT_EQ(Current(*Cursor).second, u"Szolnok");

  // Reverse order.
  ASSERT_EQ(Cursor->SetIndex(u"TELEP", true), 0);
  EXPECT_EQ(Names(*Cursor), std::vector<std::u16string>(Sz.rbegin(), Sz.rend()));

  // Off again: every record.
  ASSERT_EQ(Cursor->DeactivateFilter(), 0);
  EXPECT_EQ(Cursor->RecordCount(), 30);
  EXPECT_EQ(Cursor->UserFilterKind(), tfkIncremental);
}

TEST_F(CursorFilterTest, FilterWithoutMatchesShowsNoRecord) {
  for (int Mode : {QRN_FILTER_INCREMENTAL, QRN_FILTER_STATIC}) {
    SCOPED_TRACE(Mode);
    ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Q"), Mode), 0);
    ASSERT_EQ(Cursor->ActivateFilter(), 0);
    EXPECT_EQ(Cursor->First(), -11);
    EXPECT_EQ(Cursor->RecordNo(), -1);
    EXPECT_EQ(Cursor->Last(), -11);
    EXPECT_EQ(Cursor->Next(), -11);
    EXPECT_EQ(Cursor->RecordCount(), 0);
    EXPECT_EQ(Cursor->Locate(Image(*Table, {"", u"A"}).data(), 1, false), 0);
    ASSERT_EQ(Cursor->DeactivateFilter(), 0);
  }
}

// A condition that fails while a move evaluates it stops the move with its error.
TEST_F(CursorFilterTest, AFailingConditionStopsTheMove) {
  auto Failing = std::make_shared<TQrnFunctionFilter>([this](const void* R, std::int32_t) {
    return RowOf(*Table, static_cast<const std::uint8_t*>(R)).second == u"Csepel" ? -25 : 1;
  });
  ASSERT_EQ(Cursor->SetUserFilter(Failing, QRN_FILTER_INCREMENTAL), 0);
  ASSERT_EQ(Cursor->ActivateFilter(), 0);
  ASSERT_EQ(Cursor->First(), 1);
  ASSERT_EQ(Cursor->MoveBy(2), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Cegléd");
  EXPECT_EQ(Cursor->Next(), -201);
  EXPECT_EQ(Cursor->Accessor().Prior(), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Cegléd");
  EXPECT_EQ(Cursor->Accessor().Next(), -25);
  // The same condition as a static filter is refused when it is set.
  ASSERT_EQ(Cursor->DeactivateFilter(), 0);
  EXPECT_EQ(Cursor->SetUserFilter(Failing, QRN_FILTER_STATIC), -25);
}

// A static filter keeps a list in the current order; a posted record enters or leaves it.
TEST_F(CursorFilterTest, StaticFilterListFollowsPostedRecords) {
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Sz"), QRN_FILTER_STATIC), 0);
  ASSERT_EQ(Cursor->ActivateFilter(), 0);
  EXPECT_EQ(Cursor->Accessor().AccessType(), tatBookmarks);
  EXPECT_EQ(Names(*Cursor), Sz);

  // An appended matching record enters at its place in name order.
  ASSERT_EQ(Cursor->Append(), 0);
  std::vector<std::uint8_t> R = Image(*Table, {"7090", u"Szakály"});
  Cursor->SetRecord(R.data());
  ASSERT_EQ(Cursor->AppendConfirm(), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Szakály");
  EXPECT_EQ(Names(*Cursor), (std::vector<std::u16string>{u"Szakály", u"Százhalombatta", u"Szeged", u"Székesfehérvár",
                                                        u"Szentendre", u"Szolnok"}));
  // An appended record that does not match stays out; the cursor stays in the view.
  ASSERT_EQ(Cursor->Append(), 0);
  R = Image(*Table, {"7100", u"Tolna"});
  Cursor->SetRecord(R.data());
  ASSERT_EQ(Cursor->AppendConfirm(), 0);
  EXPECT_TRUE(Current(*Cursor).second.rfind(u"Sz", 0) == 0);
  EXPECT_EQ(Cursor->RecordCount(), 6);

  // An edited record that no longer matches leaves the list; its neighbour becomes current.
  GoToName(u"Szeged");
  ASSERT_EQ(Cursor->Edit(), 0);
  R = Image(*Table, {"6720", u"Hódmezővásárhely"});
  Cursor->SetRecord(R.data());
  ASSERT_EQ(Cursor->EditConfirm(), 0);
  EXPECT_EQ(Current(*Cursor).second, u"Székesfehérvár");
  EXPECT_EQ(Cursor->RecordCount(), 5);
  // An edited record that is renamed within the filter moves to its new place.
  GoToName(u"Szolnok");
  ASSERT_EQ(Cursor->Edit(), 0);
  R = Image(*Table, {"5000", u"Szabadszállás"});
  Cursor->SetRecord(R.data());
  ASSERT_EQ(Cursor->EditConfirm(), 0);
  EXPECT_EQ(Names(*Cursor), (std::vector<std::u16string>{u"Szabadszállás", u"Szakály", u"Százhalombatta",
                                                        u"Székesfehérvár", u"Szentendre"}));

  // Deactivated, the list is the user filter's; the plain order shows every record.
  ASSERT_EQ(Cursor->DeactivateFilter(), 0);
  EXPECT_EQ(Cursor->Accessor().AccessType(), tatIndex);
  EXPECT_EQ(Cursor->UserBookmarks().Count(), 5);
  EXPECT_EQ(Cursor->RecordCount(), 32);
}

// The list modes work on the user filter's list: remove the matching records, keep only the
// matching ones, add the matching ones; the result is an explicit list in the current order.
TEST_F(CursorFilterTest, ListModesChangeTheUserList) {
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Sz"), QRN_FILTER_STATIC), 0);
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Sze"), QRN_FILTER_REMOVE), 0);
  EXPECT_EQ(Cursor->UserFilterKind(), tfkBookmarks);
  EXPECT_EQ(Cursor->UserBookmarks().Count(), 3);  // Szeged and Szentendre went
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"Szo"), QRN_FILTER_INTERSECT), 0);
  EXPECT_EQ(Cursor->UserBookmarks().Count(), 1);
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"B"), QRN_FILTER_ADD), 0);
  ASSERT_EQ(Cursor->ActivateFilter(), 0);
  EXPECT_EQ(Names(*Cursor), (std::vector<std::u16string>{u"Balatonboglár", u"Budapest", u"Szolnok"}));
  // An incremental user filter is first turned into its list.
  ASSERT_EQ(Cursor->DeactivateFilter(), 0);
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"D"), QRN_FILTER_INCREMENTAL), 0);
  ASSERT_EQ(Cursor->SetUserFilter(StartsWith(u"E"), QRN_FILTER_ADD), 0);
  ASSERT_EQ(Cursor->ActivateFilter(), 0);
  EXPECT_EQ(Names(*Cursor), (std::vector<std::u16string>{u"Debrecen", u"Debrecen", u"Debrecen", u"Eger"}));
  EXPECT_EQ(Cursor->SetUserFilter(StartsWith(u"E"), 9), -187);
}

TEST_F(CursorFilterTest, AppendingKeepsTheNewRecordReachable) {
  ASSERT_EQ(Cursor->SetIndex(u""), 0);
  ASSERT_EQ(Cursor->SetRecordNo(12), 12);
  EXPECT_EQ(Cursor->EditConfirm(), -57);
  EXPECT_EQ(Cursor->AppendConfirm(), -57);
  EXPECT_EQ(Cursor->SetRecordNo(0), -11);  // no new record in browse state

  ASSERT_EQ(Cursor->Append(), 0);
  EXPECT_EQ(Cursor->RecordNo(), 0);
  ASSERT_EQ(Cursor->SetRecordNo(30), 30);
  EXPECT_EQ(Cursor->Next(), -11);  // past the last stored record: the new record again
  EXPECT_EQ(Cursor->RecordNo(), 0);
  ASSERT_EQ(Cursor->SetRecordNo(5), 5);
  EXPECT_EQ(Cursor->SetRecordNo(0), 0);
  EXPECT_EQ(Cursor->MoveBy(0), 0);
  EXPECT_EQ(Cursor->RecordNo(), 0);
  // Cancelling goes back to where the append started.
  ASSERT_EQ(Cursor->AppendCancel(), 0);
  EXPECT_EQ(Cursor->RecordNo(), 12);
  EXPECT_EQ(Cursor->AppendCancel(), -57);

  ASSERT_EQ(Cursor->Append(), 0);
  std::vector<std::uint8_t> R = Image(*Table, {"2016", u"Leányfalu"});
  Cursor->SetRecord(R.data());
  EXPECT_EQ(RowOf(*Table, Cursor->Accessor().GetRecordPtr()).second, u"Leányfalu");
  ASSERT_EQ(Cursor->AppendConfirm(), 0);
  EXPECT_EQ(Cursor->RecordNo(), 31);
  EXPECT_EQ(Current(*Cursor).second, u"Leányfalu");
  EXPECT_EQ(Cursor->Accessor().EditState(), esBrowse);
}

TEST_F(CursorFilterTest, ReadOnlyTableRefusesChanges) {
  Cursor.reset();
  TQrnPageManager Pages;
  auto Other = OtherSession(Pages);
  std::int16_t Code = 0;
  Other->OnError = [&](std::int16_t C, const std::string&) { Code = C; };
  const std::int16_t Slot = Other->OpenTable("Irsz", u"", false, false, false, 0xF8F0);
  ASSERT_GT(Slot, 0);
  TQrnCursor C(*Other->GetTable(Slot), u"ReadOnly");
  ASSERT_EQ(C.Open(), 0);
  EXPECT_FALSE(C.CanModify());
  ASSERT_EQ(C.First(), 1);
  EXPECT_EQ(C.Append(), -25);
  EXPECT_EQ(Code, 34);
  EXPECT_EQ(C.Edit(), -31);
  EXPECT_EQ(Code, 160);
  EXPECT_EQ(C.RecordNo(), 1);
}

}  // namespace
}  // namespace qrn::cursor_test
