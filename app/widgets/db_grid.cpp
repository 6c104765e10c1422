/*
 * Implements the data-aware grid by sending every vertical move to the dataset and mirroring the
 * dataset back into the view. The model's three callbacks drive the grid. Before a change, an open
 * cell editor closes unwritten. After one, SyncCurrent puts the current cell on the active row,
 * and a zero-interval timer later recomputes the bar. Before a data update, the editor's text is
 * committed. Keys, wheel, bar actions and clicks call the dataset inside RunGuarded. The bar's
 * range, page and value are kept in fields and re-applied after each QTableView layout or scroll,
 * which would otherwise reset them.
 */
#include "app/widgets/db_grid.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

#include "app/widgets/default_error_box.h"
#include "dataset/framework/dataset.h"
#include "dataset/framework/field.h"

namespace kodvar {

namespace {

// Positions of the bar when the dataset does not know its record count.
constexpr int UnknownFirst = 0;
// The five positions are the bar's values 0 to 4, and UnknownLast is also the bar's maximum.
constexpr int UnknownBefore = 1;
constexpr int UnknownMiddle = 2;
constexpr int UnknownAfter = 3;
constexpr int UnknownLast = 4;

bool IsStringType(qrn::TFieldType Type) {
  return Type == qrn::TFieldType::ftString || Type == qrn::TFieldType::ftWideString;
}

}  // namespace

// Opens a cell editor only once the dataset is in edit (or insert) state: the moment the user
// starts typing is the moment the record is locked for editing.
class TDBGrid::TDelegate final : public QStyledItemDelegate {
 public:
  explicit TDelegate(TDBGrid& Grid) : QStyledItemDelegate(&Grid), FGrid(Grid) {}

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // A read-only grid or an unmodifiable dataset gets no editor, so typing changes nothing.
    if (!FGrid.CanChange()) return nullptr;
    bool Editing = false;
    RunGuarded([&] { Editing = FGrid.FModel->Edit(); });
    if (!Editing) return nullptr;
    QWidget* Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    auto* Line = qobject_cast<QLineEdit*>(Editor);
    qrn::TField* Field = FGrid.FModel->ColumnField(Index.column());
    // String fields with a positive size cap the editor's length at that size; a size of 0 leaves
    // it unlimited.
    if (Line != nullptr && Field != nullptr && IsStringType(Field->DataType()) && Field->Size() > 0)
      Line->setMaxLength(Field->Size());
    return Editor;
  }

  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    RunGuarded([&] { QStyledItemDelegate::setModelData(Editor, Model, Index); });
  }

 private:
  TDBGrid& FGrid;
};

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent), FModel(new TDBGridModel(this)) {
  setModel(FModel);
  setItemDelegate(new TDelegate(*this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // AnyKeyPressed opens an editor on typing, and through createEditor that is what puts the
  // dataset into edit state.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setTabKeyNavigation(true);
  FitRowHeight();
  // Fixed sections keep every row at the fitted height, which is the height VisibleRowCount
  // divides by.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 8);
  // The bar is let go before the dataset moves: a jump into a large table happens once.
  verticalScrollBar()->setTracking(false);
  verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  FModel->BeforeChange = [this] { BeforeChange(); };
  FModel->AfterChange = [this] { AfterChange(); };
  FModel->OnUpdateData = [this] { CloseOpenEditor(true); };
  FBarTimer.setSingleShot(true);
  FBarTimer.setInterval(0);
  connect(&FBarTimer, &QTimer::timeout, this, [this] {
    // A zero timer can come before the window's low-priority update request: the rows are
    // painted first, then the bar asks for the sequence number.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
    UpdateScrollBar();
  });
  ApplyScrollBar();
}

TDBGrid::~TDBGrid() {
  // The callbacks are cleared before the source is detached, so detaching cannot call back into a
  // grid being destroyed; FModel, a child of the grid, still exists at this point.
  FModel->BeforeChange = nullptr;
  FModel->AfterChange = nullptr;
  FModel->OnUpdateData = nullptr;
  FModel->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(qrn::TDataSource* Source) {
  FModel->SetDataSource(Source);
  // A hidden grid's size is not yet its own; it asks for its rows when shown.
  if (isVisible()) UpdateVisibleRows();
  AfterChange();
}

void TDBGrid::AddColumn(const QString& FieldName, const QString& Title, Qt::Alignment Alignment, const QFont* TitleFont,
                        const QColor& TitleColor) {
  TDBGridColumn Column{FieldName, Title, Alignment, std::nullopt, TitleColor};
  if (TitleFont != nullptr) Column.TitleFont = *TitleFont;
  AddColumn(std::move(Column));
}

void TDBGrid::AddColumn(TDBGridColumn Column) {
  FModel->AddColumn(std::move(Column));
  AfterChange();
}

void TDBGrid::SetReadOnly(bool Value) {
  CloseOpenEditor(false);
  FModel->SetReadOnly(Value);
  AfterChange();
}

void TDBGrid::SetRowIndicator(bool Value) { verticalHeader()->setVisible(Value); }

// Rows as tall as the text needs, so that a window shows as many records as it can.
void TDBGrid::FitRowHeight() {
  // The row is 6 pixels taller than the font. The minimum section size is set as well, so rows
  // never shrink below it.
  int RowHeight = fontMetrics().height() + 6;
  verticalHeader()->setMinimumSectionSize(RowHeight);
  verticalHeader()->setDefaultSectionSize(RowHeight);
}

int TDBGrid::VisibleRowCount() const {
  int RowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
  // A 205-pixel viewport with 20-pixel rows gives 10; a partly visible eleventh row does not
  // count, and a zero height still gives 1.
  return std::max(viewport()->height() / RowHeight, 1);
}

bool TDBGrid::CanChange() const {
  qrn::TDataSet* Set = DataSet();
  return !FModel->ReadOnly() && Set != nullptr && Set->CanModify();
}

// ---- Following the dataset ------------------------------------------------------------------

void TDBGrid::UpdateVisibleRows() {
  RunGuarded([&] { FModel->SetVisibleRows(VisibleRowCount()); });
}

void TDBGrid::BeforeChange() { CloseOpenEditor(false); }

void TDBGrid::AfterChange() {
  SyncCurrent();
  ScheduleScrollBar();
}

void TDBGrid::CloseOpenEditor(bool Commit) {
  // Only an editor on the current cell is closed; outside editing state nothing happens.
  if (state() != QAbstractItemView::EditingState) return;
  QWidget* Editor = indexWidget(currentIndex());
  if (Editor == nullptr) return;
  if (Commit) commitData(Editor);
  // QTableView's closeEditor is called directly with NoHint, so this grid's own override never
  // cancels the record here.
  QTableView::closeEditor(Editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::SyncCurrent() {
  int Row = FModel->ActiveRow();
  // With no active row but rows present, row 0 becomes current; with no columns, no index can be
  // set.
  if (Row < 0 && FModel->rowCount() > 0) Row = 0;
  if (Row < 0 || FModel->columnCount() == 0) return;
  QModelIndex Current = currentIndex();
  if (Current.isValid() && Current.row() == Row) return;
  int Column = Current.isValid() ? Current.column() : 0;
  // FSyncing tells currentChanged that this move comes from the dataset, so it is not sent back as
  // a MoveBy.
  FSyncing = true;
  // The column is kept but clamped: column 5 with three columns left becomes column 2.
  setCurrentIndex(FModel->index(Row, std::min(Column, FModel->columnCount() - 1)));
  FSyncing = false;
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  qrn::TDataSet* Set = DataSet();
  int Active = FModel->ActiveRow();
  if (FSyncing || Set == nullptr || !Current.isValid() || Active < 0 || Current.row() == Active) return;
  // Clicking row 7 while the active row is 3 gives MoveBy(4).
  int Distance = Current.row() - Active;
  // If the move fails, the current cell is put back on the dataset's row.
  if (!RunGuarded([&] { Set->MoveBy(Distance); })) SyncCurrent();
}

// ---- Scroll bar -------------------------------------------------------------------------------

void TDBGrid::ScheduleScrollBar() {
  if (!FBarTimer.isActive()) FBarTimer.start();
}

void TDBGrid::UpdateScrollBar() {
  FBarTimer.stop();
  // RecordCount may walk a filtered table: a hidden grid (the other window's, on the shared
  // data source) leaves it until it is shown.
  if (!isVisible()) return;
  qrn::TDataSet* Set = DataSet();
  FCountKnown = false;
  FBarMaximum = 0;
  FBarValue = 0;
  FBarPage = VisibleRowCount();
  if (Set != nullptr && !Set->IsEmpty()) {
    int Count = Set->RecordCount();
    int RecNo = Set->RecNo();
    if (Count > 0 && RecNo > 0) {
      FCountKnown = true;
      // 1000 records with RecNo 250 give a range of 0..999, a value of 249 and a page of the
      // visible rows.
      FBarMaximum = Count - 1;
      FBarValue = std::min(RecNo - 1, FBarMaximum);
    } else {
      // An unknown count or RecNo gives the five-position bar with a page of 1: Bof shows 0, Eof
      // shows 4, and anything else shows 2.
      FBarMaximum = UnknownLast;
      FBarPage = 1;
      FBarValue = Set->Bof() ? UnknownFirst : Set->Eof() ? UnknownLast : UnknownMiddle;
    }
  }
  ApplyScrollBar();
}

void TDBGrid::ApplyScrollBar() {
  QScrollBar* Bar = verticalScrollBar();
  // Signals are blocked so that setting the value does not scroll the rows.
  const QSignalBlocker Block(Bar);
  Bar->setRange(0, FBarMaximum);
  Bar->setPageStep(FBarPage);
  Bar->setSingleStep(1);
  Bar->setValue(FBarValue);
}

void TDBGrid::updateGeometries() {
  // QTableView sizes the bar for its own rows and places the rows by its value: let it see 0,
  // then put the record's position back.
  {
    const QSignalBlocker Block(verticalScrollBar());
    verticalScrollBar()->setValue(0);
  }
  QTableView::updateGeometries();
  // QTableView has just set the bar for its own rows; this puts back the record's range and
  // position.
  ApplyScrollBar();
}

void TDBGrid::scrollContentsBy(int Dx, int /*Dy*/) { QTableView::scrollContentsBy(Dx, 0); }

void TDBGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
  {
    const QSignalBlocker Block(verticalScrollBar());
    QTableView::scrollTo(Index, Hint);
  }
  ApplyScrollBar();
}

void TDBGrid::verticalScrollbarAction(int Action) {
  qrn::TDataSet* Set = DataSet();
  if (Set == nullptr) return;
  QScrollBar* Bar = verticalScrollBar();
  int Page = VisibleRowCount();
  RunGuarded([&] {
    switch (Action) {
      case QAbstractSlider::SliderSingleStepAdd: Set->MoveBy(1); break;
      case QAbstractSlider::SliderSingleStepSub: Set->MoveBy(-1); break;
      case QAbstractSlider::SliderPageStepAdd: Set->MoveBy(Page); break;
      case QAbstractSlider::SliderPageStepSub: Set->MoveBy(-Page); break;
      case QAbstractSlider::SliderToMinimum: Set->First(); break;
      case QAbstractSlider::SliderToMaximum: Set->Last(); break;
      // The position is read from sliderPosition, where the thumb was let go, not from the bar's
      // still-old value.
      case QAbstractSlider::SliderMove: PositionOnSlider(Bar->sliderPosition()); break;
      default: break;
    }
  });
  // The slider shows where the dataset is, not where the user let it go.
  UpdateScrollBar();
}

void TDBGrid::PositionOnSlider(int Position) {
  qrn::TDataSet* Set = DataSet();
  if (!FCountKnown) {
    // With an unknown count, Before and After move one page, and Middle does nothing.
    switch (Position) {
      case UnknownFirst: Set->First(); break;
      case UnknownBefore: Set->MoveBy(-VisibleRowCount()); break;
      case UnknownAfter: Set->MoveBy(VisibleRowCount()); break;
      case UnknownLast: Set->Last(); break;
      default: break;
    }
    return;
  }
  if (Position <= 0) {
    Set->First();
    return;
  }
  if (Position >= FBarMaximum) {
    Set->Last();
    return;
  }
  // The bar counts from 0 and RecNo from 1, so slider 249 targets record 250.
  int Target = Position + 1;
  int Before = Set->RecNo();
  if (Target == Before) return;
  Set->CheckBrowseMode();
  Set->SetRecNo(Target);
  // From RecNo 10, a SetRecNo that leaves the dataset at 10 is followed by MoveBy(240) for target
  // 250.
  int After = Set->RecNo();
  // A dataset that cannot set its sequence number walks there.
  if (After == Before && After > 0) Set->MoveBy(Target - After);
}

// ---- Input ------------------------------------------------------------------------------------

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  qrn::TDataSet* Set = DataSet();
  if (Set == nullptr) {
    QTableView::keyPressEvent(Event);
    return;
  }
  Qt::KeyboardModifiers Mods = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  bool Ctrl = Mods == Qt::ControlModifier;
  bool Plain = Mods == Qt::NoModifier;
  int Page = VisibleRowCount();
  // Handled keys are accepted before the step runs, so QTableView never sees them, even when the
  // step fails.
  auto Act = [&](auto&& Step) {
    Event->accept();
    RunGuarded(Step);
  };
  switch (Event->key()) {
    case Qt::Key_Up:
      if (Plain) return Act([&] { Set->MoveBy(-1); });
      break;
    case Qt::Key_Down:
      if (!Plain) break;
      return Act([&] {
        // Down from the last record appends, unless the row is an untouched new one already.
        bool AtLast = Set->ActiveRow() == Set->WindowRowCount() - 1;
        bool Untouched = Set->State() == qrn::TDataSetState::dsInsert && !Set->Modified();
        if (CanChange() && AtLast && !Untouched) {
          if (Set->MoveBy(1) == 0) Set->Append();
        } else if (!(Untouched && AtLast)) {
          Set->MoveBy(1);
        }
      });
    case Qt::Key_PageUp:
      if (Plain) return Act([&] { Set->MoveBy(-Page); });
      break;
    case Qt::Key_PageDown:
      if (Plain) return Act([&] { Set->MoveBy(Page); });
      break;
    case Qt::Key_Home:
      if (Ctrl) return Act([&] { Set->First(); });
      break;
    case Qt::Key_End:
      if (Ctrl) return Act([&] { Set->Last(); });
      break;
    case Qt::Key_Insert:
      if (Plain && CanChange()) return Act([&] { Set->Insert(); });
      break;
    case Qt::Key_Delete:
      if (Ctrl && CanChange()) return Act([&] {
          // The editor closes unwritten, so its text does not go into the record about to be
          // deleted.
          CloseOpenEditor(false);
          Set->Delete();
        });
      break;
    case Qt::Key_Escape:
      if (Plain) return Act([&] {
          CloseOpenEditor(false);
          Set->Cancel();
        });
      break;
    default:
      break;
  }
  // Unhandled keys and modifier combinations go to QTableView: Left and Right, plain Home and End,
  // and typing that opens an editor.
  QTableView::keyPressEvent(Event);
}

void TDBGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  QTableView::closeEditor(Editor, Hint);
  // Escape in a cell editor: nothing is written, and the record goes back as it was.
  if (Hint == QAbstractItemDelegate::RevertModelCache) {
    if (qrn::TDataSet* Set = DataSet()) RunGuarded([&] { Set->Cancel(); });
  }
}

void TDBGrid::wheelEvent(QWheelEvent* Event) {
  qrn::TDataSet* Set = DataSet();
  Event->accept();
  if (Set == nullptr) return;
  // Deltas add up across events: three high-resolution events of 40 make one notch of 120 and
  // MoveBy(-1). Integer division keeps the signed remainder for the next event.
  FWheelRest += Event->angleDelta().y();
  int Notches = FWheelRest / QWheelEvent::DefaultDeltasPerStep;
  if (Notches == 0) return;
  FWheelRest -= Notches * QWheelEvent::DefaultDeltasPerStep;
  RunGuarded([&] { Set->MoveBy(-Notches); });
}

void TDBGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  if (isVisible()) UpdateVisibleRows();
}

void TDBGrid::changeEvent(QEvent* Event) {
  QTableView::changeEvent(Event);
  if (Event->type() != QEvent::FontChange) return;
  FitRowHeight();
  if (isVisible()) UpdateVisibleRows();
}

void TDBGrid::showEvent(QShowEvent* Event) {
  QTableView::showEvent(Event);
  // While hidden, the grid skipped its row count and the bar, so both are brought up to date when
  // it is shown.
  UpdateVisibleRows();
  AfterChange();
}

}  // namespace kodvar
