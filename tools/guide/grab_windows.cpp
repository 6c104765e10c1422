// grab_windows: takes the pictures of the finder's windows for the user's guide. It opens the
// windows on Qt's offscreen platform over a scratch copy of the Irsz table, puts each into a
// state worth showing (a search typed, a filter filled in) and saves each window as PNG.
// Message boxes are not shown: they are printed and answered No.
//
// Usage: grab_windows <folder with Irsz.qrnt and Utca.qrnt> <output folder>   (scripts/guide-pictures)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <cstdio>

#include "app/about_window.h"
#include "app/app_services.h"
#include "app/application_setup.h"
#include "app/data_maintenance_window.h"
#include "app/filter_window.h"
#include "app/main_window.h"
#include "app/picture_window.h"
#include "app/search_window.h"
#include "app/street_search_window.h"

namespace {

// Prints every message to standard error instead of opening a box, and answers every yes-or-no
// question with no, so nothing waits for a click during an offscreen run.
class TPrintedBoxes final : public kodvar::IMessageBoxes {
 public:
  void Show(const QString& Text, const QString& Caption, kodvar::TBoxIcon) override {
    std::fprintf(stderr, "grab_windows: message %s %s\n", qPrintable(Caption), qPrintable(Text));
  }
  bool AskYesNo(const QString& Text, const QString& Caption, kodvar::TBoxIcon Icon) override {
    Show(Text, Caption, Icon);
    return false;
  }
};

// Opening a document or a link reports failure, so nothing outside the program is launched while
// pictures are taken.
class TNoDesktop final : public kodvar::IDesktop {
 public:
  bool OpenDocument(const QString&) override { return false; }
  bool OpenUrl(const QUrl&) override { return false; }
};

// Starts no program, but reports hardinfo as installed, so windows that look for it are drawn as
// they are where it is present.
class TNoPrograms final : public kodvar::IProgramStarter {
 public:
  bool Start(const QString&, const QStringList&, const QString&) override { return false; }
  bool IsInstalled(const QString& Program) const override { return Program == "hardinfo"; }
};

// Waits 100 ms so pending paint and layout events run before the grab. When the PNG cannot be
// written it prints the path and returns false, so the caller can go on with the remaining
// windows.
bool Save(QWidget& Window, const QDir& Out, const char* Name) {
  QTest::qWait(100);
  const QString Path = Out.filePath(QString::fromLatin1(Name));
  if (!Window.grab().save(Path, "PNG")) {
    std::fprintf(stderr, "grab_windows: cannot write %s\n", qPrintable(Path));
    return false;
  }
  return true;
}

// Fills one condition row of the filter window: the column, the operator, the value and the
// connector to the next row. The texts are set as edit text rather than picked from the lists.
void SetRow(QComboBox* Column, QComboBox* Operator, QLineEdit* Value, QComboBox* Connector,
            const char* ColumnText, const char* OperatorText, const char* ValueText,
            const char* ConnectorText) {
  Column->setEditText(QString::fromUtf8(ColumnText));
  Operator->setEditText(QString::fromUtf8(OperatorText));
  Value->setText(QString::fromUtf8(ValueText));
  Connector->setEditText(QString::fromUtf8(ConnectorText));
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is used unless the caller already chose one, so the tool runs without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication Application(argc, argv);
  // QApplication was built first because it removes Qt's own options from argc and argv, so argc
  // now counts only this tool's arguments.
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_windows <folder with Irsz.qrnt and Utca.qrnt> <output folder>\n");
    return 2;
  }
  QTranslator QtTexts;
  kodvar::SetUpKodvarApplication(Application, QtTexts);

  const QDir TableDir(QString::fromLocal8Bit(argv[1]));
  const QDir Out(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
  QTemporaryDir Scratch;
  for (const char* Name : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni", "Utca.qrnt", "Utca!UTCA.qrni",
                           "Utca!KERULET.qrni", "Utca!IRSZ.qrni"})
    if (!QFile::copy(TableDir.filePath(Name), QDir(Scratch.path()).filePath(Name))) {
      // Any file that cannot be copied stops the run before a window is opened.
      std::fprintf(stderr, "grab_windows: cannot copy %s from %s\n", Name, argv[1]);
      return 1;
    }
  // The scratch folder becomes the current directory, so the tables the windows find there are the
  // copies and not the originals given on the command line.
  QDir::setCurrent(Scratch.path());

  TPrintedBoxes Boxes;
  TNoDesktop Desktop;
  TNoPrograms Programs;
  // The services handed to every window use the three objects above, so no box, document or
  // program is opened for real.
  kodvar::TAppServices Services{&Boxes, &Desktop, &Programs};

  bool Ok = true;
  {
    // The windows live in this block so they are destroyed before Scratch removes the folder they
    // were using.
    kodvar::TForm1 Form1(Services);
    kodvar::TForm2 Form2(Form1.Data(), Services, &Form1);
    kodvar::TForm5 Form5(Form1.Data(), Services, &Form1);
    kodvar::TForm6 Form6(Form1.Data(), Services, &Form1);
    kodvar::TForm8 Form8(&Form1);
    kodvar::TForm7 Form7(Services, Form8, &Form1);
    // The cross-links are set only after every window exists, since each call needs the others'
    // addresses.
    Form1.SetWindows(&Form2, &Form5, &Form6, &Form7);
    Form5.SetFilterWindow(&Form6);

    Form1.show();
    // Ok &= keeps going after a failed save, so one run reports every picture it could not write.
    Ok &= Save(Form1, Out, "fo_ablak.png");

    Form5.show();
    // A short wait lets the window be laid out before keys are sent to it.
    QTest::qWait(50);
    // Key clicks go through the edit's key handling, as a user's typing would, unlike setting the
    // text directly.
    QTest::keyClicks(Form5.Edit1, QString::fromUtf8("Szeged"));
    Ok &= Save(Form5, Out, "kereses.png");
    Form5.hide();

    Form6.show();
    // The two rows together make the condition 1000 <= code < 2000; the second row has no
    // connector because it is the last.
    SetRow(Form6.ComboBox1, Form6.ComboBox2, Form6.Edit1, Form6.ComboBox3, "Irányító szám", ">=",
           "1000", "And");
    SetRow(Form6.ComboBox4, Form6.ComboBox5, Form6.Edit2, Form6.ComboBox6, "Irányító szám", "<",
           "2000", "");
    Form6.ComboBox1Enter();
    Form6.RadioButton1->setChecked(true);
    Ok &= Save(Form6, Out, "szures.png");
    Form6.hide();

    kodvar::TStreetSearchWindow StreetSearch(Services, &Form1);
    StreetSearch.show();
    QTest::qWait(50);
    // The street is typed in lower case and without accents.
    QTest::keyClicks(StreetSearch.Edit1, QStringLiteral("bajcsy-zsilinszky ut"));
    QTest::keyClicks(StreetSearch.Edit2, QStringLiteral("31"));
    Ok &= Save(StreetSearch, Out, "utcakereses.png");
    StreetSearch.hide();

    Form2.show();
    Ok &= Save(Form2, Out, "adatkarbantartas.png");
    Form2.hide();

    Form7.show();
    Ok &= Save(Form7, Out, "nevjegy.png");
    Form7.hide();

    Form8.show();
    Ok &= Save(Form8, Out, "kep_ablak.png");
    Form8.hide();
  }
  // Moves out of the scratch folder before QTemporaryDir removes it on return.
  QDir::setCurrent(Out.path());
  return Ok ? 0 : 1;
}
