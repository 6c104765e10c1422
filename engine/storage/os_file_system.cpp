// TzrOSFileSystem on POSIX files with Linux open-file-description locks.
#include "engine/storage/os_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace qrn {

namespace {

// Kept per thread and shared by every TzrOSFileSystem instance, so GetLastError reports the
// calling thread's latest failure whatever other threads do.
thread_local int LastError = 0;

// Records the code and returns it, so a failure can be recorded and passed on in one expression,
// as in the throws below.
int Fail(int Code) {
  LastError = Code;
  return Code;
}

// Reserved bytes of the sharing scheme (see the header).
constexpr off_t kGateByte = ZR_RESERVED_LOCK_BASE + 0;
// Sharing marks: each handle holds a read lock on the mark for each thing it does (reading,
// writing) and each thing it denies; read locks from many descriptions coexist, so a mark only
// shows whether some other handle holds it.
constexpr off_t kReadsMark = ZR_RESERVED_LOCK_BASE + 1;
constexpr off_t kWritesMark = ZR_RESERVED_LOCK_BASE + 2;
constexpr off_t kDeniesReadMark = ZR_RESERVED_LOCK_BASE + 3;
constexpr off_t kDeniesWriteMark = ZR_RESERVED_LOCK_BASE + 4;

// How long an open waits for another handle's check-and-take to finish.
constexpr auto kGateWait = std::chrono::seconds(5);

// Sets or tests an open-file-description lock on [Start, Start + Length) and retries when a signal
// interrupts fcntl; these locks belong to the description, so two handles in one process exclude
// each other just as handles in different processes do.
int OfdLock(int Fd, int Cmd, short Type, off_t Start, off_t Length) {
  struct flock Fl = {};
  Fl.l_type = Type;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = Start;
  Fl.l_len = Length;
  Fl.l_pid = 0;
  int Rc;
  do {
    Rc = fcntl(Fd, Cmd, &Fl);
  } while (Rc == -1 && errno == EINTR);
  return Rc;
}

// True when another open file description holds any lock on [Start, Start + Length).
bool HeldByOthers(int Fd, off_t Start, off_t Length) {
  // Asks as a would-be write lock, because a write lock conflicts with every other lock, so a read
  // mark held by any other description is reported; the caller's own locks do not count.
  struct flock Fl = {};
  Fl.l_type = F_WRLCK;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = Start;
  Fl.l_len = Length;
  Fl.l_pid = 0;
  if (fcntl(Fd, F_OFD_GETLK, &Fl) == -1) return false;
  return Fl.l_type != F_UNLCK;
}

// Makes each open's check of the marks and its taking of them one step: the gate is an exclusive
// lock on kGateByte, tried without blocking every 200 microseconds for up to kGateWait.
bool TakeGate(int Fd) {
  const auto Deadline = std::chrono::steady_clock::now() + kGateWait;
  for (;;) {
    if (OfdLock(Fd, F_OFD_SETLK, F_WRLCK, kGateByte, 1) == 0) return true;
    // Errors other than contention end the wait at once and leave errno as fcntl set it, for the
    // caller to report.
    if (errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= Deadline) {
      // A timeout is reported as a sharing violation through errno, which is where callers read
      // the code.
      errno = ZR_ERROR_SHARING_VIOLATION;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void ReleaseGate(int Fd) { OfdLock(Fd, F_OFD_SETLK, F_UNLCK, kGateByte, 1); }

void CloseFd(int Fd) {
  // Keeps the errno of the step that failed, since close could overwrite it before the caller
  // reads it.
  const int Saved = errno;
  ::close(Fd);
  errno = Saved;
}

bool HasWildcards(const std::string& Name) { return Name.find_first_of("*?") != std::string::npos; }

// '*' any run of characters, '?' one character; "*.*" is everything.
bool MatchesPattern(const char* Pattern, const char* Name) {
  // Handled first because the general loop would require a dot in the name.
  if (std::string_view(Pattern) == "*.*") return true;
  // Backtracks to the last '*': on a mismatch the star absorbs one more name character and
  // matching resumes after it, so with "a*c" on "abbc" the star takes "b", then "bb", before 'c'
  // matches; comparison is case-sensitive.
  const char* StarP = nullptr;
  const char* StarN = nullptr;
  while (*Name != '\0') {
    if (*Pattern == '*') {
      StarP = ++Pattern;
      StarN = Name;
    } else if (*Pattern == '?' || *Pattern == *Name) {
      ++Pattern;
      ++Name;
    } else if (StarP != nullptr) {
      Pattern = StarP;
      Name = ++StarN;
    } else {
      return false;
    }
  }
  while (*Pattern == '*') ++Pattern;
  return *Pattern == '\0';
}

// stat follows symbolic links, so a link is reported as its target; directories are dropped unless
// Attr asks for faDirectory, and entries that cannot be stat'ed are skipped.
bool FillEntry(const std::string& FullPath, const std::string& Name, std::uint32_t Attr, TzrFindFileRec& Rec) {
  struct stat St;
  if (::stat(FullPath.c_str(), &St) != 0) return false;
  const bool IsDir = S_ISDIR(St.st_mode);
  if (IsDir && (Attr & faDirectory) == 0) return false;
  Rec.Name = Name;
  Rec.Attr = IsDir ? faDirectory : 0;
  Rec.Size = IsDir ? 0 : static_cast<std::int64_t>(St.st_size);
  return true;
}

// Splits at the last slash: "x" gives Dir "." and Name "x", "/x" gives "/" and "x", and "a/" gives
// an empty Name.
void SplitPath(const std::string& Path, std::string& Dir, std::string& Name) {
  const std::size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) {
    Dir = ".";
    Name = Path;
  } else {
    Dir = Slash == 0 ? "/" : Path.substr(0, Slash);
    Name = Path.substr(Slash + 1);
  }
}

}  // namespace

TzrOSFileSystem::TzrOSFileSystem(std::string BaseDirectory) { SetBaseDirectory(BaseDirectory); }

// Closing each remaining descriptor also drops its byte-range locks and sharing marks.
TzrOSFileSystem::~TzrOSFileSystem() {
  std::lock_guard<std::mutex> Guard(FMutex);
  for (const auto& Entry : FHandles) ::close(Entry.first);
}

std::string TzrOSFileSystem::GetBaseDirectory() const { return FBaseDirectory; }

void TzrOSFileSystem::SetBaseDirectory(const std::string& BaseDirectory) {
  FBaseDirectory = BaseDirectory;
  // The trailing slash lets ResolvePath join the base and a relative path by plain concatenation.
  if (!FBaseDirectory.empty() && FBaseDirectory.back() != '/') FBaseDirectory += '/';
}

void TzrOSFileSystem::SetLastError(int Code) { LastError = Code; }

int TzrOSFileSystem::GetLastError() const { return LastError; }

std::string TzrOSFileSystem::ResolvePath(const std::string& Path) const {
  // Absolute paths ignore the base; with an empty base a relative path stays relative to the
  // process working directory.
  if (FBaseDirectory.empty() || (!Path.empty() && Path.front() == '/')) return Path;
  return FBaseDirectory + Path;
}

std::string TzrOSFileSystem::ExpandFileName(const std::string& Name) const {
  std::error_code Ec;
  // absolute uses the working directory for paths still relative after ResolvePath;
  // lexically_normal then removes "." and ".." by text alone, without following links; on error
  // the resolved path is returned unnormalised.
  const std::filesystem::path Full = std::filesystem::absolute(ResolvePath(Name), Ec);
  if (Ec) return ResolvePath(Name);
  return Full.lexically_normal().string();
}

TzrFileHandle TzrOSFileSystem::OpenShared(const std::string& FullPath, int CreateFlags, std::uint32_t Access,
                                          std::uint32_t Share, bool Truncate) {
  if (Access > fmOpenReadWrite) {
    Fail(EINVAL);
    return ZR_INVALID_HANDLE;
  }
  const bool WantRead = Access != fmOpenWrite;
  const bool WantWrite = Access != fmOpenRead;
  // A share value of 0 is treated as exclusive and denies both reading and writing.
  const bool DenyRead = Share == 0 || Share == fmShareExclusive || Share == fmShareDenyRead;
  const bool DenyWrite = Share == 0 || Share == fmShareExclusive || Share == fmShareDenyWrite;
  if (Share != 0 && Share != fmShareExclusive && Share != fmShareDenyRead && Share != fmShareDenyWrite &&
      Share != fmShareDenyNone) {
    Fail(EINVAL);
    return ZR_INVALID_HANDLE;
  }

  // A few rounds only matter when the file is deleted between our open and our gate.
  for (int Round = 0; Round < 8; ++Round) {
    bool Lockable = true;
    // Opened read-write whatever Access asks, because the gate is a write lock and fcntl grants
    // those only on descriptors open for writing; FileRead and FileWrite enforce Access instead.
    int Fd = ::open(FullPath.c_str(), O_RDWR | O_CLOEXEC | CreateFlags, 0666);
    // A plain read open of a file that cannot be opened for writing falls back to read-only; such
    // a handle takes no gate, and LockFile refuses it.
    if (Fd == -1 && !WantWrite && CreateFlags == 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      Fd = ::open(FullPath.c_str(), O_RDONLY | O_CLOEXEC);
      Lockable = false;
    }
    if (Fd == -1) {
      Fail(errno);
      return ZR_INVALID_HANDLE;
    }
    struct stat St;
    const bool Stated = ::fstat(Fd, &St) == 0;
    if (!Stated || !S_ISREG(St.st_mode)) {
      // Directories fail with EISDIR, other non-regular files with EINVAL.
      const int Code = !Stated ? errno : S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
      CloseFd(Fd);
      Fail(Code);
      return ZR_INVALID_HANDLE;
    }
    if (Lockable && !TakeGate(Fd)) {
      const int Code = errno;
      CloseFd(Fd);
      Fail(Code);
      return ZR_INVALID_HANDLE;
    }
    // A zero link count means the file was unlinked after this open, for instance by RemoveUnused
    // while it held the gate; the loop reopens by name without O_EXCL, so a file created there
    // meanwhile is opened rather than refused.
    if (::fstat(Fd, &St) == 0 && St.st_nlink == 0) {
      // Deleted before we held the gate: the name may lead to a new file now.
      CloseFd(Fd);
      CreateFlags &= ~O_EXCL;
      continue;
    }
    // Each wish is checked against the opposite mark: if A reads under fmShareDenyWrite, a writer
    // finds kDeniesWriteMark held and is refused, while a second reader denying writes checks
    // kDeniesReadMark and kWritesMark, finds neither held, and succeeds.
    const bool Conflict = (WantRead && HeldByOthers(Fd, kDeniesReadMark, 1)) ||
                          (WantWrite && HeldByOthers(Fd, kDeniesWriteMark, 1)) ||
                          (DenyRead && HeldByOthers(Fd, kReadsMark, 1)) ||
                          (DenyWrite && HeldByOthers(Fd, kWritesMark, 1));
    bool Ok = !Conflict;
    int Code = ZR_ERROR_SHARING_VIOLATION;
    if (Ok) {
      // The marks are taken while the gate is held, so no other open can run its check between
      // this check and these locks.
      const std::pair<bool, off_t> Marks[] = {
          {WantRead, kReadsMark}, {WantWrite, kWritesMark}, {DenyRead, kDeniesReadMark}, {DenyWrite, kDeniesWriteMark}};
      for (const auto& [Wanted, Byte] : Marks) {
        if (Wanted && OfdLock(Fd, F_OFD_SETLK, F_RDLCK, Byte, 1) != 0) {
          Ok = false;
          // Contention maps to a sharing violation; other fcntl errors are passed on unchanged.
          Code = errno == EAGAIN || errno == EACCES ? ZR_ERROR_SHARING_VIOLATION : errno;
          break;
        }
      }
    }
    // Truncation happens only after the sharing check has passed, so a refused create leaves the
    // contents of another handle untouched.
    if (Ok && Truncate) {
      if (::ftruncate(Fd, 0) != 0) {
        Ok = false;
        Code = errno;
      }
    }
    // The gate is released on success and on failure alike, before the handle is registered or
    // closed.
    if (Lockable) ReleaseGate(Fd);
    if (!Ok) {
      CloseFd(Fd);
      Fail(Code);
      return ZR_INVALID_HANDLE;
    }
    THandleInfo Info;
    Info.Access = Access;
    Info.LockableFd = Lockable;
    // The descriptor number is itself the handle; registering it is what lets the other methods
    // recognise and check it.
    std::lock_guard<std::mutex> Guard(FMutex);
    FHandles[Fd] = std::move(Info);
    return Fd;
  }
  // Reached only after eight rounds in a row found the file unlinked.
  Fail(ZR_ERROR_FILE_NOT_FOUND);
  return ZR_INVALID_HANDLE;
}

TzrFileHandle TzrOSFileSystem::CreateFile(const std::string& Path) {
  // O_CREAT without O_EXCL plus truncation: an existing file is emptied if sharing allows;
  // FPhysicallyExclusive makes every create exclusive.
  const std::uint32_t Share = FPhysicallyExclusive ? fmShareExclusive : fmShareDenyNone;
  return OpenShared(ResolvePath(Path), O_CREAT, fmOpenReadWrite, Share, true);
}

TzrFileHandle TzrOSFileSystem::CreateNewFile(const std::string& Path) {
  const std::uint32_t Share = FPhysicallyExclusive ? fmShareExclusive : fmShareDenyNone;
  // O_EXCL makes the open fail with EEXIST when the name already exists.
  return OpenShared(ResolvePath(Path), O_CREAT | O_EXCL, fmOpenReadWrite, Share, false);
}

TzrFileHandle TzrOSFileSystem::OpenFile(const std::string& Path, std::uint32_t Mode) {
  if (Mode == fmCreate) return CreateFile(Path);
  std::uint32_t Share = Mode & fmShareMask;
  // FPhysicallyExclusive overrides whatever sharing the mode asks for.
  if (FPhysicallyExclusive) Share = fmShareExclusive;
  return OpenShared(ResolvePath(Path), 0, Mode & fmAccessMask, Share, false);
}

// Copies the entry under the mutex so callers can use it after the lock is dropped; an unknown
// handle records ZR_ERROR_INVALID_HANDLE.
bool TzrOSFileSystem::LookupHandle(TzrFileHandle Handle, THandleInfo& Info) {
  std::lock_guard<std::mutex> Guard(FMutex);
  const auto It = FHandles.find(Handle);
  if (It == FHandles.end()) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return false;
  }
  Info.Access = It->second.Access;
  Info.LockableFd = It->second.LockableFd;
  return true;
}

std::size_t TzrOSFileSystem::FileRead(TzrFileHandle Handle, void* Buffer, std::size_t Count, std::int64_t Pos) {
  THandleInfo Info;
  if (!LookupHandle(Handle, Info)) return 0;
  // Write-only handles are refused here because their descriptor is open read-write underneath.
  if (Info.Access == fmOpenWrite) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (Pos < 0) {
    Fail(EINVAL);
    return 0;
  }
  std::size_t Done = 0;
  // pread may return fewer bytes than asked, so the loop runs until Count bytes, end of file (0)
  // or an error; the bytes read so far are returned either way, and the file offset does not move.
  while (Done < Count) {
    const ssize_t Got = ::pread(Handle, static_cast<char*>(Buffer) + Done, Count - Done, Pos + Done);
    if (Got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      break;
    }
    if (Got == 0) break;
    Done += static_cast<std::size_t>(Got);
  }
  return Done;
}

std::size_t TzrOSFileSystem::FileWrite(TzrFileHandle Handle, const void* Buffer, std::size_t Count,
                                       std::int64_t Pos) {
  THandleInfo Info;
  if (!LookupHandle(Handle, Info)) return 0;
  if (Info.Access == fmOpenRead) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (Pos < 0) {
    Fail(EINVAL);
    return 0;
  }
  std::size_t Done = 0;
  while (Done < Count) {
    const ssize_t Put = ::pwrite(Handle, static_cast<const char*>(Buffer) + Done, Count - Done, Pos + Done);
    if (Put < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      break;
    }
    // A write of zero bytes would repeat forever, so it is reported as a full device.
    if (Put == 0) {
      Fail(ENOSPC);
      break;
    }
    Done += static_cast<std::size_t>(Put);
  }
  return Done;
}

std::int64_t TzrOSFileSystem::GetFileSize(TzrFileHandle Handle) {
  THandleInfo Info;
  struct stat St;
  const bool Known = LookupHandle(Handle, Info);
  if (!Known || ::fstat(Handle, &St) != 0) {
    // An unknown handle has already left its code in LastError; otherwise the fstat errno is
    // recorded and used.
    const int Code = Known ? Fail(errno) : LastError;
    throw EzrInOutError("Windows cannot determine file size (" + std::to_string(Code) + ").", Code);
  }
  return static_cast<std::int64_t>(St.st_size);
}

bool TzrOSFileSystem::SyncFile(TzrFileHandle Handle) {
  THandleInfo Info;
  if (!LookupHandle(Handle, Info)) return false;
  int Rc;
  do {
    Rc = ::fdatasync(Handle);
  } while (Rc != 0 && errno == EINTR);
  if (Rc != 0) Fail(errno);
  return Rc == 0;
}

void TzrOSFileSystem::SetFileSize(TzrFileHandle Handle, std::int64_t Size) {
  THandleInfo Info;
  if (!LookupHandle(Handle, Info)) throw EzrInOutError("Cannot set end of of file", LastError);
  struct stat St;
  if (::fstat(Handle, &St) != 0) throw EzrInOutError("Cannot set end of of file", Fail(errno));
  // Only shrinking is done: a size at or above the current one, such as 8192 for a 4096-byte file,
  // returns without change.
  if (Size >= static_cast<std::int64_t>(St.st_size)) return;
  // A negative size always reaches this check, since no file size is below 0.
  if (Size < 0 || Info.Access == fmOpenRead)
    throw EzrInOutError("Cannot set end of of file", Fail(Size < 0 ? EINVAL : ZR_ERROR_INVALID_HANDLE));
  int Rc;
  do {
    Rc = ::ftruncate(Handle, Size);
  } while (Rc != 0 && errno == EINTR);
  if (Rc != 0) throw EzrInOutError("Cannot set end of of file", Fail(errno));
}

bool TzrOSFileSystem::EndOfFile(TzrFileHandle Handle, std::int64_t Pos) {
  // The handle is not looked up; an fstat failure counts as end of file.
  struct stat St;
  if (::fstat(Handle, &St) != 0) {
    Fail(errno);
    return true;
  }
  return Pos >= static_cast<std::int64_t>(St.st_size);
}

void TzrOSFileSystem::CloseFile(TzrFileHandle Handle) {
  {
    // The entry is erased before close because, once closed, the number can be reused by a new
    // open, and erasing afterwards could remove that new registration.
    std::lock_guard<std::mutex> Guard(FMutex);
    const auto It = FHandles.find(Handle);
    if (It == FHandles.end()) return;
    FHandles.erase(It);
  }
  // Closing the description releases its byte-range locks and its sharing marks.
  ::close(Handle);
}

// Always takes an exclusive lock; ForWrite is not consulted.
int TzrOSFileSystem::LockFile(TzrFileHandle Handle, bool /*ForWrite*/, std::int64_t End, std::int64_t Start) {
  // Ranges are [Start, End); End may not pass ZR_RESERVED_LOCK_BASE, so caller locks never touch
  // the gate or the sharing marks.
  if (Start < 0 || End <= Start || End > ZR_RESERVED_LOCK_BASE) {
    Fail(EINVAL);
    return ZR_LOCK_FAILED;
  }
  std::lock_guard<std::mutex> Guard(FMutex);
  const auto It = FHandles.find(Handle);
  if (It == FHandles.end()) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return ZR_LOCK_FAILED;
  }
  THandleInfo& Info = It->second;
  if (!Info.LockableFd) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return ZR_LOCK_NOT_SUPPORTED;
  }
  // Overlap with this handle's own ranges is refused here because locks of one description merge
  // instead of conflicting, and unlocking one range would then free part of the other.
  for (const auto& [HeldStart, HeldEnd] : Info.Locks) {
    if (Start < HeldEnd && HeldStart < End) {
      Fail(EAGAIN);
      return ZR_LOCK_REFUSED;
    }
  }
  if (OfdLock(Handle, F_OFD_SETLK, F_WRLCK, Start, End - Start) != 0) {
    const int Code = errno;
    Fail(Code);
    if (Code == EAGAIN || Code == EACCES) return ZR_LOCK_REFUSED;
    // Errors saying the descriptor or file system cannot lock map to not supported; anything else
    // is a plain failure.
    if (Code == EINVAL || Code == ENOLCK || Code == EOPNOTSUPP || Code == EBADF) return ZR_LOCK_NOT_SUPPORTED;
    return ZR_LOCK_FAILED;
  }
  // Recorded so the overlap check and UnlockFile know the range.
  Info.Locks.emplace_back(Start, End);
  return ZR_LOCK_DONE;
}

int TzrOSFileSystem::UnlockFile(TzrFileHandle Handle, bool /*ForWrite*/, std::int64_t End, std::int64_t Start) {
  std::lock_guard<std::mutex> Guard(FMutex);
  const auto It = FHandles.find(Handle);
  if (It == FHandles.end()) {
    Fail(ZR_ERROR_INVALID_HANDLE);
    return ZR_LOCK_FAILED;
  }
  auto& Locks = It->second.Locks;
  // Only a range locked with exactly this Start and End can be unlocked; partial or combined
  // ranges fail with EINVAL.
  const auto Held = std::find(Locks.begin(), Locks.end(), std::make_pair(Start, End));
  if (Held == Locks.end()) {
    Fail(EINVAL);
    return ZR_LOCK_FAILED;
  }
  if (OfdLock(Handle, F_OFD_SETLK, F_UNLCK, Start, End - Start) != 0) {
    Fail(errno);
    return ZR_LOCK_FAILED;
  }
  Locks.erase(Held);
  return ZR_LOCK_DONE;
}

bool TzrOSFileSystem::CreateDir(const std::string& Path) {
  // The 0777 permissions are reduced by the process umask.
  if (::mkdir(ResolvePath(Path).c_str(), 0777) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool TzrOSFileSystem::RemoveDir(const std::string& Path) {
  if (::rmdir(ResolvePath(Path).c_str()) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool TzrOSFileSystem::ForcePath(const std::string& Dir) {
  const std::string Full = ResolvePath(Dir);
  if (Full.empty()) return true;
  std::size_t Pos = 0;
  for (;;) {
    // Searching from Pos + 1 skips a leading slash, so "/a/b" creates "/a" and then "/a/b"; EEXIST
    // is ignored for parts already present.
    Pos = Full.find('/', Pos + 1);
    const std::string Part = Full.substr(0, Pos);
    if (!Part.empty() && ::mkdir(Part.c_str(), 0777) != 0 && errno != EEXIST) {
      Fail(errno);
      return false;
    }
    if (Pos == std::string::npos) break;
  }
  struct stat St;
  // A plain file at the name also gives EEXIST in the loop, so this final stat confirms a
  // directory is there.
  if (::stat(Full.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) {
    Fail(ENOTDIR);
    return false;
  }
  return true;
}

bool TzrOSFileSystem::FindFirstFile(const std::string& Path, std::uint32_t Attr, TzrFindFileRec& Rec) {
  // Reset first so a failed search leaves an empty record.
  Rec = TzrFindFileRec();
  std::string Dir, Pattern;
  SplitPath(ResolvePath(Path), Dir, Pattern);
  if (Pattern.empty()) {
    Fail(ZR_ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!HasWildcards(Pattern)) {
    // A name without wildcards is looked up directly; "." and ".." are never reported.
    if (Pattern == "." || Pattern == ".." || !FillEntry(Dir + "/" + Pattern, Pattern, Attr, Rec)) {
      Fail(ZR_ERROR_FILE_NOT_FOUND);
      return false;
    }
    return true;
  }
  DIR* D = ::opendir(Dir.c_str());
  if (D == nullptr) {
    Fail(errno);
    return false;
  }
  // The whole listing is read now, so FindNextFile does not see later changes to the directory.
  std::vector<TzrFindFileRec> Found;
  while (const dirent* E = ::readdir(D)) {
    const std::string Name = E->d_name;
    if (Name == "." || Name == ".." || !MatchesPattern(Pattern.c_str(), Name.c_str())) continue;
    TzrFindFileRec Entry;
    if (FillEntry(Dir + "/" + Name, Name, Attr, Entry)) Found.push_back(std::move(Entry));
  }
  ::closedir(D);
  if (Found.empty()) {
    Fail(ZR_ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Reported in name order; pending entries are kept reversed so the next one is at the back.
  std::sort(Found.begin(), Found.end(),
            [](const TzrFindFileRec& A, const TzrFindFileRec& B) { return A.Name > B.Name; });
  // Sorted descending, the smallest name is at the back: a, b, c sort as c, b, a, so a is returned
  // and c, b stay pending.
  TzrFindFileRec First = std::move(Found.back());
  Found.pop_back();
  Rec = std::move(First);
  Rec.FPending = std::move(Found);
  return true;
}

bool TzrOSFileSystem::FindNextFile(TzrFindFileRec& Rec) {
  if (Rec.FPending.empty()) {
    Fail(ZR_ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The pending list is moved out and back, and only Name, Attr and Size are copied, because
  // Next's own list is empty and assigning it whole would drop the rest.
  std::vector<TzrFindFileRec> Pending = std::move(Rec.FPending);
  TzrFindFileRec Next = std::move(Pending.back());
  Pending.pop_back();
  Rec.Name = std::move(Next.Name);
  Rec.Attr = Next.Attr;
  Rec.Size = Next.Size;
  Rec.FPending = std::move(Pending);
  return true;
}

// After this, FindNextFile fails with file not found.
void TzrOSFileSystem::FindFileClose(TzrFindFileRec& Rec) { Rec.FPending.clear(); }

// Unlinks (or renames, when NewFullPath is given) a regular file that no handle has open.
bool TzrOSFileSystem::RemoveUnused(const std::string& FullPath, const std::string* NewFullPath) {
  bool Lockable = true;
  int Fd = ::open(FullPath.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd == -1 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    Fd = ::open(FullPath.c_str(), O_RDONLY | O_CLOEXEC);
    Lockable = false;
  }
  if (Fd == -1) {
    Fail(errno);
    return false;
  }
  // Holding the gate keeps any open from checking and taking marks while the file is checked and
  // removed.
  if (Lockable && !TakeGate(Fd)) {
    const int Code = errno;
    CloseFd(Fd);
    Fail(Code);
    return false;
  }
  bool Ok;
  // Two bytes from kReadsMark cover both the reads and the writes marks, so any other handle that
  // reads or writes the file blocks removal; this descriptor holds no marks of its own.
  if (HeldByOthers(Fd, kReadsMark, 2)) {
    Fail(ZR_ERROR_SHARING_VIOLATION);
    Ok = false;
  } else if (NewFullPath == nullptr) {
    // Unlinking while the gate is held means an open that reached the old file first finds a zero
    // link count once it takes the gate, and retries by name.
    Ok = ::unlink(FullPath.c_str()) == 0;
    if (!Ok) Fail(errno);
  } else {
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing target.
    Ok = ::renameat2(AT_FDCWD, FullPath.c_str(), AT_FDCWD, NewFullPath->c_str(), RENAME_NOREPLACE) == 0;
    if (!Ok) Fail(errno);
  }
  if (Lockable) ReleaseGate(Fd);
  CloseFd(Fd);
  return Ok;
}

bool TzrOSFileSystem::DeleteFile(const std::string& Path) {
  const std::string Full = ResolvePath(Path);
  struct stat St;
  // lstat does not follow links, so a symbolic link is removed itself, not its target.
  if (::lstat(Full.c_str(), &St) != 0) {
    Fail(errno);
    return false;
  }
  if (S_ISDIR(St.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  // Non-regular entries other than directories are unlinked without the sharing check, since opens
  // register only regular files.
  if (!S_ISREG(St.st_mode)) {
    if (::unlink(Full.c_str()) != 0) {
      Fail(errno);
      return false;
    }
    return true;
  }
  return RemoveUnused(Full, nullptr);
}

bool TzrOSFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  const std::string From = ResolvePath(OldName);
  const std::string To = ResolvePath(NewName);
  struct stat St;
  if (::lstat(From.c_str(), &St) != 0) {
    Fail(errno);
    return false;
  }
  // Anything that is not a regular file, directories included, is renamed directly with no sharing
  // check.
  if (!S_ISREG(St.st_mode)) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) != 0) {
      Fail(errno);
      return false;
    }
    return true;
  }
  return RemoveUnused(From, &To);
}

}  // namespace qrn
