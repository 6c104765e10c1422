// The picture window TForm8: a small borderless window that shows the about picture
// (":/pictures/about.jpg", 129 x 137) in a lowered frame. The about window shows it modally
// when its credit line is double-clicked; a click on the picture or on its frame closes it.
// Created once at start-up and only hidden between uses. A missing or undecodable picture
// leaves the frame empty.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;

namespace kodvar {

class TForm8 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm8(QWidget* Parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* Image1 = nullptr;

  void Image1Click();
  void Panel1Click();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
};

}  // namespace kodvar
