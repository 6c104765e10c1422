/*
 * Drives the heap data file through a client storage over the fixture's page manager and file
 * system. It covers record numbering, inserts, reads and writes across page boundaries, deletion
 * from the end, record ids kept behind the header, and repair of a file cut short. Create builds a
 * one-column table and remembers the file name and header, so Reopen can open the same file again
 * at the size found on disk. Tests that inspect raw bytes call Flush first, so FileBytes sees what
 * was written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/heap_data_file.h"
#include "table_test_fixture.h"

namespace qrn {
namespace {

class HeapDataFileTest : public TableDirTest {
 protected:
  // A table of one ANSI string column of RecordSize bytes (and a record id when asked).
  std::unique_ptr<TQrnHeapDataFile> Create(int Level, int RecordSize, bool WithId = false) {
    TQrnTableHeader H;
    H.Level = static_cast<std::int16_t>(Level);
    TQrnColumnDef C;
    C.Name = u"Text";
    C.ColumnType = qctAnsiString;
    // The string column gives up 4 bytes to the id when WithId is set, so a record stays
    // RecordSize long; for example, 24 becomes a 20-byte string plus a 4-byte id.
    C.Size = static_cast<std::int16_t>(RecordSize - (WithId ? 4 : 0));
    H.Columns.Add(C);
    if (WithId) {
      TQrnColumnDef Id;
      Id.Name = u"Id";
      Id.ColumnType = qctRecordId;
      Id.Size = 4;
      H.Columns.Add(Id);
      // With ids, the first id handed out is 10, as the record-id tests expect.
      H.NextRecordId = 10;
    }
    // Level 6 tables use T.qrnt and every other level uses T.dat; Reopen, FileBytes and Exists all
    // reuse this Name.
    Name = Level == 6 ? "T.qrnt" : "T.dat";
    auto File = std::make_unique<TQrnHeapDataFile>(
        std::make_unique<TQrnClientStorage>(PageManager, FileSystem, Dir + Name, 1));
    File->NewFile(H);
    // Header is assigned only after NewFile returns, so a throwing NewFile leaves the previous
    // header for Reopen.
    Header = H;
    return File;
  }

  std::unique_ptr<TQrnHeapDataFile> Reopen(bool ReadOnly = false) {
    auto File = std::make_unique<TQrnHeapDataFile>(
        std::make_unique<TQrnClientStorage>(PageManager, FileSystem, Dir + Name, 1));
    // Open takes the size now on disk, so a file resized after Close is opened at its new length;
    // Header is passed in and afterwards holds the stored NextRecordId that the record-id test
    // checks.
    File->Open(ReadOnly, false, FileBytes(Name).size(), Header);
    return File;
  }

  // Each byte is Seed*31+i cut to 8 bits, so different seeds give different records; seed 2 gives
  // 0, 63, 64, ... once byte 0 is forced to zero.
  static std::vector<std::uint8_t> Pattern(int Size, int Seed) {
    std::vector<std::uint8_t> R(Size);
    for (int i = 0; i < Size; ++i) R[i] = static_cast<std::uint8_t>(Seed * 31 + i);
    R[0] = 0;  // string length 0: a valid record
    return R;
  }

  std::string Name;
  TQrnTableHeader Header;
};

// -19 is what the file answers when there is no record to name: on an empty table and past either
// end; after two inserts the numbers are 1 and 2, in insertion order.
TEST_F(HeapDataFileTest, EmptyTableHasNoRecordNumbers) {
  auto File = Create(6, 10);
  EXPECT_EQ(File->GetFirstRecordNo(), -19);
  EXPECT_EQ(File->GetLastRecordNo(), -19);
  EXPECT_EQ(File->GetPrevRecordNo(1), -19);
  EXPECT_EQ(File->GetNextRecordNo(0), -19);
  File->InsertRecord(Pattern(10, 1).data());
  File->InsertRecord(Pattern(10, 2).data());
  EXPECT_EQ(File->GetFirstRecordNo(), 1);
  EXPECT_EQ(File->GetNextRecordNo(1), 2);
  EXPECT_EQ(File->GetNextRecordNo(2), -19);
  EXPECT_EQ(File->GetPrevRecordNo(2), 1);
  EXPECT_EQ(File->GetLastRecordNo(), 2);
}

TEST_F(HeapDataFileTest, FirstInsertOfLevel6LandsOnThePageBoundaryAfterTheHeader) {
  auto File = Create(6, 10);
  const std::uint64_t First = File->GetFirstRecordOffset();
  // The first record starts on an 8192-byte boundary, so the header fills whole pages before the
  // data.
  EXPECT_EQ(First % 8192, 0u);
  const auto Record = Pattern(10, 7);
  EXPECT_EQ(File->InsertRecord(Record.data()), 1);
  ASSERT_EQ(File->Flush(), 0);
  const auto Bytes = FileBytes(Name);
  ASSERT_GE(Bytes.size(), First + 10);
  // In a level-6 file the record count is a 32-bit value at byte 7; after one insert it reads 1.
  EXPECT_EQ(QrnGetI32(&Bytes[7]), 1);
  EXPECT_TRUE(std::equal(Record.begin(), Record.end(), Bytes.begin() + First));
}

TEST_F(HeapDataFileTest, RecordsAcrossPageBoundariesReadAndWriteWhole) {
  for (int Level : {4, 6}) {
    SCOPED_TRACE(Level);
    // Running TearDown and SetUp by hand gives each level a fresh directory, since Create refuses
    // a file that already exists.
    TearDown();
    SetUp();
    // 3001 does not divide 8192, so some records straddle page boundaries; the nine records take
    // 27009 bytes, more than three pages.
    auto File = Create(Level, 3001);
    for (int i = 1; i <= 9; ++i) ASSERT_EQ(File->InsertRecord(Pattern(3001, i).data()), i);
    auto Changed = Pattern(3001, 99);
    const auto Copy = Changed;
    ASSERT_EQ(File->WriteRecord(4, Changed.data()), 0);
    EXPECT_EQ(Changed, Copy);  // the caller's buffer is unchanged
    // Record number 0 is out of range: WriteRecord returns -3 and does not throw.
    EXPECT_EQ(File->WriteRecord(0, Changed.data()), -3);
    ASSERT_EQ(File->Flush(), 0);
    File->Close();
    File = Reopen();
    ASSERT_EQ(File->GetRecordCount(), 9);
    std::vector<std::uint8_t> Got(3001);
    for (int i = 1; i <= 9; ++i) {
      ASSERT_EQ(File->ReadRecord(i, Got.data()), 0);
      EXPECT_EQ(Got, i == 4 ? Copy : Pattern(3001, i)) << i;
    }
  }
}

TEST_F(HeapDataFileTest, DeleteDropsTheLastRecordAndTheFileShrinksAtFlush) {
  auto File = Create(6, 2000);
  for (int i = 1; i <= 20; ++i) File->InsertRecord(Pattern(2000, i).data());
  ASSERT_EQ(File->Flush(), 0);
  const std::uint64_t First = File->GetFirstRecordOffset();
  // Rounds the end of the last record up to a multiple of 8192; if First were 8192, eight records
  // end at 24192, which rounds to 24576.
  auto Tiles = [&](int Count) { return (First + Count * 2000ull + 8191) / 8192 * 8192; };
  EXPECT_EQ(FileBytes(Name).size(), Tiles(20));
  // Twelve deletes remove records 9 to 20 and leave 1 to 8 in place, as the bytes of record 8 at
  // First+7*2000 then confirm.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(File->DeleteRecord(3), 0);  // whatever the number: the last goes
  EXPECT_EQ(File->GetRecordCount(), 8);
  ASSERT_EQ(File->Flush(), 0);
  const auto Bytes = FileBytes(Name);
  EXPECT_EQ(Bytes.size(), Tiles(8));
  EXPECT_EQ(QrnGetI32(&Bytes[7]), 8);
  const auto Last = Pattern(2000, 8);
  EXPECT_TRUE(std::equal(Last.begin(), Last.end(), Bytes.begin() + First + 7 * 2000));
  // Clear returns 0 and leaves a count of zero.
  EXPECT_EQ(File->Clear(), 0);
  EXPECT_EQ(File->GetRecordCount(), 0);
}

TEST_F(HeapDataFileTest, RecordIdsAreHandedOutAndOnlyTheLastCanBeGivenBack) {
  for (int Level : {3, 4, 6}) {
    SCOPED_TRACE(Level);
    TearDown();
    SetUp();
    auto File = Create(Level, 24, true);
    // Ids start at the header's NextRecordId and count up by one per call.
    EXPECT_EQ(File->ObtainNewRecordId(), 10u);
    EXPECT_EQ(File->ObtainNewRecordId(), 11u);
    File->RevokeRecordId(10);  // not the last one: nothing changes
    EXPECT_EQ(File->ReadNextRecordId(), 12u);
    // 11 is the last id handed out, so revoking it steps the stored next id back to 11.
    File->RevokeRecordId(11);
    EXPECT_EQ(File->ReadNextRecordId(), 11u);
    File->InsertRecord(Pattern(24, 1).data());  // records do not disturb the id behind the header
    ASSERT_EQ(File->Flush(), 0);
    File->Close();
    File = Reopen();
    // Open has filled Header from the file, so the revoked id survived Close and reopening.
    EXPECT_EQ(Header.NextRecordId, 11u);
    EXPECT_EQ(File->ReadNextRecordId(), 11u);
    EXPECT_EQ(File->GetRecordCount(), 1);
  }
}

TEST_F(HeapDataFileTest, CutOldLevelFileStoresTheRepairedCountUnlessReadOnly) {
  auto File = Create(4, 100);
  for (int i = 1; i <= 6; ++i) File->InsertRecord(Pattern(100, i).data());
  ASSERT_EQ(File->Flush(), 0);
  const std::uint64_t First = File->GetFirstRecordOffset();
  File->Close();
  // Leaves four whole 100-byte records and half of a fifth after First, while the header still
  // stores 6.
  std::filesystem::resize_file(Dir + Name, First + 4 * 100 + 50);

  File = Reopen(true);
  EXPECT_EQ(File->GetRecordCount(), 4);
  File->Close();
  // At level 4 the stored count sits at byte 10; a read-only open counts 4 records but leaves the
  // stored 6 on disk.
  EXPECT_EQ(QrnGetI32(&FileBytes(Name)[10]), 6);

  File = Reopen();
  EXPECT_EQ(File->GetRecordCount(), 4);
  ASSERT_EQ(File->Flush(), 0);
  File->Close();
  // A writable open stores the repaired count of 4 at Flush.
  EXPECT_EQ(QrnGetI32(&FileBytes(Name)[10]), 4);
}

TEST_F(HeapDataFileTest, NewFileRefusesAnExistingFile) {
  auto File = Create(6, 10);
  File->Close();
  try {
    // Creating again over the same name throws code 72, and the existing file stays.
    Create(6, 10);
    FAIL();
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 72);
  }
  EXPECT_TRUE(Exists(Name));
}

// An id whose header bytes cannot be read (or stored back) must not be handed out: the cached
// value would go to the next caller again.
TEST_F(HeapDataFileTest, RecordIdThatCannotBeReadIsNotHandedOut) {
  auto File = Create(6, 24, true);
  ASSERT_EQ(File->Flush(), 0);
  File->Close();
  // The faulty file system starts throwing only after Open, so the failure lands on the header
  // read that Invalidate forces.
  auto Faulty = std::make_shared<TFaultyFileSystem>(Dir);
  File = std::make_unique<TQrnHeapDataFile>(std::make_unique<TQrnClientStorage>(PageManager, Faulty, Dir + Name, 1));
  File->Open(false, false, FileBytes(Name).size(), Header);
  Faulty->Throw = true;
  File->Invalidate();  // the header must come from the disk again
  // Two tries show that a failed read does not use up an id: each throws code 2 with the file name
  // in its message.
  for (int Try = 0; Try < 2; ++Try) {
    try {
      const std::uint32_t Id = File->ObtainNewRecordId();
      ADD_FAILURE() << "handed out " << Id << " without reading the stored next id";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 2);
      EXPECT_NE(std::string(Error.what()).find(Name), std::string::npos) << Error.what();
    }
  }
  Faulty->Throw = false;
  // Once the fault is off, ids resume at the stored 10, so neither failed call advanced them.
  EXPECT_EQ(File->ObtainNewRecordId(), 10u);
  EXPECT_EQ(File->ObtainNewRecordId(), 11u);
}

// A file system that never finds a file, as when another process creates the table file
// between a look and the creation.
class TBlindFileSystem : public TzrOSFileSystem {
 public:
  using TzrOSFileSystem::TzrOSFileSystem;
  // Every lookup reports no file, so any existence check made through FindFirstFile passes and
  // only the creation step can notice the file.
  bool FindFirstFile(const std::string&, std::uint32_t, TzrFindFileRec&) override { return false; }
};

TEST_F(HeapDataFileTest, NewFileNeverCutsAFileThatAppearedMeanwhile) {
  WriteFile("T.qrnt", {'k', 'e', 'e', 'p'});
  auto Blind = std::make_shared<TBlindFileSystem>(Dir);
  TQrnHeapDataFile File(std::make_unique<TQrnClientStorage>(PageManager, Blind, Dir + "T.qrnt", 1));
  TQrnTableHeader H;
  H.Level = 6;
  TQrnColumnDef C;
  C.Name = u"A";
  C.ColumnType = qctInteger;
  C.Size = 4;
  H.Columns.Add(C);
  try {
    File.NewFile(H);
    ADD_FAILURE() << "created over an existing file";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 72);
  }
  // The four planted bytes are unchanged, so NewFile neither truncated nor overwrote the file it
  // found.
  EXPECT_EQ(FileBytes("T.qrnt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace qrn
