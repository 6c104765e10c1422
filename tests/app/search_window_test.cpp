// The search window on the Irsz table: search as the user types in Hungarian order, the key
// length limits, the radio-button sequence, "Befejezés" and the close button, and a database
// error during the search.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/search_window.h"
#include "app/widgets/db_grid.h"
#include "dataset/framework/database_error.h"
#include "tests/app/app_test_fixture.h"

namespace kodvar::test {
namespace {

class SearchWindowTest : public TFinderTest {
 protected:
  void SetUp() override {
    TFinderTest::SetUp();
    if (HasFatalFailure()) return;
    FSearch = std::make_unique<TForm5>(FMain->Data(), FServices, FMain.get());
    FSearch->show();
  }
  void TearDown() override {
    FSearch.reset();
    TFinderTest::TearDown();
  }
  void Type(const char* Text) { QTest::keyClicks(FSearch->Edit1, QString::fromUtf8(Text)); }
  QString PriorValue(const char* Column) {
    Table().Prior();
    const QString Result = Value(Column);
    Table().Next();
    return Result;
  }

  std::unique_ptr<TForm5> FSearch;
};

TEST_F(SearchWindowTest, ShowingStartsOnTheSettlementIndexWithAnEmptyKey) {
  EXPECT_TRUE(FSearch->RadioButton2->isChecked());
  EXPECT_EQ(FSearch->Edit1->text(), QString());
  EXPECT_EQ(FSearch->Edit1->maxLength(), 38);
  EXPECT_EQ(Table().IndexName(), u"TELEP");
  EXPECT_EQ(FSearch->windowTitle(), QString::fromUtf8(" Adatok keresése:"));
  EXPECT_EQ(FSearch->Edit1->toolTip(), QString::fromUtf8("Keresendő település"));
  EXPECT_EQ(FSearch->Edit1->statusTip(), QString::fromUtf8("Keresendő település megadása !"));
}

// Every keystroke searches with the whole text; "Cs" is a letter of its own, after every other C.
TEST_F(SearchWindowTest, TypingLandsOnTheNearestSettlementInHungarianOrder) {
  Type("C");
  EXPECT_EQ(Value("TELEP"), QString::fromUtf8("Cák"));
  Type("s");
  EXPECT_EQ(Value("TELEP"), QString::fromUtf8("Csabacsűd"));
  EXPECT_EQ(PriorValue("TELEP"), QString::fromUtf8("Cún"));
  QTest::keyClick(FSearch->Edit1, Qt::Key_A, Qt::ControlModifier);
  Type("Szeged");
  EXPECT_EQ(Value("TELEP"), "Szeged");
  EXPECT_NE(PriorValue("TELEP"), "Szeged");
  // The grid shows the current record.
  const QModelIndex Current = FSearch->DBGrid1->currentIndex();
  EXPECT_EQ(FSearch->DBGrid1->model()->index(Current.row(), 1).data().toString(), "Szeged");
  // Past every key: the last record; cleared: the first.
  FSearch->Edit1->setText(QString::fromUtf8("Zsz"));
  const QString Landed = Value("TELEP");
  Table().Last();
  EXPECT_EQ(Landed, Value("TELEP"));
  FSearch->Edit1->clear();
  EXPECT_EQ(Value("TELEP"), "Aba");
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(SearchWindowTest, TypingAPostalCodeLandsOnTheFirstCodeWithThosePrefixes) {
  FSearch->RadioButton1->click();
  EXPECT_EQ(Table().IndexName(), u"IRSZ");
  Type("2");
  EXPECT_EQ(Value("IRSZ"), "2000");
  Type("01");
  EXPECT_TRUE(Value("IRSZ") >= "2010") << Value("IRSZ").toStdString();
  EXPECT_TRUE(PriorValue("IRSZ") < "2010");
}

TEST_F(SearchWindowTest, KeysLongerThanTheColumnAreRefused) {
  const QString Long(45, u'a');
  QTest::keyClicks(FSearch->Edit1, Long);
  EXPECT_EQ(FSearch->Edit1->text().size(), 38);
  FSearch->RadioButton1->click();
  EXPECT_EQ(FSearch->Edit1->maxLength(), 4);
  Type("123456");
  EXPECT_EQ(FSearch->Edit1->text(), "1234");
  EXPECT_EQ(FSearch->Edit1->toolTip(), QString::fromUtf8("Keresendő irányítószám"));
  EXPECT_EQ(FSearch->Edit1->statusTip(), QString::fromUtf8("Keresendő irányítószám megadása !"));
  FSearch->RadioButton2->click();
  EXPECT_EQ(FSearch->Edit1->maxLength(), 38);
  EXPECT_EQ(FSearch->Edit1->toolTip(), QString::fromUtf8("Keresendő település"));
}

// Switching with text typed: the text is cleared, the empty key goes to the old index (its first
// record), then the index switches and keeps that record. With no text nothing is searched.
TEST_F(SearchWindowTest, SwitchingIndexClearsSearchesTheOldIndexThenSwitches) {
  Type("Szeged");
  FSearch->RadioButton1->click();
  EXPECT_EQ(FSearch->Edit1->text(), QString());
  EXPECT_EQ(Table().IndexName(), u"IRSZ");
  EXPECT_EQ(Value("TELEP"), "Aba");  // the first record of the settlement order, now current
  EXPECT_EQ(Value("IRSZ"), "8127");

  Type("60");
  const QString Code = Value("IRSZ");
  EXPECT_TRUE(Code.startsWith("60")) << Code.toStdString();
  FSearch->RadioButton2->click();
  EXPECT_EQ(Table().IndexName(), u"TELEP");
  EXPECT_EQ(Value("IRSZ"), "1007");  // the first postal code, from the empty search on "IRSZ"

  Table().MoveBy(5);
  const QString Before = Value("TELEP");
  FSearch->RadioButton1->click();  // no text: no search
  EXPECT_EQ(Value("TELEP"), Before);
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(SearchWindowTest, BefejezesResetsTheIndexTheCloseButtonDoesNot) {
  FSearch->RadioButton1->click();
  FSearch->BitBtn1->click();
  EXPECT_FALSE(FSearch->isVisible());
  EXPECT_EQ(Table().IndexName(), u"TELEP");

  FSearch->show();
  FSearch->RadioButton1->click();
  Type("60");
  FSearch->close();
  EXPECT_FALSE(FSearch->isVisible());
  EXPECT_EQ(Table().IndexName(), u"IRSZ");

  // Showing again: the empty search still runs on "IRSZ", then the index returns to "TELEP".
  FSearch->show();
  EXPECT_EQ(Table().IndexName(), u"TELEP");
  EXPECT_TRUE(FSearch->RadioButton2->isChecked());
  EXPECT_EQ(Value("IRSZ"), "1007");
}

TEST_F(SearchWindowTest, WithAFilterTheSearchLandsOnlyOnRecordsThatPass) {
  Table().SetFilter(u"TELEP = 'Szeged' Or TELEP = 'Pécs'");
  Table().SetFiltered(true);
  Type("B");
  EXPECT_EQ(Value("TELEP"), QString::fromUtf8("Pécs"));
  FSearch->Edit1->setText("Q");  // past Pécs, before Szeged
  EXPECT_EQ(Value("TELEP"), "Szeged");
  Table().SetFiltered(false);
}

TEST_F(SearchWindowTest, DatabaseErrorOfTheSearchShowsTheMessageAndKeepsThePosition) {
  Type("Szeged");
  EXPECT_THROW(Table().SetIndexName(u"NINCS"), qrn::EDatabaseError);
  Type("e");
  ASSERT_EQ(FBoxes.Boxes.size(), 1u);
  EXPECT_FALSE(FBoxes.Boxes[0].Question);
  EXPECT_EQ(FBoxes.Boxes[0].Text, QString::fromUtf8("Hiba történt !!!"));
  EXPECT_EQ(FBoxes.Boxes[0].Caption, QString::fromUtf8("Adatok keresése:"));
  EXPECT_EQ(Value("TELEP"), "Szeged");
}

}  // namespace
}  // namespace kodvar::test
