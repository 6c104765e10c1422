// The street search window on a scratch copy of the built Utca table: rows as the user types in
// Hungarian order, the city and district boxes, the answer line (one code, the candidates of a
// street in several districts, a bad house number, a street that does not exist), the grid's
// next page, "Befejezés", and a missing table.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>

#include "app/street_search_window.h"
#include "tests/app/app_test_fixture.h"

// Failures show texts, not their UTF-16 units.
static void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace kodvar::test {
namespace {

enum TGridColumn { cIrsz, cKerulet, cUtca, cJelleg, cHazszam, cVarosresz };

// The Utca table in a scratch working directory.
class TUtcaDirectory : public TTableDirectory {
 public:
  TUtcaDirectory() : TTableDirectory({"Utca.qrnt", "Utca!UTCA.qrni", "Utca!KERULET.qrni", "Utca!IRSZ.qrni"}) {}
};

class StreetSearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDirectory.Copied) << "the Utca table was not built into " KODVAR_TEST_DATA_DIR;
    FServices.MessageBoxes = &FBoxes;
    FWindow = std::make_unique<TStreetSearchWindow>(FServices);
    FWindow->show();
    ASSERT_TRUE(FWindow->IsOpen());
  }

  void Type(QLineEdit* Edit, const char* Text) {
    Edit->clear();
    QTest::keyClicks(Edit, QString::fromUtf8(Text));
  }
  void ChooseCity(const char* City) {
    const int Index = FWindow->ComboBox1->findText(QString::fromUtf8(City));
    ASSERT_GE(Index, 0) << City;
    FWindow->ComboBox1->setCurrentIndex(Index);
  }
  void ChooseDistrict(const char* District) {
    const int Index = FWindow->ComboBox2->findData(QString::fromUtf8(District));
    ASSERT_GE(Index, 0) << District;
    FWindow->ComboBox2->setCurrentIndex(Index);
  }
  int Rows() const { return FWindow->Grid1->model()->rowCount(); }
  QString Cell(int Row, int Column) const {
    return FWindow->Grid1->model()->index(Row, Column).data().toString();
  }
  QStringList ColumnOf(int Column) const {
    QStringList Values;
    for (int Row = 0; Row < Rows(); ++Row) Values << Cell(Row, Column);
    return Values;
  }
  QString Answer() const { return FWindow->Label5->text(); }

  TUtcaDirectory FDirectory;
  TScriptedBoxes FBoxes;
  TAppServices FServices;
  std::unique_ptr<TStreetSearchWindow> FWindow;
};

TEST_F(StreetSearchWindowTest, OpensWithTheCitiesTheColumnsAndAHintOnEveryControl) {
  EXPECT_EQ(FWindow->windowTitle(), QString::fromUtf8("Utcakeresés"));
  QStringList Cities;
  for (int i = 0; i < FWindow->ComboBox1->count(); ++i) Cities << FWindow->ComboBox1->itemText(i);
  EXPECT_EQ(Cities, QString::fromUtf8("Budapest,Debrecen,Győr,Miskolc,Pécs,Szeged").split(','));
  EXPECT_EQ(FWindow->ComboBox1->currentText(), "Budapest");
  EXPECT_TRUE(FWindow->ComboBox2->isEnabled());
  EXPECT_EQ(FWindow->ComboBox2->currentText(), QString());
  EXPECT_EQ(FWindow->ComboBox2->count(), 24);

  QStringList Titles;
  for (int Column = 0; Column < FWindow->Grid1->model()->columnCount(); ++Column)
    Titles << FWindow->Grid1->model()->headerData(Column, Qt::Horizontal).toString();
  EXPECT_EQ(Titles, QString::fromUtf8("Ir. szám.,Kerület,Utca,Jelleg,Házszám,Városrész").split(','));

  for (QWidget* Control : std::initializer_list<QWidget*>{FWindow->ComboBox1, FWindow->ComboBox2, FWindow->Edit1,
                                                          FWindow->Edit2, FWindow->Grid1, FWindow->Label5,
                                                          FWindow->BitBtn1}) {
    EXPECT_FALSE(Control->toolTip().isEmpty()) << Control->objectName().toStdString();
    EXPECT_FALSE(Control->statusTip().isEmpty()) << Control->objectName().toStdString();
    EXPECT_NE(Control->toolTip(), Control->statusTip()) << Control->objectName().toStdString();
  }
  // An empty street lists the city's first streets and asks for the address.
  EXPECT_GT(Rows(), 0);
  EXPECT_EQ(Answer(), QString::fromUtf8("Adja meg az utca nevét és a házszámot !"));
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

// Accents and case do not matter; the rows come in Hungarian order, where o and ó are one
// letter before ö and ő, which are one letter between themselves.
TEST_F(StreetSearchWindowTest, TypingAStreetPrefixListsItsRowsInHungarianOrder) {
  Type(FWindow->Edit1, "andrassy");
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(ColumnOf(cUtca), QString::fromUtf8("Andrássy,Andrássy,Andrássy").split(','));
  EXPECT_EQ(ColumnOf(cIrsz), QString("1061,1061,1062").split(','));
  EXPECT_EQ(ColumnOf(cKerulet), QString("VI.,VI.,VI.").split(','));
  EXPECT_EQ(ColumnOf(cHazszam), QString::fromUtf8("1–49 páratlan,2–50 páros,többi").split(','));
  EXPECT_EQ(FWindow->Grid1->currentIndex().row(), 0);

  ChooseCity("Pécs");
  Type(FWindow->Edit1, "O");
  const QStringList Streets = ColumnOf(cUtca);
  ASSERT_TRUE(Streets.contains(QString::fromUtf8("Őrmezei"))) << Streets.join(", ").toStdString();
  const auto At = [&](const char* Name) { return Streets.indexOf(QString::fromUtf8(Name)); };
  EXPECT_LT(At("Orsolya"), At("Ótemető"));
  EXPECT_LT(At("Óvoda"), At("Ökörszem"));
  EXPECT_LT(At("Őrmezei"), At("Örs"));
  EXPECT_LT(At("Örvös"), At("Őszirózsa"));
  EXPECT_EQ(Rows(), 17);
}

TEST_F(StreetSearchWindowTest, CityAndDistrictBoxesNarrowTheRows) {
  Type(FWindow->Edit1, "bajcsy-zsilinszky ut");
  // "ut" also begins "utca": the XXII. district's Bajcsy-Zsilinszky utca comes after the út.
  EXPECT_EQ(ColumnOf(cKerulet).join(','), "V.,V.,V.,VI.,XVIII.,XXI.,XXI.,XXI.,XXII.");
  EXPECT_EQ(ColumnOf(cJelleg).last(), "utca");

  ChooseDistrict("VI");
  EXPECT_EQ(ColumnOf(cIrsz).join(','), "1065");

  // Districts are Budapest's only: another city empties and disables the box.
  ChooseCity("Győr");
  EXPECT_FALSE(FWindow->ComboBox2->isEnabled());
  EXPECT_EQ(FWindow->ComboBox2->currentText(), QString());
  EXPECT_EQ(ColumnOf(cIrsz).join(','), "9021,9021,9022");
  EXPECT_EQ(ColumnOf(cKerulet).join(','), ",,");

  ChooseCity("Budapest");
  EXPECT_TRUE(FWindow->ComboBox2->isEnabled());
  EXPECT_EQ(Rows(), 9);
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

struct TAddressCase {
  const char* City;
  const char* District;  // "" = every district
  const char* Street;
  const char* Number;
  const char* Answer;    // the answer line in full
};

// Codes checked against the rows of utcak.csv.
TEST_F(StreetSearchWindowTest, TheAnswerLineGivesOneCodeOrNamesEveryCandidate) {
  const TAddressCase Cases[] = {
      {"Budapest", "VI", "andrassy ut", "22", "Irányítószám: 1061"},
      {"Budapest", "VI", "Andrassy", "60", "Irányítószám: 1062"},
      {"Budapest", "V", "bajcsy-zsilinszky ut", "36", "Irányítószám: 1054"},
      // The same street in four districts (and a Bajcsy-Zsilinszky utca in the XXII., which the
      // full name "út" leaves out): never one of them silently.
      {"Budapest", "", "bajcsy-zsilinszky ut", "31",
       "Több irányítószám lehetséges: V. ker. 1055, VI. ker. 1065, XVIII. ker. 1185, XXI. ker. 1215"},
      {"Debrecen", "", "piac utca", "20", "Irányítószám: 4024"},
      // A whole street of one code needs no house number.
      {"Budapest", "", "andrasfa", "", "Irányítószám: 1171"},
      {"Budapest", "VI", "andrassy ut", "", "Több irányítószám lehetséges: adja meg a házszámot !"},
      {"Budapest", "VI", "andrassy ut", "x12", "Hibás házszám: „x12” (helyesen például 22, 73/a vagy 5/B)."},
      {"Budapest", "VI", "andrassy ut", "0", "Hibás házszám: „0” (helyesen például 22, 73/a vagy 5/B)."},
      // Too short a prefix of many streets: the rows of every one would be read.
      {"Budapest", "", "a", "5", "Sok utca kezdődik így: pontosítsa az utca nevét !"},
      {"Budapest", "", "andrassy utx", "22",
       "Nincs „andrassy utx” kezdetű utca; a legközelebbiek („andrassy ut”) láthatók."},
  };
  for (const TAddressCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.City) + " " + Case.District + " " + Case.Street + " " + Case.Number);
    ChooseCity(Case.City);
    if (FWindow->ComboBox2->isEnabled()) ChooseDistrict(Case.District);
    Type(FWindow->Edit2, Case.Number);
    Type(FWindow->Edit1, Case.Street);
    EXPECT_EQ(Answer(), QString::fromUtf8(Case.Answer));
    // The same answer when the number comes last.
    Type(FWindow->Edit2, Case.Number);
    EXPECT_EQ(Answer(), QString::fromUtf8(Case.Answer));
  }
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

// A text no street starts with keeps the nearest streets in the grid.
TEST_F(StreetSearchWindowTest, AStreetThatDoesNotExistShowsTheNearestOnes) {
  Type(FWindow->Edit1, "andrassyq");
  EXPECT_EQ(Answer(), QString::fromUtf8("Nincs „andrassyq” kezdetű utca; a legközelebbiek („andrassy”) láthatók."));
  EXPECT_EQ(ColumnOf(cIrsz).join(','), "1061,1061,1062");
  Type(FWindow->Edit1, "qqq");
  EXPECT_EQ(Answer(), QString::fromUtf8("Nincs „qqq” kezdetű utca."));
  EXPECT_GT(Rows(), 0);
}

// A search reads one page; scrolling to its end reads the next one after it.
TEST_F(StreetSearchWindowTest, ScrollingToTheEndOfTheGridReadsTheNextPage) {
  const int FirstPage = Rows();
  ASSERT_GT(FirstPage, 5);
  ASSERT_LT(FirstPage, 100);
  const QStringList Before = ColumnOf(cUtca);
  QScrollBar* Bar = FWindow->Grid1->verticalScrollBar();
  Bar->setValue(Bar->maximum());
  ASSERT_GT(Rows(), FirstPage);
  EXPECT_EQ(ColumnOf(cUtca).mid(0, FirstPage), Before);
  // A new search starts from one page again.
  Type(FWindow->Edit1, "b");
  EXPECT_LE(Rows(), FirstPage);
}

TEST_F(StreetSearchWindowTest, BefejezesHidesTheWindowAndEscapeDoesNot) {
  QTest::keyClick(FWindow->Edit1, Qt::Key_Escape);
  EXPECT_TRUE(FWindow->isVisible());
  // Enter in the street edit goes on to the house number, it does not close.
  QTest::keyClick(FWindow->Edit1, Qt::Key_Return);
  EXPECT_TRUE(FWindow->isVisible());
  FWindow->BitBtn1->click();
  EXPECT_FALSE(FWindow->isVisible());
  // Shown again: the texts are cleared, the city kept.
  ChooseCity("Szeged");
  Type(FWindow->Edit1, "szechenyi");
  FWindow->show();
  EXPECT_EQ(FWindow->Edit1->text(), QString());
  EXPECT_EQ(FWindow->ComboBox1->currentText(), "Szeged");
}

// In the program the window's own session works in the same directory as the finder's Table1:
// neither may disturb the other, before or after the window goes.
class StreetSearchBesideTheFinderTest : public TFinderTest {};

TEST_F(StreetSearchBesideTheFinderTest, TheFindersTableKeepsWorking) {
  for (const char* Name : {"Utca.qrnt", "Utca!UTCA.qrni", "Utca!KERULET.qrni", "Utca!IRSZ.qrni"})
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(KODVAR_TEST_DATA_DIR) + '/' + QString::fromUtf8(Name),
                            FDirectory.FilePath(QString::fromUtf8(Name))));
  auto Window = std::make_unique<TStreetSearchWindow>(FServices, FMain.get());
  Window->show();
  ASSERT_TRUE(Window->IsOpen());
  Window->Edit1->setText("andrassy ut");
  Window->Edit2->setText("22");
  EXPECT_EQ(Window->Label5->text(), QString::fromUtf8("Irányítószám: 1061"));
  Table().FindNearest({qrn::TFieldValue(std::u16string(u"Szeged"))});
  EXPECT_EQ(Value("TELEP"), "Szeged");
  Window->BitBtn1->click();
  Window.reset();
  Table().FindNearest({qrn::TFieldValue(std::u16string(u"Pécs"))});
  EXPECT_EQ(Value("TELEP"), QString::fromUtf8("Pécs"));
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST(StreetSearchWindowMissingTableTest, SaysSoAndStaysUsable) {
  TTableDirectory Directory({});  // no table
  TScriptedBoxes Boxes;
  TAppServices Services;
  Services.MessageBoxes = &Boxes;
  TStreetSearchWindow Window(Services);
  Window.show();
  EXPECT_FALSE(Window.IsOpen());
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].Text.startsWith(QString::fromUtf8("Az utcajegyzék (Utca tábla) nem nyitható meg !!!\n")))
      << Boxes.Boxes[0].Text.toStdString();
  EXPECT_TRUE(Boxes.Boxes[0].Text.contains("Utca")) << Boxes.Boxes[0].Text.toStdString();
  EXPECT_EQ(Boxes.Boxes[0].Caption, QString::fromUtf8("Utcakeresés:"));
  EXPECT_TRUE(Window.isVisible());
  QTest::keyClicks(Window.Edit1, "andrassy");
  QTest::keyClicks(Window.Edit2, "22");
  EXPECT_EQ(Window.Grid1->model()->rowCount(), 0);
  EXPECT_EQ(Window.Label5->text(), QString::fromUtf8("Az utcajegyzék nem érhető el."));
  EXPECT_EQ(Boxes.Boxes.size(), 1u);
  Window.BitBtn1->click();
  EXPECT_FALSE(Window.isVisible());
}

}  // namespace
}  // namespace kodvar::test
