/*
 * Builds a row of tool buttons, one per TNavigateButton, and keeps their enabled state in step
 * with the dataset of its data source. A private link recomputes every button's enabled flag
 * through UpdateButtons on activation, state, data and scroll notifications. A click goes through
 * Click, which runs the dataset operation under RunGuarded so that its exceptions are shown rather
 * than passed to Qt, then refreshes the buttons. The Looks table, FButtons and the enum all share
 * one order.
 */
#include "app/widgets/db_navigator.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QToolButton>

#include "app/widgets/default_error_box.h"
#include "app/widgets/hint.h"
#include "dataset/framework/dataset.h"

namespace kodvar {

namespace {

// Per-button appearance: a theme icon name, the style pixmap used when the theme lacks that icon,
// and the short|long hint.
struct TButtonLook {
  const char* ThemeIcon;
  QStyle::StandardPixmap Fallback;
  const char* Hint;
};

// In button order. The hints are the finder's own; a window may set others.
constexpr TButtonLook Looks[NavigateButtonCount] = {
    {"go-first", QStyle::SP_MediaSkipBackward, "Első rekord|Első rekord !"},
    {"go-previous", QStyle::SP_ArrowLeft, "Előző rekord|Előző rekord !"},
    {"go-next", QStyle::SP_ArrowRight, "Következő rekord|Következő rekord !"},
    {"go-last", QStyle::SP_MediaSkipForward, "Utolsó rekord|Utolsó rekord !"},
    {"list-add", QStyle::SP_FileDialogNewFolder, "Új rekord|Új rekord !"},
    {"list-remove", QStyle::SP_TrashIcon, "Rekord törlése|Rekord törlése !"},
    {"document-edit", QStyle::SP_FileDialogDetailedView, "Rekord szerkesztése|Rekord szerkesztése !"},
    {"dialog-ok-apply", QStyle::SP_DialogApplyButton, "Rekord tárolása|Rekord tárolása !"},
    {"dialog-cancel", QStyle::SP_DialogCancelButton, "Elvetés|Elvetés !"},
    {"view-refresh", QStyle::SP_BrowserReload, "Frissítés|Frissítés !"},
};

// The navigator's own delete question (when its confirmation is on).
constexpr const char* DeleteQuestion = "Törli a rekordot?";

// The enum value serves as an array index, which holds because its enumerators are listed in the
// same order as Looks and FButtons.
std::size_t At(TNavigateButton Which) { return static_cast<std::size_t>(Which); }

}  // namespace

class TDBNavigator::TLink final : public qrn::TDataLink {
 public:
  explicit TLink(TDBNavigator& Navigator) : FNavigator(Navigator) {}
  // Every notification triggers the same full recomputation of all buttons.
  void ActiveChanged() override { FNavigator.UpdateButtons(); }
  void StateChanged() override { FNavigator.UpdateButtons(); }
  void DataSetChanged() override { FNavigator.UpdateButtons(); }
  void DataSetScrolled(int /*Distance*/) override { FNavigator.UpdateButtons(); }

 private:
  TDBNavigator& FNavigator;
};

TDBNavigator::TDBNavigator(QWidget* Parent) : QWidget(Parent), FLink(std::make_unique<TLink>(*this)) {
  // The layout and the buttons are parented to the navigator, so Qt deletes them along with it.
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  QStringList Hints;
  // The loop index doubles as the TNavigateButton value.
  for (int I = 0; I < NavigateButtonCount; ++I) {
    auto* Button = new QToolButton(this);
    const TButtonLook& Look = Looks[I];
    Button->setIcon(QIcon::fromTheme(QString::fromLatin1(Look.ThemeIcon), style()->standardIcon(Look.Fallback)));
    Button->setAutoRaise(false);
    auto Which = static_cast<TNavigateButton>(I);
    // Which is captured by value, so each button's lambda keeps its own operation.
    connect(Button, &QToolButton::clicked, this, [this, Which] { Click(Which); });
    Layout->addWidget(Button);
    FButtons[static_cast<std::size_t>(I)] = Button;
    Hints << QString::fromUtf8(Look.Hint);
  }
  // Going through SetHints gives the initial hints the same accessible-name handling as later
  // calls.
  SetHints(Hints);
  // With no data source the state counts as inactive, so every button starts disabled.
  UpdateButtons();
}

// Detaching first means no notification reaches UpdateButtons while the navigator is being
// destroyed.
TDBNavigator::~TDBNavigator() { FLink->SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(qrn::TDataSource* Source) {
  FLink->SetDataSource(Source);
  // Refreshing here makes the buttons match the new source without waiting for a notification.
  UpdateButtons();
}

qrn::TDataSource* TDBNavigator::DataSource() const { return FLink->DataSource(); }

void TDBNavigator::SetHints(const QStringList& Hints) {
  // Hints beyond ten are ignored, and a shorter list leaves the remaining buttons' hints as they
  // were.
  for (int I = 0; I < NavigateButtonCount && I < Hints.size(); ++I) {
    QAbstractButton* Button = FButtons[static_cast<std::size_t>(I)];
    SetHint(Button, Hints[I]);
    // The accessible name is the short part, which SetHint has just put in the tool tip.
    Button->setAccessibleName(Button->toolTip());
  }
}

QAbstractButton* TDBNavigator::Button(TNavigateButton Which) const { return FButtons[At(Which)]; }

void TDBNavigator::Click(TNavigateButton Which) {
  // An exception from the dataset is shown and swallowed, and UpdateButtons runs either way, so
  // the buttons reflect whatever state a failed operation left.
  RunGuarded([&] { Run(Which); });
  UpdateButtons();
}

void TDBNavigator::Run(TNavigateButton Which) {
  // An inactive link makes every click do nothing, disabled buttons included.
  if (!FLink->Active()) return;
  qrn::TDataSet& Set = *FLink->DataSet();
  switch (Which) {
    case TNavigateButton::nbFirst: Set.First(); break;
    case TNavigateButton::nbPrior: Set.Prior(); break;
    case TNavigateButton::nbNext: Set.Next(); break;
    case TNavigateButton::nbLast: Set.Last(); break;
    case TNavigateButton::nbInsert: Set.Insert(); break;
    case TNavigateButton::nbDelete: {
      // Boxes set with SetMessageBoxes take precedence over the process-wide ones; with neither,
      // or with confirmation off, the delete runs without a question.
      IMessageBoxes* Boxes = FBoxes != nullptr ? FBoxes : ErrorBoxes();
      if (FConfirmDelete && Boxes != nullptr &&
          !Boxes->AskYesNo(QString::fromUtf8(DeleteQuestion), QGuiApplication::applicationDisplayName()))
        return;
      Set.Delete();
      break;
    }
    case TNavigateButton::nbEdit: Set.Edit(); break;
    case TNavigateButton::nbPost: Set.Post(); break;
    case TNavigateButton::nbCancel: Set.Cancel(); break;
    case TNavigateButton::nbRefresh: Set.Refresh(); break;
  }
}

void TDBNavigator::UpdateButtons() {
  bool Active = FLink->Active();
  qrn::TDataSet* Set = Active ? FLink->DataSet() : nullptr;
  // No dataset counts as inactive, which disables every button below.
  qrn::TDataSetState State = Set != nullptr ? Set->State() : qrn::TDataSetState::dsInactive;
  bool Browse = State == qrn::TDataSetState::dsBrowse;
  bool Editing = State == qrn::TDataSetState::dsEdit || State == qrn::TDataSetState::dsInsert;
  bool Moving = Browse || Editing;
  bool CanModify = Set != nullptr && Set->CanModify();
  bool Empty = Set == nullptr || Set->IsEmpty();
  // Bof and Eof are reached only when Moving is true, which needs a browse or edit state and
  // therefore a non-null Set.
  bool Up = Moving && !Set->Bof();
  bool Down = Moving && !Set->Eof();
  auto Enable = [&](TNavigateButton Which, bool Value) { FButtons[At(Which)]->setEnabled(Value); };
  Enable(TNavigateButton::nbFirst, Up);
  Enable(TNavigateButton::nbPrior, Up);
  Enable(TNavigateButton::nbNext, Down);
  Enable(TNavigateButton::nbLast, Down);
  Enable(TNavigateButton::nbInsert, Moving && CanModify);
  Enable(TNavigateButton::nbDelete, Moving && CanModify && !Empty);
  Enable(TNavigateButton::nbEdit, Browse && CanModify && !Empty);
  // Post and cancel also work in the key-editing state, where nothing else is enabled.
  Enable(TNavigateButton::nbPost, Editing || State == qrn::TDataSetState::dsSetKey);
  Enable(TNavigateButton::nbCancel, Editing || State == qrn::TDataSetState::dsSetKey);
  Enable(TNavigateButton::nbRefresh, Browse);
}

}  // namespace kodvar
