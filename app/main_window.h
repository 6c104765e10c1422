// TForm1: the finder's main window. It stays open for the whole run and owns the program's only
// database component (QrnDatabase1), table component (Table1, the table "Irsz") and data source
// (DataSource1); every other window works on that one table through TKodvarData.
//
// The window shows a picture and the title, offers every command through its menu bar, and shows
// in its one-panel status bar the long hint (status tip) of whatever the pointer is over: its own
// menu items and the controls of the secondary windows alike. Dialogs stop the propagation of
// status tips at their own window, so the main window watches them application-wide.
//
// Order of events:
//   construction   FormCreate: QrnDatabase1's Location becomes the current directory
//   first showing  FormShow: Table1 opens (database "QrnDatabase1", table "Irsz", index "TELEP");
//                  an error goes to the application's default error box and the window stays up
//   close button   FormClose: status text, exit question; No keeps the window and the text
//   "Befejezés"    Befejezs1Click: status text, exit question, Yes ends the event loop; the
//                  status text is cleared either way
//   any delete     Table1BeforeDelete: "Biztosan törölhető ?"; No aborts silently (qrn::Abort)
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/app_services.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QStatusBar;

namespace qrn {
class TDataSet;
}

namespace kodvar {

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // The services answer message boxes and open documents; tests pass their doubles.
  explicit TForm1(TAppServices& Services, QWidget* Parent = nullptr);
  ~TForm1() override;

  // The components every window shares.
  TKodvarData& Data() { return FData; }

  // The secondary windows the menu shows modally (created after this one, so set afterwards).
  // A window left null makes its command do nothing.
  void SetWindows(QDialog* DataMaintenance, QDialog* Search, QDialog* Filter, QDialog* About);
  // The street search window of the big cities ("Utcakeresés", after "Szűrés").
  void SetStreetSearchWindow(QDialog* StreetSearch) { FStreetSearch = StreetSearch; }

  // What ends the event loop (Befejezs1Click on Yes, the update request). Defaults to
  // QCoreApplication::exit(0); tests replace it to see that it was asked for.
  std::function<void()> Terminate;

  // ---- Components and controls, named as the windows and tests refer to them
  QStatusBar* StatusBar1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QMenu* Mveletek1 = nullptr;
  QAction* Adatkarbantarts1 = nullptr;
  QAction* Keress1 = nullptr;
  QAction* Szrs1 = nullptr;
  QAction* Utcakeress1 = nullptr;
  QMenu* Informci1 = nullptr;
  QAction* Lers1 = nullptr;
  QMenu* Frissts1 = nullptr;
  QAction* Keress3 = nullptr;
  QAction* Nvjegy1 = nullptr;
  QMenu* Keress2 = nullptr;
  QAction* Befejezs1 = nullptr;

  // ---- Event handlers
  void FormCreate();
  void FormShow();
  // Returns whether the window may close.
  bool FormClose();
  void Adatkarbantarts1Click();
  void Keress1Click();
  void Szrs1Click();
  void Utcakeress1Click();
  void Lers1Click();
  void Keress3Click();
  void Nvjegy1Click();
  void Befejezs1Click();
  void Table1BeforeDelete(qrn::TDataSet& DataSet);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void CreateClientArea();
  void ShowModal(QDialog* Window);

  TAppServices& FServices;
  TKodvarData FData;
  std::unique_ptr<qrn::TQrnDatabase> FDatabase;
  std::unique_ptr<qrn::TQrnTable> FTable;
  std::unique_ptr<qrn::TDataSource> FDataSource;
  QDialog* FDataMaintenance = nullptr;
  QDialog* FSearch = nullptr;
  QDialog* FFilter = nullptr;
  QDialog* FAbout = nullptr;
  QDialog* FStreetSearch = nullptr;
  bool FCentred = false;
};

// The texts of the exit question and of the user's guide.
inline constexpr char kExitHint[] = "Program használatának befejezése !";
inline constexpr char kExitQuestion[] = "Biztosan be kívánja fejezni a program használatát ?";
inline constexpr char kExitCaption[] = "Program vége:";
inline constexpr char kGuideFileName[] = "Leírás.pdf";
inline constexpr char kGuideMissing[] =
    "Leírás.pdf állomány nem található vagy nincs telepítve Acrobat olvasó program !!!";
inline constexpr char kGuideMissingCaption[] = "Hiba történt:";
inline constexpr char kDeleteQuestion[] = "Biztosan törölhető ?";
inline constexpr char kDeleteCaption[] = "Törlés jóváhagyás:";

}  // namespace kodvar
