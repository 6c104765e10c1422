// The data maintenance window on the Irsz table: the delete question of Table1 whichever control
// deletes (navigator, grid keyboard), its silent No, and editing and posting through the grid.
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "app/data_maintenance_window.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/db_navigator.h"
#include "app/widgets/default_error_box.h"
#include "tests/app/app_test_fixture.h"

namespace kodvar::test {
namespace {

class DataMaintenanceWindowTest : public TFinderTest {
 protected:
  void SetUp() override {
    TFinderTest::SetUp();
    if (HasFatalFailure()) return;
    SetErrorBoxes(&FBoxes);
    FMaintenance = std::make_unique<TForm2>(FMain->Data(), FServices, FMain.get());
    FMaintenance->show();
  }
  void TearDown() override {
    FMaintenance.reset();
    SetErrorBoxes(nullptr);
    TFinderTest::TearDown();
  }
  // Puts the table on the first record of a settlement (index "TELEP").
  void GoTo(const char* Settlement) {
    Table().FindNearest({qrn::TFieldValue(QString::fromUtf8(Settlement).toStdU16String())});
    ASSERT_EQ(Value("TELEP"), QString::fromUtf8(Settlement));
  }
  void DeleteWith(bool Navigator) {
    if (Navigator) {
      FMaintenance->DBNavigator1->Button(TNavigateButton::nbDelete)->click();
    } else {
      FMaintenance->DBGrid1->setFocus();
      QTest::keyClick(FMaintenance->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    }
  }

  std::unique_ptr<TForm2> FMaintenance;
};

TEST_F(DataMaintenanceWindowTest, ShowingSelectsTheSettlementIndex) {
  FMaintenance->hide();
  Table().SetIndexName(u"IRSZ");
  FMaintenance->show();
  EXPECT_EQ(Table().IndexName(), u"TELEP");
  EXPECT_EQ(FMaintenance->windowTitle(), QString::fromUtf8(" Adatok Karbantartása:"));
  EXPECT_FALSE(FMaintenance->DBNavigator1->ConfirmDelete());
}

// The question belongs to the table: the navigator (its own confirmation off) and the grid's
// Ctrl+Delete both ask it once; No deletes nothing and shows no error, Yes deletes.
TEST_F(DataMaintenanceWindowTest, EveryDeleteAsksTheTablesQuestion) {
  for (const bool Navigator : {true, false}) {
    for (const bool Answer : {false, true}) {
      SCOPED_TRACE(std::string(Navigator ? "navigator" : "grid") + (Answer ? ", Yes" : ", No"));
      GoTo(Navigator ? "Szeged" : "Pécs");
      const QString Code = Value("IRSZ");
      const int Count = Table().RecordCount();
      FBoxes.Boxes.clear();
      FBoxes.Answers = {Answer};
      DeleteWith(Navigator);
      ASSERT_EQ(FBoxes.Boxes.size(), 1u);
      EXPECT_TRUE(FBoxes.Boxes[0].Question);
      EXPECT_EQ(FBoxes.Boxes[0].Text, QString::fromUtf8("Biztosan törölhető ?"));
      EXPECT_EQ(FBoxes.Boxes[0].Caption, QString::fromUtf8("Törlés jóváhagyás:"));
      EXPECT_EQ(Table().RecordCount(), Answer ? Count - 1 : Count);
      if (!Answer) {
        EXPECT_EQ(Value("IRSZ"), Code);  // the record and the position stay
      }
    }
  }
}

// Typing into a cell edits the record; leaving the row posts it, and the changed settlement moves
// to its place in the "TELEP" order.
TEST_F(DataMaintenanceWindowTest, EditAndPostThroughTheGrid) {
  GoTo("Szeged");
  const QString Code = Value("IRSZ");
  TDBGrid& Grid = *FMaintenance->DBGrid1;
  Grid.setFocus();
  const QModelIndex Cell = Grid.model()->index(Grid.currentIndex().row(), 1);
  Grid.setCurrentIndex(Cell);
  QTest::keyClicks(&Grid, "A");  // opens the cell editor with the key typed
  QWidget* Editor = Grid.indexWidget(Cell);
  ASSERT_NE(Editor, nullptr);
  QTest::keyClicks(Editor, "aa");
  QTest::keyClick(Editor, Qt::Key_Return);
  EXPECT_EQ(Table().State(), qrn::TDataSetState::dsEdit);
  FMaintenance->DBNavigator1->Button(TNavigateButton::nbPost)->click();
  EXPECT_EQ(Table().State(), qrn::TDataSetState::dsBrowse);
  EXPECT_TRUE(FBoxes.Boxes.empty());

  Table().First();
  EXPECT_EQ(Value("TELEP"), "Aaa");
  EXPECT_EQ(Value("IRSZ"), Code);
}

// A record inserted while the grid stands on "Szeged" takes its place in the settlement order.
TEST_F(DataMaintenanceWindowTest, InsertedRecordMovesToItsPlaceAfterPosting) {
  GoTo("Szeged");
  const int Count = Table().RecordCount();
  FMaintenance->DBNavigator1->Button(TNavigateButton::nbInsert)->click();
  ASSERT_EQ(Table().State(), qrn::TDataSetState::dsInsert);
  Table().FieldByName(u"IRSZ").SetAsString(u"8128");
  Table().FieldByName(u"TELEP").SetAsString(u"Abaa");
  FMaintenance->DBNavigator1->Button(TNavigateButton::nbPost)->click();
  EXPECT_EQ(Table().State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(Table().RecordCount(), Count + 1);
  EXPECT_EQ(Value("TELEP"), "Abaa");
  Table().Prior();
  EXPECT_EQ(Value("TELEP"), "Aba");
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(DataMaintenanceWindowTest, BefejezesLeavesAnEditPending) {
  GoTo("Szeged");
  Table().Edit();
  FMaintenance->BitBtn1->click();
  EXPECT_FALSE(FMaintenance->isVisible());
  EXPECT_EQ(Table().State(), qrn::TDataSetState::dsEdit);
  Table().Cancel();
}

}  // namespace
}  // namespace kodvar::test
