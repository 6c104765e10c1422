// The filter window TForm6: up to three condition rows (column, operator, value, connector)
// from which the window writes the filter text into Memo1 (filter_text.h), and the buttons
// that apply it to the shared table:
//   "Beállít"     (BitBtn2Click) switches the filter off, sets the table's Filter to Memo1's
//                 lines as they now stand (each trimmed, joined by blanks), and switches it on
//                 or leaves it off as the radio buttons say. A text the engine refuses shows
//                 "Hibás a szűrési feltétel !!!" and leaves the table unfiltered and Label2 as it was.
//   "Alaphelyzet" (BitBtn3Click) empties the rows and Memo1 and checks "Kikapcsolva"; the
//                 table keeps its filter until "Beállít".
//   "Befejezés"   (BitBtn1Click) closes the window.
// Memo1 is rebuilt from the rows (ComboBox1Enter) whenever the focus enters or leaves one of
// the twelve row controls, so text typed into Memo1 stays until the focus passes a row control.
// Showing (FormShow) only reflects the table's Filtered in Label2 and the radio buttons; the
// rows and Memo1 keep what they held.
#pragma once

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kodvar {

struct TAppServices;
struct TKodvarData;

class TForm6 : public QDialog {
  Q_OBJECT

 public:
  TForm6(TKodvarData& Data, TAppServices& Services, QWidget* Parent = nullptr);

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;  // the filter's state
  QPushButton* BitBtn1 = nullptr;  // "Befejezés"
  QPushButton* BitBtn2 = nullptr;  // "Beállít"
  QPushButton* BitBtn3 = nullptr;  // "Alaphelyzet"
  // Row N (0-based): column ComboBox(3N+1), operator ComboBox(3N+2), value EditN+1, connector ComboBox(3N+3).
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QComboBox* ComboBox5 = nullptr;
  QComboBox* ComboBox6 = nullptr;
  QComboBox* ComboBox7 = nullptr;
  QComboBox* ComboBox8 = nullptr;
  QComboBox* ComboBox9 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // "Bekapcsolva"
  QRadioButton* RadioButton2 = nullptr;  // "Kikapcsolva"

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void ComboBox1Enter();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TKodvarData& FData;
  TAppServices& FServices;
  std::array<QWidget*, 12> FRowControls{};
};

}  // namespace kodvar
