// Opening and closing a table component: the open mode word, the read-only retry, the errors
// with their context texts, index choice, field definitions.
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

TEST_F(TableTest, OpensOnTheSettlementIndexAndWalksInHungarianOrder) {
  MakeIrsz();
  TQrnTable& T = OpenTable1();
  EXPECT_TRUE(T.Active());
  EXPECT_TRUE(T.CanModify());
  EXPECT_EQ(T.FieldCount(), 3);
  EXPECT_EQ(T.RecordCount(), 15);
  // Cegléd before Csepel: cs is a letter of its own after c.
  EXPECT_EQ(Walk(T, u"TELEP"),
            (std::vector<std::string>{"Budapest", "Cegléd", "Csepel", "Debrecen", "Debrecen", "Eger", "Érd", "Gárdony",
                                      "Győr", "Kecskemét", "Ózd", "Pécs", "Salgótarján", "Szeged", "Zalaegerszeg"}));
  EXPECT_EQ(T.Version(), "6.1.8/8.1.2");
  T.Close();
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.CursorHandle(), 0);
}

}  // namespace
}  // namespace qrn::component_test
