// TzrOSFileSystem: the file system of a directory database, on POSIX files (Linux).
//
// Paths are resolved against the base directory (an absolute path is used unchanged; without a
// base directory every path is used unchanged). A handle is the file descriptor of one open file
// description, opened close-on-exec and, whenever permissions allow, read-write underneath: the
// access the caller asked for is enforced by FileRead/FileWrite/SetFileSize themselves, because
// taking an exclusive lock needs a writable descriptor. A file that can only be opened read-only
// is still served for reading; its byte-range locks then report ZR_LOCK_NOT_SUPPORTED.
//
// Byte-range locks are Linux open-file-description locks (F_OFD_SETLK, F_WRLCK). They belong to
// the handle, so they exclude other handles of this process as well as other processes, and die
// with the handle or the process. The file system also remembers the ranges each handle holds:
// a handle's second lock on an overlapping range is refused (as any other holder would be) and an
// unlock must name a held range exactly, so a probe can never merge with or split a held lock.
//
// Sharing modes are emulated with OFD locks on reserved bytes far beyond any data
// (ZR_RESERVED_LOCK_BASE = 2^62 and up; no data or caller lock ever reaches them):
//   base + 0  gate: held write-locked only for the moment of check-and-take
//   base + 1  "reads":       read-locked by every handle with read access
//   base + 2  "writes":      read-locked by every handle with write access
//   base + 3  "denies read": read-locked by every handle opened exclusive or deny read
//   base + 4  "denies write":read-locked by every handle opened exclusive or deny write
// Opening a file: open the descriptor, take the gate (polling, bounded), make sure the file was
// not unlinked meanwhile (else start over), test with F_OFD_GETLK that no other handle holds a
// mark that conflicts (our access against their denials, our denials against their access), take
// our own marks, release the gate. A conflict closes the descriptor and fails with
// ZR_ERROR_SHARING_VIOLATION. DeleteFile and RenameFile take the gate too and refuse a file that
// any handle still has open (its "reads" or "writes" mark is held), so a file in use (a lock
// file, a table) is never unlinked under its users.
//
// The last error is the thread's: every failing operation records the system error number.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file_system.h"

namespace qrn {

class TzrOSFileSystem : public TzrFileSystem {
 public:
  explicit TzrOSFileSystem(std::string BaseDirectory = {});
  ~TzrOSFileSystem() override;

  // Base directory with trailing delimiter, or "" when none is set.
  std::string GetBaseDirectory() const override;
  void SetBaseDirectory(const std::string& BaseDirectory);
  std::uint32_t GetPageSize() const override { return ZR_OS_PAGE_SIZE; }
  void SetPageSize(std::uint32_t /*PageSize*/) override {}
  void SetLastError(int Code) override;
  bool SupportsExclusiveFiles() const override { return true; }
  int GetLastError() const override;

  TzrFileHandle CreateFile(const std::string& Path) override;
  // With FPhysicallyExclusive set, the requested sharing is replaced by exclusive.
  TzrFileHandle OpenFile(const std::string& Path, std::uint32_t Mode) override;
  std::size_t FileRead(TzrFileHandle Handle, void* Buffer, std::size_t Count, std::int64_t Pos) override;
  std::size_t FileWrite(TzrFileHandle Handle, const void* Buffer, std::size_t Count, std::int64_t Pos) override;
  // Throws EzrInOutError "Windows cannot determine file size (%d)." with the error number.
  std::int64_t GetFileSize(TzrFileHandle Handle) override;
  void SetFileSize(TzrFileHandle Handle, std::int64_t Size) override;
  bool SyncFile(TzrFileHandle Handle) override;  // fdatasync
  bool EndOfFile(TzrFileHandle Handle, std::int64_t Pos) override;
  void CloseFile(TzrFileHandle Handle) override;
  int LockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) override;
  int UnlockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) override;
  bool CreateDir(const std::string& Path) override;
  bool RemoveDir(const std::string& Path) override;
  bool FindFirstFile(const std::string& Path, std::uint32_t Attr, TzrFindFileRec& Rec) override;
  bool FindNextFile(TzrFindFileRec& Rec) override;
  void FindFileClose(TzrFindFileRec& Rec) override;
  // Refused (ZR_ERROR_SHARING_VIOLATION) while any handle has the file open.
  bool DeleteFile(const std::string& Path) override;
  int Clear() override { return 0; }
  // Refused when NewName exists or while any handle has the file open.
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  std::string ExpandFileName(const std::string& Name) const override;
  // Creates the missing directories of Dir from the top down.
  bool ForcePath(const std::string& Dir) override;
  TzrFileHandle CreateNewFile(const std::string& Path) override;

  // Path as the operating system sees it (combined with the base directory).
  std::string ResolvePath(const std::string& Path) const;

 private:
  struct THandleInfo {
    std::uint32_t Access = fmOpenRead;
    bool LockableFd = false;  // descriptor open for writing: exclusive locks possible
    std::vector<std::pair<std::int64_t, std::int64_t>> Locks;  // held ranges [Start, End)
  };

  TzrFileHandle OpenShared(const std::string& FullPath, int CreateFlags, std::uint32_t Access, std::uint32_t Share,
                           bool Truncate);
  bool LookupHandle(TzrFileHandle Handle, THandleInfo& Info);
  bool RemoveUnused(const std::string& FullPath, const std::string* NewFullPath);

  std::string FBaseDirectory;
  std::mutex FMutex;  // guards FHandles
  std::map<TzrFileHandle, THandleInfo> FHandles;
};

}  // namespace qrn
