// The table check: a sound table passes with its counts; each kind of damage (in the cache of
// the open table, or in the files before the table is opened) gives its findings and nothing
// else; damaged bytes anywhere never crash or hang it; and it changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/table_check.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blocked_binary_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/data_file.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/storage_page_site.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn {
namespace {

using TKinds = std::set<std::pair<std::string, std::string>>;

constexpr int ID = 0, NAME = 1, NOTE = 2, DATA = 3, WNOTE = 4;
constexpr std::int32_t BLOB_BLOCK = 512;

struct TValues {
  std::int32_t Id;
  std::u16string Name;
  std::size_t Note, Data, WNote;  // lengths
};

// Blocks: notes of 300 and 600 bytes take 2 and 3 memo blocks, the 1200-byte blob 3 blob blocks.
const std::vector<TValues> ROWS = {{1, u"Budapest", 0, 10, 1},     {2, u"Cegléd", 10, 0, 0},  {3, u"Csepel", 300, 1200, 100},
                                   {4, u"Ózd", 600, 5, 0},          {5, u"Ozora", 20, 600, 3}, {6, u"Zalaegerszeg", 260, 0, 7}};

class TableCheckTest : public TableDirTest {
 public:
  // Public: the damage cases reach the fixture through a reference.
  using TableDirTest::FileBytes;
  using TableDirTest::WriteFile;
  void SetUp() override {
    TableDirTest::SetUp();
    Build();
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  // A fresh table: the rows above; record 2 deleted (the last one moves there) and record 4's
  // note shortened, so the memo file has a free list of three blocks.
  void Build() {
    Catalog.reset();
    for (const std::string& Name : Files()) std::filesystem::remove(Dir + Name);
    TQrnCreateTableArgs A;
    A.StoragePath = "Chk";
    A.Columns = {Col(u"ID", qctInteger, 0, {}), Col(u"NAME", qctWideString, 20, u"Hungarian"),
                 Col(u"NOTE", qctAnsiMemo, 0, {}), Col(u"DATA", qctBlob, 0, {}), Col(u"WNOTE", qctWideMemo, 0, {})};
    A.Indexes = {{u"ID", u"ID", true}, {u"NAME", u"NAME", false}};
    TQrnCatalog Creator(Context());
    ASSERT_EQ(Creator.CreateTable(A), 0) << Creator.LastErrorMessage();
    Open();
    for (const TValues& V : ROWS) {
      std::vector<std::uint8_t> R = Image(V.Id, V.Name);
      ASSERT_GT(Table->AppendRecord(R.data(), Blobs(V.Note, V.Data, V.WNote)), 0) << LastMessage;
    }
    std::vector<std::uint8_t> Old = Read(2);
    ASSERT_EQ(Table->DeleteRecord(Old.data(), 2), 0) << LastMessage;
    Old = Read(4);
    std::vector<std::uint8_t> New = Old;
    ASSERT_EQ(Table->ReplaceRecord(New.data(), Old.data(), 4, {{NOTE + 1, std::string(5, 'k'), {}}}), 0) << LastMessage;
    Errors = 0;
  }

  void Open() {
    Catalog = std::make_unique<TQrnCatalog>(Context());
    const std::int16_t Slot = Catalog->OpenTable("Chk", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    Table = Catalog->GetTable(Slot);
    Table->OnError = [this](std::int16_t, const std::string& Message) {
      ++Errors;
      LastMessage = Message;
    };
  }
  // Closes the table (writing everything), runs Change on the files, opens it again.
  std::string Path(const std::string& Name) const { return Dir + Name; }
  void Reopen(const std::function<void()>& Change) {
    Catalog.reset();
    Change();
    Open();
  }

  static TQrnNewColumn Col(const std::u16string& Name, std::uint8_t Type, std::int32_t Length,
                           const std::u16string& Collation) {
    TQrnNewColumn C;
    C.Name = Name;
    C.ColumnType = Type;
    C.Number = Length;
    C.Text = Collation;
    return C;
  }
  static TQrnBlobList Blobs(std::size_t Note, std::size_t Data, std::size_t WNote) {
    std::string N(Note, 'n'), D;
    for (std::size_t I = 0; I < Data; ++I) D.push_back(static_cast<char>(I * 7));
    return {{NOTE + 1, N, {}}, {DATA + 1, D, {}}, {WNOTE + 1, {}, std::u16string(WNote, u'w')}};
  }

  const TQrnColumnDef& Column(int C) const { return Table->ColumnDefs()[C]; }
  std::uint8_t* Value(std::vector<std::uint8_t>& R, int C) const {
    return R.data() + Column(C).Position + (Column(C).GetHasNullByte() ? 1 : 0);
  }
  std::vector<std::uint8_t> Image(std::int32_t Id, const std::u16string& Name) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    Table->InitRecord(R.data());
    for (int C : {ID, NAME}) {
      if (Column(C).GetHasNullByte()) R[static_cast<std::size_t>(Column(C).Position)] = 1;
    }
    QrnStoreLE<std::int32_t>(Value(R, ID), Id);
    QrnStoreLE<std::uint16_t>(Value(R, NAME), static_cast<std::uint16_t>(Name.size()));
    for (std::size_t K = 0; K < Name.size(); ++K) QrnStoreLE<std::uint16_t>(Value(R, NAME) + 2 + 2 * K, Name[K]);
    return R;
  }
  std::vector<std::uint8_t> Read(std::int32_t RecNo) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->ReadRecord(RecNo, R.data()), 0);
    return R;
  }
  // Writes a record image past the table: nothing else follows it.
  void WriteRaw(std::int32_t RecNo, const std::vector<std::uint8_t>& R) {
    ASSERT_EQ(Table->DataFile()->WriteRecord(RecNo, R.data()), 0);
  }
  std::int32_t Ref(std::int32_t RecNo, int C) {
    std::vector<std::uint8_t> R = Read(RecNo);
    return QrnLoadLE<std::int32_t>(R.data() + Column(C).Position);
  }
  void SetRef(std::int32_t RecNo, int C, std::int32_t Block) {
    std::vector<std::uint8_t> R = Read(RecNo);
    QrnStoreLE<std::int32_t>(R.data() + Column(C).Position, Block);
    WriteRaw(RecNo, R);
  }
  // Writes an int32 into a file through the page cache, as a faulty writer would.
  static void Poke(TQrnClientStorage& Storage, std::int64_t Position, std::int32_t Value) {
    std::uint8_t B[4];
    QrnStoreLE<std::int32_t>(B, Value);
    Storage.CreatePageSite()->WriteRange(Position, B, sizeof B);
  }
  void PokeMemo(std::int32_t Block, std::int32_t Offset, std::int32_t Value) {
    Poke(Table->Memo()->GetStorage(), std::int64_t{Block} * QRN_MEMO_BLOCK_SIZE + Offset, Value);
  }
  void PokeBlob(std::int32_t Block, std::int32_t Offset, std::int32_t Value) {
    Poke(Table->Blob()->GetStorage(), std::int64_t{Block} * BLOB_BLOCK + Offset, Value);
  }

  TQrnTableIndexes& Indexes() { return *TQrnTableIndexes::Of(*Table); }
  TQrnIndexFile& Index(const std::u16string& Name) { return *Indexes().GetIndexFile(Indexes().GetIndexNo(Name)); }
  std::vector<std::uint8_t> Key(const std::u16string& Index, const std::vector<std::uint8_t>& R, std::int32_t RecNo) {
    return Indexes().RecordKey(Indexes().GetIndexNo(Index), R.data(), RecNo);
  }

  TQrnTableCheckReport Check() {
    TQrnTableCheckReport Report;
    EXPECT_EQ(QrnCheckTable(*Table, Report), 0);
    return Report;
  }
  static TKinds Kinds(const TQrnTableCheckReport& Report) {
    TKinds K;
    for (const TQrnCheckFinding& F : Report.Findings) K.insert({F.Part, F.Code});
    return K;
  }
  static std::string Listing(const TQrnTableCheckReport& Report) {
    std::string Text;
    for (const TQrnCheckFinding& F : Report.Findings) Text += F.Part + " " + F.Code + ": " + F.Message + "\n";
    return Text;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  int Errors = 0;
  std::string LastMessage;
};

TEST_F(TableCheckTest, SoundTablePassesWithItsCounts) {
  const TQrnTableCheckReport Report = Check();
  EXPECT_TRUE(Report.Ok()) << Listing(Report);
  EXPECT_EQ(Report.Records, 5);
  ASSERT_EQ(Report.Indexes.size(), 2u);
  EXPECT_EQ(Report.Indexes[0].Name, "ID");
  EXPECT_EQ(Report.Indexes[1].Name, "NAME");
  EXPECT_EQ(Report.Indexes[0].ItemCount, 5);
  EXPECT_EQ(Report.Indexes[1].ItemCount, 5);
  // Also after everything reached the files and the table was opened again.
  Reopen([] {});
  const TQrnTableCheckReport Again = Check();
  EXPECT_TRUE(Again.Ok()) << Listing(Again);
  EXPECT_EQ(Errors, 0);
}

// Records still only in the cache are no damage: while the session keeps its write lock, and in
// a table opened exclusively. Enough records to reach past the file's last tile.
TEST_F(TableCheckTest, OwnUnflushedChangesAreNoDamage) {
  const auto AppendMany = [this](std::int32_t From) {
    for (std::int32_t Id = From; Id < From + 300; ++Id) {
      std::vector<std::uint8_t> R = Image(Id, u"Eger");
      ASSERT_GT(Table->AppendRecord(R.data(), Blobs(static_cast<std::size_t>(Id % 400), 0, 0)), 0) << LastMessage;
    }
  };
  ASSERT_EQ(Table->BeginWrite(), 0);
  AppendMany(100);
  TQrnTableCheckReport Report = Check();
  EXPECT_TRUE(Report.Ok()) << Listing(Report);
  EXPECT_EQ(Report.Records, 305);
  ASSERT_EQ(Table->EndWrite(), 0);

  Catalog = std::make_unique<TQrnCatalog>(Context());
  const std::int16_t Slot =
      Catalog->OpenTable("Chk", u"", true, false, false, QRN_RIGHTS_DEFAULT | QRN_RIGHTS_EXCLUSIVE);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  Table = Catalog->GetTable(Slot);
  AppendMany(1000);
  Report = Check();
  EXPECT_TRUE(Report.Ok()) << Listing(Report);
  EXPECT_EQ(Report.Records, 605);
}

// Damage done through the open table's cache, as a faulty writer in the engine would leave it.
TEST_F(TableCheckTest, EachDamageInTheOpenTableGivesItsFindings) {
  struct TCase {
    const char* What;
    std::function<void(TableCheckTest&)> Damage;
    TKinds Expected;
  };
  // Records after Build: 1 Budapest, 2 Zalaegerszeg (moved from 6), 3 Csepel, 4 Ózd, 5 Ozora.
  const std::vector<TCase> Cases = {
      {"memo chain leaves the file",
       [](TableCheckTest& T) { T.PokeMemo(T.Ref(3, NOTE), 0, 9999); },
       {{"memo", "chain"}, {"memo", "lost-blocks"}}},
      {"memo chain runs in a circle",
       [](TableCheckTest& T) {
         const std::int32_t First = T.Ref(3, NOTE);
         T.PokeMemo(First, 0, First);
       },
       {{"memo", "chain"}, {"memo", "lost-blocks"}}},
      {"two records share a memo chain",
       [](TableCheckTest& T) { T.SetRef(1, NOTE, T.Ref(3, NOTE)); },
       {{"memo", "shared-block"}}},
      {"memo text ends before its chain",
       [](TableCheckTest& T) { T.PokeMemo(T.Ref(3, NOTE), 100, 0); },
       {{"memo", "length"}}},
      {"memo free list broken",
       [](TableCheckTest& T) { T.PokeMemo(T.Table->Memo()->GetFirstFreeBlock(), 0, -5); },
       {{"memo", "free-list"}, {"memo", "lost-blocks"}}},
      {"memo block both free and in a value",
       [](TableCheckTest& T) { T.SetRef(4, NOTE, T.Table->Memo()->GetFirstFreeBlock()); },
       // The walk follows the free list to its end, last block + 1.
       {{"memo", "shared-block"}, {"memo", "lost-blocks"}, {"memo", "chain"}}},
      {"blob byte count does not fit its chain",
       [](TableCheckTest& T) { T.PokeBlob(T.Ref(3, DATA), 4, 10); },
       {{"blob", "length"}}},
      {"wide memo names another record's blob",
       [](TableCheckTest& T) { T.SetRef(4, WNOTE, T.Ref(3, DATA)); },
       {{"blob", "shared-block"}}},
      {"header record count overwritten",
       [](TableCheckTest& T) { Poke(T.Table->DataFile()->Storage(), 7, 9); },
       {{"header", "mismatch"}}},
      {"header magic overwritten",
       [](TableCheckTest& T) { Poke(T.Table->DataFile()->Storage(), 0, 0); },
       {{"header", "unreadable"}}},
      {"index entry for a record that does not exist",
       [](TableCheckTest& T) {
         const std::vector<std::uint8_t> K = T.Key(u"ID", T.Image(77, u"Eger"), 50);
         ASSERT_EQ(T.Index(u"ID").Add_Index(K.data(), K.size()), 0);
       },
       {{"index ID", "out-of-range"}, {"index ID", "item-count"}}},
      {"index entry lost",
       [](TableCheckTest& T) {
         const std::vector<std::uint8_t> K = T.Key(u"NAME", T.Read(2), 2);
         ASSERT_EQ(T.Index(u"NAME").Loesche_Index(K.data()), 0);
       },
       {{"index NAME", "missing-key"}, {"index NAME", "item-count"}}},
      {"record changed behind the indexes",
       [](TableCheckTest& T) {
         std::vector<std::uint8_t> R = T.Image(2, u"Győr");
         std::vector<std::uint8_t> Old = T.Read(2);
         for (int C : {NOTE, DATA, WNOTE}) {
           std::copy_n(Old.begin() + T.Column(C).Position, 4, R.begin() + T.Column(C).Position);
         }
         QrnStoreLE<std::int32_t>(T.Value(R, ID), QrnLoadLE<std::int32_t>(T.Value(Old, ID)));
         T.WriteRaw(2, R);
       },
       {{"index NAME", "wrong-key"}}},
      {"two records with one key in the unique index",
       [](TableCheckTest& T) {
         std::vector<std::uint8_t> R = T.Read(2);
         const std::vector<std::uint8_t> Old = T.Key(u"ID", R, 2);
         QrnStoreLE<std::int32_t>(T.Value(R, ID), 1);
         T.WriteRaw(2, R);
         const std::vector<std::uint8_t> New = T.Key(u"ID", R, 2);
         ASSERT_EQ(T.Index(u"ID").Loesche_Index(Old.data()), 0);
         ASSERT_EQ(T.Index(u"ID").Add_Index(New.data(), New.size()), 0);
       },
       {{"index ID", "duplicate-key"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Build();
    ASSERT_TRUE(Check().Ok()) << Listing(Check());
    C.Damage(*this);
    const TQrnTableCheckReport Report = Check();
    EXPECT_EQ(Kinds(Report), C.Expected) << Listing(Report);
    EXPECT_EQ(Report.Records, 5);
    EXPECT_EQ(Errors, 0) << "the check records no error: " << LastMessage;
  }
}

// Damage found in the files when the table is opened: cut files and a lost index.
TEST_F(TableCheckTest, DamagedFilesGiveFindings) {
  struct TCase {
    const char* What;
    std::function<void(TableCheckTest&)> Change;
    TKinds Expected;
    bool Exact = true;  // else Expected is a part of the findings
  };
  const std::vector<TCase> Cases = {
      {"data file cut after three records",
       [](TableCheckTest& T) {
         const auto First = static_cast<std::uint64_t>(
             static_cast<TQrnHeapDataFile*>(T.Table->DataFile())->GetFirstRecordOffset());
         const auto Size = static_cast<std::uint64_t>(T.Table->GetRecordSize());
         T.Reopen([&] { std::filesystem::resize_file(T.Path("Chk.qrnt"), First + 3 * Size); });
       },
       {{"data", "truncated"}}},
      {"record count far beyond the file",
       [](TableCheckTest& T) {
         T.Reopen([&] {
           std::vector<std::uint8_t> Bytes = T.FileBytes("Chk.qrnt");
           QrnStoreLE<std::int32_t>(Bytes.data() + 7, 2000000000);
           T.WriteFile("Chk.qrnt", Bytes);
         });
       },
       // The file's last tile holds zeros and a stale record behind the five: they count as
       // records too (keys missing, a chain shared with the record that moved), which the
       // check lists as well; what matters here is that it ends.
       {{"data", "truncated"}, {"index ID", "item-count"}, {"index NAME", "item-count"}},
       false},
      {"memo file cut",
       [](TableCheckTest& T) { T.Reopen([&] { std::filesystem::resize_file(T.Path("Chk.qrnm"), 2 * QRN_MEMO_BLOCK_SIZE); }); },
       {{"memo", "header"}}},
      {"index file gone",
       [](TableCheckTest& T) { T.Reopen([&] { std::filesystem::remove(T.Path("Chk!NAME.qrni")); }); },
       {{"index NAME", "lost"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Build();
    C.Change(*this);
    if (HasFatalFailure()) return;
    const TQrnTableCheckReport Report = Check();
    const TKinds Found = Kinds(Report);
    if (C.Exact) {
      EXPECT_EQ(Found, C.Expected) << Listing(Report);
    } else {
      EXPECT_TRUE(std::includes(Found.begin(), Found.end(), C.Expected.begin(), C.Expected.end())) << Listing(Report);
    }
  }
}

// Bytes overwritten at random places of a file: the check ends with findings or a clean
// verdict, never with a crash, an exception or a hang.
TEST_F(TableCheckTest, RandomlyOverwrittenFilesNeverStopTheCheck) {
  const std::vector<std::string> Names = {"Chk.qrnt", "Chk.qrnm", "Chk.qrnb", "Chk!ID.qrni", "Chk!NAME.qrni"};
  std::mt19937 Random(20261214);
  int Checked = 0;
  for (int Round = 0; Round < 40; ++Round) {
    Build();
    Catalog.reset();
    const std::string& Name = Names[static_cast<std::size_t>(Round) % Names.size()];
    std::vector<std::uint8_t> Bytes = FileBytes(Name);
    ASSERT_FALSE(Bytes.empty()) << Name;
    // Hits land on bytes in use (most of these files is zero padding). The data file's header
    // is left alone half of the time, so that the table still opens and the check gets to the
    // damage.
    const std::size_t From = Round % 2 == 0 && Name == "Chk.qrnt" ? 4529 : 0;
    std::vector<std::size_t> InUse;
    for (std::size_t K = From; K < Bytes.size(); ++K) {
      if (Bytes[K] != 0) InUse.push_back(K);
    }
    ASSERT_FALSE(InUse.empty()) << Name;
    for (int Hit = 0; Hit < 4; ++Hit) {
      const std::size_t At = InUse[Random() % InUse.size()];
      for (std::size_t K = At; K < std::min(Bytes.size(), At + 1 + Random() % 8); ++K)
        Bytes[K] = static_cast<std::uint8_t>(Random());
    }
    WriteFile(Name, Bytes);
    Catalog = std::make_unique<TQrnCatalog>(Context());
    const std::int16_t Slot = Catalog->OpenTable("Chk", u"", false, true, false, QRN_RIGHTS_DEFAULT);
    if (Slot < 0) continue;  // refused at open: not the check's business
    Table = Catalog->GetTable(Slot);
    TQrnTableCheckReport Report;
    EXPECT_EQ(QrnCheckTable(*Table, Report), 0) << Name;
    ++Checked;
  }
  EXPECT_GT(Checked, 10);
}

// A B+ tree item whose string length says more characters than the item holds. The tree's own
// check compares copies of items, and the key order takes a key part's length from the key:
// the comparison must stay inside the copy (AddressSanitizer shows an over-read).
TEST_F(TableCheckTest, TreeCheckStaysInsideADamagedItem) {
  Reopen([&] {
    std::vector<std::uint8_t> Bytes = FileBytes("Chk!NAME.qrni");
    // "Budapest" (record 1), the first item in name order: its length 8, then UTF-16LE text.
    const std::u16string Name = u"Budapest";
    std::vector<std::uint8_t> Pattern = {8, 0};
    for (char16_t C : Name) Pattern.insert(Pattern.end(), {static_cast<std::uint8_t>(C), 0});
    const auto At = std::search(Bytes.begin(), Bytes.end(), Pattern.begin(), Pattern.end());
    ASSERT_NE(At, Bytes.end());
    *At = 20;  // the column's largest length: 32 more bytes than the item has
    WriteFile("Chk!NAME.qrni", Bytes);
  });
  const TQrnTableCheckReport Report = Check();
  EXPECT_FALSE(Report.Ok());
}

// The check writes nothing, records nothing and leaves a damaged file's state as it found it.
TEST_F(TableCheckTest, CheckChangesNothing) {
  SetRef(1, NOTE, Ref(3, NOTE));
  PokeBlob(Ref(3, DATA), 0, 9999);
  ASSERT_EQ(Table->Flush(), 0);
  Catalog.reset();
  std::vector<std::vector<std::uint8_t>> Before;
  for (const std::string& Name : Files()) Before.push_back(FileBytes(Name));
  Open();
  const TQrnTableCheckReport Report = Check();
  EXPECT_FALSE(Report.Ok());
  EXPECT_FALSE(Table->Memo()->IsDamaged());
  EXPECT_FALSE(Table->Blob()->IsDamaged());
  EXPECT_EQ(Errors, 0) << LastMessage;
  EXPECT_EQ(Catalog->LastErrorCode(), 0);
  Catalog.reset();
  std::vector<std::vector<std::uint8_t>> After;
  for (const std::string& Name : Files()) After.push_back(FileBytes(Name));
  EXPECT_EQ(Before, After);
}

}  // namespace
}  // namespace qrn
