// SQL filters on the cursor: preparing the text, the index range the filter chooses, and the
// static and incremental filters giving the same records in the same order.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "engine/filter/condition.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace qrn::cursor_test {
namespace {

// 0x61 decodes as kind 1 with tpoUseJokers (0x20) and tpoLocalFormats with tpoNativeJokers (0x40).
// The case option 0x10 is left off. kIncremental differs only in its low four bits, which give
// kind 15.
constexpr std::uint8_t kStatic = 0x61;       // static, jokers, local formats
constexpr std::uint8_t kIncremental = 0x6F;  // incremental, jokers, local formats

// Fixture whose table holds exactly the PLACES rows at the start of every test, so each expected
// result can be worked out from PLACES alone.
class CursorSqlFilterTest : public CursorTest {
 protected:
  // The base SetUp runs first because it provides Table. Fill then appends PLACES in order, and
  // the post test finds records by their PLACES position plus one.
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
  }

  // The rows of a cursor in Order (index name, "" physical) after the filter Text with Flags.
  std::vector<TRow> Filtered(const std::u16string& Text, std::uint8_t Flags, const std::u16string& Order = u"",
                             bool Reverse = false) {
    // A fresh cursor on each call carries over no filter, index or range from an earlier call. The
    // checks are EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a function
    // that returns a value, so a failed step is recorded and the walk still runs.
    TQrnCursor Cursor(*Table, u"Test");
    EXPECT_EQ(Cursor.Open(), 0);
    EXPECT_EQ(Cursor.SetIndex(Order, Reverse), 0);
    EXPECT_EQ(Cursor.SetUserSqlFilter(Text, Flags), 0);
    EXPECT_EQ(Cursor.ActivateFilter(), 0);
    return Walk(Cursor);
  }

  // The places Keep accepts, in Order.
  template <class TKeep>
  std::vector<TRow> Expected(TKeep Keep, const std::u16string& Order, bool Reverse = false) {
    // Builds the rows the cursor should show without asking the engine: PLACES filtered by Keep,
    // then ordered the way the named index would order them.
    std::vector<TRow> Rows;
    for (const TRow& Row : PLACES)
      if (Keep(Row)) Rows.push_back(Row);
    // stable_sort keeps PLACES order among rows that HungarianLess treats as equal.
    if (Order == u"TELEP") std::stable_sort(Rows.begin(), Rows.end(), HungarianLess);
    // For IRSZ the pair's own operator< orders by postal code first and then by town name.
    if (Order == u"IRSZ") std::stable_sort(Rows.begin(), Rows.end());
    // Reverse flips the whole list, ties included, which is what a descending walk is compared
    // against.
    if (Reverse) std::reverse(Rows.begin(), Rows.end());
    return Rows;
  }
};

TEST_F(CursorSqlFilterTest, ABadTextRaisesTheParsersMessageAndKeepsTheFilter) {
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  // A valid filter is set first, so that after both failures the walk shows which filter is still
  // in force.
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ = '1011'", kStatic), 0);
  // Each case holds the text, the engine code and the exact what() text expected for it.
  for (const auto& [Text, Code, Message] :
       std::vector<std::tuple<std::u16string, int, std::string>>{
           {u"IRSZ x", 25, "\"=\" expected but \"x\" found"},
           {u"NOSUCH = '1'", 50, "Unknown identifier \"NOSUCH\""}}) {
    try {
      Cursor.SetUserSqlFilter(Text, kStatic);
      // Reached only when no exception was thrown, which counts as a failure.
      ADD_FAILURE() << "prepared";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, Code);
      EXPECT_EQ(std::string(E.what()), Message);
    }
  }
  // Only 1011 Budapest shows, so neither failed call replaced or cleared the earlier filter.
  ASSERT_EQ(Cursor.ActivateFilter(), 0);
  EXPECT_EQ(Walk(Cursor), (std::vector<TRow>{{"1011", u"Budapest"}}));
}

TEST_F(CursorSqlFilterTest, AnEmptyTextRemovesTheCondition) {
  // For both kinds, an empty text set after a real one leaves no filter kind and no planned index,
  // and every PLACES row stays visible.
  for (std::uint8_t Flags : {kStatic, kIncremental}) {
    TQrnCursor Cursor(*Table, u"Test");
    ASSERT_EQ(Cursor.Open(), 0);
    ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ = '1011'", Flags), 0);
    ASSERT_EQ(Cursor.SetUserSqlFilter(u"", Flags), 0);
    EXPECT_EQ(Cursor.UserFilterKind(), tfkNone);
    EXPECT_EQ(Cursor.FilterPlan().IndexNo, QRN_NO_INDEX);
    ASSERT_EQ(Cursor.ActivateFilter(), 0);
    EXPECT_EQ(Walk(Cursor).size(), PLACES.size());
  }
}

TEST_F(CursorSqlFilterTest, TheFlagsChooseCaseAndJokers) {
  // Both collations ignore case already: 0x10 is accepted and changes nothing. The index range
  // of a case-blind comparison must hold every spelling.
  const TRow Letters{"Ab1", u"Pr\u00f3ba"};
  // A code with letters in both cases, so that case blindness on IRSZ can be observed. A positive
  // return from Append means the row was added.
  ASSERT_GT(Append(*Table, Letters), 0);
  // Telep(Name) yields a predicate that matches that exact town name, for use with Expected.
  const auto Telep = [](std::u16string Name) { return [Name](const TRow& R) { return R.second == Name; }; };
  for (const char16_t* Order : {u"", u"IRSZ", u"TELEP"}) {
    // 0x01 and 0x0F are the kinds of kStatic and kIncremental, so every check runs once as a
    // static filter and once as an incremental one.
    for (int Kind : {0x01, 0x0F}) {
      SCOPED_TRACE(testing::Message() << Kind << " " << (Order[0] ? 'i' : 'p'));
      // Options supplies the high bits as the flag test decodes them: 0x10 case, 0x20 jokers, 0x40
      // local formats with native jokers.
      const auto Flags = [Kind](int Options) { return static_cast<std::uint8_t>(Kind | Options); };
      // Without 0x20 a '*' is an ordinary character.
      EXPECT_EQ(Filtered(u"TELEP = 'Buda*'", Flags(0x40), Order), std::vector<TRow>{});
      // With 0x20, 'Buda*' becomes a prefix match. The expected rows are the towns named Budapest,
      // in the order being walked.
      EXPECT_EQ(Filtered(u"TELEP = 'Buda*'", Flags(0x60), Order), Expected(Telep(u"Budapest"), Order));
      // Lower-case 'ab1' finds 'Ab1' with or without 0x10, because the collation already ignores
      // case.
      EXPECT_EQ(Filtered(u"IRSZ = 'ab1'", Flags(0x40), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"IRSZ = 'ab1'", Flags(0x50), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"IRSZ = 'a*'", Flags(0x70), Order), std::vector<TRow>{Letters});
      // Of all the codes, only 'Ab1' lies at or above 'a'. In IRSZ order this shows that the range
      // start reaches the capital spelling.
      EXPECT_EQ(Filtered(u"IRSZ >= 'a'", Flags(0x50), Order), std::vector<TRow>{Letters});
      // In TELEP order, the key range for lower-case 'debr*' must still contain every Debrecen
      // row.
      EXPECT_EQ(Filtered(u"TELEP = 'debr*'", Flags(0x70), Order), Expected(Telep(u"Debrecen"), Order));
    }
  }
}

// FilterPlan is filled as soon as the text is set, before ActivateFilter, and each new text
// replaces the previous plan.
TEST_F(CursorSqlFilterTest, ThePlanNamesTheChosenIndexAndRange) {
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  // A lower and an upper bound on IRSZ select that index, with both ends of its key range set.
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ >= '1000' And IRSZ < '2000'", kStatic), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexName, u"IRSZ");
  EXPECT_FALSE(Cursor.FilterPlan().Lower.empty());
  EXPECT_FALSE(Cursor.FilterPlan().Upper.empty());
  // A prefix on the town name selects TELEP, with the incremental kind as well.
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"TELEP = 'Sz*'", kIncremental), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexName, u"TELEP");
  // An Or across two columns cannot be served by one key range, so the plan names no index and its
  // name is empty.
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"TELEP = 'A' Or IRSZ = '1'", kStatic), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexNo, QRN_NO_INDEX);
  EXPECT_TRUE(Cursor.FilterPlan().IndexName.empty());
}

using TKeep = std::function<bool(const TRow&)>;

// Pairs one filter text with a predicate over TRow that must accept exactly the same rows.
struct TFilterCase {
  std::u16string Text;
  TKeep Keep;
};

// Built on the first call and shared by every later call. The predicates state by hand what each
// text must select, including the two contradictory texts that select nothing.
const std::vector<TFilterCase>& FilterCases() {
  static const std::vector<TFilterCase> Cases = {
      {u"IRSZ >= '1000' And IRSZ < '2000'", [](const TRow& R) { return R.first >= "1000" && R.first < "2000"; }},
      {u"IRSZ > '8000'", [](const TRow& R) { return R.first > "8000"; }},
      {u"IRSZ <= '2440'", [](const TRow& R) { return R.first <= "2440"; }},
      {u"Not (IRSZ < '5000')", [](const TRow& R) { return R.first >= "5000"; }},
      {u"IRSZ Between '2000' And '3300'", [](const TRow& R) { return R.first >= "2000" && R.first <= "3300"; }},
      {u"IRSZ < '1000'", [](const TRow&) { return false; }},
      {u"IRSZ > '5000' And IRSZ < '3000'", [](const TRow&) { return false; }},
      {u"TELEP = 'Sz*'", [](const TRow& R) { return R.second.rfind(u"Sz", 0) == 0; }},
      // Hungarian sorts "cs", "gy" and "sz" as letters of their own, after "c", "g" and "s".
      {u"TELEP = 'C*'", [](const TRow& R) { return R.second.rfind(u"C", 0) == 0; }},
      {u"TELEP LIKE 'G%'", [](const TRow& R) { return R.second.rfind(u"G", 0) == 0; }},
      {u"TELEP LIKE 'S%' And TELEP < 'Sz'", [](const TRow& R) { return R.second.rfind(u"S", 0) == 0 && R.second.rfind(u"Sz", 0) != 0; }},
      {u"TELEP = 'Debrecen' And IRSZ > '4000'", [](const TRow& R) { return R.second == u"Debrecen" && R.first > "4000"; }},
      {u"TELEP = 'Debrecen' And IRSZ >= '4026' And TELEP <> 'x'",
       [](const TRow& R) { return R.second == u"Debrecen" && R.first >= "4026"; }},
      {u"TELEP = 'Eger' Or IRSZ = '1011'", [](const TRow& R) { return R.second == u"Eger" || R.first == "1011"; }},
      {u"IRSZ = '9021'", [](const TRow& R) { return R.first == "9021"; }},
  };
  return Cases;
}

// The same text as a static and as an incremental filter shows the same records in the same
// order, in physical order and in every index order both ways, whether the condition's index is
// the order or not.
TEST_F(CursorSqlFilterTest, StaticAndIncrementalShowTheSameRecordsInEveryOrder) {
  // Every case runs in physical order and in three index orders, ascending and descending, first
  // as a static filter and then as an incremental one.
  for (const TFilterCase& Case : FilterCases()) {
    for (const char16_t* Order : {u"", u"IRSZ", u"TELEP", u"TELEP_IRSZ"}) {
      for (bool Reverse : {false, true}) {
        // Physical order has no descending walk, so that combination is skipped.
        if (Order[0] == 0 && Reverse) continue;
        SCOPED_TRACE(testing::Message() << Utf16ToUtf8(Case.Text) << " / " << Utf16ToUtf8(Order) << (Reverse ? " desc" : ""));
        const std::vector<TRow> Static = Filtered(Case.Text, kStatic, Order, Reverse);
        const std::vector<TRow> Incremental = Filtered(Case.Text, kIncremental, Order, Reverse);
        // The same rows in the same sequence, whichever kind built the view.
        EXPECT_EQ(Static, Incremental);
        // Sorting both lists compares them as sets. This checks the selection in every order,
        // including TELEP_IRSZ, for which Expected computes no ordering.
        std::vector<TRow> Sorted = Static, Wanted = Expected(Case.Keep, u"");
        std::sort(Sorted.begin(), Sorted.end());
        std::sort(Wanted.begin(), Wanted.end());
        EXPECT_EQ(Sorted, Wanted);
        // Only in IRSZ order is the exact sequence checked against Expected.
        if (std::u16string(Order) == u"IRSZ") {
          EXPECT_EQ(Incremental, Expected(Case.Keep, Order, Reverse));
        }
      }
    }
  }
}

// Counts the records a filter is asked about.
class TCountingFilter final : public IQrnRecordFilter {
 public:
  // Holds a reference, so the wrapped filter must stay alive for as long as this wrapper is used.
  explicit TCountingFilter(IQrnRecordFilter& Inner) : FInner(Inner) {}
  // Counts every call and returns the inner filter's answer unchanged, so wrapping does not alter
  // what the cursor shows.
  int Accept(const void* Record, std::int32_t RecordNo) override {
    ++Asked;
    return FInner.Accept(Record, RecordNo);
  }
  int Asked = 0;

 private:
  IQrnRecordFilter& FInner;
};

// In the order of the condition's index an incremental filter visits only the key range; the
// view, its sequence numbers and its count stay those of the unnarrowed filter.
TEST_F(CursorSqlFilterTest, AnIncrementalFilterInItsIndexOrderVisitsOnlyItsRange) {
  // The range the SQL text below states, half-open: 3000 included, 5000 excluded.
  const auto Between = [](const TRow& R) { return R.first >= "3000" && R.first < "5000"; };
  for (bool Reverse : {false, true}) {
    SCOPED_TRACE(Reverse);
    // Narrowed gets the SQL filter with its key range. Plain gets the same test as a function
    // filter and serves as the reference for rows, numbers and count.
    TQrnCursor Narrowed(*Table, u"Narrowed"), Plain(*Table, u"Plain");
    for (TQrnCursor* C : {&Narrowed, &Plain}) {
      ASSERT_EQ(C->Open(), 0);
      ASSERT_EQ(C->SetIndex(u"IRSZ", Reverse), 0);
    }
    ASSERT_EQ(Narrowed.SetUserSqlFilter(u"IRSZ >= '3000' And IRSZ < '5000'", kIncremental), 0);
    // The function filter turns the raw record back into a TRow with RowOf and answers 1 or 0.
    ASSERT_EQ(Plain.SetUserFilter(std::make_shared<TQrnFunctionFilter>([&](const void* R, std::int32_t) {
                                    return Between(RowOf(*Table, static_cast<const std::uint8_t*>(R))) ? 1 : 0;
                                  }),
                                  QRN_FILTER_INCREMENTAL),
              0);
    ASSERT_EQ(Narrowed.ActivateFilter(), 0);
    ASSERT_EQ(Plain.ActivateFilter(), 0);
    // In its own index order, the activated incremental SQL filter sets a key range on the
    // accessor.
    EXPECT_TRUE(Narrowed.Accessor().HasFilterRange());

    // The cursor's current filter is wrapped and the wrapper is put back in its place, so every
    // Accept made during the walk is counted.
    TCountingFilter Counting(*Narrowed.Accessor().Filter());
    Narrowed.Accessor().SetFilter(&Counting);
    const std::vector<TRow> Rows = Walk(Narrowed);
    EXPECT_EQ(Rows, Expected(Between, u"IRSZ", Reverse));
    // Each key of the range once: the range is inclusive, so '5000' is asked about and refused.
    const auto InRange = [](const TRow& R) { return R.first >= "3000" && R.first <= "5000"; };
    // Asked equals the number of PLACES rows with 3000 <= IRSZ <= 5000, so no record outside the
    // key range ever reached the filter.
    EXPECT_EQ(Counting.Asked, static_cast<int>(Expected(InRange, u"").size()));

    EXPECT_EQ(Walk(Plain), Rows);
    // Pointers to First and Last. Each returns 1 when it lands on a record.
    for (auto Move : {&TQrnCursor::First, &TQrnCursor::Last}) {
      ASSERT_EQ((Narrowed.*Move)(), 1);
      ASSERT_EQ((Plain.*Move)(), 1);
      // Record numbers and sequence numbers match at both ends, so narrowing leaves the numbering
      // of the view unchanged.
      EXPECT_EQ(Narrowed.RecordNo(), Plain.RecordNo());
      EXPECT_EQ(Narrowed.GetSequenceNo(), Plain.GetSequenceNo());
    }
    EXPECT_EQ(Narrowed.RecordCount(), Plain.RecordCount());
  }
}

// A user range and the filter's range together show the records inside both.
TEST_F(CursorSqlFilterTest, TheUserRangeAndTheFilterRangeIntersect) {
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  ASSERT_EQ(Cursor.SetIndex(u"IRSZ"), 0);
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ >= '3000' And IRSZ < '7000'", kIncremental), 0);
  ASSERT_EQ(Cursor.ActivateFilter(), 0);
  // Image builds a record image of the table from the pair. Only IRSZ matters for the IRSZ index,
  // so the town is left empty.
  const std::vector<std::uint8_t> Low = Image(*Table, {"2000", u""}), High = Image(*Table, {"5000", u""});
  ASSERT_EQ(Cursor.SetUserRange(Low.data(), High.data(), 1, 1), 0);
  // User range 2000..5000 and filter range 3000..<7000 meet at 3000..5000. The row at 5000 is kept
  // because the user's upper bound includes it.
  EXPECT_EQ(Walk(Cursor), Expected([](const TRow& R) { return R.first >= "3000" && R.first <= "5000"; }, u"IRSZ"));
  const std::vector<std::uint8_t> Inner = Image(*Table, {"4000", u""});
  // A null upper bound leaves only the user's lower bound of 4000. The top then comes from the
  // filter: below 7000.
  ASSERT_EQ(Cursor.SetUserRange(Inner.data(), nullptr, 1, 1), 0);
  EXPECT_EQ(Walk(Cursor), Expected([](const TRow& R) { return R.first >= "4000" && R.first < "7000"; }, u"IRSZ"));
  // With the user range cleared, the filter's range alone applies again.
  ASSERT_EQ(Cursor.ClearUserRange(), 0);
  EXPECT_EQ(Walk(Cursor), Expected([](const TRow& R) { return R.first >= "3000" && R.first < "7000"; }, u"IRSZ"));
  // Another order drops the filter's range with it, not the filter.
  ASSERT_EQ(Cursor.SetIndex(u"TELEP"), 0);
  EXPECT_FALSE(Cursor.Accessor().HasFilterRange());
  // The walk under TELEP still yields exactly the 3000..<7000 rows, now in town order.
  EXPECT_EQ(Walk(Cursor), Expected([](const TRow& R) { return R.first >= "3000" && R.first < "7000"; }, u"TELEP"));
}

// After a post the static list and the incremental view both follow the record: in, out, and
// to its new place.
TEST_F(CursorSqlFilterTest, AfterAPostTheViewsFollowTheRecord) {
  const std::u16string Text = u"IRSZ >= '3000' And IRSZ < '5000'";
  const auto Keep = [](const TRow& R) { return R.first >= "3000" && R.first < "5000"; };
  for (std::uint8_t Flags : {kStatic, kIncremental}) {
    SCOPED_TRACE(int(Flags));
    // Tearing down and setting up again gives each kind the unedited PLACES table, since the edits
    // below change the stored records.
    TearDown();
    SetUp();
    TQrnCursor Cursor(*Table, u"Test");
    ASSERT_EQ(Cursor.Open(), 0);
    ASSERT_EQ(Cursor.SetIndex(u"IRSZ"), 0);
    ASSERT_EQ(Cursor.SetUserSqlFilter(Text, Flags), 0);
    ASSERT_EQ(Cursor.ActivateFilter(), 0);
    // Rows mirrors the table: entry i is record i + 1, and each change is repeated here in the
    // same place.
    std::vector<TRow> Rows = PLACES;
    // Puts the cursor on the record whose code is From, replaces its whole image with To and
    // confirms, then makes the same change in Rows.
    const auto Edit = [&](const std::string& From, const TRow& To) {
      ASSERT_GT(Cursor.SetRecordNo(static_cast<std::int32_t>(
                    std::find_if(Rows.begin(), Rows.end(), [&](const TRow& R) { return R.first == From; }) - Rows.begin() + 1)),
                0);
      ASSERT_EQ(Cursor.Edit(), 0);
      const std::vector<std::uint8_t> R = Image(*Table, To);
      Cursor.SetRecord(R.data());
      ASSERT_EQ(Cursor.EditConfirm(), 0);
      *std::find_if(Rows.begin(), Rows.end(), [&](const TRow& R) { return R.first == From; }) = To;
    };
    // What the filtered IRSZ view must hold: the kept rows of the mirror, ordered by code.
    const auto Shown = [&]() {
      std::vector<TRow> Want;
      for (const TRow& R : Rows)
        if (Keep(R)) Want.push_back(R);
      std::stable_sort(Want.begin(), Want.end());
      return Want;
    };
    // 3300 and 4500 both lie in 3000..<5000, so the record stays in the view, moves to its new key
    // position and remains current.
    Edit("3300", {"4500", u"Eger"});  // moves inside
    EXPECT_EQ(Current(Cursor), (TRow{"4500", u"Eger"}));
    EXPECT_EQ(Walk(Cursor), Shown());
    // 6001 lies outside the range, so the record must drop out of the view.
    Edit("4000", {"6001", u"Debrecen"});  // leaves
    EXPECT_EQ(Walk(Cursor), Shown());
    ASSERT_EQ(Cursor.Append(), 0);
    const std::vector<std::uint8_t> New = Image(*Table, {"3999", u"Hatvan"});
    Cursor.SetRecord(New.data());
    ASSERT_EQ(Cursor.AppendConfirm(), 0);  // enters
    // The new record is appended last, so its record number is one past the old size of the
    // mirror, as the lookup in Edit assumes.
    Rows.push_back({"3999", u"Hatvan"});
    EXPECT_EQ(Current(Cursor), (TRow{"3999", u"Hatvan"}));
    EXPECT_EQ(Walk(Cursor), Shown());
  }
}

// Memo and wide memo columns are read from the table's memo and blob files; a record without a
// value holds null (an empty value is stored as none).
TEST_F(CursorSqlFilterTest, MemoColumnsAreReadThroughTheTable) {
  TQrnCreateTableArgs A;
  A.StoragePath = "Notes";
  A.Columns = {Col(u"N", qctInteger), Col(u"M", qctAnsiMemo, 0, qcoNullable), Col(u"W", qctWideMemo, 0, qcoNullable)};
  ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  // A slot above zero means the table opened. Otherwise the catalog's error text is printed.
  const std::int16_t Slot = Catalog->OpenTable("Notes", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  TQrnBaseTable& Notes = *Catalog->GetTable(Slot);
  const std::vector<std::pair<const char*, const char16_t*>> Values = {
      {"alpha", u"b\u0151r"}, {nullptr, u"beta"}, {"a much longer memo text", nullptr}, {"ALPHA", u""}};
  for (std::size_t I = 0; I < Values.size(); ++I) {
    // InitRecord prepares a blank image of the table's record size. Only N is written into it; the
    // memo values travel in the blob list.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Notes.GetRecordSize()));
    ASSERT_EQ(Notes.InitRecord(R.data()), 0);
    // N holds I + 1, the record number AppendRecord is expected to return.
    QrnStoreLE<std::int32_t>(R.data() + Notes.ColumnDefs()[0].Position, static_cast<std::int32_t>(I + 1));
    TQrnBlobList Blobs;
    // A blob entry is made only for a present value. The numbers 2 and 3 are the positions of M
    // and W counted from 1, and a missing entry leaves that column null.
    if (Values[I].first) Blobs.push_back({2, Values[I].first, {}});
    if (Values[I].second) Blobs.push_back({3, {}, Values[I].second});
    ASSERT_EQ(Notes.AppendRecord(R.data(), Blobs), static_cast<std::int32_t>(I + 1)) << LastMessage;
  }
  // Runs one filter on a fresh cursor over Notes and collects the record numbers it shows in
  // physical order.
  const auto Numbers = [&](const std::u16string& Text, std::uint8_t Flags) {
    TQrnCursor Cursor(Notes, u"Notes");
    EXPECT_EQ(Cursor.Open(), 0);
    EXPECT_EQ(Cursor.SetUserSqlFilter(Text, Flags), 0) << LastMessage;
    EXPECT_EQ(Cursor.ActivateFilter(), 0);
    std::vector<std::int32_t> Found;
    // First and Next return a negative value once no record is left.
    for (std::int16_t R = Cursor.First(); R >= 0; R = Cursor.Next()) Found.push_back(Cursor.RecordNo());
    return Found;
  };
  for (std::uint8_t Flags : {kStatic, kIncremental}) {
    SCOPED_TRACE(int(Flags));
    // 'alpha' also matches record 4's 'ALPHA': there is no joker here, yet case is ignored.
    EXPECT_EQ(Numbers(u"M = 'alpha'", Flags), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(Numbers(u"M IS NULL", Flags), (std::vector<std::int32_t>{2}));
    // Record 4's W was given as an empty text and so reads as null, alongside record 3, which had
    // no W value.
    EXPECT_EQ(Numbers(u"W IS NULL", Flags), (std::vector<std::int32_t>{3, 4}));
    // Only record 3's text is longer than five characters. 'alpha' has exactly five, and record
    // 2's null length makes the comparison UNKNOWN, which rejects the record.
    EXPECT_EQ(Numbers(u"CHAR_LENGTH(M) > 5", Flags), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(Numbers(u"W = 'b*'", Flags), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Numbers(u"W = 'b\u0151r' Or M = 'a much*'", Flags), (std::vector<std::int32_t>{1, 3}));
  }
}

}  // namespace
}  // namespace qrn::cursor_test
