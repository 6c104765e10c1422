// The read-only grid of the search window on a real table of 100,000 records: the window holds
// a screenful, the scroll bar counts records, and the grid follows the nearest search.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "app/widgets/db_grid.h"
#include "tests/dataset/component_table_fixture.h"

namespace kodvar::widget_test {
namespace {

using qrn::component_test::TableTest;
using qrn::dataset_test::TRow;

constexpr int RecordTotal = 100000;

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

  Table.FindNearest({qrn::TFieldValue{std::u16string(u"T05")}});
  EXPECT_EQ(Settlement(Table), "T050000");
  EXPECT_EQ(Grid.currentIndex().row(), Table.ActiveRow());
  EXPECT_EQ(ShownSettlement(), "T050000");
  EXPECT_EQ(Bar->value(), 50000);

  // Letting the thumb go three quarters down lands on that record.
  Bar->setSliderDown(true);
  Bar->setSliderPosition(74999);
  Bar->setSliderDown(false);
  EXPECT_EQ(Settlement(Table), "T074999");
  EXPECT_EQ(ShownSettlement(), "T074999");
  EXPECT_EQ(Bar->value(), 74999);

  QTest::keyClick(&Grid, Qt::Key_Down);
  EXPECT_EQ(Settlement(Table), "T075000");
  QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Settlement(Table), "T099999");
  EXPECT_EQ(Bar->value(), RecordTotal - 1);
  EXPECT_EQ(ShownSettlement(), "T099999");

  // A text beyond every key: the last record, the grid still on it.
  Table.First();
  Table.FindNearest({qrn::TFieldValue{std::u16string(u"Z")}});
  EXPECT_EQ(Settlement(Table), "T099999");
  EXPECT_EQ(Grid.currentIndex().row(), Table.ActiveRow());
}

}  // namespace
}  // namespace kodvar::widget_test
