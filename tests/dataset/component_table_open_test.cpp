// Opening and closing a table component: the open mode word, the read-only retry, the errors
// with their context texts, index choice, field definitions.
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

TEST_F(TableTest, OpensOnTheSettlementIndexAndWalksInHungarianOrder) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  EXPECT_TRUE(T.Active());
  EXPECT_TRUE(T.CanModify());
  EXPECT_EQ(T.FieldCount(), 3);
  EXPECT_EQ(T.RecordCount(), 15);
  // Cegléd before Csepel: cs is a letter of its own after c.
  EXPECT_EQ(Walk(T, u"TELEP"),
            (std::vector<std::string>{"Budapest", "Cegléd", "Csepel", "Debrecen", "Debrecen", "Eger", "Érd", "Gárdony",
                                      "Győr", "Kecskemét", "Ózd", "Pécs", "Salgótarján", "Szeged", "Zalaegerszeg"}));
  EXPECT_EQ(T.Version(), "6.1.8/8.1.2");
  T.Close();
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.CursorHandle(), 0);
}

TEST_F(TableTest, OpenErrorsNameTheTableAndLeaveTheComponentClosed) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  T.SetTableName("");
  EXPECT_EQ(ErrorOf([&] { T.Open(); }), "No table name defined for \"Table1\".");
  T.SetTableName("Nincs");
  const std::string Message = ErrorOf([&] { T.Open(); });
  EXPECT_EQ(Message.rfind("Opening table \"Nincs\": Cannot open table", 0), 0u) << Message;
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.CursorHandle(), 0);
  T.SetTableName("Irsz");
  T.Open();
  EXPECT_EQ(Settlement(T), "Budapest");
  EXPECT_EQ(ErrorOf([&] { T.SetTableName("Other"); }), "Cannot perform this operation on an open dataset");
}

TEST_F(TableTest, ExclusiveOpenKeepsOtherSessionsOut) {
  MakeIrsz();
  struct TCase {
    bool TableExclusive;
    bool DatabaseExclusive;
  };
  for (const TCase C : {TCase{true, false}, TCase{false, true}}) {
    Databases.clear();
    Database().SetExclusive(C.DatabaseExclusive);
    TQrnTable& T = MakeTable1();
    T.SetExclusive(C.TableExclusive);
    T.Open();
    // A second database component on the same directory has a session of its own.
    Database("Second");
    TQrnTable Other;
    Other.Name = "Other";
    Other.SetDatabaseName("Second");
    Other.SetTableName("Irsz");
    const std::string Message = ErrorOf([&] { Other.Open(); });
    EXPECT_EQ(Message.rfind("Opening table \"Irsz\": ", 0), 0u) << Message;
    EXPECT_FALSE(Other.Active());
    // A closed table stays open in its session until the database lets it go.
    Databases.front()->Close();
    EXPECT_FALSE(T.Active());
    Other.Open();
    EXPECT_EQ(Other.RecordCount(), 15);
    Other.Close();
    Table1.reset();
  }
}

TEST_F(TableTest, ATableWithoutItsDatabaseComponentGetsAnAutomaticOne) {
  MakeIrsz();
  auto Count = [] {
    int N = 0;
    TQrnDatabase::ForEachDatabase([&](TQrnDatabase&) { ++N; });
    return N;
  };
  const int Before = Count();
  TQrnTable T;
  T.SetDatabaseName(Dir);
  T.SetTableName("Irsz");
  T.Open();
  EXPECT_EQ(Count(), Before + 1);
  ASSERT_NE(T.Database(), nullptr);
  EXPECT_TRUE(T.Database()->IsAutomatic());
  EXPECT_EQ(T.RecordCount(), 15);
  T.Close();
  EXPECT_EQ(Count(), Before);  // freed with its last table
}

TEST_F(TableTest, NavigationBookmarksAndRecNoFollowTheIndex) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  TGrid Grid(T, 4);
  T.Open();
  EXPECT_EQ(T.RecNo(), 1);
  const TBookmark First = T.GetBookmark();
  EXPECT_EQ(T.MoveBy(5), 5);
  EXPECT_EQ(Settlement(T), "Eger");
  EXPECT_EQ(T.RecNo(), 6);
  const TBookmark Eger = T.GetBookmark();
  // Budapest was stored after Eger, but sorts before it in this order.
  EXPECT_LT(T.CompareBookmarks(First, Eger), 0);
  EXPECT_GT(T.CompareBookmarks(Eger, First), 0);
  EXPECT_EQ(T.CompareBookmarks(Eger, Eger), 0);
  EXPECT_LT(T.CompareBookmarks({}, Eger), 0);
  T.Last();
  EXPECT_TRUE(T.Eof());
  EXPECT_EQ(Settlement(T), "Zalaegerszeg");
  EXPECT_EQ(T.RecNo(), 15);
  T.GotoBookmark(Eger);
  EXPECT_EQ(Settlement(T), "Eger");
  T.SetRecNo(3);
  EXPECT_EQ(Settlement(T), "Csepel");
  EXPECT_EQ(ErrorOf([&] { T.SetRecNo(99); }), "Record 99 not found");
  T.First();
  T.Prior();
  EXPECT_TRUE(T.Bof());
  EXPECT_EQ(Settlement(T), "Budapest");
  T.SetIndexName(u"IRSZ");
  T.Next();
  EXPECT_EQ(Settlement(T), "Csepel");  // 1211 follows 1011
  EXPECT_EQ(T.RecNo(), 2);
}

}  // namespace
}  // namespace qrn::component_test
