// The engine's file system interface.
//
// Every byte the engine reads or writes goes through a TzrFileSystem, so the same storage code can
// serve a directory of operating-system files (TzrOSFileSystem, engine/storage/os_file_system.h)
// and other containers. A file system hands out integer file handles (>= 0 valid, -1 = no file),
// transfers bytes at absolute 64-bit positions, locks byte ranges exclusively and searches
// directories. Its primitive operations do not throw: they return handles, booleans or counts and
// leave the reason of a failure for GetLastError (a system error number, see the ZR_ERROR_*
// constants). Only GetFileSize, SetFileSize and the copy helpers throw (EzrFileSystemError).
//
// Open modes: access in the low two bits (fmOpenRead 0, fmOpenWrite 1, fmOpenReadWrite 2) plus
// one sharing value (fmShareExclusive 0x10, fmShareDenyWrite 0x20, fmShareDenyRead 0x30,
// fmShareDenyNone 0x40; no sharing bits at all means exclusive). Sharing is honoured between
// processes and between handles of one process: an open whose access is denied by a handle
// already open, or whose sharing would deny the access of a handle already open, fails with
// ZR_ERROR_SHARING_VIOLATION. fmCreate (0xFF00) passed where a mode is expected means "create".
//
// Byte-range locks (LockFile/UnlockFile) are always exclusive and belong to the handle: a range
// held by one handle is refused to every other handle, of this process or another one, and also
// to the same handle again (ranges do not nest). A lock is released by UnlockFile with the same
// range or by closing the handle. Lock positions are used in full 64 bits (a byte above 4 GiB is
// its own byte, not an alias of a low one). Positions at or above ZR_RESERVED_LOCK_BASE are reserved for
// the file system's own bookkeeping and cannot be locked by callers.
//
// A file system object has no lock for the caller's use; the page manager serialises access to
// storages. Implementations keep their handle tables safe for use from several threads.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrn {

using TzrFileHandle = int;
constexpr TzrFileHandle ZR_INVALID_HANDLE = -1;

// Open modes.
constexpr std::uint32_t fmOpenRead = 0x00;
constexpr std::uint32_t fmOpenWrite = 0x01;
constexpr std::uint32_t fmOpenReadWrite = 0x02;
constexpr std::uint32_t fmAccessMask = 0x03;
constexpr std::uint32_t fmShareExclusive = 0x10;
constexpr std::uint32_t fmShareDenyWrite = 0x20;
constexpr std::uint32_t fmShareDenyRead = 0x30;
constexpr std::uint32_t fmShareDenyNone = 0x40;
constexpr std::uint32_t fmShareMask = 0xF0;
constexpr std::uint32_t fmCreate = 0xFF00;

// Attributes of a directory search.
constexpr std::uint32_t faDirectory = 0x10;

// Preferred page size of operating-system files.
constexpr std::uint32_t ZR_OS_PAGE_SIZE = 8192;

// Lock ranges must end at or below this position (the space above belongs to the sharing scheme).
constexpr std::int64_t ZR_RESERVED_LOCK_BASE = std::int64_t{1} << 62;

// Results of LockFile / UnlockFile.
constexpr int ZR_LOCK_REFUSED = 0;
constexpr int ZR_LOCK_DONE = 1;
constexpr int ZR_LOCK_NOT_SUPPORTED = 1000;  // "No locking support"
constexpr int ZR_LOCK_FAILED = 1001;         // any other reason ("Unknown reason")

// Error numbers left for GetLastError (system error numbers of the platform).
constexpr int ZR_ERROR_FILE_NOT_FOUND = ENOENT;     // the file does not exist
constexpr int ZR_ERROR_ALREADY_EXISTS = EEXIST;     // CreateNewFile on an existing file
constexpr int ZR_ERROR_SHARING_VIOLATION = EBUSY;   // the sharing mode of another handle forbids the open
constexpr int ZR_ERROR_LOCK_VIOLATION = EDEADLK;    // a transfer refused because of a byte-range lock
                                                    // (advisory locks never refuse transfers here)
constexpr int ZR_ERROR_ACCESS_DENIED = EACCES;      // no permission
constexpr int ZR_ERROR_INVALID_HANDLE = EBADF;      // unknown handle, or transfer against its access

// Base of the errors the file system layer raises.
class EzrFileSystemError : public std::runtime_error {
 public:
  explicit EzrFileSystemError(const std::string& Message, int ErrorCode = 0)
      : std::runtime_error(Message), FErrorCode(ErrorCode) {}
  int FErrorCode;  // system error number behind the failure, 0 when none
};

// An input/output failure of GetFileSize or SetFileSize.
class EzrInOutError : public EzrFileSystemError {
 public:
  using EzrFileSystemError::EzrFileSystemError;
};

// One entry of a directory search.
struct TzrFindFileRec {
  std::string Name;         // name without directory
  std::uint32_t Attr = 0;   // faDirectory for a directory
  std::int64_t Size = 0;    // size in bytes (files)
  // Search state: entries still to report, filled by FindFirstFile.
  std::vector<TzrFindFileRec> FPending;
};

class TzrFileSystem {
 public:
  TzrFileSystem() = default;
  TzrFileSystem(const TzrFileSystem&) = delete;
  TzrFileSystem& operator=(const TzrFileSystem&) = delete;
  virtual ~TzrFileSystem() = default;

  // Directory relative names are taken in, with trailing delimiter (base: empty).
  virtual std::string GetBaseDirectory() const { return {}; }
  virtual std::uint32_t GetPageSize() const { return ZR_OS_PAGE_SIZE; }
  virtual void SetPageSize(std::uint32_t /*PageSize*/) {}
  virtual void SetLastError(int Code) = 0;
  // Makes the file system usable / releases it (base: nothing to do).
  virtual void Open() {}
  virtual void Close() {}
  virtual bool SupportsExclusiveFiles() const { return false; }
  virtual int GetLastError() const = 0;

  // Creates the file or cuts an existing one to 0 bytes; opened read-write, sharing deny none
  // (exclusive when physically exclusive). Cutting is refused with ZR_ERROR_SHARING_VIOLATION
  // while another handle denies writing. Handle or -1.
  virtual TzrFileHandle CreateFile(const std::string& Path) = 0;
  // Opens an existing file with Mode. Handle or -1.
  virtual TzrFileHandle OpenFile(const std::string& Path, std::uint32_t Mode) = 0;
  // Reads Count bytes at Pos; returns the number read (short at end of file or on failure,
  // 0 when Pos cannot be reached).
  virtual std::size_t FileRead(TzrFileHandle Handle, void* Buffer, std::size_t Count, std::int64_t Pos) = 0;
  // Writes Count bytes at Pos (the file grows as needed); returns the number written.
  virtual std::size_t FileWrite(TzrFileHandle Handle, const void* Buffer, std::size_t Count, std::int64_t Pos) = 0;
  // Throws EzrInOutError when the size cannot be read.
  virtual std::int64_t GetFileSize(TzrFileHandle Handle) = 0;
  // Shortens the file to Size; a Size at or above the current size changes nothing (files grow
  // only by writing). Throws EzrInOutError "Cannot set end of of file" on failure.
  virtual void SetFileSize(TzrFileHandle Handle, std::int64_t Size) = 0;
  // Puts what was written through Handle on the disk (not only in the system's cache); false on
  // failure. File systems without a disk of their own have nothing to do.
  virtual bool SyncFile(TzrFileHandle /*Handle*/) { return true; }
  virtual bool EndOfFile(TzrFileHandle Handle, std::int64_t Pos) = 0;
  // Closes the handle, releasing its locks and sharing; an invalid handle is ignored.
  virtual void CloseFile(TzrFileHandle Handle) = 0;
  // Locks [Start, End) exclusively: ZR_LOCK_DONE, ZR_LOCK_REFUSED (held by any handle, this one
  // included), or >= ZR_LOCK_NOT_SUPPORTED when locking is not possible.
  virtual int LockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) = 0;
  // Releases a range locked by this handle with exactly these bounds: ZR_LOCK_DONE, or
  // ZR_LOCK_FAILED when the handle holds no such range.
  virtual int UnlockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) = 0;
  virtual bool CreateDir(const std::string& Path) = 0;
  virtual bool RemoveDir(const std::string& Path) = 0;
  // Starts a search for Path (its last component may hold the wildcards '*' and '?'). Files are
  // always reported, directories only when Attr has faDirectory; "." and ".." never. True and
  // Rec filled when an entry was found.
  virtual bool FindFirstFile(const std::string& Path, std::uint32_t Attr, TzrFindFileRec& Rec) = 0;
  virtual bool FindNextFile(TzrFindFileRec& Rec) = 0;
  virtual void FindFileClose(TzrFindFileRec& Rec) = 0;
  virtual bool DeleteFile(const std::string& Path) = 0;
  // Removes everything the file system holds (operating-system files: nothing, returns 0).
  virtual int Clear() = 0;
  // Renames (moves) a file; fails when New exists.
  virtual bool RenameFile(const std::string& OldName, const std::string& NewName) = 0;
  virtual std::string ExpandFileName(const std::string& Name) const = 0;
  // Makes sure the directory path exists (base: true).
  virtual bool ForcePath(const std::string& /*Dir*/) { return true; }

  // Creates a file that must not exist yet: fails with ZR_ERROR_ALREADY_EXISTS when it does (the
  // check and the creation are one step where the medium allows). Opened like CreateFile.
  virtual TzrFileHandle CreateNewFile(const std::string& Path);

  // A search for Name with attributes 0 finds an entry that is not a directory.
  bool FileExists(const std::string& Name);
  // A search for Name (trailing delimiter ignored) with faDirectory finds a directory.
  bool DirectoryExists(const std::string& Name);
  static bool IsValidHandle(TzrFileHandle Handle) { return Handle >= 0; }
  // 1000 -> "No locking support"; other codes >= 1000 -> "Unknown reason"; below, the system's
  // text for the error number.
  static std::string GetErrorMessage(int Code);
  void SetPhysicallyExclusive(bool Value) { FPhysicallyExclusive = Value; }
  bool GetPhysicallyExclusive() const { return FPhysicallyExclusive; }
  // Copies Source to Target in 4096-byte chunks; when Target is an existing directory the file
  // keeps its name inside it. True when the copy ran to the end.
  bool CopyFile(const std::string& Source, const std::string& Target);
  // Copies the tree SrcDir of Other into DstDir of this file system, creating directories on the
  // way. Throws EzrFileSystemError "Cannot create directory "%s".", "Cannot open source file
  // "%s"." or "Cannot create file "%s".".
  void CopyFrom(TzrFileSystem& Other, const std::string& SrcDir, const std::string& DstDir);

 protected:
  bool FPhysicallyExclusive = false;
};

}  // namespace qrn
