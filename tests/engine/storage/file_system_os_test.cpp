/*
 * Exercises TzrOSFileSystem against a real scratch directory, covering positioned reads and
 * writes, size changes, handle access rights, sharing modes, byte-range locks, directory search,
 * deletion, renaming, copying and path expansion. Each test gets a fresh TScratchDir and a file
 * system rooted there, so relative names resolve inside it. Sharing and locking are checked
 * between handles of this process and also against fs_lock_helper child processes, which answer in
 * lines such as "opened", "failed <code>" or "hammered <got> <violations>". The sharing table
 * drives a parameterized suite that runs each row in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/file_system_hammer.h"
#include "tests/engine/storage/file_system_test_process.h"

namespace qrn {
namespace {

using test::TScratchDir;

// Dir is declared before Fs because members are built in declaration order and Fs's initializer
// reads Dir.Path(), so swapping the two fields would hand Fs an unbuilt directory.
class OSFileSystem : public testing::Test {
 protected:
  // Stops each test before it touches any file if the scratch directory has no path.
  void SetUp() override { ASSERT_FALSE(Dir.Path().empty()); }

  void WriteText(const std::string& Name, const std::string& Text) {
    // Writes through std::ofstream rather than Fs, so the setup does not depend on the code under
    // test; the temporary stream is flushed and closed at the end of the statement.
    std::ofstream(Dir.File(Name), std::ios::binary) << Text;
  }
  // Sizes the buffer from GetFileSize, then shrinks it to the count FileRead reports from position
  // 0, so a short read yields a shorter string instead of trailing zeros.
  std::string ReadAll(TzrFileHandle H) {
    std::string Out(static_cast<std::size_t>(Fs.GetFileSize(H)), '\0');
    Out.resize(Fs.FileRead(H, Out.data(), Out.size(), 0));
    return Out;
  }

  TScratchDir Dir;
  TzrOSFileSystem Fs{Dir.Path()};
};

// FileWrite and FileRead take an explicit position rather than a file pointer, and writing past
// the end grows the file.
TEST_F(OSFileSystem, PositionedTransfersAndGrowthByWriting) {
  const TzrFileHandle H = Fs.CreateFile("data.bin");
  ASSERT_TRUE(TzrFileSystem::IsValidHandle(H));
  EXPECT_EQ(Fs.FileWrite(H, "abcdef", 6, 0), 6u);
  // Overwrites bytes 2 and 3 in place, so "abcdef" becomes "abXYef" and the size stays 6.
  EXPECT_EQ(Fs.FileWrite(H, "XY", 2, 2), 2u);
  char Buf[16] = {};
  EXPECT_EQ(Fs.FileRead(H, Buf, 16, 0), 6u);  // short at the end of the file
  EXPECT_EQ(std::string(Buf, 6), "abXYef");
  // Reading at the end, far past it, or at a negative position returns 0 bytes instead of failing.
  EXPECT_EQ(Fs.FileRead(H, Buf, 4, 6), 0u);
  EXPECT_EQ(Fs.FileRead(H, Buf, 4, 100), 0u);
  EXPECT_EQ(Fs.FileRead(H, Buf, 4, -1), 0u);
  // EndOfFile takes the position to test: 6 equals the size, while 5 is still inside the file.
  EXPECT_TRUE(Fs.EndOfFile(H, 6));
  EXPECT_FALSE(Fs.EndOfFile(H, 5));

  // A position above 4 GiB is used in full (sparse file), not cut to 32 bits.
  const std::int64_t Far = (std::int64_t{1} << 32) + 10;
  // Far is 2^32 + 10, so the file becomes Far + 3 bytes long; the gap between offset 6 and Far
  // reads back as zero bytes.
  EXPECT_EQ(Fs.FileWrite(H, "far", 3, Far), 3u);
  EXPECT_EQ(Fs.GetFileSize(H), Far + 3);
  EXPECT_EQ(Fs.FileRead(H, Buf, 3, Far), 3u);
  EXPECT_EQ(std::string(Buf, 3), "far");
  EXPECT_EQ(Fs.FileRead(H, Buf, 3, 10), 3u);
  EXPECT_EQ(std::string(Buf, 3), std::string(3, '\0'));
  Fs.CloseFile(H);
}

// SetFileSize never extends a file: 20 on a 10-byte file leaves 10, 4 keeps "0123" and 0 empties
// it. The file is rewritten each round so every case starts from ten bytes.
TEST_F(OSFileSystem, SetFileSizeOnlyShortens) {
  struct Case {
    std::int64_t NewSize;
    std::int64_t Expected;
  };
  for (const Case& C : {Case{20, 10}, Case{10, 10}, Case{4, 4}, Case{0, 0}}) {
    WriteText("s.bin", "0123456789");
    const TzrFileHandle H = Fs.OpenFile("s.bin", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_GE(H, 0);
    Fs.SetFileSize(H, C.NewSize);
    EXPECT_EQ(Fs.GetFileSize(H), C.Expected) << C.NewSize;
    EXPECT_EQ(ReadAll(H), std::string("0123456789").substr(0, static_cast<std::size_t>(C.Expected)));
    Fs.CloseFile(H);
  }
}

// A read-only handle refuses writes with ZR_ERROR_INVALID_HANDLE and throws EzrInOutError from
// SetFileSize; a write-only handle reads nothing.
TEST_F(OSFileSystem, AccessOfTheHandleIsEnforced) {
  WriteText("r.bin", "0123456789");
  const TzrFileHandle R = Fs.OpenFile("r.bin", fmOpenRead | fmShareDenyNone);
  ASSERT_GE(R, 0);
  EXPECT_EQ(Fs.FileWrite(R, "x", 1, 0), 0u);
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_INVALID_HANDLE);
  EXPECT_THROW(Fs.SetFileSize(R, 2), EzrInOutError);
  try {
    Fs.SetFileSize(R, 2);
  } catch (const EzrInOutError& E) {
    EXPECT_STREQ(E.what(), "Cannot set end of of file");
  }
  const TzrFileHandle W = Fs.OpenFile("r.bin", fmOpenWrite | fmShareDenyNone);
  ASSERT_GE(W, 0);
  char C;
  EXPECT_EQ(Fs.FileRead(W, &C, 1, 0), 0u);
  Fs.CloseFile(R);
  Fs.CloseFile(W);
  // Once closed, W is no longer known to Fs, so GetFileSize throws instead of returning a size.
  EXPECT_THROW(Fs.GetFileSize(W), EzrInOutError);
  Fs.CloseFile(W);  // closing twice / an unknown handle is ignored
  Fs.CloseFile(ZR_INVALID_HANDLE);
}

// A missing name is reported as ZR_ERROR_FILE_NOT_FOUND, and a directory cannot be opened as a
// file.
TEST_F(OSFileSystem, MissingFileAndDirectoryAreNotOpened) {
  EXPECT_EQ(Fs.OpenFile("missing.bin", fmOpenRead | fmShareDenyNone), ZR_INVALID_HANDLE);
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(Fs.CreateDir("sub"));
  EXPECT_EQ(Fs.OpenFile("sub", fmOpenRead | fmShareDenyNone), ZR_INVALID_HANDLE);
}

// Sharing between two handles of this process: the second open succeeds or not.
struct SharingCase {
  const char* Name;
  std::uint32_t First;
  std::uint32_t Second;
  bool SecondOpens;
};

// Each row opens t.dat with First and then tries Second. A mode without sharing bits acts like
// fmShareExclusive, fmShareDenyRead shuts out readers and fmShareDenyWrite shuts out writers. The
// second open's own denial must also fit what the first handle already does.
const SharingCase kSharingCases[] = {
    {"ExclusiveExcludesReader", fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
    {"NoSharingBitsIsExclusive", fmOpenRead, fmOpenRead | fmShareDenyNone, false},
    {"ReaderExcludesExclusive", fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, false},
    {"DenyWriteAdmitsReader", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
    {"DenyWriteExcludesWriter", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
    {"WriterExcludesDenyWrite", fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
    {"DenyWriteTwiceForReaders", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
    {"DenyReadExcludesReader", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
    {"DenyReadAdmitsWriter", fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
    {"ReaderExcludesDenyRead", fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyRead, false},
    {"DenyNoneBothWays", fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
};

class OSFileSystemSharing : public OSFileSystem, public testing::WithParamInterface<SharingCase> {};

// The second open goes through a separate TzrOSFileSystem object. A refusal must report
// ZR_ERROR_SHARING_VIOLATION, and CloseFile is called on B even when it is negative.
TEST_P(OSFileSystemSharing, BetweenHandlesOfOneProcess) {
  const SharingCase& C = GetParam();
  WriteText("t.dat", "x");
  TzrOSFileSystem Other(Dir.Path());  // a second file system object must not matter
  const TzrFileHandle A = Fs.OpenFile("t.dat", C.First);
  ASSERT_GE(A, 0);
  const TzrFileHandle B = Other.OpenFile("t.dat", C.Second);
  EXPECT_EQ(B >= 0, C.SecondOpens);
  if (B < 0) {
    EXPECT_EQ(Other.GetLastError(), ZR_ERROR_SHARING_VIOLATION);
  }
  Other.CloseFile(B);
  // Closing the first handle frees its sharing mode.
  Fs.CloseFile(A);
  // After A is closed, Second must open in every row, including the rows where it was refused.
  const TzrFileHandle Again = Other.OpenFile("t.dat", C.Second);
  EXPECT_GE(Again, 0);
  Other.CloseFile(Again);
}

// Runs each row against fs_lock_helper, first with the helper holding First while this process
// tries Second, then with this process holding First while the helper tries Second.
TEST_P(OSFileSystemSharing, BetweenProcesses) {
  const SharingCase& C = GetParam();
  WriteText("t.dat", "x");
  {
    // Waiting for the "opened" line ensures the helper holds the file before this process tries to
    // open it.
    test::THelperProcess Helper({"open", Dir.File("t.dat"), std::to_string(C.First)});
    ASSERT_TRUE(Helper.Started());
    ASSERT_EQ(Helper.ReadLine(), "opened");
    const TzrFileHandle B = Fs.OpenFile("t.dat", C.Second);
    EXPECT_EQ(B >= 0, C.SecondOpens);
    Fs.CloseFile(B);
  }
  // And the other way round: this process first, the helper second.
  const TzrFileHandle A = Fs.OpenFile("t.dat", C.First);
  ASSERT_GE(A, 0);
  test::THelperProcess Helper({"open", Dir.File("t.dat"), std::to_string(C.Second)});
  const std::string Answer = Helper.ReadLine();
  // A refusal in the helper must carry the same sharing-violation code, written in decimal after
  // "failed ".
  EXPECT_EQ(Answer, C.SecondOpens ? "opened" : "failed " + std::to_string(ZR_ERROR_SHARING_VIOLATION));
  Helper.Stop();
  Fs.CloseFile(A);
}

// Each instance is named after its row's Name, so a failing case appears as, for example,
// Modes/OSFileSystemSharing.BetweenProcesses/DenyWriteExcludesWriter.
INSTANTIATE_TEST_SUITE_P(Modes, OSFileSystemSharing, testing::ValuesIn(kSharingCases),
                         [](const testing::TestParamInfo<SharingCase>& I) { return std::string(I.param.Name); });

// With SetPhysicallyExclusive(true), any sharing flag on Fs's open still shuts out reading and
// writing opens from another file system object; the flag is set again before every round's open.
TEST_F(OSFileSystem, PhysicallyExclusiveTurnsEverySharingIntoExclusive) {
  WriteText("p.dat", "x");
  TzrOSFileSystem Plain(Dir.Path());
  for (std::uint32_t Share : {fmShareDenyNone, fmShareDenyWrite, fmShareDenyRead}) {
    Fs.SetPhysicallyExclusive(true);
    const TzrFileHandle A = Fs.OpenFile("p.dat", fmOpenRead | Share);
    ASSERT_GE(A, 0);
    EXPECT_EQ(Plain.OpenFile("p.dat", fmOpenRead | fmShareDenyNone), ZR_INVALID_HANDLE) << Share;
    EXPECT_EQ(Plain.OpenFile("p.dat", fmOpenWrite | fmShareDenyNone), ZR_INVALID_HANDLE) << Share;
    Fs.CloseFile(A);
  }
}

// CreateFile truncates an existing file to 0 bytes, but not while another handle denies writing;
// in that case it fails with a sharing violation and the contents stay. CreateNewFile refuses any
// existing name with ZR_ERROR_ALREADY_EXISTS.
TEST_F(OSFileSystem, CreateFileCutsButNotUnderAWriteDenial) {
  WriteText("c.dat", "old contents");
  const TzrFileHandle H = Fs.CreateFile("c.dat");
  ASSERT_GE(H, 0);
  EXPECT_EQ(Fs.GetFileSize(H), 0);
  Fs.FileWrite(H, "new", 3, 0);
  Fs.CloseFile(H);

  const TzrFileHandle Reader = Fs.OpenFile("c.dat", fmOpenRead | fmShareDenyWrite);
  ASSERT_GE(Reader, 0);
  EXPECT_EQ(Fs.CreateFile("c.dat"), ZR_INVALID_HANDLE);
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadAll(Reader), "new");
  Fs.CloseFile(Reader);

  EXPECT_EQ(Fs.CreateNewFile("c.dat"), ZR_INVALID_HANDLE);
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_ALREADY_EXISTS);
  const TzrFileHandle Fresh = Fs.CreateNewFile("fresh.dat");
  EXPECT_GE(Fresh, 0);
  Fs.CloseFile(Fresh);
}

// Ranges are half-open [Start, End), and the end is passed before the start, so LockFile(A, true,
// 10, 0) covers bytes 0 to 9. Any overlap with a held range is refused, even when the same handle
// holds it, and an unlock must name exactly a held range.
TEST_F(OSFileSystem, LocksExcludeOtherHandlesAndTheSameHandleAgain) {
  WriteText("l.lck", "");
  const TzrFileHandle A = Fs.OpenFile("l.lck", fmOpenReadWrite | fmShareDenyNone);
  const TzrFileHandle B = Fs.OpenFile("l.lck", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(A, 0);
  ASSERT_GE(B, 0);
  EXPECT_EQ(Fs.LockFile(A, true, 10, 0), ZR_LOCK_DONE);
  EXPECT_EQ(Fs.LockFile(B, false, 5, 4), ZR_LOCK_REFUSED);  // ForWrite does not matter
  EXPECT_EQ(Fs.LockFile(A, true, 12, 9), ZR_LOCK_REFUSED);  // overlapping own range
  EXPECT_EQ(Fs.LockFile(B, true, 11, 10), ZR_LOCK_DONE);    // ranges are half-open
  // Unlocking 0..5 inside the held 0..10 fails and does not split the range.
  EXPECT_EQ(Fs.UnlockFile(A, true, 5, 0), ZR_LOCK_FAILED);  // not a held range
  EXPECT_EQ(Fs.LockFile(B, true, 5, 4), ZR_LOCK_REFUSED);   // still whole
  EXPECT_EQ(Fs.UnlockFile(A, true, 10, 0), ZR_LOCK_DONE);
  EXPECT_EQ(Fs.LockFile(B, true, 5, 4), ZR_LOCK_DONE);
  EXPECT_EQ(Fs.LockFile(A, true, 3, 0), ZR_LOCK_DONE);
  Fs.CloseFile(A);  // closing releases the handle's locks
  EXPECT_EQ(Fs.LockFile(B, true, 3, 0), ZR_LOCK_DONE);
  // A position above 4 GiB is its own byte, not an alias of a low one.
  EXPECT_EQ(Fs.LockFile(B, true, (std::int64_t{1} << 32) + 1, std::int64_t{1} << 32), ZR_LOCK_DONE);
  // The reserved area and empty or negative ranges cannot be locked.
  for (auto [Start, End] : {std::pair<std::int64_t, std::int64_t>{ZR_RESERVED_LOCK_BASE, ZR_RESERVED_LOCK_BASE + 1},
                            {20, 20}, {-1, 1}})
    EXPECT_EQ(Fs.LockFile(B, true, End, Start), ZR_LOCK_FAILED) << Start;
  Fs.CloseFile(B);
}

// On a file that only its owner may read, a read open with fmShareDenyWrite succeeds and reads
// fine, but LockFile reports ZR_LOCK_NOT_SUPPORTED and a read-write open fails.
TEST_F(OSFileSystem, LockOnReadOnlyFileIsNotSupportedButReadingWorks) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  WriteText("ro.dat", "abc");
  std::filesystem::permissions(Dir.File("ro.dat"), std::filesystem::perms::owner_read);
  const TzrFileHandle H = Fs.OpenFile("ro.dat", fmOpenRead | fmShareDenyWrite);
  ASSERT_GE(H, 0);
  EXPECT_EQ(ReadAll(H), "abc");
  EXPECT_EQ(Fs.LockFile(H, true, 1, 0), ZR_LOCK_NOT_SUPPORTED);
  EXPECT_EQ(Fs.OpenFile("ro.dat", fmOpenReadWrite | fmShareDenyNone), ZR_INVALID_HANDLE);
  Fs.CloseFile(H);
}

// Covers wildcard search, ForcePath on new and existing paths, the existence queries and
// RemoveDir.
TEST_F(OSFileSystem, DirectorySearchAndExistence) {
  WriteText("Irsz.qrnt", "");
  WriteText("Irsz.qrnm", "");
  WriteText("other.txt", "12345");
  ASSERT_TRUE(Fs.ForcePath("idx/deep"));
  EXPECT_TRUE(Fs.ForcePath("idx/deep"));  // existing path is fine

  // Collects every match and appends "/" to directories; the expected vectors fix the order in
  // which FindFirstFile and FindNextFile must return names, and FindFileClose runs even when
  // nothing matched.
  auto Search = [&](const std::string& Pattern, std::uint32_t Attr) {
    std::vector<std::string> Names;
    TzrFindFileRec Rec;
    for (bool Found = Fs.FindFirstFile(Pattern, Attr, Rec); Found; Found = Fs.FindNextFile(Rec))
      Names.push_back(Rec.Name + ((Rec.Attr & faDirectory) ? "/" : ""));
    Fs.FindFileClose(Rec);
    return Names;
  };
  // Attr 0 lists only plain files. faDirectory adds idx, which "*.*" matches even though the name
  // has no dot, but not idx/deep, because the search does not descend into subfolders.
  EXPECT_EQ(Search("Irsz.*", 0), (std::vector<std::string>{"Irsz.qrnm", "Irsz.qrnt"}));
  EXPECT_EQ(Search("*", 0), (std::vector<std::string>{"Irsz.qrnm", "Irsz.qrnt", "other.txt"}));
  EXPECT_EQ(Search("*.*", faDirectory), (std::vector<std::string>{"Irsz.qrnm", "Irsz.qrnt", "idx/", "other.txt"}));
  EXPECT_EQ(Search("Irsz.qrn?", 0), (std::vector<std::string>{"Irsz.qrnm", "Irsz.qrnt"}));
  EXPECT_EQ(Search("irsz.*", 0), std::vector<std::string>{});  // names are case-sensitive
  EXPECT_EQ(Search("nothing*", 0), std::vector<std::string>{});
  // A pattern in a directory that does not exist yields no names rather than an error.
  EXPECT_EQ(Search("nodir/*", 0), std::vector<std::string>{});

  TzrFindFileRec Rec;
  ASSERT_TRUE(Fs.FindFirstFile("other.txt", 0, Rec));
  EXPECT_EQ(Rec.Size, 5);
  Fs.FindFileClose(Rec);

  EXPECT_TRUE(Fs.FileExists("Irsz.qrnt"));
  EXPECT_TRUE(Fs.FileExists(Dir.File("Irsz.qrnt")));  // absolute names ignore the base
  EXPECT_FALSE(Fs.FileExists("idx"));
  EXPECT_FALSE(Fs.FileExists("missing"));
  EXPECT_TRUE(Fs.DirectoryExists("idx"));
  EXPECT_TRUE(Fs.DirectoryExists("idx/deep/"));
  EXPECT_FALSE(Fs.DirectoryExists("Irsz.qrnt"));
  EXPECT_FALSE(Fs.RemoveDir("idx"));  // not empty
  EXPECT_TRUE(Fs.RemoveDir("idx/deep"));
  EXPECT_FALSE(Fs.DirectoryExists("idx/deep"));
}

// While any handle is open, DeleteFile fails with a sharing violation and RenameFile fails as
// well. RenameFile will not overwrite an existing target, and deleting a missing file reports
// ZR_ERROR_FILE_NOT_FOUND.
TEST_F(OSFileSystem, DeleteAndRenameRefuseFilesInUse) {
  WriteText("a.dat", "A");
  WriteText("b.dat", "B");
  const TzrFileHandle H = Fs.OpenFile("a.dat", fmOpenRead | fmShareDenyNone);
  ASSERT_GE(H, 0);
  EXPECT_FALSE(Fs.DeleteFile("a.dat"));
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(Fs.RenameFile("a.dat", "c.dat"));
  Fs.CloseFile(H);

  EXPECT_FALSE(Fs.RenameFile("a.dat", "b.dat"));  // never replaces
  EXPECT_TRUE(Fs.FileExists("b.dat"));
  EXPECT_TRUE(Fs.RenameFile("a.dat", "c.dat"));
  EXPECT_FALSE(Fs.FileExists("a.dat"));
  EXPECT_TRUE(Fs.DeleteFile("c.dat"));
  EXPECT_FALSE(Fs.FileExists("c.dat"));
  EXPECT_FALSE(Fs.DeleteFile("c.dat"));
  EXPECT_EQ(Fs.GetLastError(), ZR_ERROR_FILE_NOT_FOUND);
}

// The same refusal applies when only another process has the file open; once the helper is
// stopped, the delete succeeds.
TEST_F(OSFileSystem, DeleteIsRefusedWhileAnotherProcessHasTheFileOpen) {
  WriteText("busy.dat", "x");
  test::THelperProcess Helper({"open", Dir.File("busy.dat"), std::to_string(fmOpenRead | fmShareDenyNone)});
  ASSERT_EQ(Helper.ReadLine(), "opened");
  EXPECT_FALSE(Fs.DeleteFile("busy.dat"));
  Helper.Stop();
  EXPECT_TRUE(Fs.DeleteFile("busy.dat"));
}

// Check-and-take of a sharing mode is atomic: processes and threads opening the same file
// exclusively in a tight loop never hold it at the same time.
TEST_F(OSFileSystem, ExclusiveOpensRacingFromProcessesAndThreads) {
  // Two helper processes and two threads each make kRounds exclusive opens of race.dat at the same
  // time. Each reports successes and violations; violations must be 0, while the total of
  // successes only has to be positive, since contention may refuse any single open.
  WriteText("race.dat", "x");
  constexpr int kRounds = 3000;
  std::vector<std::unique_ptr<test::THelperProcess>> Helpers;
  for (int I = 0; I < 2; ++I)
    Helpers.push_back(std::make_unique<test::THelperProcess>(
        std::vector<std::string>{"hammer", Dir.File("race.dat"), std::to_string(kRounds)}));
  std::pair<int, int> Threads[2];
  {
    std::vector<std::thread> Workers;
    for (auto& Result : Threads)
      Workers.emplace_back([&] { Result = test::HammerExclusiveOpens(Fs, "race.dat", kRounds); });
    for (auto& W : Workers) W.join();
  }
  int Opened = 0;
  for (const auto& [Got, Violations] : Threads) {
    Opened += Got;
    EXPECT_EQ(Violations, 0);
  }
  for (auto& H : Helpers) {
    int Got = -1, Violations = -1;
    const std::string Answer = H->ReadLine();
    // Both numbers in the helper's line must parse, and the raw answer is printed if they do not.
    ASSERT_EQ(std::sscanf(Answer.c_str(), "hammered %d %d", &Got, &Violations), 2) << Answer;
    Opened += Got;
    EXPECT_EQ(Violations, 0);
  }
  EXPECT_GT(Opened, 0);
}

// The base directory is reported with a trailing slash. ExpandFileName resolves ".." against it
// and leaves absolute names unchanged, and without a base ResolvePath returns relative names as
// given.
TEST_F(OSFileSystem, PathsAndBaseDirectory) {
  EXPECT_EQ(Fs.GetBaseDirectory(), Dir.Path() + "/");
  EXPECT_EQ(Fs.ExpandFileName("x/../Irsz.qrnt"), Dir.Path() + "/Irsz.qrnt");
  EXPECT_EQ(Fs.ExpandFileName("/abs/name"), "/abs/name");
  TzrOSFileSystem NoBase;
  EXPECT_EQ(NoBase.GetBaseDirectory(), "");
  EXPECT_EQ(NoBase.ResolvePath("rel"), "rel");
  EXPECT_EQ(Fs.GetPageSize(), 8192u);
  EXPECT_TRUE(Fs.SupportsExclusiveFiles());
  EXPECT_EQ(Fs.Clear(), 0);
}

TEST_F(OSFileSystem, ErrorMessages) {
  // Code 1000 has its own text and 1001 gets the generic one, while ZR_ERROR_FILE_NOT_FOUND yields
  // std::strerror's text for the same number.
  EXPECT_EQ(TzrFileSystem::GetErrorMessage(1000), "No locking support");
  EXPECT_EQ(TzrFileSystem::GetErrorMessage(1001), "Unknown reason");
  EXPECT_EQ(TzrFileSystem::GetErrorMessage(ZR_ERROR_FILE_NOT_FOUND), std::strerror(ZR_ERROR_FILE_NOT_FOUND));
}

TEST_F(OSFileSystem, CopyFileAndCopyTree) {
  std::string Big(10000, '\0');
  for (std::size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7);
  WriteText("src.bin", Big);
  ASSERT_TRUE(Fs.CreateDir("into"));
  EXPECT_TRUE(Fs.CopyFile("src.bin", "copy.bin"));
  EXPECT_TRUE(Fs.CopyFile("src.bin", "into"));  // keeps its name inside a directory
  // A missing source makes CopyFile return false rather than throw.
  EXPECT_FALSE(Fs.CopyFile("missing.bin", "x.bin"));
  for (const char* Name : {"copy.bin", "into/src.bin"}) {
    const TzrFileHandle H = Fs.OpenFile(Name, fmOpenRead | fmShareDenyNone);
    ASSERT_GE(H, 0) << Name;
    EXPECT_EQ(ReadAll(H), Big) << Name;
    Fs.CloseFile(H);
  }

  TScratchDir Target;
  TzrOSFileSystem Dest(Target.Path());
  // Copies the whole tree under Dir.Path() from Fs into tree/copy below Dest's base, including the
  // into subfolder, creating folders as needed.
  Dest.CopyFrom(Fs, Dir.Path(), "tree/copy");
  EXPECT_TRUE(Dest.FileExists("tree/copy/src.bin"));
  EXPECT_TRUE(Dest.FileExists("tree/copy/into/src.bin"));
  const TzrFileHandle H = Dest.OpenFile("tree/copy/into/src.bin", fmOpenRead | fmShareDenyNone);
  std::string Copied(Big.size(), '\0');
  EXPECT_EQ(Dest.FileRead(H, Copied.data(), Copied.size(), 0), Big.size());
  EXPECT_EQ(Copied, Big);
  Dest.CloseFile(H);

  // A source file that cannot be opened stops the copy with its message.
  const TzrFileHandle Exclusive = Fs.OpenFile("copy.bin", fmOpenRead | fmShareExclusive);
  try {
    Dest.CopyFrom(Fs, Dir.Path(), "tree/again");
    FAIL() << "no exception";
  } catch (const EzrFileSystemError& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot open source file \"" + Dir.File("copy.bin") + "\".");
  }
  Fs.CloseFile(Exclusive);
}

}  // namespace
}  // namespace qrn
