/*
 * Builds the main window: the database, table and data source that all windows share, the menus,
 * and the picture with its title. The secondary windows are attached afterwards through SetWindows
 * and SetStreetSearchWindow, and each command shows its window modally with exec. An
 * application-wide event filter copies other windows' status tips into this window's status bar.
 * The destructor removes that filter, then closes and releases the table before the database.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QLayout>

#include "app/look.h"
#include "app/update_request.h"
#include "app/widgets/default_error_box.h"
#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_table.h"
#include "dataset/framework/abort.h"
#include "dataset/framework/data_source.h"

namespace kodvar {
namespace {

// Client area below the menu bar, status bar included.
constexpr int kClientWidth = 537;
// The height includes the status bar, and CreateClientArea subtracts the bar's size hint. With a
// 20-pixel bar, for example, the picture area is 313 high, so picture and bar together stay 333.
constexpr int kClientHeight = 333;

// The object name lets windows and tests find the action. The status tip is the text the status
// bar shows while the item is highlighted.
QAction* AddItem(QMenu* Menu, const char* Name, const char* Caption, const char* Hint) {
  QAction* Item = Menu->addAction(QString::fromUtf8(Caption));
  Item->setObjectName(QString::fromUtf8(Name));
  Item->setStatusTip(QString::fromUtf8(Hint));
  return Item;
}

// The menu and its menu action get the same object name, so either can be found by it. The hint
// goes on the menu action, because that action is what the menu bar or parent menu highlights.
QMenu* AddMenu(QWidget* Parent, const char* Name, const char* Caption, const char* Hint) {
  auto* Menu = new QMenu(QString::fromUtf8(Caption), Parent);
  Menu->setObjectName(QString::fromUtf8(Name));
  Menu->menuAction()->setObjectName(QString::fromUtf8(Name));
  Menu->menuAction()->setStatusTip(QString::fromUtf8(Hint));
  return Menu;
}

void AddSeparator(QMenu* Menu, const char* Name) { Menu->addSeparator()->setObjectName(QString::fromUtf8(Name)); }

}  // namespace

// The components must exist before FormCreate, which sets the database's location.
TForm1::TForm1(TAppServices& Services, QWidget* Parent)
    : QMainWindow(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FServices(Services) {
  setObjectName("Form1");
  setWindowTitle("Kodvar V2.0.0.0");
  Terminate = [] { QCoreApplication::exit(0); };
  CreateComponents();
  CreateMenus();
  CreateClientArea();
  // This filter is installed on the whole application so that status tips from the dialogs reach
  // eventFilter. The destructor removes it first, so no event reaches a half-destroyed window.
  qApp->installEventFilter(this);
  FormCreate();
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
  // Windows made with this one as parent show the data source: they go before it does.
  qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
  // Closing the table before the database disconnects; the data source outlives both links.
  if (FTable) FTable->Close();
  FTable.reset();
  FDatabase.reset();
}

// The table refers to its database only through the name "QrnDatabase1", so that name must match
// the database's DatabaseName. FData holds plain pointers to objects the unique_ptrs own, so it is
// valid only while this window lives.
void TForm1::CreateComponents() {
  FDatabase = std::make_unique<qrn::TQrnDatabase>();
  FDatabase->SetName("QrnDatabase1");
  FDatabase->SetDatabaseName("QrnDatabase1");
  FDatabase->SetDatabaseType(qrn::TQrnDatabaseType::dbtDirectory);
  FDatabase->SetExclusive(false);
  FDatabase->SetReadOnly(false);
  FDatabase->SetFlushMode(qrn::TQrnFlushMode::tfmDefault);
  FDatabase->SetIndexPageSize(4096);
  FDatabase->SetBlobBlockSize(512);
  FTable = std::make_unique<qrn::TQrnTable>();
  FTable->Name = "Table1";
  FTable->SetDatabaseName("QrnDatabase1");
  FTable->SetTableName("Irsz");
  FTable->SetIndexName(u"TELEP");
  // The handler captures this, so the table must not outlive the window; the destructor resets the
  // table explicitly to ensure that.
  FTable->BeforeDelete = [this](qrn::TDataSet& DataSet) { Table1BeforeDelete(DataSet); };
  FDataSource = std::make_unique<qrn::TDataSource>();
  FDataSource->SetDataSet(FTable.get());
  FData = TKodvarData{FDatabase.get(), FTable.get(), FDataSource.get()};
}

// Builds three top menus in this order: Műveletek, Információ and Kilépés. Each separator gets a
// name, and each action is wired to its public Click handler, which can also be called directly.
void TForm1::CreateMenus() {
  QMenuBar* Bar = menuBar();
  Mveletek1 = AddMenu(this, "Mveletek1", "Műveletek", "Program eljárásai !");
  Adatkarbantarts1 = AddItem(Mveletek1, "Adatkarbantarts1", "Adatkarbantartás", "Adatok karbantartása !");
  AddSeparator(Mveletek1, "N2");
  Keress1 = AddItem(Mveletek1, "Keress1", "Keresés", "Adatok keresése !");
  AddSeparator(Mveletek1, "N3");
  Szrs1 = AddItem(Mveletek1, "Szrs1", "Szűrés", "Megjelenítendő adatok szűrése !");
  AddSeparator(Mveletek1, "N6");
  Utcakeress1 = AddItem(Mveletek1, "Utcakeress1", "Utcakeresés", "Utca szerinti keresés a nagyvárosokban !");
  Bar->addMenu(Mveletek1);

  Informci1 = AddMenu(this, "Informci1", "Információ", "Programmal kapcsolatos információk !");
  Lers1 = AddItem(Informci1, "Lers1", "Leírás", "Program használatának leírása !");
  AddSeparator(Informci1, "N5");
  // Frissts1 is a submenu: AddMenu parents it to Informci1, addMenu inserts its action, and
  // Keress3 is its only item.
  Frissts1 = AddMenu(Informci1, "Frissts1", "Frissítés", "Frissítés keresése (internet kapcsolat szükséges) !");
  Keress3 = AddItem(Frissts1, "Keress3", "Keresés", "Újabb verzió keresése, letöltése és telepítése !");
  Informci1->addMenu(Frissts1);
  AddSeparator(Informci1, "N4");
  Nvjegy1 = AddItem(Informci1, "Nvjegy1", "Névjegy", "Program bemutatkozása !");
  Bar->addMenu(Informci1);

  Keress2 = AddMenu(this, "Keress2", "Kilépés", "Program használatának befejezése !");
  // The exit item's hint is the same text that FormClose and Befejezs1Click show during the exit
  // question.
  Befejezs1 = AddItem(Keress2, "Befejezs1", "Befejezés", kExitHint);
  Bar->addMenu(Keress2);

  connect(Adatkarbantarts1, &QAction::triggered, this, [this] { Adatkarbantarts1Click(); });
  connect(Keress1, &QAction::triggered, this, [this] { Keress1Click(); });
  connect(Szrs1, &QAction::triggered, this, [this] { Szrs1Click(); });
  connect(Utcakeress1, &QAction::triggered, this, [this] { Utcakeress1Click(); });
  connect(Lers1, &QAction::triggered, this, [this] { Lers1Click(); });
  connect(Keress3, &QAction::triggered, this, [this] { Keress3Click(); });
  connect(Nvjegy1, &QAction::triggered, this, [this] { Nvjegy1Click(); });
  connect(Befejezs1, &QAction::triggered, this, [this] { Befejezs1Click(); });
}

void TForm1::CreateClientArea() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  setStatusBar(StatusBar1);

  auto* Client = new QWidget(this);
  Client->setObjectName("ClientArea");
  Client->setAutoFillBackground(true);
  // The silver background is painted only because autoFillBackground is on; without it the palette
  // colour would not be drawn.
  QPalette Silver = Client->palette();
  Silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  Client->setPalette(Silver);
  const int StatusHeight = StatusBar1->sizeHint().height();
  Client->setFixedSize(kClientWidth, kClientHeight - StatusHeight);

  Image1 = new QLabel(Client);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 8, 521, 298);
  // The scaling fits the picture into 521 × 298 whatever its size. A missing resource gives a null
  // pixmap, which leaves the label empty.
  Image1->setScaledContents(true);
  Image1->setPixmap(QPixmap(QString::fromUtf8(kMainPictureResource)));

  Label1 = new QLabel(QStringLiteral("Kodvar V2.0.0.0"), Client);
  Label1->setObjectName("Label1");
  // The title is drawn over the picture with a transparent background. adjustSize must come after
  // setFont so the label fits the 16-pixel bold text.
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setFont(TitleFont());
  Label1->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
  Label1->move(307, 280);
  Label1->adjustSize();

  setCentralWidget(Client);
  // Fixing the layout's size constraint locks the window to the client area plus the menu bar and
  // status bar, so the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm1::SetWindows(QDialog* DataMaintenance, QDialog* Search, QDialog* Filter, QDialog* About) {
  FDataMaintenance = DataMaintenance;
  FSearch = Search;
  FFilter = Filter;
  FAbout = About;
}

// The location is relative to where the program was started; Lers1Click resolves the guide against
// the same directory.
void TForm1::FormCreate() { FDatabase->SetLocation(QDir::currentPath().toStdString()); }

void TForm1::FormShow() {
  RunGuarded([this] { FTable->Open(); });
}

// On Yes the status text is cleared and the table closed. The result is true even if closing fails
// (RunGuarded reports it), so the window still closes.
bool TForm1::FormClose() {
  StatusBar1->showMessage(QString::fromUtf8(kExitHint));
  if (!FServices.MessageBoxes->AskYesNo(QString::fromUtf8(kExitQuestion), QString::fromUtf8(kExitCaption)))
    return false;
  StatusBar1->clearMessage();
  RunGuarded([this] { FTable->Close(); });
  return true;
}

// The table is not closed here. With the default Terminate, exec returns in main, and the
// destructor then closes the table.
void TForm1::Befejezs1Click() {
  StatusBar1->showMessage(QString::fromUtf8(kExitHint));
  if (FServices.MessageBoxes->AskYesNo(QString::fromUtf8(kExitQuestion), QString::fromUtf8(kExitCaption)))
    Terminate();
  StatusBar1->clearMessage();
}

// Each command opens its dialog through exec, which blocks in a nested event loop until that
// dialog closes.
void TForm1::Adatkarbantarts1Click() { ShowModal(FDataMaintenance); }
void TForm1::Keress1Click() { ShowModal(FSearch); }
void TForm1::Szrs1Click() { ShowModal(FFilter); }
void TForm1::Utcakeress1Click() { ShowModal(FStreetSearch); }
void TForm1::Nvjegy1Click() { ShowModal(FAbout); }

void TForm1::Lers1Click() {
  // Resolved against the current directory, which is the database's directory too.
  const QString Guide = QDir::current().absoluteFilePath(QString::fromUtf8(kGuideFileName));
  // OpenDocument fails both when the file is missing and when the desktop cannot open it, and both
  // cases show the same message.
  if (!FServices.Desktop->OpenDocument(Guide))
    FServices.MessageBoxes->Show(QString::fromUtf8(kGuideMissing), QString::fromUtf8(kGuideMissingCaption));
}

// Terminate is passed on so the update request can end the program the same way the exit command
// does.
void TForm1::Keress3Click() { RequestUpdate(FServices, this, Terminate); }

void TForm1::Table1BeforeDelete(qrn::TDataSet& /*DataSet*/) {
  if (!FServices.MessageBoxes->AskYesNo(QString::fromUtf8(kDeleteQuestion), QString::fromUtf8(kDeleteCaption)))
    qrn::Abort();
}

void TForm1::ShowModal(QDialog* Window) {
  if (Window) Window->exec();
}

void TForm1::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The window is centred only on the first show, so later shows keep any position the user chose.
  // Subtracting the window's own rect centre from the screen's available centre puts the window's
  // middle on the screen's middle.
  if (!FCentred) {
    FCentred = true;
    if (const QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
  }
  // A restore from the minimised state is a spontaneous show, not a showing of the window.
  if (!Event->spontaneous()) FormShow();
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (FormClose())
    Event->accept();
  else
    Event->ignore();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  // A status tip ends its propagation at the window of the widget that sent it; this window's
  // own ones reach QMainWindow::event, the other windows' are caught here.
  if (Event->type() == QEvent::StatusTip && Watched->isWidgetType()) {
    auto* Widget = static_cast<QWidget*>(Watched);
    // Only another top-level window's own tip is copied. This window's tips, and those of widgets
    // inside it, are left to QMainWindow so they are not shown twice.
    if (Widget->isWindow() && Widget != this && Widget->window() != this)
      StatusBar1->showMessage(static_cast<QStatusTipEvent*>(Event)->tip());
  }
  // The event is never consumed here, so the tip still propagates as usual.
  return QMainWindow::eventFilter(Watched, Event);
}


}  // namespace kodvar
