// The lock file: header and slot codec, file names, granting rules between two sessions, sweep
// repairs and refusal of foreign files. Two TQrnLockFile objects on one file are two sessions:
// their handles exclude each other like two processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/record_move_file.h"
#include "engine/types/text.h"
#include "tests/engine/storage/fault_file_system.h"
#include "tests/engine/storage/lock_process.h"

namespace qrn {
namespace {

using locktest::TLockScratchDir;

// Reads the whole file as raw bytes, so tests can compare layouts without going through the codec.
std::vector<std::uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Truncates or creates the file and writes exactly these bytes, letting a test plant damaged or
// foreign lock files before a login.
void WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Assembles Size bytes as a little-endian unsigned value; for example, bytes FE FF give 0xFFFE.
std::uint64_t Field(const std::uint8_t* Bytes, int Size) {
  std::uint64_t Value = 0;
  for (int I = 0; I < Size; ++I) Value |= std::uint64_t{Bytes[I]} << (8 * I);
  return Value;
}

TEST(LockFileCodec, HeaderFieldsSitAtTheirOffsets) {
  TQrnTableLockData Data;
  Data.ChangeCount = 0x0000000700000005LL;
  Data.IndexCount = 3;
  Data.ReadLocks = 4;
  Data.UpgradeLocks = 1;
  Data.WriteLocks = 1;
  Data.LockWaiters = 6;
  Data.WriteWaiters = 2;
  Data.ItemCount = 9;
  Data.SessionCount = -2;
  auto Bytes = EncodeTableLockData(Data);
  struct {
    int Offset, Size;
    std::uint64_t Value;
  } Cases[] = {{0, 4, 0x834BCF55}, {4, 2, 7}, {6, 4, 5}, {10, 4, 7}, {14, 2, 3}, {16, 2, 4}, {18, 2, 1},
               {20, 2, 1},         {22, 2, 6}, {24, 2, 2}, {26, 2, 9}, {28, 2, 0xFFFE}};
  // The header layout is a 4-byte tag at 0, a 2-byte value 7 at 4, and the 64-bit change count as
  // two 4-byte halves at 6 and 10, low half first. Nine 2-byte counters from IndexCount to
  // SessionCount follow, for 30 bytes in all; SessionCount -2 is stored as 0xFFFE.
  for (const auto& C : Cases) EXPECT_EQ(Field(&Bytes[C.Offset], C.Size), C.Value) << "offset " << C.Offset;
  // Bytes 0 and 3 pin the tag's byte order: low byte first.
  EXPECT_EQ(Bytes[0], 0x55);
  EXPECT_EQ(Bytes[3], 0x83);
  EXPECT_EQ(DecodeTableLockData(Bytes.data()), Data);
}

TEST(LockFileCodec, SlotFieldsSitAtTheirOffsetsAndNameIsCut) {
  TQrnSessionLockData Slot;
  Slot.Id = 0x12345678;
  Slot.Name = std::string(45, 'n');
  Slot.TableLock = tltUpgrade;
  Slot.DesiredLock = tltWrite;
  Slot.EditRecNo = 0x01020304;
  Slot.VitalSign = 255;
  auto Bytes = EncodeSessionLockData(Slot);
  EXPECT_EQ(Field(&Bytes[0], 4), 0x12345678u);
  EXPECT_EQ(Field(&Bytes[4], 4), 0u);
  // A slot is 56 bytes: Id at 0, four zero bytes at 4, a length byte at 8 with up to 40 name bytes
  // after it, TableLock at 49, DesiredLock at 50, EditRecNo at 51 and VitalSign at 55; the
  // 45-character name is stored as its first 40.
  EXPECT_EQ(Bytes[8], 40);
  EXPECT_EQ(Bytes[48], 'n');
  EXPECT_EQ(Bytes[49], tltUpgrade);
  EXPECT_EQ(Bytes[50], tltWrite);
  EXPECT_EQ(Field(&Bytes[51], 4), 0x01020304u);
  EXPECT_EQ(Bytes[55], 255);
  TQrnSessionLockData Back = DecodeSessionLockData(Bytes.data());
  EXPECT_EQ(Back.Name, std::string(40, 'n'));
  // Restoring the full name lets every other field be compared in one check.
  Back.Name = Slot.Name;
  EXPECT_EQ(Back, Slot);
}

TEST(LockFileCodec, NamesFollowTheDataFileExtension) {
  struct {
    const char* Data;
    const char* Lock;
    const char* Move;
  } Cases[] = {{"/d/Irsz.qrnt", "/d/Irsz.qrnl", "/d/Irsz.qrnv"},
               {"/d/Irsz.dat", "/d/Irsz.net", "/d/Irsz.mov"},
               {"/d/Irsz.DAT", "/d/Irsz.net", "/d/Irsz.mov"},
               {"/d/T!rel_x.rel", "/d/T!rel_x.rnt", "/d/T!rel_x.rmv"},
               {"/d.x/Irsz", "/d.x/Irsz.net", "/d.x/Irsz.mov"}};
  // .qrnt pairs with .qrnl and .qrnv, .dat in either case with .net and .mov, and .rel with .rnt
  // and .rmv. A name with no extension gets .net and .mov appended, so the dot in the directory
  // name does not count.
  for (const auto& C : Cases) {
    EXPECT_EQ(QrnLockFileName(C.Data), C.Lock);
    EXPECT_EQ(QrnRecordMoveFileName(C.Data), C.Move);
  }
}

class LockFileTest : public ::testing::Test {
 protected:
  // Each call is a separate session with its own handles; the station number becomes the slot Id
  // and "s" plus the number its name. The short locking timeout keeps refused requests from
  // waiting long.
  std::unique_ptr<TQrnLockFile> Session(std::uint32_t Station) {
    auto File = std::make_unique<TQrnLockFile>(&FFs, Station, "s" + std::to_string(Station));
    File->SetLockingTimeout(200);
    File->LogIn(Base(), 6, false);
    return File;
  }
  std::string Base() const { return FDir.File("T"); }
  // Level-6 logins use the .qrnl lock file beside Base.
  std::string LockPath() const { return Base() + ".qrnl"; }

  TLockScratchDir FDir;
  TzrOSFileSystem FFs;
};

TEST_F(LockFileTest, GrantingRules) {
  struct {
    TQrnTableLockType OtherHolds, From, To;
    bool Granted;
  } Cases[] = {
      {tltRead, tltNone, tltRead, true},         {tltUpgrade, tltNone, tltRead, true},
      {tltWrite, tltNone, tltRead, false},       {tltRead, tltNone, tltUpgrade, true},
      {tltUpgrade, tltNone, tltUpgrade, false},  {tltRead, tltRead, tltUpgrade, true},
      {tltUpgrade, tltRead, tltUpgrade, false},  {tltNone, tltNone, tltWrite, true},
      {tltRead, tltNone, tltWrite, false},       {tltNone, tltRead, tltWrite, true},
      {tltNone, tltUpgrade, tltWrite, true},     {tltRead, tltRead, tltWrite, false},
      {tltRead, tltUpgrade, tltWrite, false},    {tltUpgrade, tltRead, tltWrite, false},
  };
  // Each case uses two fresh sessions: Other takes OtherHolds, then Me asks to move from From to
  // To, and a refusal must leave Me at From. The table shows read sharing with read and upgrade,
  // upgrade excluding a second upgrade, and write granted only when no other session holds a lock.
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.OtherHolds) << " held; " << int(C.From) << "->" << int(C.To));
    auto Other = Session(1);
    auto Me = Session(2);
    if (C.OtherHolds != tltNone) {
      ASSERT_TRUE(Other->LockTable(tltNone, C.OtherHolds, true));
    }
    if (C.From != tltNone) {
      ASSERT_TRUE(Me->LockTable(tltNone, C.From, true));
    }
    EXPECT_EQ(Me->LockTable(C.From, C.To, true), C.Granted);
    EXPECT_EQ(Me->GetTableLock(), C.Granted ? C.To : C.From);
    TQrnTableLockData H = Me->ReadHeader();
    TQrnTableLockType Mine = Me->GetTableLock();
    // The header counters must match exactly the locks held after the step, so moving from read to
    // write leaves no read count behind.
    int Reads = (C.OtherHolds == tltRead) + (Mine == tltRead);
    EXPECT_EQ(H.ReadLocks, Reads);
    EXPECT_EQ(H.UpgradeLocks, (C.OtherHolds == tltUpgrade) + (Mine == tltUpgrade));
    EXPECT_EQ(H.WriteLocks, (C.OtherHolds == tltWrite) + (Mine == tltWrite));
    // The second logout is the last one and deletes the lock files, so the next case starts from
    // an empty table.
    Me->LogOut();
    Other->LogOut();
  }
}

TEST_F(LockFileTest, ReleasingUpgradeOrWriteAnnouncesAChange) {
  auto A = Session(1);
  auto B = Session(2);
  ASSERT_TRUE(A->LockTable(tltNone, tltRead, true));
  A->UnlockTable(tltRead, tltNone);
  EXPECT_FALSE(B->CheckUpdate()) << "a read lock changes nothing";
  ASSERT_TRUE(A->LockTable(tltNone, tltWrite, true));
  // Stepping down from write to read keeps A's read lock and raises the change count to 1.
  A->UnlockTable(tltWrite, tltRead);
  EXPECT_TRUE(B->CheckUpdate());
  EXPECT_FALSE(A->CheckUpdate()) << "the writer has caught up with its own change";
  EXPECT_EQ(A->GetTableChangeCount(), 1);
  EXPECT_EQ(A->GetTableLock(), tltRead);
  EXPECT_EQ(A->ReadHeader().ReadLocks, 1);
}

TEST_F(LockFileTest, SlotsAreReusedAndHoldTheSessionIdentity) {
  auto A = Session(1);
  auto B = Session(2);
  A->LogOut();
  auto C = Session(3);
  // A's logout freed slot 0, and C takes it instead of appending a third slot.
  EXPECT_EQ(C->GetSessionDataPos(), 0);
  std::vector<TQrnSessionLockData> Slots = C->ReadSlots();
  ASSERT_EQ(Slots.size(), 2u);
  EXPECT_EQ(Slots[0].Id, 3u);
  EXPECT_EQ(Slots[0].Name, "s3");
  EXPECT_EQ(Slots[0].VitalSign, 255);
  EXPECT_EQ(C->ReadHeader().SessionCount, 2);
}

TEST_F(LockFileTest, SessionNameIsStoredInTheAnsiCodePage) {
  int Saved = GetSystemAnsiCodePage();
  SetSystemAnsiCodePage(1250);
  TQrnLockFile File(&FFs, 4, "Győr");
  File.LogIn(Base(), 6, false);
  SetSystemAnsiCodePage(Saved);
  // The name was converted while code page 1250 was set, so the stored bytes stay in that code
  // page after it is restored.
  EXPECT_EQ(File.ReadSlots()[0].Name, "Gy\xF5r");
}

TEST_F(LockFileTest, ForeignFileIsRefusedAndLeftUntouched) {
  auto Good = EncodeTableLockData(TQrnTableLockData{});
  std::vector<std::uint8_t> WrongTag(Good.begin(), Good.end());
  WrongTag[0] ^= 0xFF;
  std::vector<std::uint8_t> WrongVersion(Good.begin(), Good.end());
  WrongVersion[4] = 6;
  std::vector<std::uint8_t> Short = {0x55, 0xCF, 0x4B, 0x83, 7, 0};
  // Three files must be refused with code 185: byte 0 of the tag inverted, byte 4 set to 6, and a
  // six-byte file too short for a header. Login must neither rewrite the file nor create the move
  // file.
  for (const auto& Bytes : {WrongTag, WrongVersion, Short}) {
    WriteBytes(LockPath(), Bytes);
    TQrnLockFile File(&FFs, 1, "s1");
    try {
      File.LogIn(Base(), 6, false);
      ADD_FAILURE() << "login accepted a foreign lock file";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 185);
      EXPECT_NE(std::string(Error.what()).find(LockPath()), std::string::npos) << Error.what();
    }
    EXPECT_FALSE(File.LoggedIn());
    EXPECT_EQ(ReadBytes(LockPath()), Bytes);
    EXPECT_FALSE(std::filesystem::exists(Base() + ".qrnv"));
  }
}

TEST_F(LockFileTest, EmptyFileLeftByACrashedCreatorIsTakenOver) {
  WriteBytes(LockPath(), {});
  auto A = Session(1);  // waits a moment for a creator that never writes
  TQrnTableLockData H = A->ReadHeader();
  EXPECT_EQ(H.Tag, QRN_LOCK_FILE_TAG);
  EXPECT_EQ(H.SessionCount, 1);
  // 30 header bytes plus one 56-byte slot: the session took over the empty file and wrote a fresh
  // header.
  EXPECT_EQ(std::filesystem::file_size(LockPath()), 30u + 56u);
}

TEST_F(LockFileTest, SweepFreesDeadSlotsRecountsAndCutsAPartialSlot) {
  TQrnTableLockData Header;
  Header.ItemCount = 3;  // claims more slots than the file holds
  Header.SessionCount = 2;
  Header.WriteLocks = 1;
  Header.ChangeCount = 41;
  TQrnSessionLockData Dead;
  Dead.Id = 77;
  Dead.TableLock = tltWrite;
  Dead.EditRecNo = 5;
  Dead.VitalSign = 255;  // but nobody holds its byte
  auto H = EncodeTableLockData(Header);
  auto S = EncodeSessionLockData(Dead);
  std::vector<std::uint8_t> Bytes(H.begin(), H.end());
  Bytes.insert(Bytes.end(), S.begin(), S.end());
  Bytes.insert(Bytes.end(), 20, 0);  // a partial second slot
  WriteBytes(LockPath(), Bytes);

  int Hijacks = 0;
  TQrnLockFile File(&FFs, 9, "s9");
  // Counts takeovers of dead sessions; the one dead slot must trigger exactly one call.
  File.FOnHijack = [&] { ++Hijacks; };
  File.LogIn(Base(), 6, false);
  EXPECT_EQ(Hijacks, 1);
  EXPECT_EQ(File.GetSessionDataPos(), 0) << "the dead session's slot is reused";
  TQrnTableLockData After = File.ReadHeader();
  // Only the new session is counted: the dead slot's write lock is dropped and the partial slot
  // cut, while the change count keeps its 41.
  EXPECT_EQ(After.ItemCount, 1);
  EXPECT_EQ(After.SessionCount, 1);
  EXPECT_EQ(After.WriteLocks, 0);
  EXPECT_EQ(After.ChangeCount, 41);
  EXPECT_EQ(std::filesystem::file_size(LockPath()), 30u + 56u);
  // Record 5 was the dead session's edit record, so it can be locked again.
  EXPECT_TRUE(File.LockRecord(5)) << "the dead session's edit lock is gone";
}

TEST_F(LockFileTest, SweepWritesAShortenedSlotCountEvenWhenTheCountersAreRight) {
  auto A = Session(1);
  std::vector<std::uint8_t> Bytes = ReadBytes(LockPath());
  ASSERT_EQ(Bytes.size(), 30u + 56u);
  Bytes[26] = 3;  // claims two slots the file does not hold
  WriteBytes(LockPath(), Bytes);
  // LockExclusive runs the sweep, which writes ItemCount back as 1 even though the lock counters
  // need no repair and the file length is already right.
  ASSERT_TRUE(A->LockExclusive());
  A->UnlockExclusive();
  EXPECT_EQ(Field(&ReadBytes(LockPath())[26], 2), 1u);
  EXPECT_EQ(std::filesystem::file_size(LockPath()), 30u + 56u);
}

TEST_F(LockFileTest, SweepRefusesLiveReadAndWriteLocksTogether) {
  auto A = Session(1);
  auto B = Session(2);
  ASSERT_TRUE(A->LockTable(tltNone, tltRead, true));
  // Damage B's slot: a write lock next to A's read lock.
  std::vector<std::uint8_t> Bytes = ReadBytes(LockPath());
  // Slots start after the 30-byte header and are 56 bytes each; byte 49 of a slot is its
  // TableLock.
  Bytes[30 + 56 * B->GetSessionDataPos() + 49] = tltWrite;
  {
    std::fstream Out(LockPath(), std::ios::binary | std::ios::in | std::ios::out);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  try {
    // The sweep rejects a write lock next to a live read lock with code 109 and must still release
    // the file mutex.
    A->LockExclusive();
    ADD_FAILURE() << "sweep accepted read and write locks together";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 109);
    EXPECT_NE(std::string(Error.what()).find("net file contains read and write locks"), std::string::npos);
  }
  EXPECT_TRUE(A->LockTable(tltRead, tltUpgrade, true)) << "the file mutex was left after the failure";
}

TEST_F(LockFileTest, RecordMovesAreReadOnceAndInOrder) {
  auto A = Session(1);
  auto B = Session(2);
  A->AddRecordMove(5, 3);
  A->AddRecordMove(9, 1);
  std::int32_t From = 0, To = 0;
  EXPECT_FALSE(A->ReadRecordMove(From, To)) << "a session does not read its own moves";
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  EXPECT_EQ(From, 5);
  EXPECT_EQ(To, 3);
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  EXPECT_EQ(From, 9);
  EXPECT_EQ(To, 1);
  EXPECT_FALSE(B->ReadRecordMove(From, To));
  auto C = Session(3);
  EXPECT_FALSE(C->ReadRecordMove(From, To)) << "a new session starts at the end";
  // Entry layout: number now, then number before.
  std::vector<std::uint8_t> Move = ReadBytes(Base() + ".qrnv");
  // Two 8-byte entries make 16 bytes; the move from 5 to 3 is stored as 3 then 5 and read back as
  // From 5, To 3.
  ASSERT_EQ(Move.size(), 16u);
  EXPECT_EQ(Field(&Move[0], 4), 3u);
  EXPECT_EQ(Field(&Move[4], 4), 5u);
}

TEST_F(LockFileTest, CorruptRecordMoveRaises52Once) {
  auto A = Session(1);
  auto B = Session(2);
  A->AddRecordMove(0, 3);
  A->AddRecordMove(4, 2);
  std::int32_t From = 0, To = 0;
  // The entry with record number 0 raises code 52 on the first read, and the reader still moves
  // past it, so the next read returns the move from 4.
  try {
    B->ReadRecordMove(From, To);
    ADD_FAILURE() << "a record number 0 was accepted";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 52);
  }
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  EXPECT_EQ(From, 4);
}

TEST_F(LockFileTest, ExclusiveLockHoldsTheMutexUntilReleased) {
  auto A = Session(1);
  ASSERT_TRUE(A->LockExclusive());
  TzrOSFileSystem Other;
  TzrFileHandle H = Other.OpenFile(LockPath(), fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(TzrFileSystem::IsValidHandle(H));
  // While A holds the exclusive lock, the same lock call through another handle is refused; after
  // UnlockExclusive it is granted.
  EXPECT_EQ(Other.LockFile(H, true, 4, 0), ZR_LOCK_REFUSED);
  EXPECT_TRUE(A->LockTable(tltNone, tltWrite, true)) << "the exclusive holder still works on the file";
  A->UnlockTable(tltWrite, tltNone);
  A->UnlockExclusive();
  EXPECT_EQ(Other.LockFile(H, true, 4, 0), ZR_LOCK_DONE);
  Other.CloseFile(H);
}

TEST_F(LockFileTest, LoginCreatesMissingDirectoryAndLastLogoutDeletesFiles) {
  std::string Base = FDir.File("sub/dir/T");
  TQrnLockFile File(&FFs, 1, "s1");
  File.LogIn(Base, 5, false);
  // Login at level 5 creates the missing sub/dir directories and the .net and .mov files; the last
  // logout deletes both.
  EXPECT_TRUE(std::filesystem::exists(Base + ".net"));
  EXPECT_TRUE(std::filesystem::exists(Base + ".mov"));
  File.LogOut();
  EXPECT_FALSE(std::filesystem::exists(Base + ".net"));
  EXPECT_FALSE(std::filesystem::exists(Base + ".mov"));
}

// Runs Operation and returns the code of the engine error it raised (0: none); any other
// exception fails the test.
template <typename F>
int EngineCode(F&& Operation, std::string* Message = nullptr) {
  try {
    Operation();
  } catch (const EQrnEngine& Error) {
    // Message, when given, receives the error text so callers can check that it names the lock
    // file.
    if (Message) *Message = Error.what();
    return Error.FCode;
  } catch (const std::exception& Error) {
    ADD_FAILURE() << "not an engine error: " << Error.what();
    return -1;
  }
  return 0;
}

TEST_F(LockFileTest, StreamErrorsAtLoginAreErrorInLogin) {
  struct {
    const char* What;
    std::function<void(test::TFaultFileSystem&)> Arm;
  } Cases[] = {
      {"the file mutex cannot be locked", [](test::TFaultFileSystem& Fs) { Fs.FailMutex(0, 1000); }},
      {"the file size cannot be read", [](test::TFaultFileSystem& Fs) { Fs.FailGetFileSize(true); }},
  };
  // Each case arms one fault on a fresh fault file system. Login must fail with code 106 naming
  // the lock path and leave the session logged out.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    test::TFaultFileSystem Fs;
    C.Arm(Fs);
    TQrnLockFile File(&Fs, 1, "s1");
    std::string Message;
    EXPECT_EQ(EngineCode([&] { File.LogIn(Base(), 6, false); }, &Message), 106);
    EXPECT_NE(Message.find(LockPath()), std::string::npos) << Message;
    EXPECT_FALSE(File.LoggedIn());
  }
}

TEST_F(LockFileTest, FileSystemFailuresBecomeEngineErrorsNamingTheLockFile) {
  test::TFaultFileSystem Fs;
  TQrnLockFile A(&Fs, 1, "s1");
  A.LogIn(Base(), 6, false);
  std::vector<std::uint8_t> Bytes = ReadBytes(LockPath());
  Bytes[26] = 2;  // claims a second slot of which the file holds only a part: the sweep cuts it
  Bytes.insert(Bytes.end(), 12, 0);
  WriteBytes(LockPath(), Bytes);
  // The sweep now has to cut the 12-byte partial slot, so a failing SetFileSize makes
  // LockExclusive raise 109 naming the lock file; the retry after the fault shows the mutex was
  // released.
  Fs.FailSetFileSize(true);
  std::string Message;
  EXPECT_EQ(EngineCode([&] { A.LockExclusive(); }, &Message), 109);
  EXPECT_NE(Message.find(LockPath()), std::string::npos) << Message;
  Fs.FailSetFileSize(false);
  EXPECT_TRUE(A.LockExclusive()) << "the file mutex was left after the failure";
  A.UnlockExclusive();
}

TEST_F(LockFileTest, AWaitFailingWhileTheMutexStaysBrokenIsWithdrawnByTheNextEntry) {
  auto Reader = Session(1);
  test::TFaultFileSystem Fs;
  TQrnLockFile Writer(&Fs, 2, "s2");
  Writer.SetLockingTimeout(2000);
  Writer.LogIn(Base(), 6, false);
  // Reader's read lock makes Writer's write request wait.
  ASSERT_TRUE(Reader->LockTable(tltNone, tltRead, true));

  // The first entry works; the one inside the wait and every retry to withdraw fail.
  Fs.FailMutex(1, 10);
  // The failure inside the wait surfaces as code 110, while the waiter count stays raised in the
  // file.
  EXPECT_EQ(EngineCode([&] { Writer.LockTable(tltNone, tltWrite, false); }), 110);
  EXPECT_EQ(Reader->ReadHeader().WriteWaiters, 1) << "the wait could not be withdrawn yet";
  Fs.FailMutex(0, 0);
  // With the fault cleared, Writer's next entry withdraws the stale wait: both waiter counts drop
  // to 0 and its DesiredLock returns to none, so a new session can take a read lock.
  Writer.ReadHeader();  // the next entry withdraws it
  TQrnTableLockData H = Reader->ReadHeader();
  EXPECT_EQ(H.WriteWaiters, 0);
  EXPECT_EQ(H.LockWaiters, 0);
  EXPECT_EQ(Writer.ReadSlots()[Writer.GetSessionDataPos()].DesiredLock, tltNone);
  auto Other = Session(3);
  EXPECT_TRUE(Other->LockTable(tltNone, tltRead, true));
}

TEST_F(LockFileTest, RecordMovesAfterTheFileWasCutAreFollowed) {
  auto A = Session(1);
  auto B = Session(2);
  A->AddRecordMove(5, 3);
  A->AddRecordMove(9, 1);
  std::int32_t From = 0, To = 0;
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  std::filesystem::resize_file(Base() + ".qrnv", 4);  // cut below B's read position, inside an entry
  // B's read position now lies past the end of the file, so nothing is read; the move appended
  // next is still followed.
  EXPECT_FALSE(B->ReadRecordMove(From, To));
  A->AddRecordMove(7, 2);  // appended at the end, as every move
  ASSERT_TRUE(B->ReadRecordMove(From, To)) << "a move written after the cut is followed";
  EXPECT_EQ(From, 7);
  EXPECT_EQ(To, 2);
  EXPECT_FALSE(B->ReadRecordMove(From, To));

  // Half an entry at the end is not read (nor passed) until it is whole.
  const auto Entry = EncodeRecordMove(TQrnRecordMove{4, 8});
  {
    std::ofstream Out(Base() + ".qrnv", std::ios::binary | std::ios::app);
    Out.write(reinterpret_cast<const char*>(Entry.data()), 4);
  }
  // With only 4 of the 8 bytes present, the read returns false without moving past them, so the
  // entry is read once its second half arrives.
  EXPECT_FALSE(B->ReadRecordMove(From, To));
  {
    std::ofstream Out(Base() + ".qrnv", std::ios::binary | std::ios::app);
    Out.write(reinterpret_cast<const char*>(Entry.data()) + 4, 4);
  }
  ASSERT_TRUE(B->ReadRecordMove(From, To));
  EXPECT_EQ(From, 8);
  EXPECT_EQ(To, 4);
}

}  // namespace
}  // namespace qrn
