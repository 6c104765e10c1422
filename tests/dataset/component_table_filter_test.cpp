// The table component's filter: the text handed to the cursor only when in force, the record
// count, options and method, and OnFilterRecord.
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

TEST_F(TableTest, FilterOnAndOffChangesTheRecordCount) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELK = '52'");
  EXPECT_EQ(T.RecordCount(), 15);  // not in force yet
  T.SetFiltered(true);
  EXPECT_TRUE(T.Filtered());
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_EQ(Walk(T), (std::vector<std::string>{"4000", "4031"}));
  T.SetFiltered(false);
  EXPECT_EQ(T.RecordCount(), 15);
  T.SetFiltered(true);  // the condition kept in the cursor comes back
  EXPECT_EQ(T.RecordCount(), 2);
  // A new text while filtered is in force at once, and the dataset is on its first record.
  T.SetFilter(u"IRSZ >= '9'");
  EXPECT_EQ(T.RecordCount(), 1);
  EXPECT_EQ(Code(T), "9021");
}

TEST_F(TableTest, BadFilterRaisesOnlyWhenHandedToTheCursor) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELK = = 1");  // not in force: nothing is checked
  const std::string Message = ErrorOf([&] { T.SetFiltered(true); });
  EXPECT_EQ(Message.rfind("Setting filter: Search-condition is invalid", 0), 0u) << Message;
  EXPECT_FALSE(T.Filtered());
  EXPECT_EQ(T.RecordCount(), 15);
  // While filtered, a bad text raises at once and the former condition stays in force.
  T.SetFilter(u"TELK = '1'");
  T.SetFiltered(true);
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_NE(ErrorOf([&] { T.SetFilter(u"NOSUCH = 1"); }), "");
  EXPECT_EQ(Utf16ToUtf8(T.Filter()), "TELK = '1'");
  EXPECT_TRUE(T.Filtered());
  EXPECT_EQ(T.RecordCount(), 2);
}

TEST_F(TableTest, TheNearestSearchLandsOnlyOnRecordsThatPassTheFilter) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELK = '1' OR TELK = '62'");
  T.SetFiltered(true);
  T.FindNearest({u"C"});
  EXPECT_EQ(Settlement(T), "Csepel");  // Cegléd does not pass
  T.FindNearest({u"E"});
  EXPECT_EQ(Settlement(T), "Szeged");
  T.FindNearest({u"T"});
  EXPECT_EQ(Settlement(T), "Szeged");  // beyond the last: the last record that passes
}

TEST_F(TableTest, ABadFilterInForceFailsTheNextOpen) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  T.SetFilter(u"TELK = = 1");
  T.SetFiltered(true);  // closed: only stored
  const std::string Message = ErrorOf([&] { T.Open(); });
  EXPECT_EQ(Message.rfind("Setting filter: ", 0), 0u) << Message;
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.CursorHandle(), 0);
  T.SetFilter(u"TELK = '1'");
  T.Open();
  EXPECT_EQ(T.RecordCount(), 2);
}

TEST_F(TableTest, EmptyFilterWhileFilteredShowsEverything) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELK = '1'");
  T.SetFiltered(true);
  T.SetFilter(u"");
  EXPECT_TRUE(T.Filtered());
  EXPECT_EQ(T.RecordCount(), 15);
  EXPECT_EQ(Walk(T).size(), 15u);
}

TEST_F(TableTest, FilterSurvivesCloseAndMatchingNothingLeavesTheTableEmpty) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELEP = 'Sopron'");
  T.SetFiltered(true);
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_TRUE(T.Eof());
  T.Close();
  T.SetFilter(u"TELEP LIKE 'D%'");
  T.Open();
  EXPECT_TRUE(T.Filtered());
  EXPECT_EQ(Walk(T), (std::vector<std::string>{"4000", "4031"}));
}

TEST_F(TableTest, FilterOptionsAndMethodReachTheCursor) {
  EXPECT_EQ(QrnFilterFlags(TQrnFilterMethod::tfeDefault, {}), 0x61);
  EXPECT_EQ(QrnFilterFlags(TQrnFilterMethod::tfeStatic, {true, true}), 0x51);
  EXPECT_EQ(QrnFilterFlags(TQrnFilterMethod::tfeIncremental, {false, true}), 0x4F);
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.SetFilter(u"TELEP = 'eger'");
  T.SetFiltered(true);
  T.SetFilterOptions({true, false});
  EXPECT_EQ(Walk(T), std::vector<std::string>{"3300"});
  T.SetFilterMethod(TQrnFilterMethod::tfeIncremental);
  EXPECT_EQ(Walk(T), std::vector<std::string>{"3300"});
}

TEST_F(TableTest, OnFilterRecordIsCountedOverTheRows) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.OnFilterRecord = [](TDataSet& D, bool& Accept) { Accept = D.FieldByName(u"TELK").AsString() == u"1"; };
  T.SetFiltered(true);
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_EQ(Walk(T, u"TELEP"), (std::vector<std::string>{"Budapest", "Csepel"}));
  T.Last();
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_EQ(Settlement(T), "Csepel");  // counting put the cursor back
  T.SetFiltered(false);
  EXPECT_EQ(T.RecordCount(), 15);
}

}  // namespace
}  // namespace qrn::component_test
