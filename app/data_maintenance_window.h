// TForm2: the data maintenance window (" Adatok Karbantartása:"). The user browses, adds,
// changes and deletes records of the shared Table1 through an editable grid and a ten-button
// navigator bound to DataSource1. Every change goes through the table's edit, post and delete
// cycle; the delete question belongs to the table (TForm1::Table1BeforeDelete), so the
// navigator's own confirmation is off and a delete from the grid's keyboard asks it as well.
//
// FormShow sets the index "TELEP"; "Befejezés" (BitBtn1Click) closes the window and leaves a
// record in edit or insert state as it is.
#pragma once

#include <QDialog>

#include "app/app_services.h"

class QPushButton;

namespace kodvar {

class TDBGrid;
class TDBNavigator;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  TForm2(TKodvarData& Data, TAppServices& Services, QWidget* Parent = nullptr);
  ~TForm2() override;

  TDBNavigator* DBNavigator1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  TDBGrid* DBGrid1 = nullptr;

  void FormShow();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TKodvarData& FData;
  TAppServices& FServices;
};

}  // namespace kodvar
