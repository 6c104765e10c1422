// The record navigator over the in-memory dataset: which buttons act in each state, what each
// button calls, the delete confirmation and the hints.
#include <QAbstractButton>
#include <QTest>
#include <string>

#include "app/widgets/db_navigator.h"
#include "dataset/framework/abort.h"
#include "tests/app/widgets/widget_test_fixture.h"

namespace kodvar::widget_test {
namespace {

using enum TNavigateButton;

// Fixture over the shared in-memory dataset: the base SetUp links Source to Data first, so the
// navigator attaches to a data source that already has its dataset, and every test reads Data,
// Boxes and Log from the base.
class DBNavigatorTest : public TDataSetFixture {
 protected:
  void SetUp() override {
    TDataSetFixture::SetUp();
    Navigator.SetDataSource(&Source);
    Navigator.show();
  }
  // "1" for an enabled button, "0" for a disabled one, in button order.
  std::string Enabled() const {
    // Assumes the TNavigateButton values run from 0 to NavigateButtonCount - 1 in button order;
    // for example "0011111001" on the first of five rows means first and prior off, next to edit
    // on, post and cancel off, refresh on.
    std::string Text;
    for (int I = 0; I < NavigateButtonCount; ++I)
      Text += Navigator.Button(static_cast<TNavigateButton>(I))->isEnabled() ? '1' : '0';
    return Text;
  }
  // A real left-button click, so each press goes through the button itself rather than calling the
  // navigator's operation directly.
  void Press(TNavigateButton Which) { QTest::mouseClick(Navigator.Button(Which), Qt::LeftButton); }

  TDBNavigator Navigator;
};

TEST_F(DBNavigatorTest, ButtonsActOnlyWhereTheyCan) {
  //                              first prior next last insert delete edit post cancel refresh
  EXPECT_EQ(Enabled(), "0000000000") << "inactive";
  struct TCase {
    const char* Name;
    int Rows;
    bool ReadOnly;
    std::function<void()> Do;
    const char* Expected;
  };
  // Each case gives a row count, the read-only flag, an action run after opening, and the expected
  // pattern; with one row, Last turns first and prior on and next and last off, just as on the
  // last of five rows.
  const std::vector<TCase> Cases = {
      {"browse at first", 5, false, [] {}, "0011111001"},
      {"browse in the middle", 5, false, [&] { Data.MoveBy(2); }, "1111111001"},
      {"browse at last", 5, false, [&] { Data.Last(); }, "1100111001"},
      {"one record after Last", 1, false, [&] { Data.Last(); }, "1100111001"},
      {"back at first after Last", 5, false, [&] { Data.Last(); Data.First(); }, "0011111001"},
      {"empty", 0, false, [] {}, "0000100001"},
      {"edit", 5, false, [&] { Data.Edit(); }, "0011110110"},
      {"insert", 5, false, [&] { Data.Insert(); }, "0011110110"},
      {"read-only browse", 5, true, [] {}, "0011000001"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Closing first drops any edit or insert state left by the previous case, and ReadOnlyData is
    // changed only while the dataset is closed, before OpenWith reopens it.
    Data.Close();
    Data.ReadOnlyData = Case.ReadOnly;
    OpenWith(Case.Rows);
    Case.Do();
    EXPECT_EQ(Enabled(), Case.Expected);
  }
  // After the final Close every button is off again, the same as before the first Open.
  Data.Close();
  EXPECT_EQ(Enabled(), "0000000000");
}

TEST_F(DBNavigatorTest, EachButtonCallsItsOperation) {
  // Rows get IDs 1 to 10 and the cursor starts on ID 1, so Next gives 2, Last 10, Prior 9 and
  // First 1.
  OpenWith(10);
  Press(nbNext);
  EXPECT_EQ(ActiveId(), 2);
  Press(nbLast);
  EXPECT_EQ(ActiveId(), 10);
  Press(nbPrior);
  EXPECT_EQ(ActiveId(), 9);
  Press(nbFirst);
  EXPECT_EQ(ActiveId(), 1);

  Press(nbEdit);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsEdit);
  Data.FieldByName(u"NAME").SetAsString(u"Changed");
  Press(nbPost);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  // The cursor was on ID 1, so the posted value must appear in the second column of the first
  // stored row, the column this check reads as NAME.
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"Changed");

  Press(nbEdit);
  Data.FieldByName(u"NAME").SetAsString(u"Dropped");
  Press(nbCancel);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
  // Cancel drops "Dropped" and the field shows the value posted before it.
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"Changed");

  Press(nbInsert);
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsInsert);
  // Cancelling the insert adds no row, so ten rows remain when Delete is pressed.
  Press(nbCancel);

  Navigator.SetConfirmDelete(false);
  Press(nbDelete);
  EXPECT_EQ(Data.Rows.size(), 9u);
  // With confirmation off, Delete removes the current row (ID 1) without asking, and the cursor
  // lands on the next ID.
  EXPECT_EQ(ActiveId(), 2);

  Press(nbRefresh);
  EXPECT_TRUE(Logged("InternalRefresh"));
  // No box was shown or asked anywhere in the sequence, so no operation reported an error.
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_TRUE(Boxes.Asked.empty());
}

TEST_F(DBNavigatorTest, DeleteConfirmation) {
  OpenWith(5);
  // Confirmation is on by default; answering no asks once and leaves all five rows.
  Boxes.Answer = false;
  Press(nbDelete);
  ASSERT_EQ(Boxes.Asked.size(), 1u) << "asks by default";
  EXPECT_EQ(Data.Rows.size(), 5u);

  Boxes.Answer = true;
  Press(nbDelete);
  EXPECT_EQ(Data.Rows.size(), 4u);

  Navigator.SetConfirmDelete(false);
  Press(nbDelete);
  // The count stays at the two questions from the earlier presses, and the row is still deleted.
  EXPECT_EQ(Boxes.Asked.size(), 2u) << "switched off it does not ask";
  EXPECT_EQ(Data.Rows.size(), 3u);
}

TEST_F(DBNavigatorTest, DeleteRunsBeforeDeleteAndItsAbortIsSilent) {
  OpenWith(5);
  Navigator.SetConfirmDelete(false);
  int Asked = 0;
  // The handler counts its call and then aborts, so Delete runs it once and the abort stops the
  // deletion.
  Data.BeforeDelete = [&](qrn::TDataSet&) {
    ++Asked;
    qrn::Abort();
  };
  Press(nbDelete);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Data.Rows.size(), 5u);
  EXPECT_EQ(ActiveId(), 1);
  EXPECT_TRUE(Boxes.Shown.empty());
  // After the silent abort the row count, the cursor and the at-first browse pattern are
  // unchanged, and no error box is shown.
  EXPECT_EQ(Enabled(), "0011111001");
}

TEST_F(DBNavigatorTest, ErrorsGoToTheErrorBox) {
  OpenWith(5);
  // FailEdit makes Edit fail with "Record locked"; the navigator passes that message to the error
  // boxes, and the dataset stays in browse.
  Data.FailEdit = true;
  Press(nbEdit);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Record locked");
  EXPECT_EQ(Data.State(), qrn::TDataSetState::dsBrowse);
}

TEST_F(DBNavigatorTest, HintsSplitIntoToolTipAndStatusTip) {
  QStringList Hints;
  // Each hint "Short n|Long n !" is split at the bar: the part before it becomes the tool tip and
  // the part after it the status tip; hint 9 (refresh) has no bar and fills both.
  for (int I = 0; I < NavigateButtonCount; ++I) Hints << QString("Short %1|Long %1 !").arg(I);
  Hints[9] = "No bar";
  Navigator.SetHints(Hints);
  EXPECT_EQ(Navigator.Button(nbFirst)->toolTip(), "Short 0");
  EXPECT_EQ(Navigator.Button(nbFirst)->statusTip(), "Long 0 !");
  EXPECT_EQ(Navigator.Button(nbCancel)->toolTip(), "Short 8");
  EXPECT_EQ(Navigator.Button(nbRefresh)->toolTip(), "No bar");
  EXPECT_EQ(Navigator.Button(nbRefresh)->statusTip(), "No bar");
  // Every button has an icon whatever hints are set.
  for (int I = 0; I < NavigateButtonCount; ++I)
    EXPECT_FALSE(Navigator.Button(static_cast<TNavigateButton>(I))->icon().isNull()) << I;
}

}  // namespace
}  // namespace kodvar::widget_test
