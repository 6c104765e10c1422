// Changing records through the table component: edit, insert, post, cancel and delete on the
// cursor's edit and append modes, read-only tables, and the change notification between two
// components on one table.
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

// Tests the edit round trip: a posted value survives Cancel of a later edit and also a Close and
// Open, so Post writes it to the table and not only to the record buffer.
TEST_F(TableTest, EditPostsAndCancelRestores) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Eger"});
  T.Edit();
  EXPECT_EQ(T.State(), TDataSetState::dsEdit);
  T.FieldByName(u"TELK").SetAsString(u"37");
  T.Post();
  EXPECT_EQ(T.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Text(T, u"TELK"), "37");
  T.Edit();
  T.FieldByName(u"TELK").SetAsString(u"99");
  T.Cancel();
  EXPECT_EQ(Text(T, u"TELK"), "37");
  T.Close();
  T.Open();
  T.FindNearest({u"Eger"});
  EXPECT_EQ(Text(T, u"TELK"), "37");
  // Required follows the columns as MakeIrsz creates them: IRSZ has no qcoNullable, TELK has it.
  EXPECT_TRUE(T.FieldByName(u"IRSZ").Required());
  EXPECT_FALSE(T.FieldByName(u"TELK").Required());
}

// The table is open on the TELEP index. After Post, the cursor follows the record to where "Vác"
// sorts, so Next reaches Zalaegerszeg, the last name in that order.
TEST_F(TableTest, EditingTheSettlementMovesTheRecordToItsPlace) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Budapest"});
  T.Edit();
  T.FieldByName(u"TELEP").SetAsString(u"Vác");
  T.Post();
  EXPECT_EQ(Settlement(T), "Vác");
  T.Next();
  EXPECT_EQ(Settlement(T), "Zalaegerszeg");
}

TEST_F(TableTest, InsertLandsAtItsPlaceInIndexOrder) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  // Three grid rows keep a window of three buffers, which Window reads. The inserted record shows
  // as the active middle row.
  TGrid Grid(T, 3);
  T.Open();
  T.FindNearest({u"Eger"});
  T.Insert();
  EXPECT_EQ(T.State(), TDataSetState::dsInsert);
  T.FieldByName(u"IRSZ").SetAsString(u"5000");
  T.FieldByName(u"TELEP").SetAsString(u"Szolnok");
  T.FieldByName(u"TELK").SetAsString(u"56");
  T.Post();
  EXPECT_EQ(Settlement(T), "Szolnok");
  EXPECT_EQ(Window(T, u"TELEP"), "Szeged *Szolnok Zalaegerszeg");
  // The 15 filled rows plus the posted one make 16. Szolnok is 15th by name, just before
  // Zalaegerszeg.
  EXPECT_EQ(T.RecordCount(), 16);
  EXPECT_EQ(T.RecNo(), 15);
}

TEST_F(TableTest, AFailedPostKeepsTheUsersValuesForCorrection) {
  // The second argument makes the IRSZ index unique, so a code already in the table is refused
  // when posted.
  MakeIrsz(PLACES, true);
  TQrnTable& T = OpenTable1();
  T.Insert();
  T.FieldByName(u"IRSZ").SetAsString(u"3300");  // Eger's code: the unique index refuses it
  T.FieldByName(u"TELEP").SetAsString(u"Eger-Felnémet");
  std::string Message = ErrorOf([&] { T.Post(); });
  EXPECT_EQ(Message,
            "Appending record to dataset Table1: Could not write record to table. "
            "Records must be unique with respect to \"IRSZ\"");
  // After a failed Post the component stays in insert mode with the typed values, so changing only
  // IRSZ and posting again succeeds.
  EXPECT_EQ(T.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Settlement(T), "Eger-Felnémet");
  T.FieldByName(u"IRSZ").SetAsString(u"3301");
  T.Post();
  EXPECT_EQ(T.RecordCount(), 16);
  T.FindNearest({u"Győr"});
  T.Edit();
  T.FieldByName(u"IRSZ").SetAsString(u"1011");
  Message = ErrorOf([&] { T.Post(); });
  EXPECT_EQ(Message,
            "Writing record to dataset Table1: Could not write record to table. "
            "Records must be unique with respect to \"IRSZ\"");
  // A refused Post of an edit also stays in edit mode. Cancel then restores Győr's stored code.
  EXPECT_EQ(T.State(), TDataSetState::dsEdit);
  T.Cancel();
  EXPECT_EQ(Code(T), "9021");
}

TEST_F(TableTest, CancellingAnInsertLeavesTheCursorOnTheLastRecord) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Eger"});
  T.Insert();
  T.FieldByName(u"IRSZ").SetAsString(u"5000");
  // Cancelling the insert adds nothing, and the cursor does not return to Eger.
  T.Cancel();
  EXPECT_EQ(T.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Settlement(T), "Zalaegerszeg");
  EXPECT_EQ(T.RecordCount(), 15);
}

TEST_F(TableTest, RequiredFieldIsCheckedAtPost) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.Append();
  T.FieldByName(u"TELEP").SetAsString(u"Tata");
  // Clearing a required field raises at once, and the component stays in insert mode.
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"IRSZ").Clear(); }), "Field 'IRSZ' must have a value");
  EXPECT_EQ(T.State(), TDataSetState::dsInsert);
  T.Cancel();
  EXPECT_EQ(T.RecordCount(), 15);
  // After Cancel the dataset is browsing, so setting a field raises instead of changing the
  // record.
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"TELK").SetAsString(u"1"); }), "Dataset not in edit or insert mode");
}

TEST_F(TableTest, DeleteAbortedInBeforeDeleteDeletesNothing) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Eger"});
  // Abort raises EAbort out of Delete before anything is removed. Once the handler is cleared,
  // Delete removes Eger and leaves the cursor on Érd, the next name.
  T.BeforeDelete = [](TDataSet&) { Abort(); };
  EXPECT_THROW(T.Delete(), EAbort);
  EXPECT_EQ(T.RecordCount(), 15);
  EXPECT_EQ(Settlement(T), "Eger");
  T.BeforeDelete = nullptr;
  T.Delete();
  EXPECT_EQ(T.RecordCount(), 14);
  EXPECT_EQ(Settlement(T), "Érd");
}

TEST_F(TableTest, DeletingTheLastRecordLeavesTheTableAtItsEnd) {
  // With only one row in the table, deleting it leaves no current record (RecNo -1), and a second
  // Delete raises.
  MakeIrsz({{"3300", u"Eger", "36"}});
  TQrnTable& T = OpenTable1();
  T.Delete();
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_TRUE(T.Eof());
  EXPECT_EQ(T.RecordCount(), 0);
  EXPECT_EQ(T.RecNo(), -1);
  EXPECT_EQ(ErrorOf([&] { T.Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST_F(TableTest, ReadOnlyTablesRefuseChanges) {
  MakeIrsz();
  struct TCase {
    bool DatabaseReadOnly;
    bool TableReadOnly;
  };
  // Each case makes only one of the database or the table read-only, and either one alone is
  // enough to refuse all three changes. Clearing Databases and resetting Table1 gives each case
  // fresh components.
  for (const TCase C : {TCase{true, false}, TCase{false, true}}) {
    Databases.clear();
    TQrnDatabase& Db = Database();
    Db.SetReadOnly(C.DatabaseReadOnly);
    TQrnTable& T = MakeTable1();
    T.SetReadOnly(C.TableReadOnly);
    T.Open();
    EXPECT_FALSE(T.CanModify());
    EXPECT_EQ(ErrorOf([&] { T.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { T.Delete(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { T.Insert(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(T.RecordCount(), 15);
    Table1.reset();
  }
}

TEST_F(TableTest, DeletionByAnotherComponentMarksAndRenumbersItsRows) {
  MakeIrsz();
  TQrnTable& T = MakeTable1();
  // Fifteen grid rows hold every record in the window, so the renumbering below reaches buffered
  // rows.
  TGrid Grid(T, 15);
  T.Open();
  TQrnTable& Other = MakeTable("Table2", "Irsz");
  Other.SetIndexName(u"IRSZ");
  Other.Open();
  T.FindNearest({u"Eger"});
  ASSERT_TRUE(Other.FindKey({u"3300"}));
  Other.Delete();
  // Table1's row still shows Eger, but the engine told it the record is gone.
  EXPECT_EQ(Settlement(T), "Eger");
  EXPECT_EQ(ErrorOf([&] { T.Edit(); }), "This record has been deleted");
  // The table's last record (Salgótarján) took Eger's number; its row follows it there.
  T.MoveBy(7);
  ASSERT_EQ(Settlement(T), "Salgótarján");
  // This edit goes to the record that now carries that number: Other finds the new TELK under
  // Salgótarján's code 3100.
  T.Edit();
  T.FieldByName(u"TELK").SetAsString(u"33");
  T.Post();
  ASSERT_TRUE(Other.FindKey({u"3100"}));
  EXPECT_EQ(Text(Other, u"TELK"), "33");
  // Refresh rereads the table, so the count and the walk drop to 14.
  T.Refresh();
  EXPECT_EQ(T.RecordCount(), 14);
  EXPECT_EQ(Walk(T, u"TELEP").size(), 14u);
}

TEST_F(TableTest, ARecordBeingEditedIsLockedForAnotherComponent) {
  MakeIrsz();
  // The locking timeout bounds how long Other's Edit waits for the lock T holds on Eger. Once T
  // cancels, the lock is free and Other can edit.
  Database().SetLockingTimeout(200);
  TQrnTable& T = OpenTable1();
  TQrnTable& Other = MakeTable("Table2", "Irsz");
  Other.SetIndexName(u"TELEP");
  Other.Open();
  T.FindNearest({u"Eger"});
  Other.FindNearest({u"Eger"});
  T.Edit();
  const std::string Message = ErrorOf([&] { Other.Edit(); });
  EXPECT_EQ(Message.rfind("Entering record: ", 0), 0u) << Message;
  EXPECT_EQ(Other.State(), TDataSetState::dsBrowse);
  T.Cancel();
  Other.Edit();
  EXPECT_EQ(Other.State(), TDataSetState::dsEdit);
}

}  // namespace
}  // namespace qrn::component_test
