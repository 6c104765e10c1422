// The about window TForm7: the program's name and version, the maker's credit line and
// contact links, a short report on this computer, and the system's information tool.
//
// Showing it (FormShow) fills the five value labels in this order: operating system
// (Label13), physical memory (Label16), memory load (Label17), processor speed (Label15, a
// measurement of a little over half a second), processor type (Label14); then "MS Info"
// (BitBtn2) is enabled only when the system information tool "hardinfo" is installed.
// The mail and web labels open their addresses through the desktop, "MS Info" starts the
// tool; failures of either are ignored. Double-clicking the credit line shows the picture
// window modally.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kodvar {

struct TAppServices;
class ISystemInfo;
class TForm8;

// The maker's credit line and contact addresses (build settings) and the information tool.
QString MakerCredit();
QString MakerEmail();
QString MakerWebAddress();
inline constexpr const char* SystemInfoTool = "hardinfo";

class TForm7 : public QDialog {
  Q_OBJECT

 public:
  TForm7(TAppServices& Services, TForm8& PictureWindow, QWidget* Parent = nullptr);
  // With the machine facts taken from SystemInfo instead of this host.
  TForm7(TAppServices& Services, TForm8& PictureWindow, ISystemInfo& SystemInfo, QWidget* Parent = nullptr);

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label18 = nullptr;
  QLabel* Label13 = nullptr;  // operating system
  QLabel* Label14 = nullptr;  // processor type
  QLabel* Label15 = nullptr;  // processor speed
  QLabel* Label16 = nullptr;  // physical memory
  QLabel* Label17 = nullptr;  // memory load
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void Label3DblClick();
  void Label7Click();
  void Label18Click();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TAppServices& FServices;
  TForm8& FPictureWindow;
  ISystemInfo& FSystemInfo;
};

}  // namespace kodvar
