/*
 * Looks up postal codes by street and house number through a TStreetAddressLookup opened on the
 * table file in the working directory. Search builds a TStreetQuery from the city, district and
 * street controls and reads one page of matching rows, shortening the text until some street
 * starts with it. It hands those rows and a fetch function to TStreetRowModel, which Grid1 shows
 * and extends page by page. ShowAnswer then fills the answer line from the model's rows, FNearest
 * and the house number. It calls FindAddress only when the listed rows cover every matching street
 * or a single street.
 */
#include "app/street_search_window.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "app/widgets/hint.h"
#include "dataset/address/house_number.h"
#include "dataset/address/street_address_lookup.h"
#include "dataset/address/street_text.h"

namespace kodvar {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 400;
constexpr int kStreetKeyLength = 60;
constexpr int kNumberKeyLength = 12;
constexpr int kDistricts = 23;
// Rows a search reads beyond those the grid shows, so that a small scroll needs no new read.
constexpr std::size_t kSpareRows = 8;
// Candidates the answer line names at most.
constexpr std::size_t kShownCandidates = 8;

const QColor kNavy(0, 0, 0x80);

QString Q(const std::u16string& Text) { return QString::fromStdU16String(Text); }

QFrame* Panel(QWidget* Parent, QFrame::Shape Shape = QFrame::StyledPanel) {
  auto* Frame = new QFrame(Parent);
  Frame->setFrameShape(Shape);
  Frame->setFrameShadow(QFrame::Raised);
  return Frame;
}

// The caption copies its buddy's tool and status tips, so SetHint must run on the buddy before the
// caption is made, as the constructor does.
QLabel* Caption(const char* Text, QWidget* Buddy, QWidget* Parent) {
  auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
  Label->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  Label->setBuddy(Buddy);
  Label->setToolTip(Buddy->toolTip());
  Label->setStatusTip(Buddy->statusTip());
  return Label;
}

// "VI." as the grid shows a district, "" for none.
QString DistrictText(const std::u16string& Kerulet) { return Kerulet.empty() ? QString() : Q(Kerulet) + '.'; }

// Joins name and type with one space: Utca "Andrássy" with Jelleg "út" gives "Andrássy út", and a
// row with no type gives the name alone.
QString StreetName(const qrn::TStreetRow& Row) {
  return Row.Jelleg.empty() ? Q(Row.Utca) : Q(Row.Utca) + ' ' + Q(Row.Jelleg);
}

// The house numbers a row covers, in words: "1–49 páratlan", "26– páros", "páros oldal",
// "teljes utca", "többi" (what the street's other rows leave).
QString RangeText(const qrn::TStreetRow& Row) {
  // Paros "paratlan" with SzamTol "1" and SzamIg "49" gives "1–49 páratlan". "mind" leaves Side
  // empty, so a bare range such as "1–20" is shown, and an unknown value is shown as it stands.
  QString Side;
  if (Row.Paros == u"paros")
    Side = QString::fromUtf8("páros");
  else if (Row.Paros == u"paratlan")
    Side = QString::fromUtf8("páratlan");
  else if (Row.Paros == u"tobbi")
    Side = QString::fromUtf8("többi");
  else if (Row.Paros != u"mind")
    Side = Q(Row.Paros);
  // With no bounds, only the side is told, or "teljes utca" for "mind".
  if (Row.SzamTol.empty() && Row.SzamIg.empty()) {
    if (Row.Paros == u"mind") return QString::fromUtf8("teljes utca");
    if (Row.Paros == u"paros" || Row.Paros == u"paratlan") return Side + QString::fromUtf8(" oldal");
    return Side;
  }
  const QString Range = Q(Row.SzamTol) + QString::fromUtf8("–") + Q(Row.SzamIg);
  return Side.isEmpty() ? Range : Range + ' ' + Side;
}

// The candidates as the answer line names them: by what tells them apart (district, street,
// city part; the range when nothing else does), each with its code, repeats dropped.
QString CandidateList(const std::vector<qrn::TStreetRow>& Candidates) {
  // True when some candidate's part differs from the first candidate's; on an empty list any_of
  // calls nothing, so front() is never read.
  auto Differ = [&](auto Part) {
    return std::any_of(Candidates.begin(), Candidates.end(),
                       [&](const qrn::TStreetRow& Row) { return Part(Row) != Part(Candidates.front()); });
  };
  const bool ByDistrict = Differ([](const qrn::TStreetRow& R) { return R.Kerulet; });
  const bool ByStreet = Differ([](const qrn::TStreetRow& R) { return StreetName(R); });
  const bool ByPart = Differ([](const qrn::TStreetRow& R) { return R.VarosResz; });
  // The range is named only when district, street and city part are all equal, for example one
  // street split by house number: "(1–49 páratlan) 1061, (2–48 páros) 1062".
  const bool ByRange = !ByDistrict && !ByStreet && !ByPart;
  QStringList Entries;
  for (const qrn::TStreetRow& Row : Candidates) {
    QStringList Parts;
    // With districts V and VI the entries read "V. ker. 1051, VI. ker. 1061"; a row without a
    // district is named as having none.
    if (ByDistrict) Parts << (Row.Kerulet.empty() ? QString::fromUtf8("kerület nélkül") : DistrictText(Row.Kerulet) + " ker.");
    if (ByStreet) Parts << StreetName(Row);
    if (ByPart && !Row.VarosResz.empty()) Parts << Q(Row.VarosResz);
    if (ByRange) Parts << QLatin1Char('(') + RangeText(Row) + QLatin1Char(')');
    Parts << Q(Row.Irsz);
    const QString Entry = Parts.join(' ');
    // Rows that differ only in parts not named give the same entry, which is kept once.
    if (!Entries.contains(Entry)) Entries << Entry;
  }
  const qsizetype Count = Entries.size();
  // Counts entries after repeats are dropped: 11 entries keep the first 8 and end with "…
  // (összesen 11)".
  if (Count > static_cast<qsizetype>(kShownCandidates)) {
    Entries.resize(kShownCandidates);
    Entries << QString::fromUtf8("… (összesen %1)").arg(Count);
  }
  return Entries.join(QStringLiteral(", "));
}

}  // namespace

// The grid's rows: the lookup's rows of the last search, read a page at a time. Qt's view asks
// for the next page (fetchMore) when it is scrolled to the end; a page read again with a larger
// limit starts with the same rows (the lookup's order is fixed), so they are appended.
class TStreetRowModel final : public QAbstractTableModel {
 public:
  // Reads the first Limit rows of the search again; on failure it returns fewer.
  using TFetch = std::function<std::vector<qrn::TStreetRow>(std::size_t Limit)>;

  explicit TStreetRowModel(QObject* Parent) : QAbstractTableModel(Parent) {}

  // FLimit is the number of rows last asked for, and FPage is the page size fixed at this first
  // read. Fetch must repeat the same search from its first row.
  void Reset(std::vector<qrn::TStreetRow> Rows, std::size_t Limit, TFetch Fetch) {
    beginResetModel();
    FRows = std::move(Rows);
    FLimit = Limit;
    FPage = Limit;
    FFetch = std::move(Fetch);
    endResetModel();
  }
  // No rows and a limit of 1 make Complete() true, and the empty fetch function means the view
  // never asks for more.
  void Clear() { Reset({}, 1, nullptr); }

  const std::vector<qrn::TStreetRow>& Rows() const { return FRows; }
  // Every row of the search is in: fewer came than were asked for.
  bool Complete() const { return FRows.size() < FLimit; }

  int rowCount(const QModelIndex& Parent = {}) const override {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : kColumns; }

  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid() || Index.row() >= rowCount()) return {};
    const qrn::TStreetRow& Row = FRows[static_cast<std::size_t>(Index.row())];
    if (Role == Qt::TextAlignmentRole) {
      // The code and district columns are centred and the text columns left-aligned, the same as
      // in headerData.
      const Qt::Alignment Across = Index.column() <= 1 ? Qt::AlignHCenter : Qt::AlignLeft;
      return QVariant::fromValue(Across | Qt::AlignVCenter);
    }
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
      case 0: return Q(Row.Irsz);
      case 1: return DistrictText(Row.Kerulet);
      case 2: return Q(Row.Utca);
      case 3: return Q(Row.Jelleg);
      case 4: return RangeText(Row);
      // Column 5, the last of kColumns, is the city part.
      default: return Q(Row.VarosResz);
    }
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= kColumns) return {};
    static const char* const Titles[kColumns] = {"Ir. szám.", "Kerület", "Utca", "Jelleg", "Házszám", "Városrész"};
    switch (Role) {
      case Qt::DisplayRole: return QString::fromUtf8(Titles[Section]);
      case Qt::TextAlignmentRole:
        return QVariant::fromValue((Section <= 1 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
      case Qt::FontRole: {
        QFont Bold;
        Bold.setBold(true);
        return Bold;
      }
      case Qt::ForegroundRole: return kNavy;
      default: return {};
    }
  }

  bool canFetchMore(const QModelIndex& Parent) const override {
    // The view calls this when scrolled to the end. There is nothing to fetch after Clear, which
    // leaves FFetch empty, or once Complete() holds.
    return !Parent.isValid() && FFetch && !Complete();
  }

  void fetchMore(const QModelIndex& Parent) override {
    if (!canFetchMore(Parent)) return;
    // For example, a first page of 24 rows gives FLimit 24 and FPage 24, so the next read asks for
    // 48. FLimit grows before the answer is checked, so a read that brings no new rows makes
    // Complete() true and stops further fetches.
    const std::size_t Limit = FLimit + FPage;
    std::vector<qrn::TStreetRow> More = FFetch(Limit);
    FLimit = Limit;
    // The extra rows (rows 24 to 47 in that example) are appended only when the new read starts
    // with every row already held. A read that differs or is shorter replaces all rows with a
    // reset.
    if (More.size() >= FRows.size() && std::equal(FRows.begin(), FRows.end(), More.begin())) {
      if (More.size() == FRows.size()) return;
      beginInsertRows({}, rowCount(), static_cast<int>(More.size()) - 1);
      FRows = std::move(More);
      endInsertRows();
    } else {
      beginResetModel();
      FRows = std::move(More);
      endResetModel();
    }
  }

 private:
  static constexpr int kColumns = 6;

  std::vector<qrn::TStreetRow> FRows;
  std::size_t FLimit = 1;
  std::size_t FPage = 1;
  TFetch FFetch;
};

// Signals are connected only after the controls are filled, so building the window runs no search.
TStreetSearchWindow::TStreetSearchWindow(TAppServices& Services, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FServices(Services) {
  setObjectName("StreetSearchWindow");
  setWindowTitle(QString::fromUtf8(kStreetSearchCaption));
  setFixedSize(kWindowWidth, kWindowHeight);

  auto* Top = Panel(this);
  Edit1 = new QLineEdit(Top);
  Edit1->setObjectName("Edit1");
  Edit1->setStyleSheet(QStringLiteral("color: blue;"));
  Edit1->setMaxLength(kStreetKeyLength);
  SetHint(Edit1, "Keresendő utca|Az utca nevének (és jellegének) megadása, például Andrássy út !");
  Edit2 = new QLineEdit(Top);
  Edit2->setObjectName("Edit2");
  Edit2->setStyleSheet(QStringLiteral("color: blue;"));
  Edit2->setMaxLength(kNumberKeyLength);
  Edit2->setFixedWidth(80);
  SetHint(Edit2, "Házszám|A házszám megadása, például 22, 73/a vagy 5/B !");
  BitBtn1 = new QPushButton(QString::fromUtf8("Befejezés"), Top);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  BitBtn1->setAutoDefault(false);
  SetHint(BitBtn1, "Befejezés|Az utcakeresés befejezése !");
  auto* TopRow = new QHBoxLayout(Top);
  TopRow->setContentsMargins(6, 4, 6, 4);
  TopRow->addWidget(Caption("Utca:", Edit1, Top));
  TopRow->addWidget(Edit1, 1);
  TopRow->addWidget(Caption("Házszám:", Edit2, Top));
  TopRow->addWidget(Edit2);
  TopRow->addWidget(BitBtn1);

  auto* Middle = Panel(this);
  ComboBox1 = new QComboBox(Middle);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setMinimumWidth(120);
  SetHint(ComboBox1, "Város|A keresett cím városának kiválasztása !");
  ComboBox2 = new QComboBox(Middle);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->setMinimumWidth(80);
  SetHint(ComboBox2, "Kerület|Budapesti kerület kiválasztása (üresen hagyva minden kerületben keres) !");
  // The empty first item carries empty data, sent by Query as the district; every other item shows
  // "VI." but carries the bare name from QrnDistrictName.
  ComboBox2->addItem(QString(), QString());
  for (int District = 1; District <= kDistricts; ++District) {
    const std::u16string Name = qrn::QrnDistrictName(District);
    ComboBox2->addItem(DistrictText(Name), Q(Name));
  }
  auto* MiddleRow = new QHBoxLayout(Middle);
  MiddleRow->setContentsMargins(6, 2, 6, 2);
  MiddleRow->addWidget(Caption("Város:", ComboBox1, Middle));
  MiddleRow->addWidget(ComboBox1);
  MiddleRow->addSpacing(12);
  MiddleRow->addWidget(Caption("Kerület:", ComboBox2, Middle));
  MiddleRow->addWidget(ComboBox2);
  MiddleRow->addStretch(1);

  auto* Answer = Panel(this);
  Label5 = new QLabel(Answer);
  Label5->setObjectName("Label5");
  Label5->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  Label5->setWordWrap(true);
  Label5->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetHint(Label5, "Irányítószám|A megadott címhez tartozó irányítószám !");
  auto* AnswerRow = new QHBoxLayout(Answer);
  AnswerRow->setContentsMargins(6, 4, 6, 4);
  AnswerRow->addWidget(Label5, 1);

  auto* Bottom = Panel(this, QFrame::Box);
  Grid1 = new QTableView(Bottom);
  Grid1->setObjectName("Grid1");
  FModel = new TStreetRowModel(this);
  Grid1->setModel(FModel);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Grid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  Grid1->setTabKeyNavigation(false);
  // The row height is fixed from the font, and PageRows divides the viewport height by it.
  Grid1->verticalHeader()->setDefaultSectionSize(Grid1->fontMetrics().height() + 6);
  Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Grid1->verticalHeader()->setVisible(false);
  const int Widths[] = {64, 58, 170, 62, 112};
  for (int Column = 0; Column < 5; ++Column) Grid1->setColumnWidth(Column, Widths[Column]);
  Grid1->horizontalHeader()->setStretchLastSection(true);
  SetHint(Grid1, "Utcák|A keresésnek megfelelő utcák irányítószámai házszámok szerint !");
  auto* BottomBox = new QVBoxLayout(Bottom);
  BottomBox->setContentsMargins(2, 2, 2, 2);
  BottomBox->addWidget(Grid1);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(Top);
  Layout->addWidget(Middle);
  Layout->addWidget(Answer);
  Layout->addWidget(Bottom, 1);

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
  // Enter after the street goes on to the house number.
  connect(Edit1, &QLineEdit::returnPressed, Edit2, [this] { Edit2->setFocus(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TStreetSearchWindow::~TStreetSearchWindow() = default;

void TStreetSearchWindow::OpenTable() {
  // Resolved against the process's current directory at the time of the call.
  const QString Path = QDir::current().absoluteFilePath(QString::fromUtf8(kStreetTableName));
  try {
    // On failure FLookup stays null, so the next program-requested show calls OpenTable again, and
    // meanwhile Search and ShowAnswer show the empty state.
    FLookup = std::make_unique<qrn::TStreetAddressLookup>(Path.toStdString());
  } catch (const std::exception& Error) {
    FServices.MessageBoxes->Show(QString::fromUtf8(kStreetTableMissing) + '\n' + QString::fromUtf8(Error.what()),
                                 QString::fromUtf8(kStreetErrorCaption), TBoxIcon::Error);
    return;
  }
  // Blocks ComboBox1Change while the list is filled, so no search runs per added city; FormShow
  // runs the first search afterwards.
  const QSignalBlocker Block(ComboBox1);
  ComboBox1->clear();
  for (const std::u16string& City : FLookup->Cities()) ComboBox1->addItem(Q(City));
  // findText gives -1 when no city is Budapest, and max turns that into the first city. With no
  // cities at all the index stays -1, which Search treats as nothing to search.
  ComboBox1->setCurrentIndex(std::max(0, static_cast<int>(ComboBox1->findText(QStringLiteral("Budapest")))));
  const bool Budapest = ComboBox1->currentText() == QStringLiteral("Budapest");
  // The signal was blocked, so the enabling that ComboBox1Change would do is repeated here.
  ComboBox2->setEnabled(Budapest);
}

void TStreetSearchWindow::FormShow() {
  {
    // Blocked so that clearing runs no search of its own, and the single Search below reads with
    // both edits empty.
    const QSignalBlocker Block1(Edit1), Block2(Edit2);
    Edit1->clear();
    Edit2->clear();
  }
  Edit1->setFocus();
  Search();
}

void TStreetSearchWindow::ComboBox1Change() {
  // Districts are Budapest's only.
  const bool Budapest = ComboBox1->currentText() == QStringLiteral("Budapest");
  // Blocked so the reset district does not start a second search before the one below.
  if (!Budapest) {
    const QSignalBlocker Block(ComboBox2);
    ComboBox2->setCurrentIndex(0);
  }
  ComboBox2->setEnabled(Budapest);
  Search();
}

void TStreetSearchWindow::ComboBox2Change() { Search(); }
void TStreetSearchWindow::Edit1Change() { Search(); }
void TStreetSearchWindow::Edit2Change() { ShowAnswer(); }
void TStreetSearchWindow::BitBtn1Click() { close(); }

qrn::TStreetQuery TStreetSearchWindow::Query(const QString& Street) const {
  qrn::TStreetQuery Result;
  Result.City = ComboBox1->currentText().toStdU16String();
  // A disabled district box sends no district, and the field keeps TStreetQuery's default.
  if (ComboBox2->isEnabled()) Result.District = ComboBox2->currentData().toString().toStdU16String();
  Result.Street = Street.toStdU16String();
  return Result;
}

std::size_t TStreetSearchWindow::PageRows() const {
  // For example, a 300-pixel viewport and 20-pixel rows give 15 rows plus 1 for a partly shown
  // row, and kSpareRows makes 24. The max calls avoid a division by zero and give 9 while the
  // viewport has no height yet.
  const int RowHeight = std::max(1, Grid1->verticalHeader()->defaultSectionSize());
  return static_cast<std::size_t>(std::max(1, Grid1->viewport()->height() / RowHeight + 1)) + kSpareRows;
}

void TStreetSearchWindow::ShowError(const std::exception& Error) {
  FServices.MessageBoxes->Show(QString::fromUtf8(kStreetSearchError) + '\n' + QString::fromUtf8(Error.what()),
                               QString::fromUtf8(kStreetErrorCaption), TBoxIcon::Error);
}

void TStreetSearchWindow::Search() {
  // Without the table or without a city, the grid and the nearest state are emptied, and the
  // answer line says why.
  if (!FLookup || ComboBox1->currentIndex() < 0) {
    FModel->Clear();
    FSearched.clear();
    FNearest = false;
    ShowAnswer();
    return;
  }
  const std::size_t Page = PageRows();
  try {
    // The nearest streets: the text is shortened until some street starts with it.
    QString Street = Edit1->text();
    bool Shortened = false;
    std::vector<qrn::TStreetRow> Rows = FLookup->ListStreets(Query(Street), Page);
    // For example, "Andrássx" lists nothing, so "Andráss" is tried next and its rows are shown
    // with FNearest true. The loop also ends once only blanks are left, possibly with no rows.
    while (Rows.empty() && !Street.trimmed().isEmpty()) {
      // A character outside the basic plane takes two UTF-16 units, so both are removed and no
      // lone high surrogate reaches the query.
      Street.chop(Street.size() >= 2 && Street.back().isLowSurrogate() ? 2 : 1);
      Shortened = true;
      Rows = FLookup->ListStreets(Query(Street), Page);
    }
    FSearched = Street;
    FNearest = Shortened;
    // Captured by value so that later page reads repeat this query even after the controls change.
    const qrn::TStreetQuery Searched = Query(Street);
    FModel->Reset(std::move(Rows), Page, [this, Searched](std::size_t Limit) {
      try {
        return FLookup->ListStreets(Searched, Limit);
      } catch (const std::exception& Error) {
        ShowError(Error);
        return FModel->Rows();  // no more rows: the grid stops asking
      }
    });
  } catch (const std::exception& Error) {
    // An error in the first reads leaves the grid, FSearched, FNearest and the answer line as the
    // previous search left them.
    ShowError(Error);
    return;
  }
  Grid1->scrollToTop();
  if (FModel->rowCount() > 0) Grid1->setCurrentIndex(FModel->index(0, 2));
  ShowAnswer();
}

void TStreetSearchWindow::ShowAnswer() {
  auto Say = [this](const QString& Text) { Label5->setText(Text); };
  // The checks run in order: no table, no street, a text no street starts with, no rows, then the
  // house number.
  if (!FLookup) return Say(QString::fromUtf8("Az utcajegyzék nem érhető el."));
  const QString Street = Edit1->text().trimmed();
  const QString Number = Edit2->text().trimmed();
  if (Street.isEmpty()) return Say(QString::fromUtf8("Adja meg az utca nevét és a házszámot !"));
  // With FNearest the rows belong to a shorter text, so no code is given for them.
  if (FNearest) {
    if (FSearched.trimmed().isEmpty()) return Say(QString::fromUtf8("Nincs „%1” kezdetű utca.").arg(Street));
    return Say(QString::fromUtf8("Nincs „%1” kezdetű utca; a legközelebbiek („%2”) láthatók.")
                   .arg(Street, FSearched.trimmed()));
  }
  const std::vector<qrn::TStreetRow>& Rows = FModel->Rows();
  if (Rows.empty()) return Say(QString::fromUtf8("Nincs „%1” kezdetű utca.").arg(Street));

  auto OneCode = [](const std::vector<qrn::TStreetRow>& Of) {
    return std::all_of(Of.begin(), Of.end(), [&](const qrn::TStreetRow& R) { return R.Irsz == Of.front().Irsz; });
  };
  if (Number.isEmpty()) {
    // Without a house number, a code is given only when every row has been read and all rows share
    // it; an unread page could hold another code.
    if (FModel->Complete() && OneCode(Rows)) return Say(QString::fromUtf8("Irányítószám: %1").arg(Q(Rows.front().Irsz)));
    return Say(QString::fromUtf8("Több irányítószám lehetséges: adja meg a házszámot !"));
  }
  // Only the form of the number is checked here; whether the street has that number is
  // FindAddress's answer.
  if (!qrn::QrnParseHouseNumber(Number.toStdU16String()))
    return Say(QString::fromUtf8("Hibás házszám: „%1” (helyesen például 22, 73/a vagy 5/B).").arg(Number));
  // The answer reads every row of the matching streets: only when the page holds them all or
  // holds one street, never for a short prefix of many streets.
  const bool OneStreet = std::all_of(Rows.begin(), Rows.end(), [&](const qrn::TStreetRow& R) {
    return R.Utca == Rows.front().Utca && R.Jelleg == Rows.front().Jelleg;
  });
  // A single street still gets an answer from an incomplete page, because the answer comes from
  // FindAddress, not from the listed rows.
  if (!FModel->Complete() && !OneStreet)
    return Say(QString::fromUtf8("Sok utca kezdődik így: pontosítsa az utca nevét !"));

  qrn::TAddressAnswer Answer;
  try {
    // Uses the trimmed text of Edit1, not FSearched, so the answer is for the street as typed.
    Answer = FLookup->FindAddress(Query(Street), Number.toStdU16String());
  } catch (const std::exception& Error) {
    ShowError(Error);
    return Say(QString());
  }
  if (Answer.Candidates.empty())
    return Say(QString::fromUtf8("A(z) %1 házszámhoz nem található irányítószám.").arg(Number));
  // A non-empty Code() is shown as the single answer; otherwise the candidates are listed by what
  // tells them apart.
  const std::u16string Code = Answer.Code();
  if (!Code.empty()) return Say(QString::fromUtf8("Irányítószám: %1").arg(Q(Code)));
  Say(QString::fromUtf8("Több irányítószám lehetséges: %1").arg(CandidateList(Answer.Candidates)));
}

void TStreetSearchWindow::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  // OpenTable runs on each program-requested show until the table opens; spontaneous shows, such
  // as a restore after minimizing, keep the window as it was.
  if (!FLookup) OpenTable();
  FormShow();
}

void TStreetSearchWindow::keyPressEvent(QKeyEvent* Event) {
  // As in the search window, the window has no cancel button: Escape does not close it.
  if (Event->key() == Qt::Key_Escape) {
    // Accepted so that QDialog::keyPressEvent never sees Escape and does not reject the dialog.
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

}  // namespace kodvar
