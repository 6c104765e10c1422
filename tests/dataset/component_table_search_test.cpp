// Index choice and key search of the table component: the nearest search as the search window
// uses it, exact search, key editing, and their errors.
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

TEST_F(TableTest, FindNearestLandsWhereTheSearchWindowExpects) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  struct TCase {
    std::u16string Typed;
    std::string Settlement;
  };
  const std::vector<TCase> Cases = {
      {u"", "Budapest"},        // empty text: the first record
      {u"C", "Cegléd"},         //
      {u"Cs", "Csepel"},        // "Cs" sorts after every "C..." name
      {u"Cz", "Csepel"},        // every "c..." word comes before the "cs..." words
      {u"gy", "Győr"},          // case does not matter, "gy" is one letter
      {u"Ó", "Ózd"},            //
      {u"Zs", "Zalaegerszeg"},  // beyond the last key: the last record
      {u"Zalaegerszeg", "Zalaegerszeg"},
  };
  for (const TCase& C : Cases) {
    T.FindNearest({C.Typed});
    EXPECT_EQ(Settlement(T), C.Settlement) << Utf16ToUtf8(C.Typed);
  }
}

TEST_F(TableTest, FindNearestOnTheCodeIndexComparesTexts) {
  MakeIrsz();
  TQrnTable& T = OpenTable1(u"IRSZ");
  T.FindNearest({u"2"});
  EXPECT_EQ(Code(T), "2030");  // a text key: "2" lands on the first code starting with 2
  T.FindNearest({u"40"});
  EXPECT_EQ(Code(T), "4000");
  T.FindNearest({u"99"});
  EXPECT_EQ(Code(T), "9021");  // beyond the last key
}

TEST_F(TableTest, FindNearestCentresTheFoundRecordInTheWindow) {
  MakeIrsz();
  TQrnTable& T = MakeTable1(u"IRSZ");
  TGrid Grid(T, 5);
  T.Open();
  T.FindNearest({u"4031"});
  EXPECT_EQ(Window(T), "3600 4000 *4031 6000 6720");
}

TEST_F(TableTest, FindNearestKeepsLaterFieldsOfTheLookupKey) {
  ExtraIndexes = {{u"TELEP_IRSZ", u"TELEP,IRSZ", false}};
  MakeIrsz();
  TQrnTable& T = OpenTable1(u"TELEP_IRSZ");
  T.FindNearest({u"Debrecen", u"4031"});
  EXPECT_EQ(Code(T), "4031");
  // Only the settlement given: the code the earlier search wrote still takes part.
  T.FindNearest({u"Debrecen"});
  EXPECT_EQ(Code(T), "4031");
  T.SetKey();  // clears the key
  T.Post();
  T.FindNearest({u"Debrecen"});
  EXPECT_EQ(Code(T), "4000");
  EXPECT_EQ(T.IndexDefs().front().Fields, (std::vector<std::u16string>{u"TELEP", u"IRSZ"}));
}

TEST_F(TableTest, FindKeyIsExactAndLeavesThePositionWhenNotFound) {
  MakeIrsz();
  TQrnTable& T = OpenTable1(u"IRSZ");
  EXPECT_TRUE(T.FindKey({u"6720"}));
  EXPECT_EQ(Settlement(T), "Szeged");
  EXPECT_FALSE(T.FindKey({u"6721"}));
  EXPECT_EQ(Settlement(T), "Szeged");
  EXPECT_FALSE(T.FindKey({u"67"}));  // a prefix is not a key
  EXPECT_EQ(Settlement(T), "Szeged");
}

TEST_F(TableTest, KeyEditingSearchesWithTheFieldsOfTheLookupKey) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetKey();
  EXPECT_EQ(T.State(), TDataSetState::dsSetKey);
  T.FieldByName(u"TELEP").SetAsString(u"Győr");
  EXPECT_TRUE(T.GotoKey());
  EXPECT_EQ(Code(T), "9021");
  EXPECT_EQ(T.State(), TDataSetState::dsBrowse);
  // EditKey keeps the key; Cancel of a key edit restores it.
  T.EditKey();
  EXPECT_EQ(Utf16ToUtf8(T.FieldByName(u"TELEP").AsString()), "Győr");
  T.FieldByName(u"TELEP").SetAsString(u"Eger");
  T.Cancel();
  T.EditKey();
  EXPECT_EQ(Utf16ToUtf8(T.FieldByName(u"TELEP").AsString()), "Győr");
  T.FieldByName(u"TELEP").SetAsString(u"Pa");
  T.Post();
  T.GotoNearest();
  EXPECT_EQ(Settlement(T), "Pécs");
  // SetKey clears it: the empty key is before every name.
  T.SetKey();
  EXPECT_TRUE(T.FieldByName(u"TELEP").IsNull());
  T.Post();
  T.GotoNearest();
  EXPECT_EQ(Settlement(T), "Budapest");
}

TEST_F(TableTest, SearchErrorsNameWhatIsMissing) {
  MakeIrsz();
  TQrnTable& T = OpenTable1(u"");
  EXPECT_EQ(ErrorOf([&] { T.FindKey({u"Eger"}); }), "GotoKey needs an active index");
  EXPECT_EQ(ErrorOf([&] { T.FindNearest({u"Eger"}); }), "This operation requires an active index.");
  T.SetIndexFieldNames(u"IRSZ");
  EXPECT_EQ(ErrorOf([&] { T.FindKey({u"3300"}); }), "GotoKey needs an active index");
  T.FindNearest({u"33"});  // the nearest search runs on the index the field list chose
  EXPECT_EQ(Settlement(T), "Eger");
  T.SetIndexName(u"TELEP");
  EXPECT_EQ(ErrorOf([&] { T.FindNearest({u"Eger", u"x"}); }), "Active index has only 1 fields");
}

TEST_F(TableTest, IndexSwitchKeepsTheCurrentRecord) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  TGrid Grid(T, 3);
  T.Open();
  T.FindNearest({u"Győr"});
  const std::string Before = Window(T, u"TELEP");
  int Moves = 0;
  T.AfterScroll = [&](TDataSet&) { ++Moves; };
  T.SetIndexName(u"TELEP");  // the same name: nothing happens
  EXPECT_EQ(Window(T, u"TELEP"), Before);
  EXPECT_EQ(Moves, 0);
  T.SetIndexName(u"IRSZ");
  EXPECT_EQ(Settlement(T), "Győr");
  // The active row keeps its place; Győr has the highest code, so its neighbours are before it.
  EXPECT_EQ(Window(T), "7621 8900 *9021");
  EXPECT_TRUE(T.IndexFieldNames().empty());
  T.SetIndexFieldNames(u"TELEP");
  EXPECT_TRUE(T.IndexName().empty());
  EXPECT_EQ(Window(T, u"TELEP"), "Érd Gárdony *Győr");
  T.SetIndexName(u"irsz.QRNI");  // an index file's extension is dropped
  EXPECT_EQ(Walk(T).front(), "1011");
}

TEST_F(TableTest, UnknownIndexRaisesAtOnceWhenOpenAndAtTheNextOpenWhenClosed) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Eger"});
  EXPECT_EQ(ErrorOf([&] { T.SetIndexName(u"NOPE"); }), "The index NOPE does not exist");
  EXPECT_EQ(Settlement(T), "Eger");  // still open, still on the record
  T.Close();
  T.SetIndexName(u"MISSING");
  EXPECT_EQ(ErrorOf([&] { T.Open(); }), "The index MISSING does not exist");
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.CursorHandle(), 0);
  T.SetIndexName(u"IRSZ");
  T.Open();
  EXPECT_EQ(Code(T), "1011");
}

}  // namespace
}  // namespace qrn::component_test
