// The operations every file system shares, written on top of its primitive operations.
#include "engine/storage/file_system.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qrn {

namespace {

// Only '/' is stripped here; a lone "/" is kept.
std::string WithoutTrailingDelimiter(std::string Name) {
  while (Name.size() > 1 && Name.back() == '/') Name.pop_back();
  return Name;
}

// Example: "/a/b/" gives "b"; a name without a slash is returned whole.
std::string LastComponent(const std::string& Path) {
  const std::string Clean = WithoutTrailingDelimiter(Path);
  const std::size_t Slash = Clean.find_last_of('/');
  return Slash == std::string::npos ? Clean : Clean.substr(Slash + 1);
}

// An empty Dir gives Name alone; a Dir ending in '/' gets no second separator.
std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  return Dir.back() == '/' ? Dir + Name : Dir + "/" + Name;
}

// Closes a handle of a file system when it goes out of scope.
class THandleGuard {
 public:
  // Guards are created only after the handle is checked. Destruction runs in reverse, so the
  // output closes before the input, and early returns and throws still close both.
  THandleGuard(TzrFileSystem& Fs, TzrFileHandle Handle) : FFs(Fs), FHandle(Handle) {}
  ~THandleGuard() { FFs.CloseFile(FHandle); }
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;

 private:
  TzrFileSystem& FFs;
  TzrFileHandle FHandle;
};

}  // namespace

// An existing directory of that name also refuses the call, with ZR_ERROR_ALREADY_EXISTS as the
// last error.
TzrFileHandle TzrFileSystem::CreateNewFile(const std::string& Path) {
  if (FileExists(Path) || DirectoryExists(Path)) {
    SetLastError(ZR_ERROR_ALREADY_EXISTS);
    return ZR_INVALID_HANDLE;
  }
  return CreateFile(Path);
}

// Entries that carry faDirectory are skipped, and the search is closed whether or not a file was
// found.
bool TzrFileSystem::FileExists(const std::string& Name) {
  TzrFindFileRec Rec;
  bool Found = FindFirstFile(Name, 0, Rec);
  while (Found && (Rec.Attr & faDirectory) != 0) Found = FindNextFile(Rec);
  FindFileClose(Rec);
  return Found;
}

bool TzrFileSystem::DirectoryExists(const std::string& Name) {
  TzrFindFileRec Rec;
  bool Found = FindFirstFile(WithoutTrailingDelimiter(Name), faDirectory, Rec);
  while (Found && (Rec.Attr & faDirectory) == 0) Found = FindNextFile(Rec);
  FindFileClose(Rec);
  return Found;
}

// Codes above ZR_LOCK_NOT_SUPPORTED get "Unknown reason"; codes below it, other than a sharing
// violation, use the system text.
std::string TzrFileSystem::GetErrorMessage(int Code) {
  if (Code == ZR_LOCK_NOT_SUPPORTED) return "No locking support";
  if (Code >= ZR_LOCK_NOT_SUPPORTED) return "Unknown reason";
  if (Code == ZR_ERROR_SHARING_VIOLATION) return "The file is in use with a sharing mode that excludes this access";
  char Buffer[256];
  // GNU strerror_r returns the text (which may or may not live in Buffer).
  return std::string(strerror_r(Code, Buffer, sizeof Buffer));
}

// If Target is a directory, the copy goes inside it under the source's last name, so "/a/t.dat"
// copied to "/b" becomes "/b/t.dat". A failed or short write returns false and leaves a partial
// target.
bool TzrFileSystem::CopyFile(const std::string& Source, const std::string& Target) {
  std::string Dest = Target;
  if (DirectoryExists(Target)) Dest = JoinPath(Target, LastComponent(Source));
  const TzrFileHandle In = OpenFile(Source, fmOpenRead | fmShareDenyWrite);
  if (!IsValidHandle(In)) return false;
  THandleGuard InGuard(*this, In);
  const TzrFileHandle Out = CreateFile(Dest);
  if (!IsValidHandle(Out)) return false;
  THandleGuard OutGuard(*this, Out);
  std::vector<char> Buffer(4096);
  std::int64_t Pos = 0;
  for (;;) {
    const std::size_t Got = FileRead(In, Buffer.data(), Buffer.size(), Pos);
    if (Got == 0) return true;
    if (FileWrite(Out, Buffer.data(), Got, Pos) != Got) return false;
    Pos += static_cast<std::int64_t>(Got);
    // A short read is taken as end of file.
    if (Got < Buffer.size()) return true;
  }
}

void TzrFileSystem::CopyFrom(TzrFileSystem& Other, const std::string& SrcDir, const std::string& DstDir) {
  // The directory is made with ForcePath, and with CreateDir when ForcePath left it missing.
  if (!DirectoryExists(DstDir) && !(ForcePath(DstDir) && (DirectoryExists(DstDir) || CreateDir(DstDir))))
    throw EzrFileSystemError("Cannot create directory \"" + ExpandFileName(DstDir) + "\".", GetLastError());
  TzrFindFileRec Rec;
  std::vector<TzrFindFileRec> Entries;
  // The listing is collected and its search closed before any copying, so a recursive CopyFrom
  // never runs inside an open search of its parent.
  for (bool Found = Other.FindFirstFile(JoinPath(SrcDir, "*"), faDirectory, Rec); Found;
       Found = Other.FindNextFile(Rec)) {
    TzrFindFileRec Entry;
    Entry.Name = Rec.Name;
    Entry.Attr = Rec.Attr;
    Entries.push_back(Entry);
  }
  Other.FindFileClose(Rec);
  std::vector<char> Buffer(32768);
  for (const TzrFindFileRec& Entry : Entries) {
    const std::string From = JoinPath(SrcDir, Entry.Name);
    const std::string To = JoinPath(DstDir, Entry.Name);
    if ((Entry.Attr & faDirectory) != 0) {
      CopyFrom(Other, From, To);
      continue;
    }
    const TzrFileHandle In = Other.OpenFile(From, fmOpenRead | fmShareDenyWrite);
    if (!IsValidHandle(In))
      throw EzrFileSystemError("Cannot open source file \"" + Other.ExpandFileName(From) + "\".", Other.GetLastError());
    THandleGuard InGuard(Other, In);
    const TzrFileHandle Out = CreateFile(To);
    if (!IsValidHandle(Out))
      throw EzrFileSystemError("Cannot create file \"" + ExpandFileName(To) + "\".", GetLastError());
    THandleGuard OutGuard(*this, Out);
    std::int64_t Pos = 0;
    // Unlike CopyFile, this loop stops only on an empty read, and a failed write raises an error
    // instead of returning false.
    for (;;) {
      const std::size_t Got = Other.FileRead(In, Buffer.data(), Buffer.size(), Pos);
      if (Got == 0) break;
      if (FileWrite(Out, Buffer.data(), Got, Pos) != Got)
        throw EzrFileSystemError("Cannot create file \"" + ExpandFileName(To) + "\".", GetLastError());
      Pos += static_cast<std::int64_t>(Got);
    }
  }
}

}  // namespace qrn
