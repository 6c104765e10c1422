// The street search window ("Utcakeresés"): the postal code of an address in the six cities
// whose codes depend on the street and the house number (Budapest, Debrecen, Győr, Miskolc,
// Pécs, Szeged), read from the street-level table "Utca" in the working directory.
//
// Controls (hints "short|long": tool tip | status tip, shown in the main window's status bar):
//   ComboBox1  city, the table's cities in Hungarian order
//   ComboBox2  Budapest district: the empty first item means every district; disabled (and
//              emptied) for the other cities
//   Edit1      street: a prefix of "name type", searched as the user types
//   Edit2      house number ("22", "73/a", "5/B")
//   Grid1      the matching rows: Ir. szám., Kerület, Utca, Jelleg, Házszám, Városrész
//   Label5     the answer line: the code of the typed address when there is exactly one, the
//              candidates (with their districts) when there are several, or why there is none
//   BitBtn1    "Befejezés": closes (hides) the window
//
// Order of events:
//   first showing  opens "Utca" (a failure is a message box; the window stays up, empty); a
//                  later showing tries again while the table is not open
//   every showing  FormShow: clears Edit1 and Edit2 (city and district keep their choice)
//   ComboBox1Change / ComboBox2Change / Edit1Change   the search below
//   Edit2Change    only the answer line is worked out again
//
// The search on every keystroke reads the first rows of the matching streets only, as many as
// the grid shows plus a few; scrolling to the end of the grid reads the next page. A text that no
// street starts with shows the streets of its longest prefix that some street starts with (the
// nearest ones), and the answer line says that the typed street does not exist. The answer for a
// house number reads every row of the matching streets, so it is worked out only when the listed
// page holds all of them or holds a single street; otherwise the line asks for a longer name.
#pragma once

#include <QDialog>
#include <cstddef>
#include <exception>
#include <memory>

#include "app/app_services.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qrn {
class TStreetAddressLookup;
struct TStreetQuery;
}  // namespace qrn

namespace kodvar {

class TStreetRowModel;

class TStreetSearchWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TStreetSearchWindow(TAppServices& Services, QWidget* Parent = nullptr);
  ~TStreetSearchWindow() override;

  // Whether the table "Utca" is open.
  bool IsOpen() const { return FLookup != nullptr; }

  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QTableView* Grid1 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* BitBtn1 = nullptr;

  void FormShow();
  void ComboBox1Change();
  void ComboBox2Change();
  void Edit1Change();
  void Edit2Change();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void OpenTable();
  void Search();
  void ShowAnswer();
  qrn::TStreetQuery Query(const QString& Street) const;
  // Rows one search reads: the grid's visible rows and a few more.
  std::size_t PageRows() const;
  void ShowError(const std::exception& Error);

  TAppServices& FServices;
  std::unique_ptr<qrn::TStreetAddressLookup> FLookup;
  TStreetRowModel* FModel = nullptr;
  QString FSearched;      // the street text the grid's rows were read for ("" when none)
  bool FNearest = false;  // no street starts with Edit1's text; the rows are FSearched's
};

inline constexpr char kStreetTableName[] = "Utca";
inline constexpr char kStreetSearchCaption[] = "Utcakeresés";
inline constexpr char kStreetErrorCaption[] = "Utcakeresés:";
inline constexpr char kStreetTableMissing[] = "Az utcajegyzék (Utca tábla) nem nyitható meg !!!";
inline constexpr char kStreetSearchError[] = "Hiba történt !!!";

}  // namespace kodvar
