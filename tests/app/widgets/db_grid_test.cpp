// The data-aware grid on the offscreen platform over the in-memory dataset: it shows only the
// record window, follows the dataset both ways, scrolls by sequence number, and edits,
// inserts, posts, cancels and deletes through the dataset.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "app/widgets/db_grid.h"
#include "dataset/framework/abort.h"
#include "tests/app/widgets/widget_test_fixture.h"

namespace kodvar::widget_test {
namespace {

// Fixture for every test below: it builds a grid over the fixture's Data through Source, and reads
// results back through the model, the vertical header and the open cell editor.
class DBGridTest : public TDataSetFixture {
 protected:
  // A shown grid of the columns ID, NAME and AMOUNT over Count rows, focused on the NAME
  // column of the current row.
  void ShowGrid(int Count, bool ReadOnly = false) {
    // The dataset is filled and opened first. The three columns are added before SetDataSource,
    // because a grid bound without columns of its own shows every field, as the last test checks.
    OpenWith(Count);
    Grid = std::make_unique<TDBGrid>();
    Grid->AddColumn("ID", "Id", Qt::AlignCenter);
    Grid->AddColumn("NAME", "Name");
    Grid->AddColumn("AMOUNT", "Amount", Qt::AlignRight);
    Grid->SetReadOnly(ReadOnly);
    Grid->SetDataSource(&Source);
    Grid->resize(360, 200);
    Grid->show();
    // Key clicks reach the grid only if its window is active and the grid has focus, even on the
    // offscreen platform.
    QApplication::setActiveWindow(Grid.get());
    Grid->setFocus();
    // Letting the events run lays the grid out, so its record window matches its height before any
    // test counts rows or buffers.
    QApplication::processEvents();
    // Column 1 is NAME, so Type() edits the name by default; the move tests check that the column
    // stays 1 while the dataset moves.
    Grid->setCurrentIndex(Model()->index(Data.ActiveRow(), 1));
  }
  TDBGridModel* Model() const { return Grid->GridModel(); }
  // Row is a position in the grid's record window, not a record number. On a long table the row
  // for ID n is only n - 1 while the window is at the top.
  QString Cell(int Row, int Column) const { return Model()->data(Model()->index(Row, Column)).toString(); }
  // The indicator column's text: "▶" (U+25B6) on the current row, "I" while editing, "*" while
  // inserting and empty on other rows, as the tests check.
  QString Indicator(int Row) const { return Model()->headerData(Row, Qt::Vertical).toString(); }
  // Null when no cell editor is open; tests use that to tell whether a key opened one.
  QLineEdit* Editor() const { return qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->currentIndex())); }
  void Key(int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    // QTest wants a Qt::Key, while callers pass plain key codes.
    QTest::keyClick(Grid.get(), static_cast<Qt::Key>(KeyCode), Mods);
  }
  // Types Text into the current cell as a user does: the first key opens the cell editor.
  // An editor already open (Tab opens the next cell's) takes the whole text.
  void Type(const QString& Text) {
    QString Rest = Text;
    // Without an editor, the first character goes to the grid as a Latin-1 key, so Text must not
    // be empty and must start with a Latin-1 character.
    if (Editor() == nullptr) {
      QTest::keyClick(Grid.get(), Text[0].toLatin1());
      Rest = Text.mid(1);
    }
    // An ASSERT inside a helper returns only from the helper; the calling test goes on with its
    // later checks.
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), Rest);
  }
  // Enter in the cell editor: the delegate writes and closes it from the event loop.
  void Enter() {
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClick(Editor(), Qt::Key_Return);
    // Without this the field would not yet hold the typed value when the test reads it.
    QApplication::processEvents();
  }
  // Clicks the cell of model row Row, column Column.
  void Click(int Row, int Column) {
    // visualRect gives viewport coordinates, so the click goes to the viewport, and only rows
    // inside the record window can be clicked.
    QRect Rect = Grid->visualRect(Model()->index(Row, Column));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Rect.center());
  }
  QScrollBar* Bar() const { return Grid->verticalScrollBar(); }

  // Held by pointer so that ShowGrid can run again within one test (the read-only cases do),
  // replacing the earlier grid.
  std::unique_ptr<TDBGrid> Grid;
};

TEST_F(DBGridTest, ShowsOnlyTheRowsThatFitAndReadsOnlyThem) {
  ShowGrid(100000);
  int Visible = Grid->VisibleRowCount();
  ASSERT_GT(Visible, 2);
  EXPECT_LT(Visible, 20);
  // The dataset buffers one record per visible row, so a 100,000-row table is never read whole.
  EXPECT_EQ(Data.BufferCount(), Visible);
  EXPECT_EQ(Model()->rowCount(), Visible);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(0, 1), "Row1");
  EXPECT_EQ(Cell(Visible - 1, 0), QString::number(Visible));
  // Opening and growing the window read a screenful, not the table.
  EXPECT_LE(Data.GetRecordCalls, 2 * Visible + 4);

  int Before = Data.GetRecordCalls;
  // Ctrl+End goes to the last record, which then fills the bottom row of the window, Visible - 1.
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(ActiveId(), 100000);
  EXPECT_EQ(Cell(Visible - 1, 0), "100000");
  EXPECT_LE(Data.GetRecordCalls - Before, Visible + 2);

  Before = Data.GetRecordCalls;
  // Stepping back one record and then a page rereads at most a screenful.
  Key(Qt::Key_Up);
  Key(Qt::Key_PageUp);
  EXPECT_LE(Data.GetRecordCalls - Before, Visible + 2);
  EXPECT_EQ(Model()->rowCount(), Visible);
}

TEST_F(DBGridTest, WindowFollowsTheGridsHeight) {
  ShowGrid(50);
  int Small = Grid->VisibleRowCount();
  Grid->resize(360, 400);
  QApplication::processEvents();
  EXPECT_GT(Grid->VisibleRowCount(), Small);
  EXPECT_EQ(Data.BufferCount(), Grid->VisibleRowCount());
  EXPECT_EQ(Model()->rowCount(), Grid->VisibleRowCount());

  // A larger font makes taller rows, so fewer of them.
  int Tall = Grid->VisibleRowCount();
  QFont Large = Grid->font();
  // Doubling the point size makes taller rows, so the same 400-pixel height holds fewer of them.
  Large.setPointSize(Large.pointSize() * 2);
  Grid->setFont(Large);
  QApplication::processEvents();
  EXPECT_LT(Grid->VisibleRowCount(), Tall);
  EXPECT_EQ(Data.BufferCount(), Grid->VisibleRowCount());
  EXPECT_EQ(Model()->rowCount(), Grid->VisibleRowCount());
}

// The taller grid on the same Source sets the dataset's buffer count, so the small grid's model
// keeps only Small rows while the buffer holds more. It must still show the active record when
// that record lies below its own rows.
TEST_F(DBGridTest, SmallerGridOnASharedSourceShowsItsActiveRecord) {
  ShowGrid(100);
  TDBGrid Tall;
  Tall.SetDataSource(&Source);
  Tall.resize(360, 420);
  Tall.show();
  QApplication::processEvents();
  int Small = Grid->VisibleRowCount();
  ASSERT_GT(Tall.VisibleRowCount(), Small + 2);
  ASSERT_EQ(Data.BufferCount(), Tall.VisibleRowCount());
  auto Shown = [](TDBGrid& View) {
    TDBGridModel* M = View.GridModel();
    return M->data(M->index(View.currentIndex().row(), 0)).toString();
  };
  struct TMove {
    const char* Name;
    std::function<void()> Do;
  };
  const std::vector<TMove> Moves = {
      {"Last", [&] { Data.Last(); }},
      {"three back", [&] { Data.MoveBy(-3); }},
      {"First", [&] { Data.First(); }},
      {"down past the small grid", [&] { Data.MoveBy(Small + 2); }},
      {"one more", [&] { Data.Next(); }},
      {"back up", [&] { Data.MoveBy(-(Small + 1)); }},
  };
  for (const TMove& Move : Moves) {
    SCOPED_TRACE(Move.Name);
    Move.Do();
    EXPECT_EQ(Model()->rowCount(), Small);
    EXPECT_EQ(Tall.GridModel()->rowCount(), Tall.VisibleRowCount());
    EXPECT_EQ(Shown(*Grid), QString::number(ActiveId()));
    EXPECT_EQ(Shown(Tall), QString::number(ActiveId()));
    EXPECT_EQ(Indicator(Grid->currentIndex().row()), QString(QChar(0x25B6)));
  }
  QString Top = Cell(0, 0);
  // A click on the small grid's top row makes whatever record it shows the active one, and the
  // tall grid follows.
  Click(0, 1);
  EXPECT_EQ(QString::number(ActiveId()), Top);
  EXPECT_EQ(Shown(Tall), Top);
}

TEST_F(DBGridTest, CurrentRowFollowsTheDataSet) {
  ShowGrid(200);
  int Visible = Grid->VisibleRowCount();
  struct TMove {
    const char* Name;
    std::function<void()> Do;
  };
  const std::vector<TMove> Moves = {
      {"Next", [&] { Data.Next(); }},
      {"MoveBy far", [&] { Data.MoveBy(3 * Visible); }},
      {"Last", [&] { Data.Last(); }},
      {"Prior", [&] { Data.Prior(); }},
      {"GotoBookmark", [&] {
         Data.First();
         Data.MoveBy(120);
         qrn::TBookmark Mark = Data.GetBookmark();
         Data.First();
         Data.GotoBookmark(Mark);
       }},
      {"First", [&] { Data.First(); }},
  };
  for (const TMove& Move : Moves) {
    SCOPED_TRACE(Move.Name);
    Move.Do();
    EXPECT_EQ(Grid->currentIndex().row(), Data.ActiveRow());
    EXPECT_EQ(Grid->currentIndex().column(), 1);
    EXPECT_EQ(Cell(Data.ActiveRow(), 0), QString::number(ActiveId()));
    EXPECT_EQ(Indicator(Data.ActiveRow()), QString(QChar(0x25B6)));
    // Checks one row that is not current: row 1 when the active row is 0, otherwise row 0.
    EXPECT_EQ(Indicator(Data.ActiveRow() == 0 ? 1 : 0), "");
  }
}

TEST_F(DBGridTest, DataSetFollowsClicksKeysAndTheWheel) {
  ShowGrid(200);
  int Visible = Grid->VisibleRowCount();
  // The grid starts at the top, so model row 2 holds ID 3 and row 0 holds ID 1.
  Click(2, 1);
  EXPECT_EQ(ActiveId(), 3);
  Click(0, 2);
  EXPECT_EQ(ActiveId(), 1);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(ActiveId(), 3);
  Key(Qt::Key_PageDown);
  // PageDown moves by one screenful: from ID 3 to 3 + Visible.
  EXPECT_EQ(ActiveId(), 3 + Visible);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(ActiveId(), 1);

  // An angle delta of -240 is two notches of 120 downward; from ID 1 the test expects ID 3, one
  // record per notch.
  QWheelEvent Down(QPointF(10, 10), Grid->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Grid->viewport(), &Down);
  EXPECT_EQ(ActiveId(), 3);
  EXPECT_EQ(Grid->currentIndex().row(), Data.ActiveRow());
}

// The bar runs from 0 to record count - 1, and its value is the sequence number less one.
// MoveBy(41) from ID 1 reaches ID 42, so the value is 41.
TEST_F(DBGridTest, ScrollBarStandsForTheSequenceNumber) {
  ShowGrid(1000);
  EXPECT_EQ(Bar()->minimum(), 0);
  EXPECT_EQ(Bar()->maximum(), 999);
  EXPECT_EQ(Bar()->value(), 0);
  Data.MoveBy(41);
  QApplication::processEvents();
  EXPECT_EQ(Bar()->value(), 41);
  // QTableView's own layout does not take the bar back to its rows.
  Grid->resize(380, 220);
  QApplication::processEvents();
  EXPECT_EQ(Bar()->maximum(), 999);
  EXPECT_EQ(Bar()->value(), 41);

  // Letting the thumb go positions on that record.
  Bar()->setSliderDown(true);
  Bar()->setSliderPosition(499);
  EXPECT_EQ(ActiveId(), 42) << "the dataset moves only when the thumb is let go";
  Bar()->setSliderDown(false);
  EXPECT_EQ(ActiveId(), 500);
  EXPECT_EQ(Bar()->value(), 499);
  EXPECT_EQ(Grid->currentIndex().row(), Data.ActiveRow());

  // A single step moves one record, and a page step moves VisibleRowCount records, as the page-up
  // check from ID 1000 shows.
  Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(ActiveId(), 501);
  Bar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(ActiveId(), 1000);
  EXPECT_EQ(Bar()->value(), 999);
  Bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(ActiveId(), 1000 - Grid->VisibleRowCount());
  Bar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(ActiveId(), 1);
  EXPECT_EQ(Bar()->value(), 0);
}

// Counts the sequence number look-ups, a walk over the index on a large table.
class TRecNoCountingDataSet : public qrn::framework_test::TMemoryDataSet {
 public:
  // Mutable because RecNo is const; each look-up adds one before deferring to the memory dataset.
  int RecNo() const override {
    ++RecNoCalls;
    return TMemoryDataSet::RecNo();
  }
  mutable int RecNoCalls = 0;
};

// Notes how many sequence number look-ups came before each paint of the grid's rows.
class TPaintLog final : public QObject {
 public:
  explicit TPaintLog(const TRecNoCountingDataSet& Data) : FData(Data) {}
  // Returning false lets the paint go on; the filter only notes the look-up count at that moment.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) RecNoCallsAtPaint.push_back(FData.RecNoCalls);
    return false;
  }
  std::vector<int> RecNoCallsAtPaint;

 private:
  const TRecNoCountingDataSet& FData;
};

// Traced: Last reaches ID 500, MoveBy(-3) reaches 497 and Prior reaches 496. The current row
// follows at once, but the bar is set only once the events run, with a single RecNo look-up: 496 -
// 1 = 495.
TEST_F(DBGridTest, MovesInOneGoSetTheScrollBarOnceAfterTheRowsArePainted) {
  TRecNoCountingDataSet Counted;
  Counted.Rows = qrn::framework_test::NumberedRows(500);
  Source.SetDataSet(&Counted);
  Counted.Open();
  TDBGrid View;
  View.SetDataSource(&Source);
  View.resize(300, 200);
  View.show();
  QApplication::processEvents();
  QScrollBar* Bar = View.verticalScrollBar();
  ASSERT_EQ(Bar->maximum(), 499);
  TPaintLog Paints(Counted);
  View.viewport()->installEventFilter(&Paints);
  // Reset so that only the look-ups of the moves below are counted.
  Counted.RecNoCalls = 0;
  // A search's moves: a jump that refills every row, then steps.
  Counted.Last();
  Counted.MoveBy(-3);
  Counted.Prior();
  EXPECT_EQ(View.currentIndex().row(), Counted.ActiveRow()) << "the current row follows at once";
  EXPECT_EQ(Counted.RecNoCalls, 0);
  EXPECT_EQ(Bar->value(), 0);
  QApplication::processEvents();
  EXPECT_EQ(Counted.RecNoCalls, 1);
  EXPECT_EQ(Bar->value(), 495);
  ASSERT_FALSE(Paints.RecNoCallsAtPaint.empty()) << "the rows were not repainted";
  EXPECT_EQ(Paints.RecNoCallsAtPaint.front(), 0) << "the rows are painted before the bar asks RecNo";
  // Counted is local to the test while Source belongs to the fixture; Source is pointed back at
  // Data before Counted goes away.
  Source.SetDataSet(&Data);
}

// A dataset that does not know its record count, as a filtered large table.
class TUncountedDataSet : public qrn::framework_test::TMemoryDataSet {
 public:
  // -1 reports an unknown record count.
  int RecordCount() const override { return -1; }
};

TEST_F(DBGridTest, ScrollBarWithoutARecordCountHasFivePositions) {
  TUncountedDataSet Uncounted;
  Uncounted.Rows = qrn::framework_test::NumberedRows(100);
  Source.SetDataSet(&Uncounted);
  Uncounted.Open();
  TDBGrid View;
  View.SetDataSource(&Source);
  View.resize(300, 200);
  View.show();
  QApplication::processEvents();
  QScrollBar* Bar = View.verticalScrollBar();
  // With no count, the bar has positions 0 to 4. Ten steps from ID 1 reach ID 11, which the test
  // expects at position 2; SliderToMaximum reaches the last record, ID 100.
  EXPECT_EQ(Bar->maximum(), 4);
  EXPECT_EQ(Bar->value(), 0);
  Uncounted.MoveBy(10);
  QApplication::processEvents();
  EXPECT_EQ(Bar->value(), 2);
  Bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Uncounted.FieldByName(u"ID").AsInteger(), 100);
  EXPECT_EQ(Bar->value(), 4);
  Source.SetDataSet(&Data);
}

// Traced: Down to ID 2, and typing starts an edit shown as "I". Enter writes the field but keeps
// the edit open; only leaving the row posts it. Data.Rows[1][1] is the NAME of ID 2.
TEST_F(DBGridTest, TypingEditsAndLeavingTheRowPosts) {
  ShowGrid(20);
  Key(Qt::Key_Down);
  ASSERT_EQ(ActiveId(), 2);
  Type("Xyz");
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsEdit);
  EXPECT_EQ(Indicator(Data.ActiveRow()), "I");
  EXPECT_TRUE(Logged("InternalEdit"));
  EXPECT_EQ(Editor()->maxLength(), 20);

  Enter();
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"Xyz");
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsEdit);
  EXPECT_FALSE(Logged("InternalPost"));

  Key(Qt::Key_Down);
  EXPECT_TRUE(Logged("InternalPost"));
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(ActiveId(), 3);
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[1][1]), u"Xyz");
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DBGridTest, MovingWithAnOpenCellEditorPostsItsText) {
  ShowGrid(20);
  Type("Abc");
  // Still typing: the text is in the editor only, and a click on another row posts it.
  Click(3, 1);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(ActiveId(), 4);
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"Abc");
  EXPECT_EQ(Cell(0, 1), "Abc");
}

TEST_F(DBGridTest, EscapeCancels) {
  ShowGrid(20);
  Type("Gone");
  // The first Escape goes to the open editor. The second half sends Escape to the grid once Enter
  // has closed the editor, and it too discards the written value.
  QTest::keyClick(Editor(), Qt::Key_Escape);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"Row1");
  EXPECT_FALSE(Logged("InternalPost"));

  // A value already in the field, no editor open: Escape on the grid cancels too.
  Type("Gone");
  Enter();
  ASSERT_EQ(Data.FieldByName(u"NAME").AsString(), u"Gone");
  Key(Qt::Key_Escape);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"Row1");
  EXPECT_EQ(Cell(0, 1), "Row1");
  EXPECT_FALSE(Logged("InternalPost"));
}

TEST_F(DBGridTest, InsertKeyAddsARowThatPostsInOrder) {
  ShowGrid(20);
  // Traced: with ID 5 removed, two Downs reach ID 3 and Insert opens a row there. Posting ID 5
  // puts it at Rows[4], between IDs 4 and 6, so the posted row takes its place in ID order and the
  // count is back to 20.
  Data.Rows.erase(Data.Rows.begin() + 4);  // no ID 5
  Data.Refresh();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  Key(Qt::Key_Insert);
  ASSERT_EQ(Data.State(), qrn::TDataSetState::dsInsert);
  EXPECT_EQ(Indicator(Data.ActiveRow()), "*");
  EXPECT_EQ(Cell(Data.ActiveRow(), 1), "");
  Grid->setCurrentIndex(Model()->index(Data.ActiveRow(), 0));
  Type("5");
  // Tab opens the next cell's editor, so the following Type() sends all of "Five" into it.
  QTest::keyClick(Editor(), Qt::Key_Tab);
  Type("Five");
  Key(Qt::Key_Up);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  ASSERT_EQ(Data.Rows.size(), 20u);
  EXPECT_EQ(std::get<std::int64_t>(Data.Rows[4][0]), 5);
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[4][1]), u"Five");
  EXPECT_TRUE(Boxes.Shown.empty());
}

// Down on the last record starts an insert as a fourth model row. A second Down on the untouched
// row adds nothing, and Up cancels it, leaving three rows.
TEST_F(DBGridTest, DownFromTheLastRecordAppends) {
  ShowGrid(3);
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  ASSERT_EQ(Data.State(), qrn::TDataSetState::dsInsert);
  EXPECT_EQ(Data.ActiveRow(), 3);
  EXPECT_EQ(Model()->rowCount(), 4);
  // An untouched new row does not append another; Up leaves it without a trace.
  Key(Qt::Key_Down);
  EXPECT_EQ(Model()->rowCount(), 4);
  Key(Qt::Key_Up);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(Model()->rowCount(), 3);
  EXPECT_EQ(Data.Rows.size(), 3u);
}

TEST_F(DBGridTest, TypingIntoAnEmptyDataSetInserts) {
  // Even with no records, the editable grid offers one row. No other row exists to move to, so the
  // test posts by hand.
  ShowGrid(0);
  ASSERT_EQ(Model()->rowCount(), 1) << "an editable grid offers a row to type into";
  Grid->setCurrentIndex(Model()->index(0, 0));
  Type("7");
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsInsert);
  Enter();
  Data.Post();
  ASSERT_EQ(Data.Rows.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(Data.Rows[0][0]), 7);
  EXPECT_EQ(Cell(0, 0), "7");
}

TEST_F(DBGridTest, CtrlDeleteDeletesThroughBeforeDelete) {
  ShowGrid(10);
  Key(Qt::Key_Down);
  bool Allow = false;
  int Asked = 0;
  // qrn::Abort() inside BeforeDelete stops the delete without an error box. Each Ctrl+Delete asks
  // the handler once.
  Data.BeforeDelete = [&](qrn::TDataSet&) {
    ++Asked;
    if (!Allow) qrn::Abort();
  };
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Data.Rows.size(), 10u);
  EXPECT_EQ(ActiveId(), 2);
  EXPECT_TRUE(Boxes.Shown.empty()) << "the silent abort shows no error box";

  Allow = true;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(Data.Rows.size(), 9u);
  // After a delete, the next record, ID 3, becomes the active one.
  EXPECT_EQ(ActiveId(), 3);
  EXPECT_EQ(Cell(Data.ActiveRow(), 0), "3");
  Key(Qt::Key_Delete);
  EXPECT_EQ(Data.Rows.size(), 9u) << "Delete alone does not delete";
}

TEST_F(DBGridTest, FailedPostShowsTheErrorAndKeepsTheRowEditing) {
  ShowGrid(10);
  Type("Bad");
  // The failed post comes up as an error box with the dataset's message and the display name as
  // caption. The row stays in dsEdit on ID 1, and the current cell stays with the dataset.
  Data.FailPost = true;
  Key(Qt::Key_Down);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Key violation");
  EXPECT_EQ(Boxes.Shown[0].Caption, QGuiApplication::applicationDisplayName());
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsEdit);
  EXPECT_EQ(ActiveId(), 1);
  EXPECT_EQ(Grid->currentIndex().row(), Data.ActiveRow());

  // The same through a click on another row.
  Click(4, 1);
  EXPECT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsEdit);
  EXPECT_EQ(Grid->currentIndex().row(), Data.ActiveRow());
  Data.FailPost = false;
  // The same click succeeds once posts no longer fail, and the dataset moves to ID 5.
  Click(4, 1);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  EXPECT_EQ(ActiveId(), 5);
}

TEST_F(DBGridTest, BadValueIsReportedAndNotWritten) {
  ShowGrid(10);
  // Column 2 is AMOUNT, a float field whose first value the test expects as 1.5.
  Grid->setCurrentIndex(Model()->index(0, 2));
  Type("abc");
  Enter();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "'abc' is not a valid floating point value");
  EXPECT_DOUBLE_EQ(Data.FieldByName(u"AMOUNT").AsFloat(), 1.5);
}

TEST_F(DBGridTest, ReadOnlyGridNeverChangesTheDataSet) {
  struct TCase {
    const char* Name;
    bool GridReadOnly;
    bool DataReadOnly;
  };
  // One case makes the grid read-only, the other the dataset. Data is closed first so ShowGrid
  // opens it again with the new setting.
  for (const TCase& Case : {TCase{"read-only grid", true, false}, TCase{"read-only dataset", false, true}}) {
    SCOPED_TRACE(Case.Name);
    Data.Close();
    Data.ReadOnlyData = Case.DataReadOnly;
    ShowGrid(5, Case.GridReadOnly);
    // An ordinary letter opens no editor here, and Insert and Ctrl+Delete do nothing.
    QTest::keyClick(Grid.get(), Qt::Key_X);
    EXPECT_EQ(Editor(), nullptr);
    Key(Qt::Key_Insert);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    Key(Qt::Key_End, Qt::ControlModifier);
    // On an editable grid, Down on the last record would append, as DownFromTheLastRecordAppends
    // shows; here it leaves the dataset browsing.
    Key(Qt::Key_Down);
    EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
    EXPECT_EQ(Data.Rows.size(), 5u);
    EXPECT_EQ(ActiveId(), 5) << "moving still works";
    EXPECT_TRUE(Boxes.Shown.empty());
  }
}

TEST_F(DBGridTest, ColumnsShowTitlesAlignmentAndTitleFont) {
  OpenWith(3);
  TDBGrid View;
  QFont Bold;
  Bold.setBold(true);
  // The arguments after field and title are alignment, title font and title colour.
  View.AddColumn("NAME", "Név", Qt::AlignCenter, &Bold, QColor(Qt::darkBlue));
  // A column named for a field the dataset lacks is kept and shows empty cells.
  View.AddColumn("NOSUCH", "Missing");
  View.SetDataSource(&Source);
  TDBGridModel* M = View.GridModel();
  ASSERT_EQ(M->columnCount(), 2);
  EXPECT_EQ(M->headerData(0, Qt::Horizontal).toString(), "Név");
  EXPECT_TRUE(M->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(M->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkBlue));
  // Only the horizontal part of the alignment is compared, so any vertical alignment the model
  // adds does not matter.
  EXPECT_EQ(M->data(M->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_EQ(M->data(M->index(0, 0)).toString(), "Row1");
  EXPECT_EQ(M->data(M->index(0, 1)).toString(), "");

  // Without columns of its own the grid shows every field.
  TDBGrid Plain;
  Plain.SetDataSource(&Source);
  EXPECT_EQ(Plain.GridModel()->columnCount(), Data.FieldCount());
  EXPECT_EQ(Plain.GridModel()->headerData(0, Qt::Horizontal).toString(), "ID");

  // Closing empties it.
  Data.Close();
  EXPECT_EQ(M->rowCount(), 0);
  EXPECT_EQ(Plain.GridModel()->columnCount(), 0);
}

}  // namespace
}  // namespace kodvar::widget_test
