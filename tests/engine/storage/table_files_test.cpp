/*
 * Checks the functions that turn a table path, a table level and an index, full-text or relation
 * name into the names of the table's companion files, and the split of a table path into
 * directory, name and extension. Each check compares a computed name with a literal.
 */
#include <gtest/gtest.h>

#include "engine/storage/lock_file.h"
#include "engine/storage/table_files.h"

namespace qrn {
namespace {

// Level 6 gets the .qrn* extensions and lower levels the older ones. At level 3 an index is named
// by its own name alone, with .$$i for a table whose name starts with ~. At level 2 an index name
// that already has an extension is kept as it is.
TEST(TableFiles, NamesOfEveryKindAndLevel) {
  struct Case {
    std::string Got, Expected;
  };
  const Case Cases[] = {
      {QrnDataFileExtension(6), ".qrnt"},
      {QrnDataFileExtension(5), ".dat"},
      {QrnMemoFileName("/db/Irsz.dat", 5), "/db/Irsz.mmo"},
      {QrnMemoFileName("/db/Irsz.qrnt", 6), "/db/Irsz.qrnm"},
      {QrnBlobFileName("/db/Irsz.dat", 2), "/db/Irsz.blb"},
      {QrnBlobFileName("/db/Irsz.qrnt", 6), "/db/Irsz.qrnb"},
      {QrnIndexFileName("/db/Irsz.qrnt", 6, "TELEP"), "/db/Irsz!TELEP.qrni"},
      {QrnIndexFileName("/db/Irsz.dat", 4, "IRSZ"), "/db/Irsz!IRSZ.ind"},
      {QrnIndexFileName("/db/Irsz.dat", 3, "TELEP"), "/db/TELEP.ind"},
      {QrnIndexFileName("/db/~Tmp.dat", 3, "TELEP"), "/db/TELEP.$$i"},
      {QrnIndexFileName("/db/Irsz.dat", 2, "byname.xyz"), "/db/byname.xyz"},
      {QrnFullTextIndexFileName("/db/Irsz.dat", 5, "Words"), "/db/Irsz!Words.ift"},
      {QrnFullTextIndexFileName("/db/Irsz.qrnt", 6, "Words"), "/db/Irsz!Words.qrnf"},
      {QrnLockFileName("/db/Irsz.QRNT"), "/db/Irsz.qrnl"},
      {QrnRecordMoveFileName("/db/Irsz.dat"), "/db/Irsz.mov"},
      {QrnRedoLogFileName("/db/Irsz.qrnt"), "/db/Irsz.qrnr"},
      {QrnRedoLogFileName("/db/Pairs.rel"), "/db/Pairs.rtr"},
      {QrnRedoLogFileName("/db/Irsz.dat"), "/db/Irsz.tra"},
      {QrnOldSystemIndexFileName("/db/Irsz.dat", ".in3"), "/db/Irsz.in3"},
      {QrnLevel6RelationTableName("/db/Irsz.qrnt", "Tags"), "/db/Irsz!rel_Tags.qrnt"},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Got, C.Expected);
}

// The extension starts at the last dot of the last path part, so the dot in "sub.dir" stays in
// Dir. Extension matching ignores case, and a name that starts with a dot has no extension.
TEST(TableFiles, SplitsDirectoryNameAndExtension) {
  const TQrnTablePath P = QrnSplitTablePath("/db/sub.dir/Irsz.Dat");
  EXPECT_EQ(P.Dir, "/db/sub.dir/");
  EXPECT_EQ(P.Name, "Irsz");
  EXPECT_EQ(P.Ext, ".Dat");
  EXPECT_TRUE(QrnHasExtension("/db/sub.dir/Irsz.Dat", ".dat"));
  EXPECT_EQ(QrnSplitTablePath("/db/sub.dir/Irsz").Ext, "");
  EXPECT_EQ(QrnSplitTablePath(".hidden").Name, ".hidden");
}

}  // namespace
}  // namespace qrn
