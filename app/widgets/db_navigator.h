// TDBNavigator: the record navigator, ten buttons in the order first, prior, next, last,
// insert, delete, edit, post, cancel, refresh, each calling the dataset operation of its name.
//
// A button that cannot act in the dataset's present state is disabled:
//   inactive            all
//   browse              first/prior at the beginning (Bof), next/last at the end (Eof),
//                       post and cancel; insert, delete and edit when the dataset cannot be
//                       modified, delete and edit also when it is empty
//   edit, insert        edit and refresh (a refresh would post)
//   key editing         all but post and cancel
// Icons come from the desktop theme, with Qt's standard pixmaps where the theme has none.
// Hints are "short|long" texts: the short part is the tool tip, the long part the status tip
// (a text without a bar is both). With its delete confirmation on (the default) the delete
// button asks through the message boxes first; off, it calls Delete at once (the dataset's
// own BeforeDelete still runs). Errors go to the default error box; the silent abort shows
// nothing.
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

#include "app/app_services.h"
#include "dataset/framework/data_source.h"

class QAbstractButton;

namespace kodvar {

enum class TNavigateButton { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int NavigateButtonCount = 10;

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* Parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(qrn::TDataSource* Source);
  qrn::TDataSource* DataSource() const;
  // Ten hints in button order; missing entries keep their hint.
  void SetHints(const QStringList& Hints);
  void SetConfirmDelete(bool Value) { FConfirmDelete = Value; }
  bool ConfirmDelete() const { return FConfirmDelete; }
  // The boxes the delete question uses; nullptr: the error boxes (default_error_box.h).
  void SetMessageBoxes(IMessageBoxes* Boxes) { FBoxes = Boxes; }

  QAbstractButton* Button(TNavigateButton Which) const;
  // Does what a click on the button does (disabled buttons too: the dataset decides).
  void Click(TNavigateButton Which);

 private:
  class TLink;
  void UpdateButtons();
  void Run(TNavigateButton Which);

  std::unique_ptr<TLink> FLink;
  std::array<QAbstractButton*, NavigateButtonCount> FButtons{};
  bool FConfirmDelete = true;
  IMessageBoxes* FBoxes = nullptr;
};

}  // namespace kodvar
