// The grids of the finder on real tables: the search window's read-only grid on 20,000
// records (the window holds a screenful, the scroll bar counts records, the grid follows the
// nearest search) and the maintenance window's editable grid on Irsz.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "app/widgets/db_grid.h"
#include "tests/app/widgets/widget_test_fixture.h"
#include "tests/dataset/component_table_fixture.h"

namespace kodvar::widget_test {
namespace {

using qrn::component_test::TableTest;
using qrn::dataset_test::TRow;

// Large enough that the bar counts records, not rows; filling more only costs test time.
constexpr int RecordTotal = 20000;

// Settlement "T" + the six-digit number, so the TELEP order is the number's order.
std::u16string SettlementOf(int Number) {
  std::string Digits = std::to_string(Number);
  return qrn::Utf8ToUtf16("T" + std::string(6 - Digits.size(), '0') + Digits);
}

class DBGridTableTest : public TableTest {};

TEST_F(DBGridTableTest, LargeTableScrollsByRecordAndFollowsTheNearestSearch) {
  std::vector<TRow> Rows;
  Rows.reserve(RecordTotal);
  for (int I = 0; I < RecordTotal; ++I) Rows.push_back({std::to_string(1000 + I % 9000), SettlementOf(I), "1"});
  MakeIrsz(Rows);
  qrn::TQrnTable& Table = OpenTable1();
  qrn::TDataSource Source;
  Source.SetDataSet(&Table);
  TDBGrid Grid;
  Grid.SetReadOnly(true);
  Grid.AddColumn("IRSZ", "Ir. szám.", Qt::AlignCenter);
  Grid.AddColumn("TELEP", "Település");
  Grid.SetDataSource(&Source);
  Grid.resize(395, 240);
  Grid.show();
  QApplication::processEvents();
  TDBGridModel* Model = Grid.GridModel();
  QScrollBar* Bar = Grid.verticalScrollBar();
  auto ShownSettlement = [&] {
    return Model->data(Model->index(Grid.currentIndex().row(), 1)).toString().toStdString();
  };

  EXPECT_EQ(Table.BufferCount(), Grid.VisibleRowCount());
  EXPECT_EQ(Model->rowCount(), Grid.VisibleRowCount());
  EXPECT_EQ(Bar->maximum(), RecordTotal - 1);
  EXPECT_EQ(Bar->value(), 0);

  Table.FindNearest({qrn::TFieldValue{std::u16string(u"T01")}});
  EXPECT_EQ(Settlement(Table), "T010000");
  EXPECT_EQ(Grid.currentIndex().row(), Table.ActiveRow());
  EXPECT_EQ(ShownSettlement(), "T010000");
  QApplication::processEvents();
  EXPECT_EQ(Bar->value(), 10000);

  // Letting the thumb go three quarters down lands on that record.
  Bar->setSliderDown(true);
  Bar->setSliderPosition(14999);
  Bar->setSliderDown(false);
  EXPECT_EQ(Settlement(Table), "T014999");
  EXPECT_EQ(ShownSettlement(), "T014999");
  EXPECT_EQ(Bar->value(), 14999);

  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(Settlement(Table), "T015000");
  QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Settlement(Table), "T019999");
  QApplication::processEvents();
  EXPECT_EQ(Bar->value(), RecordTotal - 1);
  EXPECT_EQ(ShownSettlement(), "T019999");

  // A text beyond every key: the last record, the grid still on it.
  Table.First();
  Table.FindNearest({qrn::TFieldValue{std::u16string(u"Z")}});
  EXPECT_EQ(Settlement(Table), "T019999");
  EXPECT_EQ(Grid.currentIndex().row(), Table.ActiveRow());
}


TEST_F(DBGridTableTest, EditableGridEditsInsertsAndDeletesInIndexOrder) {
  MakeIrsz();
  qrn::TQrnTable& Table = OpenTable1();
  qrn::TDataSource Source;
  Source.SetDataSet(&Table);
  TDBGrid Grid;
  Grid.AddColumn("IRSZ", "Ir. szám.", Qt::AlignCenter);
  Grid.AddColumn("TELEP", "Település");
  Grid.AddColumn("TELK", "Tel. Körz.", Qt::AlignCenter);
  Grid.SetDataSource(&Source);
  Grid.resize(395, 240);
  Grid.show();
  QApplication::setActiveWindow(&Grid);
  Grid.setFocus();
  QApplication::processEvents();
  TDBGridModel* Model = Grid.GridModel();
  auto Editor = [&] { return qobject_cast<QLineEdit*>(Grid.indexWidget(Grid.currentIndex())); };
  auto TypeAt = [&](int Column, const QString& Text) {
    Grid.setCurrentIndex(Model->index(Table.ActiveRow(), Column));
    QTest::keyClick(&Grid, Text[0].toLatin1());
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), Text.mid(1));
  };
  TRecordingBoxes Boxes;
  SetErrorBoxes(&Boxes);

  // Budapest, first in settlement order, renamed: it moves to the end when the row is left.
  ASSERT_EQ(Settlement(Table), "Budapest");
  TypeAt(1, "Zirc");
  EXPECT_EQ(Table.State(), qrn::TDataSetState::dsEdit);
  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(Table.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(Walk(Table, u"TELEP").back(), "Zirc");

  // A new row, posted by moving up, lands in its place.
  QTest::keyClick(&Grid, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(&Grid, Qt::Key_Insert);
  ASSERT_EQ(Table.State(), qrn::TDataSetState::dsInsert);
  TypeAt(0, "8200");
  TypeAt(1, "Veszprem");
  TypeAt(2, "88");
  QTest::keyClick(&Grid, Qt::Key_Up);
  EXPECT_EQ(Table.State(), qrn::TDataSetState::dsBrowse);
  std::vector<std::string> Order = Walk(Table, u"TELEP");
  ASSERT_EQ(Order.size(), qrn::dataset_test::PLACES.size() + 1);
  EXPECT_EQ(Order[Order.size() - 3], "Veszprem");

  // Deleting asks the table's own handler; declining keeps the record.
  Table.First();
  bool Allow = false;
  Table.BeforeDelete = [&](qrn::TDataSet&) {
    if (!Allow) qrn::Abort();
  };
  QTest::keyClick(&Grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Table.RecordCount(), static_cast<int>(Order.size()));
  Allow = true;
  QTest::keyClick(&Grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Table.RecordCount(), static_cast<int>(Order.size()) - 1);
  EXPECT_EQ(Walk(Table, u"TELEP").front(), "Csepel");
  EXPECT_TRUE(Boxes.Shown.empty());
  SetErrorBoxes(nullptr);
}

}  // namespace
}  // namespace kodvar::widget_test
