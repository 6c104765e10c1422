// Session functions of the handle interface.
#include <filesystem>
#include <random>
#include <system_error>

#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"
#include "engine/storage/file_system.h"
#include "engine/storage/table_files.h"
#include "engine/types/text.h"

namespace qrn {

using api_detail::CopyText;
using api_detail::WithSession;

namespace {

// This caps the station name in QrnSessSetNetParams, below the 255 characters the database
// component allows.
constexpr std::size_t kMaxStationName = 40;

// The cursors of a session are freed before its tables close (a cursor must not outlive them).
void FreeCursors(std::int16_t SessionHdl) { TQrnCursorTable::Instance().ReleaseSession(SessionHdl); }

}  // namespace

std::int16_t QrnCreateSession(const std::u16string& Location) {
  // Any '@' in the location is taken as a remote address and refused before a session object is
  // made.
  if (Location.find(u'@') != std::u16string::npos) return QRN_ERR_NOT_SUPPORTED_REMOTE;
  try {
    // A non-positive handle from Add and any exception, such as a failed allocation, both map to
    // QRN_ERR_CREATE_SESSION.
    const std::int16_t Handle = TQrnSessionList::Instance().Add(std::make_unique<TQrnLocalSession>());
    return Handle > 0 ? Handle : QRN_ERR_CREATE_SESSION;
  } catch (...) {
    return QRN_ERR_CREATE_SESSION;
  }
}

std::int16_t QrnSessGetDefaultNetParams(std::int16_t SessionHdl, TQrnNetParams& Params) {
  return WithSession(SessionHdl, [&](TQrnLocalSession&) -> std::int16_t {
    // Each thread has its own generator, seeded once from random_device, so concurrent calls share
    // no generator state.
    thread_local std::mt19937 Random{std::random_device{}()};
    Params = TQrnNetParams{};
    Params.NetMode = u"AUTO";
    Params.StationName = u"Undefined";
    // The range is 0 to 2147483646, so the station number is never negative and always fits an
    // int32.
    Params.StationNo = std::uniform_int_distribution<std::int32_t>(0, 2147483646)(Random);
    Params.ServerTimeout = 20000;
    return QRN_OK;
  });
}

std::int16_t QrnSessSetNetParams(std::int16_t SessionHdl, const TQrnNetParams& Params) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    TQrnServices& Services = Session.Services();
    // Only a positive StationNo replaces the stored station. When the cut name is empty, the id
    // name becomes the station number as decimal text, e.g. "12345".
    if (Params.StationNo > 0) Services.FStation = static_cast<std::uint32_t>(Params.StationNo);
    const std::u16string Name = api_detail::Cut(Params.StationName, kMaxStationName);
    Services.FIDName = Name.empty() ? std::to_string(Services.FStation) : Utf16ToUtf8(Name);
    Services.FPrivateDir = Utf16ToUtf8(Params.PrivateDir);
    if (!Services.FPrivateDir.empty()) {
      // Errors from directory creation are ignored, so FPrivateDir is kept even when the directory
      // could not be made.
      std::error_code Ignored;
      std::filesystem::create_directories(Services.FPrivateDir, Ignored);
    }
    return QRN_OK;
  });
}

std::int16_t QrnSessSetPasswordCallback(std::int16_t SessionHdl, TQrnPasswordCallback Callback) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    Session.Services().FPasswordCallback = std::move(Callback);
    return QRN_OK;
  });
}

std::int16_t QrnSessSetSystemSettings(std::int16_t SessionHdl, std::int32_t IndexPageSize, std::int32_t BlobBlockSize) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    // Both sizes are stored as given, with no range check.
    Session.Services().DefIndPageSize = IndexPageSize;
    Session.Services().DefBlobBlockSize = BlobBlockSize;
    return QRN_OK;
  });
}

std::int16_t QrnSessOpenDb(std::int16_t SessionHdl, const std::u16string& Location, const std::u16string& /*UserName*/,
                           const std::u16string& Password, std::int32_t CacheSize, std::uint32_t Flags) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    TQrnDirectoryDatabase& Database = Session.Database();
    Database.FLocation = Utf16ToUtf8(Location);
    Database.FPassword = Password;
    // A cache size of 0 or less selects QRN_DEFAULT_CACHE_SIZE_KB.
    Database.FCacheSize = CacheSize > 0 ? CacheSize : QRN_DEFAULT_CACHE_SIZE_KB;
    Database.SetOpenFlags(Flags);
    const std::int16_t Result = Session.OpenDb();
    if (Result >= 0) return QRN_OK;
    // Only results -37 and -38 from OpenDb become QRN_ERR_DATABASE_NOT_FOUND; any other failure is
    // reported as QRN_ERR_CREATE_SESSION. TQrnDatabase::OpenDatabase retries on the first of
    // these.
    return Result == -37 || Result == -38 ? QRN_ERR_DATABASE_NOT_FOUND : QRN_ERR_CREATE_SESSION;
  });
}

std::int16_t QrnSessGetDbInfo(std::int16_t SessionHdl, TQrnDbInfo& Info) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    Info.ManagementLevel = Session.Database().FManagementLevel;
    Info.EncryptionMethod = 0;
    return QRN_OK;
  });
}

std::int16_t QrnSessSetSettings(std::int16_t SessionHdl, bool CaseSensitive, bool /*CaretSwitch*/,
                                bool AutoCreateIndexes, std::uint32_t LockingTimeout) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    // The CaretSwitch argument is accepted but not stored anywhere.
    Session.Services().FCaseSensitive = CaseSensitive;
    Session.Services().FAutoCreateIndexes = AutoCreateIndexes;
    Session.SetLockingTimeout(LockingTimeout);
    return QRN_OK;
  });
}

std::int16_t QrnSessSetLogLevel(std::int16_t SessionHdl, std::int32_t Level) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    Session.Services().FLogLevel = Level;
    return QRN_OK;
  });
}

std::int16_t QrnSessIsSingleFile(std::int16_t SessionHdl) {
  return WithSession(SessionHdl,
                     [&](TQrnLocalSession& Session) -> std::int16_t { return Session.IsSingleFile() ? 1 : 0; });
}

std::int16_t QrnSessFindRltnHdl(std::int16_t SessionHdl, const std::u16string& TableName) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    // Only the name part of the path is looked up, so any directory prefix is ignored. A slot of 0
    // or less means the table is not open, which gives handle 0 rather than an error code.
    const std::string Name = QrnSplitTablePath(Utf16ToUtf8(TableName)).Name;
    const int Slot = Session.Catalog().FindTable(Utf8ToUtf16(Name));
    if (Slot <= 0) return 0;
    // Register hands back the existing handle when this slot and table are already registered, so
    // repeated lookups do not use up entries.
    return TQrnRelationList::Instance().Register(SessionHdl, Slot, Session.Catalog().GetTable(Slot));
  });
}

std::int16_t QrnSessOpenTable(std::int16_t SessionHdl, const std::u16string& TableName, const std::u16string& Password,
                              std::uint16_t OpenMode, bool Force) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    if (!Session.IsOpen()) return QRN_ERR_CONTEXT;  // no database: no directory to open it in
    try {
      TQrnCatalog& Catalog = Session.Catalog();
      const TzrFileSystem* Files = Session.Services().FDataFileSystem.get();
      // Exclusive mode needs either a catalog opened exclusively or a data file system that
      // supports exclusive files. Otherwise an engine error is stored as the session's last error
      // and nothing is opened.
      if ((OpenMode & QRN_RIGHTS_EXCLUSIVE) != 0 && !Catalog.Context().Exclusive &&
          (Files == nullptr || !Files->SupportsExclusiveFiles())) {
        const EQrnEngine Error(117, {Utf16ToUtf8(TableName), "Exlusive"});
        Session.Services().SetLastError(Error.FCode, Error.what());
        return QRN_ERR_ENGINE;
      }
      const std::int16_t Slot = Catalog.AddTable(Utf16ToUtf8(TableName), Password, Force, OpenMode);
      // These AddTable results map to specific API errors; any other slot of 0 or less becomes
      // QRN_ERR_CANNOT_OPEN_TABLE.
      if (Slot == -94) return QRN_ERR_OUT_OF_MEMORY;
      if (Slot == -38) return QRN_ERR_WRONG_PASSWORD;
      if (Slot <= 0) return QRN_ERR_CANNOT_OPEN_TABLE;
      const std::int16_t Handle = TQrnRelationList::Instance().Register(SessionHdl, Slot, Catalog.GetTable(Slot));
      if (Handle > 0) return Handle;
      // When no handle can be made, the table just opened is closed again, so no table stays open
      // without a handle.
      Catalog.CloseTable(Slot);
      return QRN_ERR_OUT_OF_MEMORY;
    } catch (const std::exception& Error) {
      // The catch covers only std::exception. Its text is stored as the last error with
      // QRN_ERR_ENGINE_FATAL; other exception types pass through.
      const EQrnEngine Fatal(123, {std::string(Error.what())});
      Session.Services().SetLastError(Fatal.FCode, Fatal.what());
      return QRN_ERR_ENGINE_FATAL;
    }
  });
}

std::int16_t QrnSessCloseUnneededTables(std::int16_t SessionHdl) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    const int Closed = Session.Catalog().CloseUnneededTables();
    // This must follow CloseUnneededTables, because DropClosed compares each entry with what the
    // catalog holds after the close.
    TQrnRelationList::Instance().DropClosed(SessionHdl, Session.Catalog());
    return static_cast<std::int16_t>(Closed);
  });
}

std::int16_t QrnSessCloseDb(std::int16_t SessionHdl) {
  return WithSession(SessionHdl, [&](TQrnLocalSession& Session) -> std::int16_t {
    // Cursors are freed before the tables close. Relation entries are dropped afterwards, whatever
    // CloseDb returned.
    FreeCursors(SessionHdl);
    const std::int16_t Result = Session.CloseDb();
    TQrnRelationList::Instance().DropSession(SessionHdl);
    return api_detail::Engine(Result);
  });
}

std::int16_t QrnSessDelete(std::int16_t SessionHdl) {
  return WithSession(SessionHdl, [&](TQrnLocalSession&) -> std::int16_t {
    FreeCursors(SessionHdl);
    // This does not close the database itself; TQrnDatabase::EndSession calls QrnSessCloseDb
    // before this.
    TQrnRelationList::Instance().DropSession(SessionHdl);
    TQrnSessionList::Instance().Remove(SessionHdl);
    return QRN_OK;
  });
}

std::int16_t QrnSessGetLastError(std::int16_t SessionHdl, std::int16_t& ReasonCode, char16_t* ReasonText,
                                 std::int32_t Length) {
  // This bypasses WithSession and looks the session up directly; an unknown handle gives
  // QRN_ERR_SESSION_HANDLE. Length bounds the text copied into ReasonText.
  TQrnLocalSession* Session = TQrnSessionList::Instance().Get(SessionHdl);
  if (Session == nullptr) return QRN_ERR_SESSION_HANDLE;
  ReasonCode = Session->Services().FLastErrorCode;
  CopyText(Utf8ToUtf16(Session->Services().FLastErrorMsg), ReasonText, Length);
  return QRN_OK;
}

}  // namespace qrn
