// Two table components in two processes on the same record: this process's Table1 and a
// component_edit_helper process with its own database component and Table1.
#include <gtest/gtest.h>

#include <string>

#include "tests/dataset/component_table_fixture.h"
#include "tests/engine/storage/test_process.h"

namespace qrn::component_test {
namespace {

class ComponentTwoProcessTest : public TableTest {};

TEST_F(ComponentTwoProcessTest, AnEditedRecordIsRefusedToTheOtherProcessUntilPosted) {
  MakeIrsz();
  TQrnTable& Mine = OpenTable1();
  test::TChildProcess Other("component_edit_helper", {Dir, "300"});
  ASSERT_TRUE(Other.Started());
  ASSERT_EQ(Other.ReadLine(), "ready");

  Mine.FindNearest({TFieldValue{std::u16string(u"Eger")}});
  ASSERT_EQ(Code(Mine), "3300");
  Mine.Edit();
  Mine.FieldByName(u"TELK").SetAsString(u"99");

  Other.Send("find Eger");
  EXPECT_EQ(Other.ReadLine(), "3300 Eger 36");
  Other.Send("edit");
  // The engine's refusal of the record lock, after the other session's locking time-out.
  EXPECT_EQ(Other.ReadLine(),
            "error -31 Entering record: Table access not possible at this time. Record is being edited by another user");
  Other.Send("show");
  EXPECT_EQ(Other.ReadLine(), "3300 Eger 36") << "still browsing the old value";

  Mine.Post();
  Other.Send("edit");
  ASSERT_EQ(Other.ReadLine(), "ok");
  Other.Send("show");
  EXPECT_EQ(Other.ReadLine(), "3300 Eger 99") << "editing starts from the posted record";
  Other.Send("set TELK 11");
  EXPECT_EQ(Other.ReadLine(), "ok");

  // Now this process is refused while the other one edits.
  Mine.Database()->SetLockingTimeout(300);
  try {
    Mine.Edit();
    ADD_FAILURE() << "edit allowed while the other process edits";
  } catch (const EQuarnError& Error) {
    EXPECT_STREQ(Error.what(),
                 "Entering record: Table access not possible at this time. Record is being edited by another user");
    EXPECT_EQ(Error.ErrorCode(), QRN_ERR_TABLE_BUSY);
  }
  EXPECT_EQ(Mine.State(), TDataSetState::dsBrowse);

  Other.Send("post");
  EXPECT_EQ(Other.ReadLine(), "ok");
  Mine.Refresh();
  EXPECT_EQ(Text(Mine, u"TELK"), "11");
  Other.Stop();
}

}  // namespace
}  // namespace qrn::component_test
