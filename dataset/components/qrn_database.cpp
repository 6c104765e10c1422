/*
 * Implements the database component. It registers itself with the process-wide registry when
 * constructed and maps connecting and disconnecting onto the handle interface's session calls.
 * DoConnect first checks the registry for another connected component with the same DatabaseName.
 * It then creates a session and, in order, sets net parameters and the password callback, opens
 * the database, reads its info and passes settings, and opens the listed table definitions; any
 * failure ends the session again. Property setters either refuse a change while connected, close
 * the connection first, or pass the new value to a live session. ForTable may create an automatic
 * database that the registry owns until its last dataset detaches.
 */
#include "dataset/components/qrn_database.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "dataset/components/database_registry.h"
#include "dataset/components/quarn_error.h"
#include "dataset/framework/dataset.h"
#include "dataset/qrn_api.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Net parameter texts are cut to this length here; QrnSessSetNetParams cuts the station name
// further, to 40.
constexpr std::size_t kMaxNetParam = 255;    // characters of each net parameter text
constexpr std::size_t kMaxPassword = 80;     // characters the engine's password callback answers

// Open flags of QrnSessOpenDb.
constexpr std::uint32_t kOpenReadOnly = 0x01;
constexpr std::uint32_t kOpenExclusive = 0x02;
constexpr std::uint32_t kOpenDeepFlush = 0x04;
constexpr std::uint32_t kOpenSharedReadOnly = 0x08;

std::u16string Cut(std::u16string Text, std::size_t Length) {
  if (Text.size() > Length) Text.resize(Length);
  return Text;
}

std::string Quoted(const std::string& Format, const std::string& Name) { return DatabaseErrorText(Format, Name); }

// Database names compare without regard to case (Unicode case folding).
bool SameName(const std::string& A, const std::string& B) {
  const std::u16string WA = Utf8ToUtf16(A);
  const std::u16string WB = Utf8ToUtf16(B);
  UErrorCode Status = U_ZERO_ERROR;
  // Names are compared after Unicode case folding, so "Main" and "MAIN" count as the same. If ICU
  // reports an error, the comparison falls back to exact equality.
  const int Order = u_strCaseCompare(reinterpret_cast<const UChar*>(WA.data()), static_cast<int32_t>(WA.size()),
                                     reinterpret_cast<const UChar*>(WB.data()), static_cast<int32_t>(WB.size()),
                                     U_FOLD_CASE_DEFAULT, &Status);
  return U_SUCCESS(Status) ? Order == 0 : WA == WB;
}

std::mutex GPasswordHandlerMutex;
TQrnPasswordEvent GPasswordHandler;

TQrnPasswordEvent ApplicationPasswordHandler() {
  // The handler is copied out under the mutex, so another thread may replace it while a copy is
  // running.
  std::lock_guard Guard(GPasswordHandlerMutex);
  return GPasswordHandler;
}

}  // namespace

// Registering in the constructor puts every component, including automatic ones, into the registry
// as soon as it exists.
TQrnDatabase::TQrnDatabase() { TQrnDatabaseRegistry::Instance().Add(this); }

TQrnDatabase::TQrnDatabase(std::string Name) : TQrnDatabase() { SetName(std::move(Name)); }

TQrnDatabase::~TQrnDatabase() {
  // This flag stops DetachDataSet, which Close reaches while detaching datasets, from releasing
  // (and so freeing) an automatic database that is already being destroyed.
  FDestroying = true;
  // A destructor cannot report a failed disconnect; whoever needs to see one calls Close() first.
  try {
    Close();
  } catch (...) {
  }
  TQrnDatabaseRegistry::Instance().Remove(this);
}

// ---- Properties

void TQrnDatabase::SetName(std::string Value) {
  FName = std::move(Value);
  // DatabaseName follows Name only while it is still empty; later changes to Name leave it alone.
  if (FDatabaseName.empty()) FDatabaseName = FName;
}

void TQrnDatabase::SetAutoCreateIndexes(bool Value) {
  if (Value == FAutoCreateIndexes) return;
  FAutoCreateIndexes = Value;
  PassSettings();
}

void TQrnDatabase::SetAutoDatabaseName(bool Value) {
  if (Value == FAutoDatabaseName) return;
  // Switching off, or switching on while connected, only records the flag. A rename happens only
  // when switching on while disconnected.
  if (!Value || Connected()) {
    FAutoDatabaseName = Value;
    return;
  }
  std::string NewName;
  {
    TQrnDatabaseRegistry& Registry = TQrnDatabaseRegistry::Instance();
    auto Guard = Registry.Lock();
    // Example: if other components hold session numbers 1 and 3, this one gets 4, and "Main"
    // becomes "Main_4". The whole pass runs under the registry lock, so two components cannot pick
    // the same number.
    int Highest = 0;
    bool OtherOfOwner = false;
    Registry.ForEach([&](TQrnDatabase& Other) {
      if (&Other == this) return;
      if (FOwner != nullptr && Other.FOwner == FOwner) OtherOfOwner = true;
      Highest = std::max(Highest, Other.FSessionNumber);
    });
    // Another component with the same non-null owner makes this an error, raised before any number
    // or name is changed.
    if (OtherOfOwner) DatabaseError(SQrnAutoNameMoreSessions);
    FSessionNumber = Highest + 1;
    NewName = FDatabaseName + "_" + std::to_string(FSessionNumber);
    FDatabaseName = NewName;
    FAutoDatabaseName = true;
  }
  // The event runs after the registry lock is released.
  if (OnAutoDatabaseName) OnAutoDatabaseName(*this, NewName);
}

void TQrnDatabase::SetDatabaseName(std::string Value) {
  // DatabaseName, Location and PrivateDir refuse changes while connected instead of closing the
  // connection.
  if (Connected()) DatabaseError(SQrnDatabaseNameWhileOpen);
  FDatabaseName = std::move(Value);
}

void TQrnDatabase::SetLocation(std::string Value) {
  if (Connected()) DatabaseError(SQrnLocationWhileOpen);
  FLocation = std::move(Value);
}

void TQrnDatabase::SetPrivateDir(std::string Value) {
  if (Connected()) DatabaseError(SQrnPrivateDirWhileOpen);
  FPrivateDir = std::move(Value);
}

void TQrnDatabase::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  // These setters close the connection first and never reopen it; a later open uses the new value.
  Close();
  FExclusive = Value;
}

void TQrnDatabase::SetReadOnly(bool Value) {
  // Unlike the other closing setters, this one closes even when the value is unchanged.
  Close();
  FReadOnly = Value;
}

void TQrnDatabase::SetDatabaseType(TQrnDatabaseType Value) {
  if (Value == FDatabaseType) return;
  Close();
  FDatabaseType = Value;
}

void TQrnDatabase::SetSharedReadOnly(bool Value) {
  if (Value == FSharedReadOnly) return;
  Close();
  FSharedReadOnly = Value;
}

void TQrnDatabase::SetIndexPageSize(std::int32_t Value) {
  // The two sizes are stored without a change check and sent at once only when a session exists.
  FIndexPageSize = Value;
  PassSystemSettings();
}

void TQrnDatabase::SetBlobBlockSize(std::int32_t Value) {
  FBlobBlockSize = Value;
  PassSystemSettings();
}

void TQrnDatabase::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  PassSettings();
}

void TQrnDatabase::SetCaretSwitch(bool Value) {
  if (Value == FCaretSwitch) return;
  FCaretSwitch = Value;
  PassSettings();
}

void TQrnDatabase::SetLockingTimeout(std::uint32_t Value) {
  if (Value == FLockingTimeout) return;
  FLockingTimeout = Value;
  PassSettings();
}

void TQrnDatabase::SetLogLevel(std::int32_t Value) {
  FLogLevel = Value;
  if (FSessionHandle > 0) QrnCheck(QrnSessSetLogLevel(FSessionHandle, FLogLevel), FSessionHandle, "Setting log level");
}

void TQrnDatabase::PassSystemSettings() {
  // Without a session the values are only kept; ConnectSession and ApplySettings send them once a
  // session exists.
  if (FSessionHandle <= 0) return;
  QrnCheck(QrnSessSetSystemSettings(FSessionHandle, FIndexPageSize, FBlobBlockSize), FSessionHandle,
           "Setting system settings");
}

void TQrnDatabase::PassSettings() {
  if (FSessionHandle <= 0) return;
  QrnCheck(QrnSessSetSettings(FSessionHandle, FCaseSensitive, FCaretSwitch, FAutoCreateIndexes, FLockingTimeout),
           FSessionHandle, "Setting session settings");
}

// ---- Operations that need the connection

void TQrnDatabase::CheckConnected() const {
  if (FSessionHandle <= 0) DatabaseError(SQrnDisconnectedDatabase);
}

void TQrnDatabase::CloseUnneededTables() {
  CheckConnected();
  QrnCheck(QrnSessCloseUnneededTables(FSessionHandle), FSessionHandle, "Closing tables");
}

// ---- Connect and disconnect

void TQrnDatabase::DoConnect() {
  {
    TQrnDatabaseRegistry& Registry = TQrnDatabaseRegistry::Instance();
    auto Guard = Registry.Lock();
    // The name comparison here is exact, unlike SameName in ForTable. An error thrown from the
    // visitor ends the walk, and the guard releases the lock as it unwinds.
    Registry.ForEach([&](TQrnDatabase& Other) {
      if (&Other != this && Other.Connected() && Other.FDatabaseName == FDatabaseName)
        DatabaseErrorFmt(SQrnDuplicateDatabaseName, FDatabaseName);
    });
  }
  const std::int16_t Handle = QrnCreateSession(Utf8ToUtf16(FLocation));
  // No session exists yet, so 0 is passed as the session for the error context.
  QrnCheck(Handle, 0, Quoted("Connecting to database \"%s\"", FLocation));
  // The handle is stored before the remaining steps so that the catch below can end the session
  // after any later failure.
  FSessionHandle = Handle;
  try {
    ConnectSession();
    OpenDatabase();
    ApplySettings();
    OpenTableDefs();
  } catch (...) {
    EndSession();
    throw;
  }
}

void TQrnDatabase::ConnectSession() {
  const std::string Context = Quoted("Connecting to database \"%s\"", FLocation);
  TQrnNetParams Params;
  QrnCheck(QrnSessGetDefaultNetParams(FSessionHandle, Params), FSessionHandle, Context);
  // NetMode is cleared. The default station number is kept and becomes FConnectionId.
  Params.NetMode.clear();
  Params.PrivateDir = Cut(Utf8ToUtf16(FPrivateDir), kMaxNetParam);
  Params.StationName = Cut(FConnectionName, kMaxNetParam);
  FConnectionId = Params.StationNo;
  // A non-zero FServerTimeout overrides the default. A zero one is filled in with the default, so
  // the property shows the timeout in effect.
  if (FServerTimeout != 0) Params.ServerTimeout = FServerTimeout;
  else FServerTimeout = Params.ServerTimeout;
  QrnCheck(QrnSessSetNetParams(FSessionHandle, Params), FSessionHandle, Context);

  const std::int16_t Handle = FSessionHandle;
  // The callback captures only the session handle. AnswerPassword looks up the owner in the
  // registry on each call, so a call that arrives after the component has gone finds no owner.
  QrnCheck(QrnSessSetPasswordCallback(FSessionHandle,
                                      [Handle](const std::u16string& TableName, std::u16string& Password) {
                                        return AnswerPassword(Handle, TableName, Password);
                                      }),
           FSessionHandle, Context);
  PassSystemSettings();
}

void TQrnDatabase::OpenDatabase() {
  std::uint32_t Flags = 0;
  if (FReadOnly) Flags |= kOpenReadOnly;
  if (FExclusive) Flags |= kOpenExclusive;
  if (FFlushMode == tfmSecure) Flags |= kOpenDeepFlush;
  if (FSharedReadOnly) Flags |= kOpenSharedReadOnly;
  const std::u16string Location = Utf8ToUtf16(FLocation);
  std::int16_t Result = QrnSessOpenDb(FSessionHandle, Location, FUserName, FPassword, FCacheSize, Flags);
  // The fallback retry runs only when neither read-only nor exclusive was asked for.
  if (Result == QRN_ERR_DATABASE_NOT_FOUND && !FReadOnly && !FExclusive) {
    // A database that cannot be opened for writing may still be readable by this session alone.
    if (QrnSessOpenDb(FSessionHandle, Location, FUserName, FPassword, FCacheSize,
                      Flags | kOpenReadOnly | kOpenExclusive) >= 0) {
      Result = QRN_OK;
      // After a successful fallback the properties change to read-only and exclusive, so they
      // describe how the database is actually open.
      FReadOnly = true;
      FExclusive = true;
    }
  }
  QrnCheck(Result, FSessionHandle, Quoted("Opening database \"%s\"", FLocation));
}

void TQrnDatabase::ApplySettings() {
  const std::string Context = Quoted("Opening database \"%s\"", FLocation);
  TQrnDbInfo Info;
  QrnCheck(QrnSessGetDbInfo(FSessionHandle, Info), FSessionHandle, Context);
  FManagementLevel = Info.ManagementLevel;
  FEncryptionMethod = Info.EncryptionMethod;
  PassSettings();
  QrnCheck(QrnSessSetLogLevel(FSessionHandle, FLogLevel), FSessionHandle, Context);
  const std::int16_t SingleFile = QrnSessIsSingleFile(FSessionHandle);
  QrnCheck(SingleFile, FSessionHandle, Context);
  // A successful result is 1 for a single-file database or 0 for a directory database.
  FDatabaseType = SingleFile == 1 ? dbtSingleFile : dbtDirectory;
}

void TQrnDatabase::OpenTableDefs() {
  // The table itself asks for every right, neither exclusive nor secure: the database decides.
  const std::uint16_t Mode = QrnTableOpenMode(QRN_RIGHTS_WRITE_MASK, FExclusive, FFlushMode == tfmSecure);
  for (const TQrnTableDef& Def : FTableDefs) {
    const std::int16_t Relation = QrnSessOpenTable(FSessionHandle, Utf8ToUtf16(Def.TableName), u"", Mode, false);
    QrnCheck(Relation, FSessionHandle, Quoted("Opening table \"%s\"", Def.TableName));
    // The relation handle is not kept here; QrnSessFindRltnHdl can find it again by table name.
    QrnCheck(QrnRltnActivateEditLocks(Relation, Def.EditLocks), FSessionHandle, "Setting table properties");
  }
}

void TQrnDatabase::DoDisconnect() { EndSession(); }

void TQrnDatabase::EndSession() {
  if (FSessionHandle <= 0) return;
  // Results of both calls are ignored. Clearing the handle makes a second EndSession do nothing.
  QrnSessCloseDb(FSessionHandle);
  QrnSessDelete(FSessionHandle);
  FSessionHandle = 0;
}

// ---- Table components

TQrnDatabase& TQrnDatabase::ForTable(TQrnDatabase* Held, const std::string& DatabaseName) {
  TQrnDatabaseRegistry& Registry = TQrnDatabaseRegistry::Instance();
  TQrnDatabase* Database = nullptr;
  bool Made = false;
  {
    auto Guard = Registry.Lock();
    // A held database that is still registered wins over the name search. Otherwise names are
    // compared with SameName, and a second match throws.
    if (Held != nullptr && Registry.Contains(Held)) {
      Database = Held;
    } else {
      Registry.ForEach([&](TQrnDatabase& Candidate) {
        if (!SameName(Candidate.FDatabaseName, DatabaseName)) return;
        if (Database != nullptr) DatabaseErrorFmt(SQrnDatabaseNameNotUnique, DatabaseName);
        Database = &Candidate;
      });
    }
    if (Database == nullptr) {
      auto Automatic = std::make_unique<TQrnDatabase>();
      Automatic->FAutomatic = true;
      Automatic->FDatabaseName = DatabaseName;
      // An automatic database uses its DatabaseName as its location.
      Automatic->FLocation = DatabaseName;
      Database = &Registry.Adopt(std::move(Automatic));
      Made = true;
    }
  }
  try {
    Database->Open();
  } catch (...) {
    // An automatic database that never connected has no dataset that would free it.
    if (Made) Registry.Release(Database);
    // Release hands back the unique_ptr, which is destroyed at once and runs the destructor before
    // the exception goes on.
    throw;
  }
  return *Database;
}

void TQrnDatabase::DetachDataSet(TDataSet* DataSet) {
  UnRegisterClient(DataSet);
  // A disconnect closes the datasets from inside Close(): the database must outlive it, and then
  // stays registered, unused, until a table finds it again.
  if (!FAutomatic || FDestroying || Disconnecting() || DataSetCount() > 0) return;
  // After this line no member of this object may be touched.
  TQrnDatabaseRegistry::Instance().Release(this);  // frees this
}

void TQrnDatabase::ForEachDatabase(const std::function<void(TQrnDatabase&)>& Visit) {
  TQrnDatabaseRegistry::Instance().ForEach(Visit);
}

// ---- Table passwords

bool TQrnDatabase::AskPassword(const std::u16string& TableName, std::u16string& Password) {
  bool Continue = false;
  // The component's own OnPassword takes precedence. The application handler is asked only when
  // none is set; with neither, Continue stays false.
  if (OnPassword) {
    OnPassword(*this, TableName, Continue, Password);
  } else if (const TQrnPasswordEvent Handler = ApplicationPasswordHandler()) {
    Handler(*this, TableName, Continue, Password);
  }
  return Continue;
}

void TQrnDatabase::SetApplicationPasswordHandler(TQrnPasswordEvent Handler) {
  std::lock_guard Guard(GPasswordHandlerMutex);
  GPasswordHandler = std::move(Handler);
}

int TQrnDatabase::AnswerPassword(std::int16_t Handle, const std::u16string& TableName, std::u16string& Password) {
  TQrnDatabaseRegistry& Registry = TQrnDatabaseRegistry::Instance();
  auto Guard = Registry.Lock();
  TQrnDatabase* Owner = nullptr;
  Registry.ForEach([&](TQrnDatabase& Database) {
    if (Database.FSessionHandle == Handle) Owner = &Database;
  });
  // The last registered database with this session handle is taken as the owner. The result is 1
  // when no password is given, and 0 when Password holds the answer cut to 80 characters.
  if (Owner == nullptr) return 1;
  std::u16string Given;
  if (!Owner->AskPassword(TableName, Given)) return 1;
  Password = Cut(std::move(Given), kMaxPassword);
  return 0;
}

}  // namespace qrn
