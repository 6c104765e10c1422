#include "app/widgets/db_grid_model.h"

#include <algorithm>

#include "dataset/framework/dataset.h"
#include "dataset/framework/field.h"

namespace kodvar {

namespace {

// True for the two states in which field values may be written; setData refuses every other state.
bool IsEditState(qrn::TDataSetState State) {
  return State == qrn::TDataSetState::dsEdit || State == qrn::TDataSetState::dsInsert;
}

}  // namespace

// The link passes each notification on as a model change, between the view's hooks.
class TDBGridModel::TLink final : public qrn::TDataLink {
 public:
  // Holds only a reference; the model owns the link through FLink and destroys it in its own
  // destructor.
  explicit TLink(TDBGridModel& Model) : FModel(Model) {}
  // Activation and layout changes can alter both the rows and the columns, so each one resets the
  // whole model.
  void ActiveChanged() override { Around([this] { FModel.Reset(); }); }
  void LayoutChanged() override { Around([this] { FModel.Reset(); }); }
  // A scroll distance of 0 keeps the slice where it is; RowsChanged still resets if the row count
  // differs.
  void DataSetChanged() override { Around([this] { FModel.RowsChanged(0); }); }
  void DataSetScrolled(int Distance) override { Around([this, Distance] { FModel.RowsChanged(Distance); }); }
  void StateChanged() override {
    // Entering edit keeps a cell editor about to open; leaving edit closes it.
    if (Editing()) {
      FModel.IndicatorChanged();
      return;
    }
    // Any state other than editing passes through both hooks, so the view can react before the
    // indicator refreshes and after it.
    Around([this] { FModel.IndicatorChanged(); });
  }
  // No hooks here: a field value change only refreshes cells through FieldChanged.
  void RecordChanged(qrn::TField* Field) override { FModel.FieldChanged(Field); }
  void UpdateData() override {
    // When no hook is set, the notification is ignored.
    if (FModel.OnUpdateData) FModel.OnUpdateData();
  }

 private:
  template <class TStep>
  void Around(TStep&& Step) {
    if (FModel.BeforeChange) FModel.BeforeChange();
    Step();
    if (FModel.AfterChange) FModel.AfterChange();
  }
  TDBGridModel& FModel;
};

// No notification can arrive until SetDataSource attaches a source.
TDBGridModel::TDBGridModel(QObject* Parent) : QAbstractTableModel(Parent), FLink(std::make_unique<TLink>(*this)) {}

// The hooks are cleared before the link goes, so a notification sent during the link's teardown
// finds no view code to call.
TDBGridModel::~TDBGridModel() {
  BeforeChange = nullptr;
  AfterChange = nullptr;
  OnUpdateData = nullptr;
  FLink.reset();
}

void TDBGridModel::SetDataSource(qrn::TDataSource* Source) { FLink->SetDataSource(Source); }

qrn::TDataSource* TDBGridModel::DataSource() const { return FLink->DataSource(); }

// Null while the link is inactive; every caller below treats nullptr as no dataset.
qrn::TDataSet* TDBGridModel::DataSet() const { return FLink->Active() ? FLink->DataSet() : nullptr; }

bool TDBGridModel::Active() const { return FLink->Active(); }

bool TDBGridModel::Editing() const { return FLink->Editing(); }

int TDBGridModel::ActiveRow() const {
  qrn::TDataSet* Set = DataSet();
  // The window index is shifted into model rows: window row 7 with FFirst 5 is model row 2. An
  // empty window, including the blank insert row case, gives -1.
  if (Set == nullptr || Set->WindowRowCount() == 0) return -1;
  return Set->ActiveRow() - FFirst;
}

bool TDBGridModel::Edit() { return FLink->Edit(); }

// The first added column switches from showing all fields to showing the defined columns, so the
// whole model resets rather than inserting a column.
void TDBGridModel::AddColumn(TDBGridColumn Column) {
  beginResetModel();
  FColumns.push_back(std::move(Column));
  endResetModel();
}

void TDBGridModel::ClearColumns() {
  beginResetModel();
  FColumns.clear();
  endResetModel();
}

qrn::TField* TDBGridModel::ColumnField(int Column) const {
  qrn::TDataSet* Set = DataSet();
  if (Set == nullptr || Column < 0) return nullptr;
  // Without defined columns, the column number is the field index itself.
  if (FColumns.empty()) return Column < Set->FieldCount() ? &Set->Fields(Column) : nullptr;
  if (Column >= static_cast<int>(FColumns.size())) return nullptr;
  // The field is looked up by name on every call, so a field the dataset lacks yields nullptr and
  // its cells stay blank.
  return Set->FindField(FColumns[static_cast<std::size_t>(Column)].FieldName.toStdU16String());
}

void TDBGridModel::SetVisibleRows(int Rows) {
  int Before = VisibleRows();
  // A request below 1 is raised to 1, so the window always has room for the active record.
  FLink->SetBufferCount(std::max(Rows, 1));
  // A window that did not change size sends no notification, but this model's slice did.
  if (VisibleRows() != Before && FLink->Active()) {
    // This change does not come through the link, so the hooks are called here directly.
    if (BeforeChange) BeforeChange();
    RowsChanged(0);
    if (AfterChange) AfterChange();
  }
}

int TDBGridModel::VisibleRows() const { return FLink->BufferCount(); }

void TDBGridModel::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  beginResetModel();
  FReadOnly = Value;
  // FRowCount is updated inside the reset because the read-only flag can add or remove the blank
  // insert row.
  FRowCount = rowCount();
  endResetModel();
}

// ---- Changes from the link ------------------------------------------------------------------

void TDBGridModel::Reset() {
  beginResetModel();
  // The slice is recomputed inside the reset, so the view's reload already reads the new rows; 0
  // means no scroll adjustment.
  UpdateFirst(0);
  FRowCount = rowCount();
  endResetModel();
}

// Example: a window of 10 records, 4 visible rows, FFirst 5 and a scroll of 2 give clamp(3, 0, 6)
// = 3. If the active record is window row 8, then 8 >= 3 + 4 moves FFirst to 8 - 4 + 1 = 5.
void TDBGridModel::UpdateFirst(int Scrolled) {
  qrn::TDataSet* Set = DataSet();
  int Count = Set == nullptr ? 0 : Set->WindowRowCount();
  if (Count == 0) {
    FFirst = 0;
    return;
  }
  int Rows = VisibleRows();
  int Active = Set->ActiveRow();
  // The records shown stay where they are when they can; the active one must be shown.
  FFirst = std::clamp(FFirst - Scrolled, 0, std::max(Count - Rows, 0));
  if (Active < FFirst) FFirst = Active;
  if (Active >= FFirst + Rows) FFirst = Active - Rows + 1;
}

void TDBGridModel::RowsChanged(int Scrolled) {
  UpdateFirst(Scrolled);
  // A changed count cannot be expressed as dataChanged, so the model resets and the view rereads
  // everything.
  if (rowCount() != FRowCount) {
    beginResetModel();
    FRowCount = rowCount();
    endResetModel();
    return;
  }
  // With the same count, every shown cell is announced as changed, because a scroll puts other
  // records into the same rows.
  if (FRowCount > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
  IndicatorChanged();
}

void TDBGridModel::FieldChanged(qrn::TField* Field) {
  int Row = ActiveRow();
  // Nothing is refreshed when the active record lies outside the announced rows or there are no
  // columns.
  if (Row < 0 || Row >= FRowCount || columnCount() == 0) return;
  int First = 0;
  int Last = columnCount() - 1;
  // A null Field means the whole record changed, so all columns and the indicator refresh.
  // Otherwise a linear search finds the first column that shows Field, and a field that no column
  // shows emits nothing.
  if (Field != nullptr) {
    for (First = 0; First <= Last && ColumnField(First) != Field; ++First) {
    }
    if (First > Last) return;
    Last = First;
  }
  emit dataChanged(index(Row, First), index(Row, Last));
  if (Field == nullptr) IndicatorChanged();
}

void TDBGridModel::IndicatorChanged() {
  // The whole vertical header is refreshed, so neither the old nor the new active row needs to be
  // known.
  if (FRowCount > 0) emit headerDataChanged(Qt::Vertical, 0, FRowCount - 1);
}

// ---- QAbstractTableModel ----------------------------------------------------------------------

int TDBGridModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid() || !FLink->Active()) return 0;
  int Rows = FLink->DataSet()->WindowRowCount();
  // An empty, writable dataset on an editable model gets one blank row for starting an insert.
  if (Rows == 0 && !FReadOnly && FLink->DataSet()->CanModify()) return 1;
  // Rows run from FFirst to the window's end, capped at VisibleRows: 10 window rows, FFirst 8 and
  // 4 visible rows give 2.
  return std::clamp(Rows - FFirst, 0, VisibleRows());
}

int TDBGridModel::columnCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  // Defined columns are counted even when there is no dataset.
  if (!FColumns.empty()) return static_cast<int>(FColumns.size());
  qrn::TDataSet* Set = DataSet();
  return Set == nullptr ? 0 : Set->FieldCount();
}

QVariant TDBGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  if (Role == Qt::TextAlignmentRole) {
    Qt::Alignment Align = FColumns.empty() ? Qt::AlignLeft : FColumns[static_cast<std::size_t>(Index.column())].Alignment;
    return QVariant::fromValue(Align | Qt::AlignVCenter);
  }
  if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
  qrn::TDataSet* Set = DataSet();
  qrn::TField* Field = ColumnField(Index.column());
  // Cells with no record behind them, such as the blank insert row, or with no field, get empty
  // text rather than an invalid variant.
  if (Set == nullptr || Field == nullptr || FFirst + Index.row() >= Set->WindowRowCount()) return QString();
  qrn::TFieldValue Value = Set->FieldValueAt(FFirst + Index.row(), *Field);
  // A null value shows as empty text, and setData turns empty text back into null.
  if (qrn::IsNullValue(Value)) return QString();
  return QString::fromStdU16String(qrn::ValueAsString(Value));
}

QVariant TDBGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Vertical) {
    if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (Role != Qt::DisplayRole) return {};
    qrn::TDataSet* Set = DataSet();
    // Only the active row's header has text, and its marker depends on the dataset state.
    if (Set == nullptr || Section != ActiveRow()) return QString();
    switch (Set->State()) {
      case qrn::TDataSetState::dsEdit: return QStringLiteral("I");
      case qrn::TDataSetState::dsInsert: return QStringLiteral("*");
      default: return QString(QChar(0x25B6));
    }
  }
  if (Section < 0 || Section >= columnCount()) return {};
  // Headers taken from fields give only display text; every other role falls back to the view's
  // defaults.
  if (FColumns.empty()) {
    if (Role != Qt::DisplayRole) return {};
    qrn::TField* Field = ColumnField(Section);
    return Field == nullptr ? QString() : QString::fromStdU16String(Field->DisplayName());
  }
  const TDBGridColumn& Column = FColumns[static_cast<std::size_t>(Section)];
  switch (Role) {
    case Qt::DisplayRole: return Column.Title;
    case Qt::TextAlignmentRole: return QVariant::fromValue(Column.Alignment | Qt::AlignVCenter);
    // An unset font or an invalid colour gives an empty variant, so the header's own style
    // applies.
    case Qt::FontRole: return Column.TitleFont ? QVariant(*Column.TitleFont) : QVariant();
    case Qt::ForegroundRole: return Column.TitleColor.isValid() ? QVariant(Column.TitleColor) : QVariant();
    default: return {};
  }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  qrn::TDataSet* Set = DataSet();
  qrn::TField* Field = ColumnField(Index.column());
  // A cell is editable only when the model, the dataset and the field all allow it; calculated
  // fields are never editable.
  if (!FReadOnly && Set != nullptr && Set->CanModify() && Field != nullptr && !Field->ReadOnly() && !Field->Calculated())
    Flags |= Qt::ItemIsEditable;
  return Flags;
}

bool TDBGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !Index.isValid() || FReadOnly) return false;
  qrn::TDataSet* Set = DataSet();
  qrn::TField* Field = ColumnField(Index.column());
  // Only the active row can be written, and only once the dataset is in edit or insert state.
  if (Set == nullptr || Field == nullptr || !IsEditState(Set->State()) || Index.row() != ActiveRow()) return false;
  QString Text = Value.toString();
  std::u16string Old = Field->AsString();
  // Unchanged text returns true without touching the field. Empty text counts as unchanged only
  // when the field is already null, so a non-null field with empty text still gets cleared.
  if (Text.toStdU16String() == Old && (!Text.isEmpty() || Field->IsNull())) return true;
  if (Text.isEmpty())
    Field->Clear();
  else
    Field->SetAsString(Text.toStdU16String());
  return true;
}

}  // namespace kodvar
