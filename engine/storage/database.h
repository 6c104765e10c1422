// The directory database a session opens: where its tables live and what it holds while open.
//
// A directory database is a directory of table files. Opening one:
//   1. resolves the location: empty means the current directory; an existing directory is used
//      as it is; an existing control file (extension .qrnd) stands for its directory. Anything
//      else names a single-file database, which this engine does not support (error 187), except
//      a missing name with an extension, which is error 37;
//   2. takes the operating-system file system registered in the page manager under the
//      directory, or creates and registers one (it serves data and OS access; one reference is
//      held while open), and creates a second file system on the same directory for lock files;
//   3. makes sure the control file `<dir>/<last directory name>.qrnd` exists (an extension of
//      the directory name is replaced); a new one holds the ANSI text
//      "Quarn database control file for directory-based database" (no terminator, no line
//      break). Failing to create it is ignored;
//   4. refuses managed databases (sys_UserTables and sys_UserColumns present as .qrnt or .dat
//      files; error 187), registers the cache size (KB) with the page manager and starts the
//      database's unlock thread.
// After any failure nothing stays registered or held. Closing undoes the steps in reverse; the
// session closes its tables between StopUnlockThread and Close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/unlock_thread.h"

namespace qrn {

class TzrFileSystem;
class TQrnPageManager;
struct TQrnServices;

enum TQrnManagementLevel { tmlUnmanaged = 0, tmlManaged };

// Bits of the open-flags word.
constexpr std::uint32_t QRN_OPEN_READ_ONLY = 0x1;
constexpr std::uint32_t QRN_OPEN_EXCLUSIVE = 0x2;
constexpr std::uint32_t QRN_OPEN_DEEP_FLUSH = 0x4;
constexpr std::uint32_t QRN_OPEN_SHARED_READ_ONLY = 0x8;

constexpr std::int64_t QRN_DEFAULT_CACHE_SIZE_KB = 40960;
constexpr const char* QRN_CONTROL_FILE_TEXT = "Quarn database control file for directory-based database";

// `<Directory>/<last directory name with its extension replaced by .qrnd>`.
std::string QrnControlFileName(const std::string& Directory);

class TQrnDirectoryDatabase {
 public:
  // PageManager: nullptr = the process's page manager.
  explicit TQrnDirectoryDatabase(TQrnPageManager* PageManager = nullptr);
  ~TQrnDirectoryDatabase();
  TQrnDirectoryDatabase(const TQrnDirectoryDatabase&) = delete;
  TQrnDirectoryDatabase& operator=(const TQrnDirectoryDatabase&) = delete;

  // Settings, taken by the next Open.
  std::string FLocation;
  std::u16string FPassword;
  std::int64_t FCacheSize = QRN_DEFAULT_CACHE_SIZE_KB;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FDeepFlush = false;
  bool FSharedReadOnly = false;
  TQrnManagementLevel FManagementLevel = tmlUnmanaged;
  void SetOpenFlags(std::uint32_t Flags);

  // Opens the database for the session (fills the services' file systems). Raises EQrnEngine.
  void Open(TQrnServices& Services);
  void StopUnlockThread();
  // Unregisters the cache size and releases the file systems (also stops the unlock thread).
  void Close(TQrnServices& Services);
  bool IsOpen() const { return FOpen; }

  // The database directory, absolute, without trailing delimiter (empty while closed).
  const std::string& GetDirectory() const { return FDirectory; }
  TQrnUnlockThread& UnlockThread() { return FUnlockThread; }
  TQrnPageManager& PageManager();

 private:
  std::string ResolveLocation() const;
  void AcquireFileSystems(TQrnServices& Services);
  void ReleaseFileSystems(TQrnServices& Services);
  void EnsureControlFile(TzrFileSystem& FileSystem) const;
  bool IsManaged(TzrFileSystem& FileSystem) const;

  TQrnPageManager* FPageManager;
  std::string FDirectory;
  std::int64_t FRegisteredCacheSize = 0;
  std::int32_t FClientHdl = 0;
  bool FOpen = false;
  TQrnUnlockThread FUnlockThread;
};

}  // namespace qrn
