// The filter window on a scratch copy of the Irsz table: the text built from the rows as the
// focus moves, "Beállít" with both radio buttons and with a bad text, "Alaphelyzet",
// "Befejezés", and the state shown when the window opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "app/app_services.h"
#include "app/filter_text.h"
#include "app/filter_window.h"
#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_table.h"

namespace kodvar {
namespace {

// The defaulted equality lets a test compare the whole list of shown boxes against one expected
// vector.
struct TBox {
  QString Text;
  QString Caption;
  bool operator==(const TBox&) const = default;
};

// Records every box shown. AskYesNo always answers No.
struct TRecordingBoxes final : IMessageBoxes {
  std::vector<TBox> Shown;
  void Show(const QString& Text, const QString& Caption, TBoxIcon) override { Shown.push_back({Text, Caption}); }
  bool AskYesNo(const QString& Text, const QString& Caption, TBoxIcon) override {
    Shown.push_back({Text, Caption});
    return false;
  }
};

class FilterWindowTest : public ::testing::Test {
 protected:
  // Each test works on a fresh copy of the three table files in a scratch directory, so filters
  // never touch the built table. The table reaches it through the database object named
  // "QrnDatabase1".
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    for (const char* Name : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"}) {
      ASSERT_TRUE(QFile::copy(QString(KODVAR_TEST_DATA_DIR "/") + Name, Dir.filePath(Name))) << Name;
    }
    Database.SetLocation(Dir.path().toStdString());
    Table.SetDatabaseName("QrnDatabase1");
    Table.SetTableName("Irsz");
    Table.SetIndexName(u"TELEP");
    Table.Open();
    // Counted before the window exists. The lower bound of 3000 guards that the full table was
    // copied, because several tests compare filtered counts against this total.
    AllRecords = CountVisibleRows();
    ASSERT_GT(AllRecords, 3000);
    // The window gets the test's own table, so the tests read Filter, Filtered and the rows
    // directly from it.
    Data.Table1 = &Table;
    Services.MessageBoxes = &Boxes;
    Form = std::make_unique<TForm6>(Data, Services);
    Form->show();
    // The window must be active before focus moves in PassFocusThrough produce the focus events
    // that rebuild the text.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  void TearDown() override {
    // The window is destroyed before the table it was given is closed.
    Form.reset();
    Table.Close();
    Database.Close();
  }

  struct TRow {
    QString Code;  // IRSZ
    QString Name;  // TELEP
    QString Area;  // TELK
  };

  // Rows of the table as it now stands that Keep accepts, walking it from the start.
  int CountRows(const std::function<bool(const TRow&)>& Keep) {
    // Walking the table moves its cursor and leaves it at Eof. While a filter is on, the walk sees
    // only the rows the filter lets through.
    int Count = 0;
    for (Table.First(); !Table.Eof(); Table.Next()) {
      const auto Text = [this](std::u16string_view Field) {
        return QString::fromStdU16String(Table.FieldByName(Field).AsString());
      };
      if (Keep({Text(u"IRSZ"), Text(u"TELEP"), Text(u"TELK")})) ++Count;
    }
    return Count;
  }
  int CountVisibleRows() { return CountRows([](const TRow&) { return true; }); }

  void FillRow(QComboBox* Column, QComboBox* Operator, QLineEdit* Value, QComboBox* Connector,
               const TFilterRow& Row) {
    // Writing the controls' text directly sends no focus events, so Memo1 is not rebuilt by this
    // call alone.
    Column->setEditText(Row.Column);
    Operator->setEditText(Row.Operator);
    Value->setText(Row.Value);
    Connector->setEditText(Row.Connector);
  }

  // The focus enters a row control and leaves it for the "Beállít" button.
  void PassFocusThrough(QWidget* RowControl) {
    // Entering the control and then leaving it for BitBtn2 gives the control its focus-out, on
    // which the window rebuilds Memo1 from the rows.
    RowControl->setFocus(Qt::TabFocusReason);
    Form->BitBtn2->setFocus(Qt::TabFocusReason);
  }

  QStringList MemoLines() const { return Form->Memo1->toPlainText().split('\n'); }

  QTemporaryDir Dir;
  qrn::TQrnDatabase Database{"QrnDatabase1"};
  qrn::TQrnTable Table;
  int AllRecords = 0;
  TRecordingBoxes Boxes;
  TAppServices Services;
  TKodvarData Data;
  std::unique_ptr<TForm6> Form;
};

TEST_F(FilterWindowTest, DesignedLayoutAndTexts) {
  EXPECT_EQ(Form->windowTitle(), " Megjelenítendő adatok szűrése:");
  EXPECT_EQ(Form->size(), QSize(541, 265));
  EXPECT_EQ(Form->Label2->text(), "Kikapcsolva");
  EXPECT_TRUE(Form->RadioButton2->isChecked());
  EXPECT_EQ(Form->BitBtn2->text(), "Beállít");
  EXPECT_EQ(Form->BitBtn2->statusTip(), "Megadott szűrési feltétel beállítása !");
  EXPECT_EQ(Form->BitBtn3->statusTip(), "Értékek alaphelyzetbe állítása !");
  EXPECT_EQ(Form->BitBtn1->toolTip(), "Befejezés !");
  for (QComboBox* Box : {Form->ComboBox1, Form->ComboBox4, Form->ComboBox7}) {
    // The column boxes ComboBox1, ComboBox4 and ComboBox7 offer the three list words and start
    // with no text.
    EXPECT_EQ(Box->itemText(0) + "|" + Box->itemText(1) + "|" + Box->itemText(2), "Irányító szám|Település|Telefon körzet");
    EXPECT_TRUE(Box->isEditable());
    EXPECT_EQ(Box->currentText(), "");
  }
  EXPECT_EQ(Form->ComboBox5->count(), 6);
  EXPECT_EQ(Form->ComboBox9->itemText(2), "Xor");
  EXPECT_TRUE(Form->Memo1->toPlainText().isEmpty());
}

TEST_F(FilterWindowTest, TwoPostalCodeRowsFilterTheTable) {
  FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Irányító szám", ">=", "1000", "And"});
  FillRow(Form->ComboBox4, Form->ComboBox5, Form->Edit2, Form->ComboBox6, {"Irányító szám", "<", "2000", ""});
  EXPECT_TRUE(Form->Memo1->toPlainText().isEmpty()) << "rows written without the focus passing them";
  PassFocusThrough(Form->Edit2);
  EXPECT_EQ(MemoLines(), QStringList({"IRSZ >= '1000' And", "IRSZ < '2000' "}));

  // The codes are compared as strings, like the quoted values in the filter.
  const int Expected = CountRows([](const TRow& Row) { return Row.Code >= "1000" && Row.Code < "2000"; });
  ASSERT_GT(Expected, 0);
  ASSERT_LT(Expected, AllRecords);
  // RadioButton1 applies the text with the filter switched on, and RadioButton2 stores the text
  // with the filter off.
  QTest::mouseClick(Form->RadioButton1, Qt::LeftButton);
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(Table.Filter(), u"IRSZ >= '1000' And IRSZ < '2000'");
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Form->Label2->text(), "Bekapcsolva");
  EXPECT_EQ(Table.RecordCount(), Expected);
  EXPECT_EQ(CountVisibleRows(), Expected);

  // "Kikapcsolva" stores the text and shows every record again.
  QTest::mouseClick(Form->RadioButton2, Qt::LeftButton);
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(Table.Filtered());
  EXPECT_EQ(Table.Filter(), u"IRSZ >= '1000' And IRSZ < '2000'");
  EXPECT_EQ(Form->Label2->text(), "Kikapcsolva");
  EXPECT_EQ(CountVisibleRows(), AllRecords);
}

TEST_F(FilterWindowTest, BadTextShowsTheMessageAndLeavesTheTableUnfiltered) {
  // A valid filter is applied first, so each bad case shows that the table is switched off while
  // Label2 is not updated.
  Form->Memo1->setPlainText("IRSZ >= '7000'");
  Form->RadioButton1->setChecked(true);
  Form->BitBtn2Click();
  ASSERT_TRUE(Table.Filtered());
  ASSERT_EQ(Form->Label2->text(), "Bekapcsolva");

  struct TCase {
    const char* Why;
    QString Text;
  };
  const TCase Cases[] = {
      {"an accented letter outside quotes", "TELEP = Pécs"},
      {"the last row ends with And", "IRSZ > '7000' And"},
      {"a row without its operator", "TELEP  'Pécs'"},
      {"a quote as the value", "TELEP = '''"},
  };
  for (const TCase& Case : Cases) {
    Boxes.Shown.clear();
    Form->Memo1->setPlainText(Case.Text);
    Form->RadioButton1->setChecked(true);
    Form->BitBtn2Click();
    // Each bad text shows exactly one box with this text and caption.
    EXPECT_EQ(Boxes.Shown, std::vector<TBox>({{"Hibás a szűrési feltétel !!!", "Szűrő beállítása:"}})) << Case.Why;
    EXPECT_FALSE(Table.Filtered()) << Case.Why;
    EXPECT_EQ(Form->Label2->text(), "Bekapcsolva") << Case.Why;  // keeps its earlier text
    EXPECT_EQ(CountVisibleRows(), AllRecords) << Case.Why;
  }

  // With "Kikapcsolva" the text is stored unchecked.
  Boxes.Shown.clear();
  Form->Memo1->setPlainText("TELEP = Pécs");
  Form->RadioButton2->setChecked(true);
  Form->BitBtn2Click();
  EXPECT_TRUE(Boxes.Shown.empty());
  // The text is stored without being checked, even though it is invalid.
  EXPECT_EQ(Table.Filter(), u"TELEP = Pécs");
  EXPECT_EQ(Form->Label2->text(), "Kikapcsolva");
}

TEST_F(FilterWindowTest, XorAndHandTypedConnectorsEndTheCondition) {
  // The rows matching Pécs alone are counted with a filter set directly on the table, as the
  // reference for the connector cases.
  Table.SetFilter(u"TELEP = 'Pécs'");
  Table.SetFiltered(true);
  const int PecsOnly = CountVisibleRows();
  Table.SetFiltered(false);
  ASSERT_GT(PecsOnly, 1);

  // With either connector after the first row, the rows shown are exactly those of TELEP = 'Pécs',
  // so the second row's IRSZ > '7000' has no effect.
  for (const char* Connector : {"Xor", "vagy"}) {
    FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Település", "=", "Pécs", Connector});
    FillRow(Form->ComboBox4, Form->ComboBox5, Form->Edit2, Form->ComboBox6, {"Irányító szám", ">", "7000", ""});
    PassFocusThrough(Form->ComboBox3);
    Form->RadioButton1->setChecked(true);
    Form->BitBtn2Click();
    EXPECT_TRUE(Boxes.Shown.empty()) << Connector;
    EXPECT_TRUE(Table.Filtered()) << Connector;
    EXPECT_EQ(CountRows([](const TRow& Row) { return Row.Name == "Pécs"; }), PecsOnly) << Connector;
    EXPECT_EQ(CountVisibleRows(), PecsOnly) << Connector;
  }

  // A Xor at the end of the last line raises nothing either.
  FillRow(Form->ComboBox4, Form->ComboBox5, Form->Edit2, Form->ComboBox6, {"", "", "", ""});
  FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Település", "=", "Pécs", "Xor"});
  PassFocusThrough(Form->Edit1);
  EXPECT_EQ(MemoLines(), QStringList({"TELEP = 'Pécs' Xor"}));
  Form->BitBtn2Click();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(CountVisibleRows(), PecsOnly);
}

TEST_F(FilterWindowTest, HandTypedColumnComparesTwoConstants) {
  // 'Telepules' = 'Pécs' is false for every record; a lower-case list word is typed text too.
  for (const char* Column : {"Telepules", "település"}) {
    // A column not in the list is quoted, so the filter compares two constants. That comparison is
    // false for every record, so no row is shown.
    FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {Column, "=", "Pécs", ""});
    PassFocusThrough(Form->ComboBox1);
    EXPECT_EQ(MemoLines(), QStringList({QString("'%1' = 'Pécs' ").arg(Column)}));
    Form->RadioButton1->setChecked(true);
    Form->BitBtn2Click();
    EXPECT_TRUE(Boxes.Shown.empty()) << Column;
    EXPECT_TRUE(Table.Filtered()) << Column;
    EXPECT_EQ(CountVisibleRows(), 0) << Column;
  }
}

TEST_F(FilterWindowTest, ColumnAndOperatorAloneCompareWithTheEmptyText) {
  // With a column and an operator but no value, the line compares against ''. Every settlement
  // name is greater than the empty text, so all records show.
  FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Település", ">", "", ""});
  PassFocusThrough(Form->ComboBox2);
  EXPECT_EQ(MemoLines(), QStringList({"TELEP > '' "}));
  Form->RadioButton1->setChecked(true);
  Form->BitBtn2Click();
  EXPECT_TRUE(Boxes.Shown.empty());
  // The trailing blank of the built line is trimmed before it reaches the table.
  EXPECT_EQ(Table.Filter(), u"TELEP > ''");
  EXPECT_EQ(CountVisibleRows(), AllRecords);
}

TEST_F(FilterWindowTest, TypedTextIsAppliedUntilTheFocusPassesARowControl) {
  FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Település", "=", "Pécs", ""});
  // Text typed into Memo1 is applied as it stands. Clicking the radio button and BitBtn2 does not
  // rebuild it from the rows.
  Form->Memo1->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(Form->Memo1, "IRSZ < '1012'");
  QTest::mouseClick(Form->RadioButton1, Qt::LeftButton);
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(Table.Filter(), u"IRSZ < '1012'");
  EXPECT_EQ(CountVisibleRows(), CountRows([](const TRow& Row) { return Row.Code < "1012"; }));

  // Typing into a row control replaces the text with the one built from the rows.
  QTest::mouseClick(Form->Edit1, Qt::LeftButton);
  EXPECT_EQ(MemoLines(), QStringList({"TELEP = 'Pécs' "}));
  QTest::keyClicks(Form->Edit1, "var");
  // The click moves the focus out of Edit1, so Memo1 is rebuilt with "Pécsvar" before the filter
  // is applied.
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(Table.Filter(), u"TELEP = 'Pécsvar'");
}

TEST_F(FilterWindowTest, EmptyTextSwitchedOnShowsEveryRecord) {
  // An empty text is valid: the filter is switched on and every record still shows.
  Form->RadioButton1->setChecked(true);
  Form->BitBtn2Click();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Table.Filter(), u"");
  EXPECT_EQ(Form->Label2->text(), "Bekapcsolva");
  EXPECT_EQ(CountVisibleRows(), AllRecords);
}

TEST_F(FilterWindowTest, ResetAndCloseLeaveTheAppliedFilterAndShowingReflectsIt) {
  // Rows one and three are filled. The empty second row adds no line, so the text reads "IRSZ <
  // '1012' Or TELK = '72'".
  FillRow(Form->ComboBox1, Form->ComboBox2, Form->Edit1, Form->ComboBox3, {"Irányító szám", "<", "1012", "Or"});
  FillRow(Form->ComboBox7, Form->ComboBox8, Form->Edit3, Form->ComboBox9, {"Telefon körzet", "=", "72", ""});
  PassFocusThrough(Form->ComboBox9);
  const int Filtered = CountRows([](const TRow& Row) { return Row.Code < "1012" || Row.Area == "72"; });
  Form->RadioButton1->setChecked(true);
  Form->BitBtn2Click();
  ASSERT_EQ(CountVisibleRows(), Filtered);

  // BitBtn3 clears every box, edit and Memo1 and selects RadioButton2. It leaves Label2 and the
  // table's filter untouched.
  QTest::mouseClick(Form->BitBtn3, Qt::LeftButton);
  for (QComboBox* Box : Form->findChildren<QComboBox*>()) EXPECT_EQ(Box->currentText(), "") << Box->objectName().toStdString();
  for (QLineEdit* Edit : {Form->Edit1, Form->Edit2, Form->Edit3}) EXPECT_EQ(Edit->text(), "");
  EXPECT_TRUE(Form->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(Form->RadioButton2->isChecked());
  EXPECT_EQ(Form->Label2->text(), "Bekapcsolva");

  QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Table.Filter(), u"IRSZ < '1012' Or TELK = '72'");
  EXPECT_EQ(CountVisibleRows(), Filtered);

  // Shown again: the state follows the table; the rows keep what they held.
  Form->ComboBox1->setEditText("Település");
  Form->show();
  // On each show the label and the radio buttons are set from the table's Filtered state.
  EXPECT_EQ(Form->Label2->text(), "Bekapcsolva");
  EXPECT_TRUE(Form->RadioButton1->isChecked());
  EXPECT_EQ(Form->ComboBox1->currentText(), "Település");
  Form->close();
  Table.SetFiltered(false);
  Form->show();
  EXPECT_EQ(Form->Label2->text(), "Kikapcsolva");
  EXPECT_TRUE(Form->RadioButton2->isChecked());
}

}  // namespace
}  // namespace kodvar
