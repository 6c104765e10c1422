// TDBGrid: the data-aware grid. A QTableView over a TDBGridModel that keeps its current row
// equal to the dataset's current record both ways.
//
// Rows: the grid shows as many rows as fit whole in its viewport and asks the dataset for that
// many buffers; the view itself never scrolls vertically. Moving is the dataset's move:
//   Up / Down            MoveBy(-1) / MoveBy(1)
//   Page Up / Page Down  MoveBy(-/+ visible rows)
//   Ctrl+Home / Ctrl+End First / Last
//   wheel                MoveBy one record per notch
//   a click on a row     MoveBy(clicked row - active row)
// Moving while editing posts first (the dataset's rule), so leaving the row posts.
//
// The vertical scroll bar stands for the record's sequence number (RecNo of RecordCount), not
// for the rows of the view: a table of a million rows scrolls like one of a few thousand.
// Arrows and page areas of the bar move like the keys; dragging the thumb positions on the
// sequence number when it is let go (SetRecNo, or a MoveBy where the dataset cannot set it),
// the ends go to First / Last. When the dataset does not know its count (RecordCount -1, e.g.
// filtered large tables) the bar has five positions: first, before, middle, after, last.
// RecNo can be a walk over a large table's index, so a move of the dataset sets the current
// row and the rows at once but the bar from the event loop, after the pending events (the
// repaint goes out first); several moves in a row set it once. Moves made from the bar itself
// set it at once.
//
// An editable grid (SetReadOnly(false), the default) changes the dataset:
//   typing into a cell (or F2, double click)  Edit (Insert on an empty dataset); the text goes
//                                             into the field when the cell editor closes or
//                                             before a post
//   Insert                                    Insert
//   Down on the last row                      Append
//   Escape                                    closes the cell editor without writing and
//                                             Cancel
//   Ctrl+Delete                               Delete (the dataset's BeforeDelete asks; the
//                                             grid has no question of its own)
// A read-only grid, or a dataset that cannot be modified, never changes the dataset. Errors
// the dataset raises go to the default error box (default_error_box.h); the silent abort
// shows nothing.
#pragma once

#include <QTableView>
#include <QTimer>

#include "app/widgets/db_grid_model.h"

namespace kodvar {

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* Parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(qrn::TDataSource* Source);
  qrn::TDataSource* DataSource() const { return FModel->DataSource(); }
  void AddColumn(const QString& FieldName, const QString& Title, Qt::Alignment Alignment = Qt::AlignLeft,
                 const QFont* TitleFont = nullptr, const QColor& TitleColor = QColor());
  void AddColumn(TDBGridColumn Column);
  void SetReadOnly(bool Value);
  bool ReadOnly() const { return FModel->ReadOnly(); }
  // Shows the row indicator (the vertical header); on by default.
  void SetRowIndicator(bool Value);

  TDBGridModel* GridModel() const { return FModel; }
  // Whole rows that fit in the viewport (at least 1): the link's BufferCount.
  int VisibleRowCount() const;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void updateGeometries() override;
  void verticalScrollbarAction(int Action) override;

 public:
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

 private:
  class TDelegate;
  friend class TDelegate;
  // The dataset to move, or nullptr when inactive.
  qrn::TDataSet* DataSet() const { return FModel->DataSet(); }
  bool CanChange() const;
  void FitRowHeight();
  void UpdateVisibleRows();
  void SyncCurrent();
  void UpdateScrollBar();
  void ScheduleScrollBar();
  void ApplyScrollBar();
  void PositionOnSlider(int Position);
  void CloseOpenEditor(bool Commit);
  void BeforeChange();
  void AfterChange();

  TDBGridModel* FModel;
  bool FSyncing = false;
  int FWheelRest = 0;
  // The bar's state as this grid sets it (QTableView would reset it to its own rows).
  int FBarMaximum = 0;
  int FBarValue = 0;
  int FBarPage = 1;
  bool FCountKnown = false;
  // Single shot, 0 ms: runs UpdateScrollBar once for the moves since it was started.
  QTimer FBarTimer;
};

}  // namespace kodvar
