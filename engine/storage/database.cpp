// Opening and closing a directory database.
#include "engine/storage/database.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/services.h"

namespace qrn {

namespace fs = std::filesystem;

namespace {

// Each byte goes through unsigned char because tolower is undefined for negative char values; only
// single-byte letters change.
std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
  return Text;
}

// Both separator styles are stripped, but a lone "/" is kept, so "/data//" becomes "/data" and "/"
// stays "/".
std::string WithoutTrailingDelimiter(std::string Path) {
  while (Path.size() > 1 && (Path.back() == '/' || Path.back() == '\\')) Path.pop_back();
  return Path;
}

// Being noreturn lets ResolveLocation end on this call without a return statement.
[[noreturn]] void Unsupported(const std::string& What) { throw EQrnEngine(187, {What}); }

}  // namespace

// Example: "/db/sales.v2/" gives Dir "/db/sales.v2" and Last "sales.v2"; the dot at 5 cuts Last to
// "sales", giving "/db/sales.v2/sales.qrnd". A leading dot such as ".hidden" is kept because Dot >
// 0 fails. The root "/" gives "/.qrnd".
std::string QrnControlFileName(const std::string& Directory) {
  std::string Dir = WithoutTrailingDelimiter(Directory);
  std::string Last = fs::path(Dir).filename().string();
  std::size_t Dot = Last.find_last_of('.');
  if (Dot != std::string::npos && Dot > 0) Last.erase(Dot);
  return (Dir == "/" ? std::string() : Dir) + "/" + Last + ".qrnd";
}

TQrnDirectoryDatabase::TQrnDirectoryDatabase(TQrnPageManager* PageManager) : FPageManager(PageManager) {}

TQrnDirectoryDatabase::~TQrnDirectoryDatabase() {
  FUnlockThread.Stop();
  if (FOpen && FRegisteredCacheSize > 0) PageManager().UnregisterClient(FClientHdl, FRegisteredCacheSize);
}

TQrnPageManager& TQrnDirectoryDatabase::PageManager() {
  return FPageManager ? *FPageManager : TQrnPageManager::Instance();
}

// All four booleans are overwritten, so a bit missing from Flags clears an earlier setting.
void TQrnDirectoryDatabase::SetOpenFlags(std::uint32_t Flags) {
  FReadOnly = (Flags & QRN_OPEN_READ_ONLY) != 0;
  FExclusive = (Flags & QRN_OPEN_EXCLUSIVE) != 0;
  FDeepFlush = (Flags & QRN_OPEN_DEEP_FLUSH) != 0;
  FSharedReadOnly = (Flags & QRN_OPEN_SHARED_READ_ONLY) != 0;
}

// File-system errors land in Ec and are not checked; a failing current_path yields an empty
// directory string.
std::string TQrnDirectoryDatabase::ResolveLocation() const {
  std::error_code Ec;
  if (FLocation.empty()) return WithoutTrailingDelimiter(fs::current_path(Ec).string());
  fs::path Path = fs::absolute(fs::path(FLocation), Ec).lexically_normal();
  std::string Resolved = WithoutTrailingDelimiter(Path.string());
  if (fs::is_directory(Path, Ec)) return Resolved;
  // Example: a missing "/x/db.qrnd" raises error 37, while a missing "/x/db" raises 187.
  bool HasExtension = fs::path(Resolved).has_extension();
  if (fs::exists(Path, Ec)) {
    // A control file stands for its database directory; any other file would be a single-file
    // database.
    if (Lower(fs::path(Resolved).extension().string()) == ".qrnd") return fs::path(Resolved).parent_path().string();
    Unsupported("single-file databases");
  }
  if (HasExtension) throw EQrnEngine(37, {FLocation});
  Unsupported("single-file databases");
}

// AddFileSystem returns false when another session registered first, so the lookup is repeated.
// The loop retries if that registration disappears in between. Data and OS access share one
// object; the lock file system is separate and not registered.
void TQrnDirectoryDatabase::AcquireFileSystems(TQrnServices& Services) {
  TQrnPageManager& Manager = PageManager();
  std::shared_ptr<TzrFileSystem> Data = Manager.GetFileSystem(FDirectory);
  while (!Data) {
    auto Fresh = std::make_shared<TzrOSFileSystem>(FDirectory);
    if (Manager.AddFileSystem(FDirectory, Fresh)) {
      Data = Fresh;
    } else {
      Data = Manager.GetFileSystem(FDirectory);  // another session registered it meanwhile
    }
  }
  Services.FDataFileSystem = Data;
  Services.FOSFileSystem = Data;
  Services.FLockFileSystem = std::make_shared<TzrOSFileSystem>(FDirectory);
}

// The services drop their pointers first; only the data file system is registered with the page
// manager, so it alone is released there.
void TQrnDirectoryDatabase::ReleaseFileSystems(TQrnServices& Services) {
  std::shared_ptr<TzrFileSystem> Data = std::move(Services.FDataFileSystem);
  Services.FOSFileSystem.reset();
  Services.FLockFileSystem.reset();
  if (Data) PageManager().ReleaseFileSystem(Data.get());
}

// CreateNewFile refuses an existing name, so a file created meanwhile by someone else is not
// overwritten. The write result is not checked.
void TQrnDirectoryDatabase::EnsureControlFile(TzrFileSystem& FileSystem) const {
  std::string Name = QrnControlFileName(FDirectory);
  if (FileSystem.FileExists(Name)) return;
  TzrFileHandle Handle = FileSystem.CreateNewFile(Name);
  if (!TzrFileSystem::IsValidHandle(Handle)) return;  // a read-only directory still opens
  std::string Text = QRN_CONTROL_FILE_TEXT;
  FileSystem.FileWrite(Handle, Text.data(), Text.size(), 0);
  FileSystem.CloseFile(Handle);
}

// Both system tables must exist with the same extension; a .qrnt/.dat mix does not count.
bool TQrnDirectoryDatabase::IsManaged(TzrFileSystem& FileSystem) const {
  for (const char* Ext : {".qrnt", ".dat"}) {
    if (FileSystem.FileExists(FDirectory + "/sys_UserTables" + Ext) &&
        FileSystem.FileExists(FDirectory + "/sys_UserColumns" + Ext)) {
      return true;
    }
  }
  return false;
}

void TQrnDirectoryDatabase::Open(TQrnServices& Services) {
  if (FOpen) return;
  FDirectory = ResolveLocation();
  AcquireFileSystems(Services);
  try {
    EnsureControlFile(*Services.FDataFileSystem);
    FManagementLevel = IsManaged(*Services.FDataFileSystem) ? tmlManaged : tmlUnmanaged;
    if (FManagementLevel == tmlManaged) Unsupported("managed databases");
    FClientHdl = Services.FSessionHdl;
    // A negative cache size is registered as 0.
    FRegisteredCacheSize = std::max<std::int64_t>(FCacheSize, 0);
    PageManager().RegisterClient(FClientHdl, FRegisteredCacheSize);
    // FOpen is set only after RegisterClient returns, so the handler below unregisters only what
    // was registered. That includes the case where the unlock thread fails to start.
    FOpen = true;
    FUnlockThread.Start();
  } catch (...) {
    if (FOpen) {
      PageManager().UnregisterClient(FClientHdl, FRegisteredCacheSize);
      FOpen = false;
    }
    FRegisteredCacheSize = 0;
    ReleaseFileSystems(Services);
    FDirectory.clear();
    throw;
  }
}

void TQrnDirectoryDatabase::StopUnlockThread() { FUnlockThread.Stop(); }

void TQrnDirectoryDatabase::Close(TQrnServices& Services) {
  // The thread is stopped even when the database is not open; the rest runs only while open, in
  // reverse order of Open.
  FUnlockThread.Stop();
  if (!FOpen) return;
  PageManager().UnregisterClient(FClientHdl, FRegisteredCacheSize);
  FRegisteredCacheSize = 0;
  FOpen = false;
  ReleaseFileSystems(Services);
  FDirectory.clear();
}

}  // namespace qrn
