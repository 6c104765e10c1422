/*
 * Checks index naming: CalcIndexFileName builds an index file path from the data file, table level
 * and index name, the QrnSys functions build system index names whose form depends on the level,
 * GetIndexKind sorts names into kinds by level, and IsSameName matches names. Each table pairs an
 * input with its expected result and reports the name on failure.
 */
#include "engine/index/index_names.h"

#include <gtest/gtest.h>

#include "engine/types/text.h"

namespace qrn {
namespace {

TEST(IndexNames, FileOfEveryLevelAndSystemIndex) {
  const std::u16string Long(45, u'T');  // system index files of levels 1-3 keep 40 characters
  struct Case {
    std::string DataFile;
    int Level;
    std::u16string Index;
    std::string Expected;
  };
  const Case Cases[] = {
      {"/db/Irsz.qrnt", 6, u"TELEP", "/db/Irsz!TELEP.qrni"},
      {"/db/Irsz.qrnt", 6, u"Település", "/db/Irsz!Település.qrni"},
      {"/db/Irsz.qrnt", 6, QrnSysInrName(6, u"Irsz"), "/db/Irsz!sys_Inr.qrni"},
      {"/db/Irsz.dat", 5, u"IRSZ", "/db/Irsz!IRSZ.ind"},
      {"/db/Irsz.dat", 4, QrnSysInName(4, u"Irsz", 3), "/db/Irsz!sys_In3.ind"},
      {"/db/Irsz.dat", 3, u"TELEP", "/db/TELEP.ind"},
      {"/db/~Irsz.dat", 2, u"TELEP", "/db/TELEP.$$i"},
      {"/db/Irsz.dat", 1, u"TELEP.ind", "/db/TELEP.ind"},
      {"/db/Irsz.dat", 3, QrnSysInrName(3, u"Irsz"), "/db/Irsz.inr"},
      {"/db/Irsz.dat", 2, QrnSysIdName(2, u"Irsz"), "/db/Irsz.id"},
      {"/db/Irsz.dat", 3, QrnSysInName(3, u"Irsz", 9), "/db/Irsz.in9"},
      {"/db/x.dat", 3, QrnSysInrName(3, Long), "/db/" + std::string(40, 'T') + ".inr"},
  };
  // At levels 4-6 the file is the data file stem, "!" and the index name, with .qrni at level 6
  // and .ind below; at levels 1-3 the index name stands alone in the data file's folder, a given
  // extension is kept, and the level-2 case beside a "~" data file gets .$$i.
  for (const Case& C : Cases)
    EXPECT_EQ(CalcIndexFileName(C.DataFile, C.Level, C.Index), C.Expected) << Utf16ToUtf8(C.Index);
  EXPECT_EQ(QrnSysUniqueName(0), u"sys_Unique0");
  EXPECT_EQ(QrnSysForeignKeyName(u"Owner"), u"sys_FKOwner");
  // At level 6 the Id name leaves out the table name, unlike level 2, whose Id file is Irsz.id.
  EXPECT_EQ(QrnSysIdName(6, u"Irsz"), u"sys_Id");
}

TEST(IndexNames, KindOfEveryName) {
  struct Case {
    int Level;
    std::u16string Name;
    TQrnIndexKind Kind;
  };
  const Case Cases[] = {
      {6, u"TELEP", ikUser},
      {6, u"sys_Inr.ind", ikUser},          // an extension makes a user index
      {6, u"tmpIdx1", ikTemporary},
      {6, u"TmpIdx1", ikUser},              // "tmp" is case-sensitive
      {6, u"sys_Inr", ikAutomaticSystem},
      {5, u"SYS_ID", ikAutomaticSystem},
      {4, u"sys_in1", ikAutomaticSystem},
      {6, u"sys_In12", ikAutomaticSystem},
      {6, u"sys_In0", ikSystem},
      {6, u"sys_In", ikSystem},
      {6, u"sys_Inx", ikSystem},
      {6, u"sys_Primary", ikSystem},
      {6, u"Sys_Unique2", ikSystem},
      {6, u"sys_FKOwner", ikSystem},
      {6, u"system", ikUser},
      {3, u"TELEP", ikUser},
      {3, u"TELEP.IND", ikUser},
      {3, u"TELEP.$$i", ikUser},
      {3, u"TELEP.$ab", ikTemporary},
      {3, u"TELEP.$abc", ikOther},           // not four characters
      {2, u"Irsz.inr", ikAutomaticSystem},
      {2, u"Irsz.ID", ikAutomaticSystem},
      {1, u"Irsz.in7", ikAutomaticSystem},
      {3, u"Irsz.in0", ikOther},
      {3, u"Irsz.txt", ikOther},
  };
  // At levels 4-6 a "sys_" prefix in any case followed by Inr, Id or In with a number other than 0
  // is automatic, other "sys_" names are system; levels 1-3 go by extension: .inr, .id and .in1 to
  // .in9 are automatic, .$ plus two other characters temporary, .$$i user.
  for (const Case& C : Cases)
    EXPECT_EQ(GetIndexKind(C.Level, C.Name), C.Kind) << "level " << C.Level << " " << Utf16ToUtf8(C.Name);
  // Both system kinds count as automatic.
  EXPECT_TRUE(QrnIsAutomaticIndexKind(ikSystem));
  EXPECT_TRUE(QrnIsAutomaticIndexKind(ikAutomaticSystem));
  EXPECT_FALSE(QrnIsAutomaticIndexKind(ikUser));
}

TEST(IndexNames, SameNameIgnoresCaseAndTheIndexExtension) {
  // Case and one trailing .ind or .qrni extension are ignored.
  for (const char16_t* Name : {u"TELEP", u"telep", u"TELEP.ind", u"Telep.IND", u"TELEP.qrni", u"telep.QRNI"})
    EXPECT_TRUE(IsSameName(u"TELEP", Name)) << Utf16ToUtf8(Name);
  // Other extensions, a doubled extension, a longer or shorter name and the empty name do not
  // match.
  for (const char16_t* Name : {u"TELEP.idx", u"TELEPX", u"TELE", u"TELEP.ind.ind", u""})
    EXPECT_FALSE(IsSameName(u"TELEP", Name)) << Utf16ToUtf8(Name);
}

}  // namespace
}  // namespace qrn
