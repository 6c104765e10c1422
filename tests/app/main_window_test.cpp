// The main window: start-up on the working directory's table, the exit question from the menu
// and from the close button, the user's guide, and the status bar that shows the long hints of
// every window.
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QMouseEvent>

#include "app/widgets/default_error_box.h"
#include "dataset/components/qrn_database.h"
#include "tests/app/app_test_fixture.h"

namespace kodvar::test {
namespace {

using MainWindowTest = TFinderTest;

TEST_F(MainWindowTest, FormShowOpensIrszOnTheSettlementIndexInTheCurrentDirectory) {
  EXPECT_EQ(QString::fromStdString(FMain->Data().QrnDatabase1->Location()), QDir::currentPath());
  EXPECT_EQ(Table().IndexName(), u"TELEP");
  EXPECT_EQ(Table().TableName(), "Irsz");
  // Hungarian dictionary order: "Aba" before "Abádszalók" before "Abaliget".
  EXPECT_EQ(Value("TELEP"), "Aba");
  Table().Next();
  EXPECT_EQ(Value("TELEP"), QString::fromUtf8("Abádszalók"));
  EXPECT_EQ(FMain->windowTitle(), "Kodvar V2.0.0.0");
}

TEST(MainWindowStartTest, MissingTableShowsTheDatabaseErrorAndTheWindowStaysUp) {
  QTemporaryDir Empty;
  const QString Old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Empty.path()));
  TScriptedBoxes Boxes;
  TRecordingDesktop Desktop;
  TAppServices Services{&Boxes, &Desktop, nullptr};
  SetErrorBoxes(&Boxes);
  {
    TForm1 Main(Services);
    Main.show();
    EXPECT_TRUE(Main.isVisible());
    EXPECT_FALSE(Main.Data().Table1->Active());
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_FALSE(Boxes.Boxes[0].Question);
    EXPECT_TRUE(Boxes.Boxes[0].Text.contains("Irsz")) << Boxes.Boxes[0].Text.toStdString();
  }
  SetErrorBoxes(nullptr);
  QDir::setCurrent(Old);
}

// Both ways of ending ask the same question; the menu clears the status text whatever the
// answer, the close button leaves it when the answer is No.
TEST_F(MainWindowTest, ExitQuestionFromTheMenuAndFromTheCloseButton) {
  struct TCase {
    bool FromMenu;
    bool Answer;
    bool Ends;
    const char* StatusAfter;
  };
  const TCase Cases[] = {
      {true, false, false, ""},
      {true, true, true, ""},
      {false, false, false, kExitHint},
      {false, true, true, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.FromMenu ? "menu" : "close button") + (Case.Answer ? ", Yes" : ", No"));
    FMain->show();
    FBoxes.Boxes.clear();
    FBoxes.Answers = {Case.Answer};
    FTerminated = 0;
    bool Ended;
    if (Case.FromMenu) {
      FMain->Befejezs1->trigger();
      Ended = FTerminated == 1;
      EXPECT_TRUE(FMain->isVisible());
    } else {
      Ended = FMain->close();
      EXPECT_EQ(FMain->isVisible(), !Case.Answer);
      EXPECT_EQ(FTerminated, 0);
    }
    EXPECT_EQ(Ended, Case.Ends);
    ASSERT_EQ(FBoxes.Boxes.size(), 1u);
    EXPECT_TRUE(FBoxes.Boxes[0].Question);
    EXPECT_EQ(FBoxes.Boxes[0].Text, QString::fromUtf8(kExitQuestion));
    EXPECT_EQ(FBoxes.Boxes[0].Caption, QString::fromUtf8(kExitCaption));
    EXPECT_EQ(FMain->StatusBar1->currentMessage(), QString::fromUtf8(Case.StatusAfter));
    // Closing the window closes the table; the menu's Yes leaves that to the destruction.
    EXPECT_EQ(Table().Active(), !(Case.Answer && !Case.FromMenu));
    FMain->StatusBar1->clearMessage();
  }
}

TEST_F(MainWindowTest, UserGuideIsOpenedFromTheCurrentDirectoryOrAMessageSaysWhyNot) {
  FDesktop.Succeeds = true;
  FMain->Lers1->trigger();
  ASSERT_EQ(FDesktop.Documents.size(), 1u);
  EXPECT_EQ(FDesktop.Documents[0], QDir::current().absoluteFilePath(QString::fromUtf8("Leírás.pdf")));
  EXPECT_TRUE(FBoxes.Boxes.empty());

  FDesktop.Succeeds = false;
  FMain->Lers1->trigger();
  ASSERT_EQ(FBoxes.Boxes.size(), 1u);
  EXPECT_FALSE(FBoxes.Boxes[0].Question);
  EXPECT_EQ(FBoxes.Boxes[0].Text,
            QString::fromUtf8("Leírás.pdf állomány nem található vagy nincs telepítve Acrobat olvasó program !!!"));
  EXPECT_EQ(FBoxes.Boxes[0].Caption, QString::fromUtf8("Hiba történt:"));
}

// The update request needs no exit question: update.nfo in the current directory, the updater
// started with it, the program ended.
TEST_F(MainWindowTest, UpdateCommandHandsOverToTheUpdaterAndEnds) {
  FMain->Keress3->trigger();
  EXPECT_TRUE(QFile::exists(FDirectory.FilePath("update.nfo")));
  ASSERT_EQ(FStarter.Started.size(), 1u);
  EXPECT_TRUE(FStarter.Started[0].endsWith("/Update update.nfo")) << FStarter.Started[0].toStdString();
  EXPECT_EQ(FTerminated, 1);
  EXPECT_TRUE(FBoxes.Boxes.empty());
}

TEST_F(MainWindowTest, MenusCarryTheirCaptionsAndHints) {
  struct TItem {
    QAction* Action;
    const char* Caption;
    const char* Hint;
  };
  const TItem Items[] = {
      {FMain->Mveletek1->menuAction(), "Műveletek", "Program eljárásai !"},
      {FMain->Adatkarbantarts1, "Adatkarbantartás", "Adatok karbantartása !"},
      {FMain->Keress1, "Keresés", "Adatok keresése !"},
      {FMain->Szrs1, "Szűrés", "Megjelenítendő adatok szűrése !"},
      {FMain->Utcakeress1, "Utcakeresés", "Utca szerinti keresés a nagyvárosokban !"},
      {FMain->Informci1->menuAction(), "Információ", "Programmal kapcsolatos információk !"},
      {FMain->Lers1, "Leírás", "Program használatának leírása !"},
      {FMain->Frissts1->menuAction(), "Frissítés", "Frissítés keresése (internet kapcsolat szükséges) !"},
      {FMain->Keress3, "Keresés", "Újabb verzió keresése, letöltése és telepítése !"},
      {FMain->Nvjegy1, "Névjegy", "Program bemutatkozása !"},
      {FMain->Keress2->menuAction(), "Kilépés", "Program használatának befejezése !"},
      {FMain->Befejezs1, "Befejezés", "Program használatának befejezése !"},
  };
  for (const TItem& Item : Items) {
    EXPECT_EQ(Item.Action->text(), QString::fromUtf8(Item.Caption));
    EXPECT_EQ(Item.Action->statusTip(), QString::fromUtf8(Item.Hint));
  }
  const QList<QAction*> Bar = FMain->menuBar()->actions();
  ASSERT_EQ(Bar.size(), 3);
  EXPECT_EQ(Bar[0], FMain->Mveletek1->menuAction());
  EXPECT_EQ(Bar[2], FMain->Keress2->menuAction());
  // The street search follows the filter, after a separator.
  const QList<QAction*> Operations = FMain->Mveletek1->actions();
  const auto Filter = Operations.indexOf(FMain->Szrs1);
  ASSERT_EQ(Operations.size(), Filter + 3);
  EXPECT_TRUE(Operations[Filter + 1]->isSeparator());
  EXPECT_EQ(Operations[Filter + 2], FMain->Utcakeress1);
}

// A menu item's hint and a dialog control's status tip both reach the main window's status bar;
// a dialog alone would stop the control's tip at its own window.
TEST_F(MainWindowTest, StatusBarShowsLongHintsOfMenusAndOfOtherWindows) {
  QMenuBar* Bar = FMain->menuBar();
  const QPointF Over = Bar->actionGeometry(FMain->Informci1->menuAction()).center();
  QMouseEvent Move(QEvent::MouseMove, Over, Bar->mapToGlobal(Over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Bar, &Move);
  EXPECT_EQ(FMain->StatusBar1->currentMessage(), QString::fromUtf8("Programmal kapcsolatos információk !"));
  FMain->Keress1->showStatusText(Bar);
  EXPECT_EQ(FMain->StatusBar1->currentMessage(), QString::fromUtf8("Adatok keresése !"));

  QDialog Other(FMain.get());
  auto* Button = new QPushButton(&Other);
  Other.show();
  QStatusTipEvent Tip(QString::fromUtf8("Befejezés !"));
  QCoreApplication::sendEvent(Button, &Tip);
  EXPECT_EQ(FMain->StatusBar1->currentMessage(), QString::fromUtf8("Befejezés !"));
  QStatusTipEvent Leave{QString()};
  QCoreApplication::sendEvent(Button, &Leave);
  EXPECT_EQ(FMain->StatusBar1->currentMessage(), QString());
}

}  // namespace
}  // namespace kodvar::test
