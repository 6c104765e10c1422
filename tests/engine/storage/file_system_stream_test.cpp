/*
 * Exercises TzrFileSystemStream, which throws on failure, and TzrFileSystemQrnStream, which
 * returns negated error codes, keeps the last positive code in FError and counts nested locks on
 * byte 0. Files are prepared and checked with std::fstream directly, so results do not depend on
 * the streams under test. Lock conflicts are probed from a second stream in this process or from
 * fs_lock_helper child processes, which answer with lines such as "locked", "refused" or "trying".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/storage/file_system_qrn_stream.h"
#include "engine/storage/file_system_stream.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/file_system_test_process.h"

namespace qrn {
namespace {

using test::THelperProcess;
using test::TScratchDir;

// As with the OS file system fixture, Dir is declared before Fs so that its path exists when Fs is
// built.
class FileSystemStream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Dir.Path().empty()); }
  void WriteText(const std::string& Name, const std::string& Text) {
    std::ofstream(Dir.File(Name), std::ios::binary) << Text;
  }
  std::string ReadText(const std::string& Name) {
    std::ifstream In(Dir.File(Name), std::ios::binary);
    // Reads the whole file as bytes; a missing file also gives an empty string.
    return std::string(std::istreambuf_iterator<char>(In), {});
  }

  TScratchDir Dir;
  TzrOSFileSystem Fs{Dir.Path()};
};

// Opening a missing file throws EzrFileNotFoundError, whose message begins with the quoted full
// path followed by ". "; rfind with position 0 returns 0 only for a prefix.
TEST_F(FileSystemStream, MissingFileRaisesNotFound) {
  try {
    TzrFileSystemStream S("Irsz.qrnl", Fs, fmOpenReadWrite | fmShareDenyNone);
    FAIL() << "no exception";
  } catch (const EzrFileNotFoundError& E) {
    const std::string Text = E.what();
    EXPECT_EQ(Text.rfind("Cannot open file \"" + Dir.File("Irsz.qrnl") + "\". ", 0), 0u) << Text;
    EXPECT_EQ(E.FErrorCode, ZR_ERROR_FILE_NOT_FOUND);
  }
}

// The not-found handler comes first, so a sharing conflict must reach the EzrFileOpenError handler
// and carry ZR_ERROR_SHARING_VIOLATION.
TEST_F(FileSystemStream, OtherOpenFailureIsOpenErrorButNotNotFound) {
  WriteText("x.dat", "x");
  TzrFileSystemStream Holder("x.dat", Fs, fmOpenRead | fmShareExclusive);
  try {
    TzrFileSystemStream S("x.dat", Fs, fmOpenRead | fmShareDenyNone);
    FAIL() << "no exception";
  } catch (const EzrFileNotFoundError&) {
    FAIL() << "a sharing conflict is not a missing file";
  } catch (const EzrFileOpenError& E) {
    EXPECT_EQ(E.FErrorCode, ZR_ERROR_SHARING_VIOLATION);
  }
}

// fmCreate refuses an existing file with EzrFileAlreadyExistsError, which is also an
// EzrFileCreateError, and leaves the old content in place; with a new name it gives a writable
// stream.
TEST_F(FileSystemStream, CreatingAnExistingFileRaisesAlreadyExistsAndKeepsIt) {
  WriteText("Irsz.qrnl", "header");
  try {
    TzrFileSystemStream S("Irsz.qrnl", Fs, fmCreate);
    FAIL() << "no exception";
  } catch (const EzrFileAlreadyExistsError& E) {
    const std::string Text = E.what();
    EXPECT_EQ(Text.rfind("Cannot create file \"" + Dir.File("Irsz.qrnl") + "\". ", 0), 0u) << Text;
    EXPECT_TRUE(dynamic_cast<const EzrFileCreateError*>(&E) != nullptr);
  }
  EXPECT_EQ(ReadText("Irsz.qrnl"), "header");

  TzrFileSystemStream Fresh("new.qrnl", Fs, fmCreate);
  EXPECT_EQ(Fresh.Write("abc", 3), 3u);
  EXPECT_EQ(Fresh.GetSize(), 3);
}

// Seek may move past the end, where reads return 0 and the position stays, but not before the
// start: from 5, a move of -6 would reach -1, so the position stays 5. SetSize only shortens the
// stream.
TEST_F(FileSystemStream, ReadWriteSeek) {
  WriteText("s.dat", "");
  TzrFileSystemStream S("s.dat", Fs, fmOpenReadWrite | fmShareDenyNone);
  EXPECT_EQ(S.Write("0123456789", 10), 10u);
  EXPECT_EQ(S.GetPosition(), 10);
  char Buf[8] = {};
  EXPECT_EQ(S.Read(Buf, 4), 0u);  // at the end
  EXPECT_EQ(S.Seek(100, TzrSeekOrigin::soBeginning), 100);
  EXPECT_EQ(S.Read(Buf, 4), 0u);  // beyond the end
  EXPECT_EQ(S.GetPosition(), 100);
  // soEnd counts from the size 10, so -3 lands on 7 and an 8-byte read gets the last three bytes.
  EXPECT_EQ(S.Seek(-3, TzrSeekOrigin::soEnd), 7);
  EXPECT_EQ(S.Read(Buf, 8), 3u);
  EXPECT_EQ(std::string(Buf, 3), "789");
  EXPECT_EQ(S.Seek(-5, TzrSeekOrigin::soCurrent), 5);
  EXPECT_EQ(S.Seek(-6, TzrSeekOrigin::soCurrent), 5);  // before the start: refused
  S.SetSize(20);
  EXPECT_EQ(S.GetSize(), 10);
  S.SetSize(6);
  EXPECT_EQ(S.GetSize(), 6);
}

// Stream ranges are given as (length, start), so LockRange(true, 4, 0) holds bytes 0 to 3 and B's
// one byte at 3 conflicts. A conflict returns false, while a range in the reserved area or of zero
// length throws EzrStreamError.
TEST_F(FileSystemStream, RangeLocksAgainstOtherStreamsOfThisProcess) {
  WriteText("r.lck", "");
  TzrFileSystemStream A("r.lck", Fs, fmOpenReadWrite | fmShareDenyNone);
  TzrFileSystemStream B("r.lck", Fs, fmOpenReadWrite | fmShareDenyNone);
  EXPECT_FALSE(B.IsRangeLocked(4, 0));
  EXPECT_TRUE(A.LockRange(true, 4, 0));  // the probe left nothing behind
  EXPECT_FALSE(B.LockRange(true, 1, 3));
  EXPECT_TRUE(B.IsRangeLocked(4, 0));
  EXPECT_TRUE(A.IsRangeLocked(1, 0));  // own lock counts and survives the probe
  EXPECT_FALSE(B.LockRange(true, 1, 0));
  EXPECT_TRUE(A.UnlockRange(true, 4, 0));
  // Unlocking a range that is no longer held returns false rather than throwing.
  EXPECT_FALSE(A.UnlockRange(true, 4, 0));
  EXPECT_TRUE(B.LockRange(true, 1, 3));
  EXPECT_THROW(B.LockRange(true, 1, ZR_RESERVED_LOCK_BASE), EzrStreamError);
  try {
    B.LockRange(true, 0, 5);
  } catch (const EzrStreamError& E) {
    // For the zero-length range, the message names the full path and ends with ZR_LOCK_FAILED as a
    // number.
    EXPECT_EQ(std::string(E.what()),
              "Cannot lock storage \"" + Dir.File("r.lck") + "\"; error code = " + std::to_string(ZR_LOCK_FAILED));
  }
}

// A lock held here refuses the helper's overlapping request. A lock the helper holds is seen here
// through IsRangeLocked and LockRange until Stop ends the helper.
TEST_F(FileSystemStream, RangeLocksBetweenProcesses) {
  WriteText("p.lck", "");
  TzrFileSystemStream S("p.lck", Fs, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(S.LockRange(true, 4, 0));
  {
    THelperProcess Helper({"lock", Dir.File("p.lck"), "2", "3"});
    EXPECT_EQ(Helper.ReadLine(), "refused");
  }
  {
    THelperProcess Helper({"lock", Dir.File("p.lck"), "4", "8"});
    EXPECT_EQ(Helper.ReadLine(), "locked");
    EXPECT_TRUE(S.IsRangeLocked(1, 7));
    EXPECT_FALSE(S.LockRange(true, 2, 6));
    Helper.Stop();  // the helper's end releases its lock
    EXPECT_FALSE(S.IsRangeLocked(1, 7));
  }
  ASSERT_TRUE(S.UnlockRange(true, 4, 0));
  THelperProcess Helper({"lock", Dir.File("p.lck"), "0", "4"});
  EXPECT_EQ(Helper.ReadLine(), "locked");
}

// --- the record-style stream ---

class XorCipher : public TQrnBlockCipher {
 public:
  // XOR with one fixed byte is its own inverse, so DecryptBlock can reuse EncryptBlock and the
  // enciphered bytes on disk are easy to predict.
  void EncryptBlock(std::uint8_t* Data, std::size_t Size) override {
    for (std::size_t I = 0; I < Size; ++I) Data[I] ^= 0x5A;
  }
  void DecryptBlock(std::uint8_t* Data, std::size_t Size) override { EncryptBlock(Data, Size); }
};

class FileSystemQrnStream : public FileSystemStream {};

// Lock and Unlock nest: only the first Lock takes byte 0, and only the Unlock that brings the
// count back to 0 releases it, as seen from the Probe stream in the same process.
TEST_F(FileSystemQrnStream, CountedLockTakesByteZeroOnce) {
  WriteText("m.qrnm", "");
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Reset("m.qrnm", fmOpenReadWrite | fmShareDenyNone), 0);
  TzrFileSystemStream Probe("m.qrnm", Fs, fmOpenReadWrite | fmShareDenyNone);

  EXPECT_EQ(S.Lock(), 0);
  EXPECT_EQ(S.Lock(), 0);
  EXPECT_EQ(S.GetLockCount(), 2);
  EXPECT_TRUE(Probe.IsRangeLocked(1, 0));
  EXPECT_FALSE(Probe.IsRangeLocked(1, 1));  // one byte only
  EXPECT_EQ(S.Unlock(), 0);
  EXPECT_TRUE(Probe.IsRangeLocked(1, 0));
  EXPECT_EQ(S.Unlock(), 0);
  EXPECT_FALSE(Probe.IsRangeLocked(1, 0));
  EXPECT_EQ(S.Unlock(), 0);  // unbalanced unlock is harmless
  EXPECT_EQ(S.GetLockCount(), 0);
}

// With byte 0 held by another stream and FLockRetryCount lowered to 2, Lock gives up, returns the
// negated QRN_STREAM_LOCK_VIOLATION, keeps the positive code in FError and leaves the count at 0.
TEST_F(FileSystemQrnStream, LockGivesUpWithLockViolation) {
  WriteText("m.qrnm", "");
  TzrFileSystemStream Holder("m.qrnm", Fs, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(Holder.LockRange(true, 1, 0));
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Reset("m.qrnm", fmOpenReadWrite | fmShareDenyNone), 0);
  S.FLockRetryCount = 2;
  EXPECT_EQ(S.Lock(), -QRN_STREAM_LOCK_VIOLATION);
  EXPECT_EQ(S.FError, QRN_STREAM_LOCK_VIOLATION);
  EXPECT_EQ(S.GetLockCount(), 0);
}

// A helper given 1 reports the lock violation while this process holds byte 0. One given 1000 is
// still trying when Unlock runs here, and then gets the lock; after that, this process is refused
// until the helper stops.
TEST_F(FileSystemQrnStream, LockWaitsForAnotherProcess) {
  WriteText("m.qrnm", "");
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Reset("m.qrnm", fmOpenReadWrite | fmShareDenyNone), 0);
  ASSERT_EQ(S.Lock(), 0);
  {
    THelperProcess Quick({"qrnlock", Dir.File("m.qrnm"), "1"});
    EXPECT_EQ(Quick.ReadLine(), "trying");
    EXPECT_EQ(Quick.ReadLine(), "error " + std::to_string(QRN_STREAM_LOCK_VIOLATION));
  }
  THelperProcess Waiter({"qrnlock", Dir.File("m.qrnm"), "1000"});
  ASSERT_EQ(Waiter.ReadLine(), "trying");
  ASSERT_EQ(S.Unlock(), 0);
  EXPECT_EQ(Waiter.ReadLine(), "locked");
  S.FLockRetryCount = 1;
  EXPECT_EQ(S.Lock(), -QRN_STREAM_LOCK_VIOLATION);
  Waiter.Stop();
  EXPECT_EQ(S.Lock(), 0);
}

// Failures return the negated QRN_STREAM_* code and keep the positive one in FError; after a
// failed Reset, Size also reports the open failure.
TEST_F(FileSystemQrnStream, ErrorsAsCodesAndReopenAfterFailure) {
  TzrFileSystemQrnStream S(Fs);
  EXPECT_EQ(S.Reset("missing.qrnm", fmOpenReadWrite | fmShareDenyNone), -QRN_STREAM_OPEN_FAILED);
  EXPECT_EQ(S.FError, QRN_STREAM_OPEN_FAILED);
  EXPECT_EQ(S.Size(), -QRN_STREAM_OPEN_FAILED);

  ASSERT_EQ(S.Rewrite("log.qrnr", fmOpenReadWrite | fmShareDenyNone, 0), 0);
  EXPECT_EQ(S.WriteNBytes(6, "abcdef", false, 0), 0);
  EXPECT_EQ(S.Size(), 6);
  char Buf[8] = {};
  // A short read fails with 2 and closes the file; the next operation reopens it.
  EXPECT_EQ(S.ReadNBytes(4, Buf, false, 4), -QRN_STREAM_READ_FAILED);
  EXPECT_EQ(S.FError, QRN_STREAM_READ_FAILED);
  EXPECT_FALSE(S.IsOpen());
  // The next read reopens the file and clears FError; reading 4 bytes at offset 2 of "abcdef"
  // gives "cdef".
  EXPECT_EQ(S.ReadNBytes(4, Buf, false, 2), 0);
  EXPECT_EQ(S.FError, 0);
  EXPECT_EQ(std::string(Buf, 4), "cdef");
  // Cut shortens the file to 3 bytes, but Cut(10) does not lengthen it.
  EXPECT_EQ(S.Cut(3), 0);
  EXPECT_EQ(S.Size(), 3);
  EXPECT_EQ(S.Cut(10), 0);
  EXPECT_EQ(S.Size(), 3);
  // Rewrite empties an existing file.
  ASSERT_EQ(S.Rewrite("log.qrnr", fmOpenReadWrite | fmShareDenyNone, 0), 0);
  EXPECT_EQ(S.Size(), 0);
  // Erase deletes the file; a second Erase finds nothing and reports QRN_STREAM_WRITE_FAILED.
  EXPECT_EQ(S.Erase(), 0);
  EXPECT_FALSE(Fs.FileExists("log.qrnr"));
  EXPECT_EQ(S.Erase(), -QRN_STREAM_WRITE_FAILED);
}

// A stream reset in read-only mode refuses WriteNBytes and Cut with QRN_STREAM_WRITE_FAILED, and
// the file stays "abc".
TEST_F(FileSystemQrnStream, WriteOnReadOnlyModeFails) {
  WriteText("ro.qrnm", "abc");
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Reset("ro.qrnm", fmOpenRead | fmShareDenyNone), 0);
  EXPECT_EQ(S.WriteNBytes(1, "x", false, 0), -QRN_STREAM_WRITE_FAILED);
  EXPECT_EQ(S.Cut(1), -QRN_STREAM_WRITE_FAILED);
  EXPECT_EQ(ReadText("ro.qrnm"), "abc");
}

// With FEncryption set, the boolean argument decides per call whether the cipher applies, and it
// works on a copy. Bytes 0 to 3 go out enciphered, 4 to 7 through TestNBytes and 8 to 11 raw, so
// the file holds the enciphered block followed by "abcdabcd".
TEST_F(FileSystemQrnStream, CipherAppliesToACopyOnlyWhenAsked) {
  XorCipher Cipher;
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Rewrite("c.qrnm", fmOpenReadWrite | fmShareDenyNone, 0), 0);
  S.FEncryption = &Cipher;
  char Plain[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(S.WriteNBytes(4, Plain, true, 0), 0);
  EXPECT_EQ(std::string(Plain, 4), "abcd");  // caller's buffer untouched
  EXPECT_EQ(S.TestNBytes(4, Plain, 4), 0);   // never enciphered
  EXPECT_EQ(S.WriteNBytes(4, Plain, false, 8), 0);
  const std::string OnDisk = ReadText("c.qrnm");
  EXPECT_EQ(OnDisk.substr(0, 4), std::string({'a' ^ 0x5A, 'b' ^ 0x5A, 'c' ^ 0x5A, 'd' ^ 0x5A}));
  EXPECT_EQ(OnDisk.substr(4), "abcdabcd");
  char Back[4];
  // Reading with the flag set deciphers back to "abcd"; without it, the raw bytes on disk come
  // back.
  EXPECT_EQ(S.ReadNBytes(4, Back, true, 0), 0);
  EXPECT_EQ(std::string(Back, 4), "abcd");
  EXPECT_EQ(S.ReadNBytes(4, Back, false, 0), 0);
  EXPECT_EQ(std::string(Back, 4), OnDisk.substr(0, 4));
}

// Reading 4 bytes from the empty file fails, but while a lock is held the stream stays open and
// byte 0 stays locked, unlike the unlocked case where a failed read closed the file.
TEST_F(FileSystemQrnStream, ErrorKeepsTheHandleWhileLocked) {
  TzrFileSystemQrnStream S(Fs);
  ASSERT_EQ(S.Rewrite("k.qrnm", fmOpenReadWrite | fmShareDenyNone, 0), 0);
  ASSERT_EQ(S.Lock(), 0);
  char Buf[4];
  EXPECT_EQ(S.ReadNBytes(4, Buf, false, 0), -QRN_STREAM_READ_FAILED);
  EXPECT_TRUE(S.IsOpen());
  TzrFileSystemStream Probe("k.qrnm", Fs, fmOpenReadWrite | fmShareDenyNone);
  EXPECT_TRUE(Probe.IsRangeLocked(1, 0));
  EXPECT_EQ(S.Unlock(), 0);
  EXPECT_FALSE(Probe.IsRangeLocked(1, 0));
}

}  // namespace
}  // namespace qrn
