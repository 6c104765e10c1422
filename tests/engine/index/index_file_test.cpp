// Index files of both tree kinds: filled with keys of real records, reopened by another page
// manager (another process), walked both ways, searched; page 0 byte by byte; damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/index/b_tree.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/types/text.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

using index_test::PostalColumns;
using index_test::TRecordWriter;
using TKey = std::vector<std::uint8_t>;

// Hungarian dictionary order.
const std::vector<std::u16string> NAMES = {u"Budaörs", u"Budapest", u"Cegléd",    u"Cún",    u"Csepel",
                                           u"Debrecen", u"Ócsa",    u"Ózd",       u"Ozora",  u"Őrbottyán",
                                           u"Örkény",   u"Zalaegerszeg"};

// One reported error: its code and its first argument, or an empty string when the report carried
// no arguments (see the callback in Object).
struct TError {
  std::int16_t Code;
  std::string Arg;
};

// Each test gets two page managers: FManager from PageTest and FOther, so a file reopened through
// FOther is read the way another process would read it. Storages and index file objects live in
// vectors of unique_ptr until TearDown, so the references handed out by Object stay valid while
// more objects are added.
class IndexFileTest : public PageTest {
 protected:
  // Both managers register client 1 before any storage is made, because every TQrnClientStorage
  // built in Object uses client 1.
  void SetUp() override {
    PageTest::SetUp();
    FManager.RegisterClient(1, 40960);
    FOther.RegisterClient(1, 40960);
  }
  // Index file objects go before the storages they were built on, and both before the base fixture
  // is torn down: the reverse of the order in which Object creates them.
  void TearDown() override {
    FFiles.clear();
    FStorages.clear();
    PageTest::TearDown();
  }

  // A closed index file object on FileName of Manager (FManager when none).
  TQrnIndexFile& Object(const std::string& FileName, int Level, TQrnPageManager* Manager = nullptr) {
    // With no manager given, the fixture's own file system FFs is used. For another manager a
    // fresh TzrOSFileSystem on the same directory FDir is made, so the two sides share the files
    // on disk but no file system object.
    TQrnPageManager& M = Manager ? *Manager : FManager;
    auto Fs = Manager ? std::make_shared<TzrOSFileSystem>(FDir) : FFs;
    FStorages.push_back(std::make_unique<TQrnClientStorage>(M, Fs, FileName, 1));
    FFiles.push_back(std::make_unique<TQrnIndexFile>(*FStorages.back(), Level));
    TQrnIndexFile& File = *FFiles.back();
    // Every object carries the index name TELEP. Reports from a lost index name it, while reports
    // from a failed open name the file (see the broken-file tests).
    File.SetName(u"TELEP");
    // Each report is appended to FErrors; tests clear it before the step whose reports they count.
    File.SetOnError([this](std::int16_t Code, const std::vector<TQrnErrorArg>& Args) {
      FErrors.push_back({Code, Args.empty() ? "" : std::get<std::string>(Args[0])});
    });
    return File;
  }

  // The definition is set before NewStorage because NewStorage checks the page size against it: a
  // 256-byte B+ tree page is refused below. Both steps must return 0.
  TQrnIndexFile& NewFile(const std::string& FileName, int Level, const std::u16string& Spec, std::int32_t PageSize) {
    TQrnIndexFile& File = Object(FileName, Level);
    EXPECT_EQ(File.SetIndexDefinition(QrnCalcIndexDefinition(FColumns, Level, Spec, false, u"TELEP")), 0);
    EXPECT_EQ(File.NewStorage(Level, PageSize), 0);
    return File;
  }

  // Opens FileName as another process would and binds the definition read to the table.
  TQrnIndexFile& Reopen(const std::string& FileName, int Level) {
    // Open reads the definition from page 0, and only then does BindDefinition match it to
    // FColumns. A definition that cannot fit the table can fail there with -28.
    TQrnIndexFile& File = Object(FileName, Level, &FOther);
    EXPECT_EQ(File.Open(true, false), 0);
    EXPECT_EQ(File.BindDefinition(FColumns), 0);
    return File;
  }

  // The buffer has IndSize bytes, zeroed. CalcIndexInfo fills it from a record whose column 2
  // holds Name and column 1 holds "1000", storing RecNo so that QrnKeyRecordNo reads it back. Keys
  // with equal names therefore differ only in RecNo.
  TKey KeyOf(const TQrnIndexFile& File, int Level, const std::u16string& Name, std::int32_t RecNo) {
    TKey Key(File.IndSize(), 0);
    CalcIndexInfo(TRecordWriter(FColumns, Level).Wide(2, Name).Ansi(1, "1000").Data(), File.IndexDef(), Key.data(),
                  RecNo);
    return Key;
  }

  // Record i + 1 holds NAMES[i]; added in a scrambled order.
  void Fill(TQrnIndexFile& File, int Level) {
    // 5 and 12 share no factor, so Step * 5 % 12 visits every index once: 0, 5, 10, 3, 8, 1, 6,
    // 11, 4, 9, 2, 7. The tree gets its keys out of order and must still return them in NAMES
    // order.
    for (std::size_t Step = 0; Step < NAMES.size(); ++Step) {
      const std::size_t I = (Step * 5) % NAMES.size();
      const TKey Key = KeyOf(File, Level, NAMES[I], static_cast<std::int32_t>(I + 1));
      ASSERT_EQ(File.Add_Index(Key.data(), Key.size()), 0);
    }
  }

  // Record numbers outside 1..12 become "?", so a wrong number shows up in the comparison instead
  // of reading past NAMES.
  static std::vector<std::u16string> Names(const std::vector<std::int32_t>& RecNos) {
    std::vector<std::u16string> Result;
    for (const std::int32_t R : RecNos) Result.push_back(R >= 1 && R <= 12 ? NAMES[R - 1] : u"?");
    return Result;
  }

  // Record numbers first to last (Erster/Naechster) or last to first (Letzter/Vorheriger).
  std::vector<std::int32_t> Walk(TQrnIndexFile& File, bool Forward) {
    // A step returns 0 while it finds a key, writing that key into Key, and 1 when none is left.
    // The cap of 100 ends a walk that never returns 1, and the expectation below then reports it.
    std::vector<std::int32_t> RecNos;
    TKey Key(File.IndSize(), 0);
    std::int16_t R = Forward ? File.Erster_Index(Key.data()) : File.Letzter_Index(Key.data());
    while (R == 0 && RecNos.size() < 100) {
      RecNos.push_back(QrnKeyRecordNo(Key.data()));
      R = Forward ? File.Naechster_Index(Key.data()) : File.Vorheriger_Index(Key.data());
    }
    EXPECT_EQ(R, 1) << "a walk ends at the last key";
    return RecNos;
  }

  // The postal table. Page 0 below records column 1 (IRSZ) and column 2 (TELEP), the wide string
  // column whose level takes 79 bytes.
  TQrnColumnDefs FColumns = PostalColumns();
  TQrnPageManager FOther;
  std::vector<std::unique_ptr<TQrnClientStorage>> FStorages;
  std::vector<std::unique_ptr<TQrnIndexFile>> FFiles;
  std::vector<TError> FErrors;
};

// Level chooses the file format, and Kind is the tree kind that level must give: a B+ tree for 6,
// a B-tree for 5, 4 and 3.
struct TKindCase {
  int Level;
  const char* FileName;
  TQrnIndexTreeKind Kind;
  std::int32_t PageSize;  // small: the twelve keys take several pages and two levels
};

TEST_F(IndexFileTest, FilledWalkedSearchedAndChangedThroughAnotherProcess) {
  for (const TKindCase& C : {TKindCase{6, "Irsz!TELEP.qrni", TQrnIndexTreeKind::BPlusTree, 512},
                             TKindCase{5, "Irsz!TELEP.ind", TQrnIndexTreeKind::BTree, 512},
                             TKindCase{4, "Irsz!TELEP.ind4", TQrnIndexTreeKind::BTree, 512},
                             TKindCase{3, "TELEP.ind", TQrnIndexTreeKind::BTree, 512}}) {
    SCOPED_TRACE(C.FileName);
    TQrnIndexFile& Writer = NewFile(C.FileName, C.Level, u"TELEP", C.PageSize);
    EXPECT_EQ(Writer.TreeKind(), C.Kind);
    Fill(Writer, C.Level);
    // A height of at least 2 shows that the 512-byte pages split, so the walks and searches below
    // cross page boundaries.
    EXPECT_GE(Writer.Tree()->GetHeight(), 2);
    EXPECT_EQ(Writer.ItemCount(), 12);
    // The writer flushes before the reader opens, so the other manager finds all twelve keys on
    // disk.
    ASSERT_EQ(Writer.Flush(), 0);

    TQrnIndexFile& Reader = Reopen(C.FileName, C.Level);
    ASSERT_TRUE(Reader.IsOpen());
    EXPECT_EQ(Reader.TreeKind(), C.Kind);
    EXPECT_EQ(Reader.IndSize(), Writer.IndSize());
    EXPECT_EQ(Reader.ItemCount(), 12);
    EXPECT_EQ(Names(Walk(Reader, true)), NAMES);
    std::vector<std::u16string> Reversed(NAMES.rbegin(), NAMES.rend());
    EXPECT_EQ(Names(Walk(Reader, false)), Reversed);

    // Nearest search for a typed prefix, an exact name with record number 0, past the end.
    TKey Key = KeyOf(Reader, C.Level, u"Deb", 0);
    EXPECT_EQ(Reader.Suche_Index(Key.data()), 0);
    // "Deb" sorts just before Debrecen (NAMES[5]), so the search returns 0 and rewrites Key to
    // Debrecen's key, record 6. Ózd with record 0 likewise lands on record 8 (NAMES[7]).
    EXPECT_EQ(QrnKeyRecordNo(Key.data()), 6);
    Key = KeyOf(Reader, C.Level, u"Ózd", 0);
    EXPECT_EQ(Reader.Suche_Index(Key.data()), 0);
    EXPECT_EQ(QrnKeyRecordNo(Key.data()), 8);
    Key = KeyOf(Reader, C.Level, u"Zz", 0);
    EXPECT_EQ(Reader.Suche_Index(Key.data()), 1);
    EXPECT_EQ(QrnKeyRecordNo(Key.data()), 12) << "no such key: the last key";

    // Stepping from a key that is not in the index: the name with another record number.
    for (const std::int32_t RecNo : {0, 99}) {
      Key = KeyOf(Reader, C.Level, u"Debrecen", RecNo);
      // Record 0 sorts before Debrecen's record 6 and 99 after it, yet both steps return -1
      // because the starting key is not in the index. No error is reported for this, since FErrors
      // stays empty.
      EXPECT_EQ(Reader.Naechster_Index(Key.data()), -1);
      EXPECT_EQ(Reader.Vorheriger_Index(Key.data()), -1);
    }
    EXPECT_TRUE(FErrors.empty());

    // Delete two keys (one of them the first) in the writer; the reader sees it after Update.
    for (const std::int32_t RecNo : {1, 4}) {
      // Records 1 (Budaörs, the first key) and 4 (Cún) are deleted; the walk below lacks exactly
      // these two.
      Key = KeyOf(Writer, C.Level, NAMES[static_cast<std::size_t>(RecNo - 1)], RecNo);
      EXPECT_EQ(Writer.Loesche_Index(Key.data()), 0);
    }
    EXPECT_EQ(Writer.ItemCount(), 10);
    ASSERT_EQ(Writer.Flush(), 0);
    // The reader takes in the writer's flushed changes through Update, and only after that are its
    // count and walk checked.
    ASSERT_EQ(Reader.Update(), 0);
    EXPECT_EQ(Reader.ItemCount(), 10);
    EXPECT_EQ(Walk(Reader, true), (std::vector<std::int32_t>{2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Reader.Close(), 0);
    EXPECT_EQ(Writer.Close(), 0);
  }
}

// Keys for one name with record numbers 7, 3, 5 come back as 3, 5, 7, so the record number orders
// keys of equal name, and a search with record 0 finds the lowest. Adding the exact key (Ózd, 5)
// again is refused with -4 and one report of code 4 naming TELEP, at both a B+ tree level and a
// B-tree level.
TEST_F(IndexFileTest, EqualNamesFollowInRecordOrderAndAnEqualEntryIsRefused) {
  for (const int Level : {6, 4}) {
    SCOPED_TRACE(Level);
    TQrnIndexFile& File = NewFile("dup" + std::to_string(Level), Level, u"TELEP", 1024);
    for (const std::int32_t RecNo : {7, 3, 5}) {
      const TKey Key = KeyOf(File, Level, u"Ózd", RecNo);
      ASSERT_EQ(File.Add_Index(Key.data(), Key.size()), 0);
    }
    TKey Key = KeyOf(File, Level, u"Ózd", 0);
    EXPECT_EQ(File.Suche_Index(Key.data()), 0);
    EXPECT_EQ(QrnKeyRecordNo(Key.data()), 3);
    EXPECT_EQ(Walk(File, true), (std::vector<std::int32_t>{3, 5, 7}));

    FErrors.clear();
    Key = KeyOf(File, Level, u"Ózd", 5);
    EXPECT_EQ(File.Add_Index(Key.data(), Key.size()), -4);
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0].Code, 4);
    EXPECT_EQ(FErrors[0].Arg, "TELEP");
    EXPECT_EQ(File.ItemCount(), 3) << "a refused key is not counted";

    // After Clear_Index the file is empty: first, last and search all return 1, the same value
    // that ends a walk.
    EXPECT_EQ(File.Clear_Index(), 0);
    EXPECT_EQ(File.ItemCount(), 0);
    EXPECT_EQ(File.Erster_Index(Key.data()), 1);
    EXPECT_EQ(File.Letzter_Index(Key.data()), 1);
    EXPECT_EQ(File.Suche_Index(Key.data()), 1);
  }
}

TEST_F(IndexFileTest, UndoDropsUnflushedKeysAndTheirCount) {
  for (const int Level : {6, 4}) {
    SCOPED_TRACE(Level);
    TQrnIndexFile& File = NewFile("undo" + std::to_string(Level), Level, u"TELEP", 512);
    Fill(File, Level);
    // Flush fixes the state that Undo returns to. The three Aba keys and the deletion of Debrecen
    // come after it, giving 12 + 3 - 1 = 14.
    ASSERT_EQ(File.Flush(), 0);
    for (const std::int32_t RecNo : {20, 21, 22}) {
      const TKey Key = KeyOf(File, Level, u"Aba", RecNo);
      ASSERT_EQ(File.Add_Index(Key.data(), Key.size()), 0);
    }
    const TKey Gone = KeyOf(File, Level, NAMES[5], 6);
    ASSERT_EQ(File.Loesche_Index(Gone.data()), 0);
    EXPECT_EQ(File.ItemCount(), 14);
    ASSERT_EQ(File.Undo(), 0);
    EXPECT_EQ(File.ItemCount(), 12);
    // Aba sorts before Budaörs, so a leftover Aba key would head this walk, and a Debrecen still
    // deleted would be missing from it.
    EXPECT_EQ(Names(Walk(File, true)), NAMES);
  }
}

// Page 0 as written by NewStorage, every byte.
TEST_F(IndexFileTest, PageZeroOfANewFileByteByByte) {
  {
    TQrnIndexFile& File = NewFile("bplus.qrni", 6, u"TELEP", 1024);
    ASSERT_EQ(File.TreeKind(), TQrnIndexTreeKind::BPlusTree);
    ASSERT_EQ(File.Close(), 0);
    const std::vector<std::uint8_t> Disk = FileBytes("bplus.qrni");
    ASSERT_GE(Disk.size(), 1024u);
    std::vector<std::uint8_t> Expected(1024, 0);
    QrnStoreLE<std::uint32_t>(&Expected[0], 0xA66678C9);
    // Version 6 follows the signature at byte 4.
    QrnStoreLE<std::int16_t>(&Expected[4], 6);
    // B+ tree header at 6: one page (page 0), height 0, root 0, no free page, page size, 0 items.
    QrnStoreLE<std::int32_t>(&Expected[6], 1);
    // The page size sits 14 bytes into the tree header, at byte 20.
    QrnStoreLE<std::int32_t>(&Expected[6 + 14], 1024);
    // 28 item count 0, 32 unused, 33 calculated 0, 34 unique 0, 35 one level.
    QrnStoreLE<std::int16_t>(&Expected[35], 1);
    QrnStoreLE<std::int16_t>(&Expected[37], 2);   // column TELEP
    QrnStoreLE<std::int16_t>(&Expected[39], 79);  // flag, length, 38 UTF-16 units
    Expected[41] = 18;
    // Key size 83 is the 79 bytes of the single level plus 4, the same 4 that turn 84 into 88 in
    // the B-tree below.
    QrnStoreLE<std::int16_t>(&Expected[42], 83);  // key size
    EXPECT_EQ(std::vector<std::uint8_t>(Disk.begin(), Disk.begin() + 1024), Expected);
  }
  {
    // A level-4 B-tree with two levels, IRSZ ascending and TELEP descending, is made unique before
    // its definition is set. Order N and capacity 2N are taken from the tree object rather than
    // computed here.
    TQrnIndexFile& File = Object("btree.ind", 4);
    File.SetUnique(true);
    ASSERT_EQ(File.SetIndexDefinition(QrnCalcIndexDefinition(FColumns, 4, u"IRSZ,-TELEP", false, u"TELEP")), 0);
    ASSERT_EQ(File.NewStorage(4, 1024), 0);
    ASSERT_EQ(File.TreeKind(), TQrnIndexTreeKind::BTree);
    auto* Tree = dynamic_cast<TQrnBTree*>(File.Tree());
    ASSERT_NE(Tree, nullptr);
    const int Capacity = Tree->GetPageCapacity();
    const int Order = Tree->GetOrder();
    EXPECT_EQ(Capacity, 2 * Order);
    ASSERT_EQ(File.Close(), 0);
    const std::vector<std::uint8_t> Disk = FileBytes("btree.ind");
    ASSERT_GE(Disk.size(), 1024u);
    std::vector<std::uint8_t> Expected(1024, 0);
    QrnStoreLE<std::uint32_t>(&Expected[0], 0x00E537AF);
    QrnStoreLE<std::int16_t>(&Expected[4], 4);
    // B-tree header at 6: page size, key size, item size, height 0, page count, N, 2N, free 0.
    QrnStoreLE<std::int32_t>(&Expected[6], 1024);
    // 88 = 5 (IRSZ) + 79 (TELEP) + 4.
    QrnStoreLE<std::int16_t>(&Expected[10], 88);
    QrnStoreLE<std::int16_t>(&Expected[12], 92);
    // page count at 16 stays 0: an empty tree has no page yet
    QrnStoreLE<std::int16_t>(&Expected[20], static_cast<std::int16_t>(Order));
    QrnStoreLE<std::int16_t>(&Expected[22], static_cast<std::int16_t>(Capacity));
    // 30 item count 0, 34 unused, 35 calculated 0, 36 unique 1, 37 two levels.
    Expected[36] = 1;
    QrnStoreLE<std::int16_t>(&Expected[37], 2);
    QrnStoreLE<std::int16_t>(&Expected[39], 1);  // IRSZ
    QrnStoreLE<std::int16_t>(&Expected[41], 5);
    Expected[43] = 1;
    // The high bit of the column number marks a descending level.
    QrnStoreLE<std::uint16_t>(&Expected[44], 0x8002);  // -TELEP
    QrnStoreLE<std::int16_t>(&Expected[46], 79);
    Expected[48] = 18;
    QrnStoreLE<std::int16_t>(&Expected[49], 88);
    EXPECT_EQ(std::vector<std::uint8_t>(Disk.begin(), Disk.begin() + 1024), Expected);
  }
}

// Each case is a page 0 that cannot be read: no file at all (code 37), or a page with no known
// signature, a B+ tree signature with version 9, or a B-tree signature in a ten-byte file (code
// 28). The first report names the file. From then on the object is lost, and every call returns
// -95 with a report naming the index instead.
TEST_F(IndexFileTest, ABrokenOrMissingFileIsLostForTheSession) {
  struct TDamage {
    const char* What;
    std::vector<std::uint8_t> Page0;  // empty: the file does not exist
    std::int16_t Code;
  };
  std::vector<std::uint8_t> Garbage(8192, 0xA5);
  std::vector<std::uint8_t> BadVersion(8192, 0);
  QrnStoreLE<std::uint32_t>(&BadVersion[0], 0xA66678C9);
  QrnStoreLE<std::int16_t>(&BadVersion[4], 9);
  std::vector<std::uint8_t> Short(10, 0);
  QrnStoreLE<std::uint32_t>(&Short[0], 0x00E537AF);
  QrnStoreLE<std::int16_t>(&Short[4], 5);
  for (const TDamage& D : {TDamage{"missing", {}, 37}, TDamage{"no signature, not a B-tree", Garbage, 28},
                           TDamage{"B+ tree of version 9", BadVersion, 28}, TDamage{"ten bytes", Short, 28}}) {
    SCOPED_TRACE(D.What);
    // FFiles grows by one per case, so each case gets a file name of its own.
    const std::string Name = std::string("broken") + std::to_string(FFiles.size());
    // In the missing case no file is written.
    if (!D.Page0.empty())
      std::ofstream(PathOf(Name), std::ios::binary)
          .write(reinterpret_cast<const char*>(D.Page0.data()), static_cast<std::streamsize>(D.Page0.size()));
    TQrnIndexFile& File = Object(Name, 6);
    FErrors.clear();
    EXPECT_EQ(File.Open(), -D.Code);
    EXPECT_TRUE(File.IsLost());
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0].Code, D.Code);
    EXPECT_EQ(FErrors[0].Arg, Name);
    // Every later use: 95 naming the index.
    TKey Key(100, 0);
    EXPECT_EQ(File.Open(), -95);
    EXPECT_EQ(File.Erster_Index(Key.data()), -95);
    EXPECT_EQ(File.Add_Index(Key.data(), Key.size()), -95);
    EXPECT_EQ(FErrors.back().Code, 95);
    EXPECT_EQ(FErrors.back().Arg, "TELEP");
  }
}

TEST_F(IndexFileTest, ADefinitionThatCannotBeRightIsInconsistent) {
  // Level count (refused by Open) and key size (refused against the table) made impossible.
  for (const int Offset : {35, 42}) {
    SCOPED_TRACE(Offset);
    const std::string Name = "def" + std::to_string(Offset) + ".qrni";
    ASSERT_EQ(NewFile(Name, 6, u"TELEP", 1024).Close(), 0);
    {
      std::fstream F(PathOf(Name), std::ios::binary | std::ios::in | std::ios::out);
      F.seekp(Offset);
      F.write("\xFF\x7F", 2);
    }
    TQrnIndexFile& File = Object(Name, 6, &FOther);
    FErrors.clear();
    const std::int16_t Opened = File.Open();
    // Open may refuse the level count itself. A key size that Open accepts must then be refused by
    // BindDefinition. Either way the result is -28, with one report naming the file, and the
    // object ends up lost and closed.
    EXPECT_EQ(Opened == 0 ? File.BindDefinition(FColumns) : Opened, -28);
    EXPECT_TRUE(File.IsLost());
    EXPECT_FALSE(File.IsOpen());
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0].Code, 28);
    EXPECT_EQ(FErrors[0].Arg, Name);
    EXPECT_EQ(File.Open(), -95);
  }
}

TEST_F(IndexFileTest, AScriptCalculatedIndexIsRefusedNotMisread) {
  // A calculated definition is written at level 5, with one level of type 1 and 40 bytes and a key
  // size of 260. A second manager opens it, and Open reads it as calculated. BindDefinition then
  // refuses the script expression with -187, and the index becomes lost and closed.
  TQrnSortDef Def;
  Def.IsCalculated = true;
  Def.FExpression = u"@UPPER(TELEP)";
  TQrnSortLevel Result;
  Result.ColumnType = 1;
  Result.Size = 40;
  Def.Items.push_back(Result);
  Def.FSize = 4 + 256;
  TQrnIndexFile& Writer = Object("calc.ind", 5);
  ASSERT_EQ(Writer.SetIndexDefinition(Def), 0);
  ASSERT_EQ(Writer.NewStorage(5, 2048), 0);
  ASSERT_EQ(Writer.Close(), 0);

  TQrnIndexFile& File = Object("calc.ind", 5, &FOther);
  ASSERT_EQ(File.Open(), 0);
  EXPECT_TRUE(File.Calculated());
  EXPECT_EQ(File.BindDefinition(FColumns), -187);
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].Arg, "script expression of calculated index \"TELEP\"");
  EXPECT_TRUE(File.IsLost());
  EXPECT_FALSE(File.IsOpen());
}

// Every tree page after page 0 overwritten: reading fails with 91, writing with 90, no crash.
TEST_F(IndexFileTest, DamagedTreePagesGiveReadAndWriteErrors) {
  for (const TKindCase& C : {TKindCase{6, "dmg.qrni", TQrnIndexTreeKind::BPlusTree, 512},
                             TKindCase{4, "dmg.ind", TQrnIndexTreeKind::BTree, 512}}) {
    SCOPED_TRACE(C.FileName);
    {
      TQrnIndexFile& Writer = NewFile(C.FileName, C.Level, u"TELEP", C.PageSize);
      Fill(Writer, C.Level);
      ASSERT_EQ(Writer.Close(), 0);
    }
    {
      std::fstream F(PathOf(C.FileName), std::ios::binary | std::ios::in | std::ios::out);
      // Everything from the end of page 0 to the end of the file becomes 0x7F. Twelve keys on
      // 512-byte pages need more than one page, so at least one tree page is damaged.
      F.seekg(0, std::ios::end);
      const std::streamoff Size = F.tellg();
      const std::vector<char> Junk(static_cast<std::size_t>(Size - C.PageSize), static_cast<char>(0x7F));
      F.seekp(C.PageSize);
      F.write(Junk.data(), static_cast<std::streamsize>(Junk.size()));
    }
    TQrnIndexFile& File = Object(C.FileName, C.Level, &FOther);
    ASSERT_EQ(File.Open(), 0) << "page 0 is sound";
    ASSERT_EQ(File.BindDefinition(FColumns), 0);
    FErrors.clear();
    TKey Key = KeyOf(File, C.Level, u"Deb", 0);
    // Reads fail with -91 and writes with -90, reporting under the index name TELEP. The reads
    // come first, so the first report is 91 and the last is 90.
    EXPECT_EQ(File.Suche_Index(Key.data()), -91);
    EXPECT_EQ(File.Erster_Index(Key.data()), -91);
    EXPECT_EQ(File.Letzter_Index(Key.data()), -91);
    Key = KeyOf(File, C.Level, u"Új", 13);
    EXPECT_EQ(File.Add_Index(Key.data(), Key.size()), -90);
    EXPECT_EQ(File.Loesche_Index(Key.data()), -90);
    ASSERT_FALSE(FErrors.empty());
    EXPECT_EQ(FErrors[0].Code, 91);
    EXPECT_EQ(FErrors[0].Arg, "TELEP");
    EXPECT_EQ(FErrors.back().Code, 90);
    EXPECT_FALSE(File.IsLost()) << "only a failed open makes an index lost";
    File.Close(false);
  }
}

TEST_F(IndexFileTest, BulkInsertCountsKeysReportsProgressAndForeignFailures) {
  for (const int Level : {6, 4}) {
    SCOPED_TRACE(Level);
    TQrnIndexFile& File = NewFile("bulk" + std::to_string(Level), Level, u"TELEP", 1024);
    std::vector<TKey> Keys;
    for (std::int32_t RecNo = 1; RecNo <= 2500; ++RecNo)
      Keys.push_back(KeyOf(File, Level, NAMES[static_cast<std::size_t>(RecNo % 12)], RecNo));
    std::size_t Next = 0;
    std::size_t FailAt = Keys.size();
    bool Foreign = true;
    // The source hands out Keys in order, keeping its place in Next across calls. At FailAt it
    // throws, either a foreign std::runtime_error or an EQrnEngine of code 5. Past the last key it
    // returns false, which ends the input.
    const TQrnIndexItemSource Source = [&](void* Item, std::size_t MaxSize, std::size_t& ItemSize) {
      if (Next == FailAt) {
        if (Foreign) throw std::runtime_error("source broke");
        throw EQrnEngine(5, {std::string("Irsz")});
      }
      if (Next == Keys.size()) return false;
      EXPECT_GE(MaxSize, Keys[Next].size());
      std::memcpy(Item, Keys[Next].data(), Keys[Next].size());
      ItemSize = Keys[Next].size();
      ++Next;
      return true;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
    const TQrnProgressFunc Progress = [&](std::int64_t Done, std::int64_t Total) { Calls.emplace_back(Done, Total); };

    FailAt = 700;
    FErrors.clear();
    // A foreign exception becomes -52, with one report of code 52 carrying the exception's
    // message. The 700 keys read before it stay in the file.
    EXPECT_EQ(File.BulkInsert(2500, Progress, Source), -52);
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0].Code, 52);
    EXPECT_EQ(FErrors[0].Arg, "source broke");
    EXPECT_EQ(File.ItemCount(), 700) << "the keys inserted before the failure are counted";

    Foreign = false;
    // Next is still 700, so this call adds keys 700 to 899 before the engine error, which comes
    // back with its own code 5.
    FailAt = 900;
    EXPECT_EQ(File.BulkInsert(2500, Progress, Source), -5) << "an engine error keeps its code";
    EXPECT_EQ(File.ItemCount(), 900);

    // A FailAt past the end is never reached. The third call reads the remaining 1600 keys,
    // matching the total of 1600 passed in, and reports progress at 0, after 1000 keys and at
    // 1600.
    FailAt = Keys.size() + 1;
    Calls.clear();
    EXPECT_EQ(File.BulkInsert(1600, Progress, Source), 0);
    EXPECT_EQ(File.ItemCount(), 2500);
    EXPECT_EQ(Calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1600}, {1000, 1600}, {1600, 1600}}));
    std::int32_t Count = 0;
    std::int32_t Wrong = 0;
    // Check walks the whole tree, counting keys and wrong entries. 2500 and 0 mean the three calls
    // left one consistent tree.
    EXPECT_TRUE(File.Tree()->Check(Count, Wrong));
    EXPECT_EQ(Count, 2500);
    EXPECT_EQ(Wrong, 0);
  }
}

// The page size planned for a capacity makes a file that takes full-size keys, for the largest
// keys of a B+ tree file as well.
TEST_F(IndexFileTest, PageSizeForCapacityFitsTheTree) {
  TQrnColumnDefs Columns;
  // A wide string of up to 8000 UTF-16 units takes 1 + 2 + 2 * 8000 = 16003 bytes, just as the
  // TELEP level's 79 bytes are 1 + 2 + 2 * 38.
  Columns.Add(index_test::Column(u"TEXT", qctWideString, 1 + 2 + 2 * 8000, true));
  for (const int Level : {6, 4}) {
    // Both capacity 0 and one million must yield a page size that NewStorage accepts and a page
    // that takes a key of 8000 characters.
    for (const std::int32_t Capacity : {0, 1000000}) {
      SCOPED_TRACE(std::to_string(Level) + " " + std::to_string(Capacity));
      TQrnIndexFile& File = Object("big" + std::to_string(Level) + "_" + std::to_string(Capacity), Level);
      ASSERT_EQ(File.SetIndexDefinition(QrnCalcIndexDefinition(Columns, Level, u"TEXT", false, u"TELEP")), 0);
      const std::int32_t PageSize = File.CalcPageSizeForCapacity(Capacity);
      ASSERT_EQ(File.NewStorage(Level, PageSize), 0) << PageSize;
      TKey Key(File.IndSize(), 0);
      CalcIndexInfo(TRecordWriter(Columns, Level).Wide(1, std::u16string(8000, u'x')).Data(), File.IndexDef(),
                    Key.data(), 1);
      EXPECT_EQ(File.Add_Index(Key.data(), Key.size()), 0);
      EXPECT_EQ(File.Close(), 0);
    }
  }
}

TEST_F(IndexFileTest, SetUpRulesAndAClosedObject) {
  TQrnSortDef Eleven = QrnCalcIndexDefinition(FColumns, 3, u"IRSZ", false, u"X");
  // This is eleven copies of the first level. Level 3 refuses it with -61 and a report of code 61,
  // while level 5 accepts it.
  Eleven.Items.resize(11, Eleven.Items[0]);
  TQrnIndexFile& Old = Object("old.ind", 3);
  EXPECT_EQ(Old.SetIndexDefinition(Eleven), -61);
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].Code, 61);
  // A B+ tree page must take a key of full size (as Add_Index stores it).
  TQrnIndexFile& Small = Object("small.qrni", 6);
  ASSERT_EQ(Small.SetIndexDefinition(QrnCalcIndexDefinition(FColumns, 6, u"TELEP", false, u"TELEP")), 0);
  FErrors.clear();
  // A 256-byte page cannot take the 83-byte key, so NewStorage fails with -4 and the object stays
  // closed; a 512-byte page can.
  EXPECT_EQ(Small.NewStorage(6, 256), -4);
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].Code, 4);
  EXPECT_FALSE(Small.IsOpen());
  EXPECT_EQ(Small.NewStorage(6, 512), 0);

  FErrors.clear();
  TQrnIndexFile& New = Object("new.ind", 5);
  EXPECT_EQ(New.SetIndexDefinition(Eleven), 0) << "256 levels above level 3";

  // A primary index must be unique; a closed object refuses key work without touching a file.
  New.SetPrimary(true);
  EXPECT_TRUE(New.MustBeUnique());
  EXPECT_TRUE(New.Unique());
  // New has a definition but no storage, so key work returns -95, the same as for a lost index.
  TKey Key(New.IndSize(), 0);
  EXPECT_EQ(New.Erster_Index(Key.data()), -95);
  // The name comparison ignores case and a .QRNI extension, but one extra character makes a
  // different name.
  EXPECT_TRUE(New.IsSameName(u"telep.QRNI"));
  EXPECT_FALSE(New.IsSameName(u"TELEPX"));
  ASSERT_NE(New.GetWorkInfo(4), nullptr);
  EXPECT_EQ(New.GetWorkInfo(5), nullptr);
}

}  // namespace
}  // namespace qrn::test
