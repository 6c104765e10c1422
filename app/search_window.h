// TForm5: the search window (" Adatok keresése:"). Every change of the search text moves the
// shared Table1 to the nearest record on the chosen index ("TELEP" by settlement, "IRSZ" by
// postal code), and a read-only grid shows the records around it.
//
// Order of events:
//   FormShow            clear the text (an empty search on the index active at that moment when
//                       there was text), limit 38, check "Település" (its handler runs when it
//                       was not checked), index "TELEP"
//   RadioButton1Click   "Irányító szám" checked: clear the text, limit 4, hint, index "IRSZ"
//   RadioButton2Click   "Település" checked: clear the text, limit 38, hint, index "TELEP"
//   Edit1Change         Table1.FindNearest(text); a database error shows "Hiba történt !!!"
//   SpeedButton1Click   the filter window, modally
//   BitBtn1Click        index "TELEP", then close (the close button leaves the index as it is)
// The window is hidden between uses; the radio buttons and the text keep their state.
#pragma once

#include <QDialog>

#include "app/app_services.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kodvar {

class TDBGrid;

class TForm5 : public QDialog {
  Q_OBJECT

 public:
  TForm5(TKodvarData& Data, TAppServices& Services, QWidget* Parent = nullptr);
  ~TForm5() override;

  // The filter window SpeedButton1 shows (created after this one).
  void SetFilterWindow(QDialog* FilterWindow) { FFilterWindow = FilterWindow; }

  QLineEdit* Edit1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QLabel* Label1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  TDBGrid* DBGrid1 = nullptr;

  void FormShow();
  void Edit1Change();
  void RadioButton1Click();
  void RadioButton2Click();
  void SpeedButton1Click();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void SetEditHint(const char* Hint);
  // False when the table refused it (the error was shown).
  bool SetIndexName(const char* Name);

  TKodvarData& FData;
  TAppServices& FServices;
  QDialog* FFilterWindow = nullptr;
};

inline constexpr int kSettlementKeyLength = 38;
inline constexpr int kPostalCodeKeyLength = 4;
inline constexpr char kSettlementHint[] = "Keresendő település|Keresendő település megadása !";
inline constexpr char kPostalCodeHint[] = "Keresendő irányítószám|Keresendő irányítószám megadása !";
inline constexpr char kSearchError[] = "Hiba történt !!!";
inline constexpr char kSearchErrorCaption[] = "Adatok keresése:";

}  // namespace kodvar
