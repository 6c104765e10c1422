// TDBGridModel: a Qt table model over the record window of a data source's dataset.
//
// The model's rows are rows of the dataset's buffer window (dataset_buffers.h): the model
// shows only the records the window holds, never the whole table, and never asks the dataset
// to fetch anything. How many rows it shows is set with SetVisibleRows (the link's
// BufferCount); the grid sets it from the rows it can show. Scrolling is the dataset's move,
// after which the same model rows hold other records.
//
// The window is as large as the largest BufferCount of all the dataset's links, so another
// control on the same data source may make it larger than this model's rows. The model then
// shows a slice of that many rows that holds the active record, moving the slice as little
// as it can (model row I is window row First() + I).
//
// An editable model over an empty dataset shows one blank row, so that typing there can start
// an insert (TDataSet::Edit inserts into an empty dataset).
//
// Columns are defined by the window (field name, title, alignment, title font and colour);
// without any, every field of the dataset is a column titled with its display name. A column
// whose field the dataset lacks shows nothing.
//
// The vertical header is the row indicator: the active row shows "▶" in browse state, "I" in
// edit state and "*" in insert state.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dataset/framework/data_source.h"

namespace kodvar {

struct TDBGridColumn {
  QString FieldName;
  QString Title;
  Qt::Alignment Alignment = Qt::AlignLeft;  // of the cells and the title
  std::optional<QFont> TitleFont;
  QColor TitleColor;  // invalid: the header's own colour
};

class TDBGridModel : public QAbstractTableModel {
 public:
  explicit TDBGridModel(QObject* Parent = nullptr);
  ~TDBGridModel() override;

  void SetDataSource(qrn::TDataSource* Source);
  qrn::TDataSource* DataSource() const;
  // The dataset when the link is active, else nullptr.
  qrn::TDataSet* DataSet() const;
  bool Active() const;
  bool Editing() const;
  // The model row of the current record, -1 when the dataset shows none.
  int ActiveRow() const;
  // The window row shown as model row 0.
  int First() const { return FFirst; }
  // Puts the dataset into edit state (insert when it is empty) unless already editing.
  // False when it cannot be edited. Raises what the dataset raises.
  bool Edit();

  void AddColumn(TDBGridColumn Column);
  void ClearColumns();
  int ColumnCountDefined() const { return static_cast<int>(FColumns.size()); }
  // The field shown in Column, or nullptr.
  qrn::TField* ColumnField(int Column) const;

  // Rows of the window this model wants (the link's BufferCount, at least 1).
  void SetVisibleRows(int Rows);
  int VisibleRows() const;

  void SetReadOnly(bool Value);
  bool ReadOnly() const { return FReadOnly; }

  // Called around every change the link reports, for the view: Before lets it close an open
  // editor (not for field changes while editing), After lets it follow the active row.
  // OnUpdateData: before a post, write pending editor contents into the fields.
  std::function<void()> BeforeChange;
  std::function<void()> AfterChange;
  std::function<void()> OnUpdateData;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Writes a cell of the active row while the dataset is editing; an empty text writes null.
  // Raises what the field raises (a text that does not convert, a read-only field).
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

 private:
  class TLink;
  friend class TLink;
  void Reset();
  void RowsChanged(int Scrolled);
  void UpdateFirst(int Scrolled);
  void FieldChanged(qrn::TField* Field);
  void IndicatorChanged();

  std::unique_ptr<TLink> FLink;
  std::vector<TDBGridColumn> FColumns;
  bool FReadOnly = false;
  int FRowCount = 0;  // rows as last reported to the view
  int FFirst = 0;
};

}  // namespace kodvar
