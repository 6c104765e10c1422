// TQrnDatabase: the database component. It names a database (a directory of table files), opens
// it in an engine session of its own when it connects, and is what table components find by
// DatabaseName and attach to.
//
// Connect (Open, SetConnected(true)):
//   1. a connected component of exactly the same DatabaseName refuses the connect
//      ("Duplicate database name: "<DatabaseName>"")
//   2. a session for Location (QrnCreateSession)                 "Connecting to database "<Location>""
//   3. net parameters: the session's defaults with an empty net mode, PrivateDir, the
//      connection name as station name, the server time-out (QrnSessSetNetParams)
//   4. the engine's password callback, answered by OnPassword or the application handler
//   5. IndexPageSize and BlobBlockSize as the session's defaults
//   6. QrnSessOpenDb with the flags ReadOnly (bit 0), Exclusive (bit 1), FlushMode tfmSecure
//      (bit 2), SharedReadOnly (bit 3); on -58 a component that is neither read-only nor
//      exclusive tries once more with both and, if that works, becomes both
//                                                               "Opening database "<Location>""
//   7. database information, settings (case sensitivity, caret switch, AutoCreateIndexes,
//      locking time-out), log level, DatabaseType as opened
//   8. the TableDefs tables opened and their edit locks set      "Setting table properties"
// Any failure deletes the session again and leaves the component disconnected with a session
// handle of 0; the error is EQuarnError (quarn_error.h) with the context shown.
//
// Disconnect (Close, SetConnected(false), destruction): the framework closes the attached
// datasets from the last attached to the first, then the database is closed in the session
// and the session deleted (which frees every cursor still in it).
//
// Table components (the calls a table makes):
//   open:  TQrnDatabase& Db = TQrnDatabase::ForTable(Held, DatabaseName);   // found + connected
//          ... Db.RegisterClient(this);            once its cursor is open
//   close: Db.DetachDataSet(this);                 then forget Db: an automatic database
//                                                  frees itself with its last dataset
//   wrong password (-12): Db.AskPassword(TableName, Password) until it answers false
//   change callback: TQrnDatabase::ForEachDatabase to find the database of a session
//
// Threads: the registry (database_registry.h) is shared by all threads under its lock; one
// component is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/components/qrn_types.h"
#include "dataset/framework/connection.h"

namespace qrn {

class TDataSet;
class TQrnDatabase;

// Asked for the password of a table. Continue comes in false; a handler that sets it and fills
// Password has the open retried with that password, one that leaves it false gives up.
using TQrnPasswordEvent =
    std::function<void(TQrnDatabase& Database, const std::u16string& TableName, bool& Continue, std::u16string& Password)>;

// A table opened at every connect with its edit locks switched on or off.
struct TQrnTableDef {
  std::string TableName;
  bool EditLocks = true;
};

// Texts of the component's own errors.
inline constexpr const char* SQrnLocationWhileOpen = "Cannot change location while database is open";
inline constexpr const char* SQrnPrivateDirWhileOpen = "Cannot change private directory while database is open";
inline constexpr const char* SQrnDatabaseNameWhileOpen = "Cannot change the database name when connected";
inline constexpr const char* SQrnDisconnectedDatabase = "Cannot perform this action on a disconnected database";
inline constexpr const char* SQrnDuplicateDatabaseName = "Duplicate database name: \"%s\"";
inline constexpr const char* SQrnDatabaseNameNotUnique = "Database name \"%s\" is not unique";
inline constexpr const char* SQrnAutoNameMoreSessions =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";

class TQrnDatabase : public TCustomConnection {
 public:
  TQrnDatabase();
  // A component with a name, which is also its DatabaseName.
  explicit TQrnDatabase(std::string Name);
  ~TQrnDatabase() override;

  // ---- The component
  const std::string& Name() const { return FName; }
  // Sets DatabaseName too while that is still empty.
  void SetName(std::string Value);
  // The window or module that holds the component (AutoDatabaseName looks for others of it).
  const void* Owner() const { return FOwner; }
  void SetOwner(const void* Value) { FOwner = Value; }

  // ---- Published properties (defaults in brackets)
  bool AutoCreateIndexes() const { return FAutoCreateIndexes; }  // [true]
  void SetAutoCreateIndexes(bool Value);
  bool AutoDatabaseName() const { return FAutoDatabaseName; }  // [false]
  // Switched on while disconnected: DatabaseName becomes "<DatabaseName>_<n>", n one higher
  // than the session number of any other database, and OnAutoDatabaseName is told.
  void SetAutoDatabaseName(bool Value);
  const std::string& DatabaseName() const { return FDatabaseName; }  // [the component's name]
  void SetDatabaseName(std::string Value);
  const std::string& Location() const { return FLocation; }  // [""]
  void SetLocation(std::string Value);
  const std::string& PrivateDir() const { return FPrivateDir; }  // [""]
  void SetPrivateDir(std::string Value);
  bool Exclusive() const { return FExclusive; }  // [false]
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }  // [false]
  void SetReadOnly(bool Value);
  TQrnDatabaseType DatabaseType() const { return FDatabaseType; }  // [dbtDirectory]
  void SetDatabaseType(TQrnDatabaseType Value);
  TQrnFlushMode FlushMode() const { return FFlushMode; }  // [tfmDefault]
  void SetFlushMode(TQrnFlushMode Value) { FFlushMode = Value; }
  std::int32_t IndexPageSize() const { return FIndexPageSize; }  // [4096]
  void SetIndexPageSize(std::int32_t Value);
  std::int32_t BlobBlockSize() const { return FBlobBlockSize; }  // [512]
  void SetBlobBlockSize(std::int32_t Value);
  std::vector<TQrnTableDef>& TableDefs() { return FTableDefs; }
  const std::vector<TQrnTableDef>& TableDefs() const { return FTableDefs; }

  TQrnPasswordEvent OnPassword;
  // Told the new DatabaseName when AutoDatabaseName renamed the component, so that the owner
  // can set it on its table components.
  std::function<void(TQrnDatabase& Database, const std::string& NewName)> OnAutoDatabaseName;

  // ---- Further settings
  bool SharedReadOnly() const { return FSharedReadOnly; }  // [false]
  void SetSharedReadOnly(bool Value);
  bool CaseSensitive() const { return FCaseSensitive; }  // [false]
  void SetCaseSensitive(bool Value);
  bool CaretSwitch() const { return FCaretSwitch; }  // [false]
  void SetCaretSwitch(bool Value);
  std::int32_t CacheSize() const { return FCacheSize; }  // [40960] KB, used at connect
  void SetCacheSize(std::int32_t Value) { FCacheSize = Value; }
  std::uint32_t LockingTimeout() const { return FLockingTimeout; }  // [20000] ms
  void SetLockingTimeout(std::uint32_t Value);
  std::int32_t LogLevel() const { return FLogLevel; }  // [0]
  void SetLogLevel(std::int32_t Value);
  const std::u16string& UserName() const { return FUserName; }
  void SetUserName(std::u16string Value) { FUserName = std::move(Value); }
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(std::u16string Value) { FPassword = std::move(Value); }
  // The station name of the session in lock files (empty: the station number).
  const std::u16string& ConnectionName() const { return FConnectionName; }
  void SetConnectionName(std::u16string Value) { FConnectionName = std::move(Value); }
  // ms; 0 takes the session's default, which a connect then records here.
  std::int32_t ServerTimeout() const { return FServerTimeout; }
  void SetServerTimeout(std::int32_t Value) { FServerTimeout = Value; }

  // ---- State
  // The engine session; the component is connected exactly when it is greater than 0.
  std::int16_t SessionHandle() const { return FSessionHandle; }
  std::int32_t ConnectionId() const { return FConnectionId; }  // the session's station number
  std::int32_t ManagementLevel() const { return FManagementLevel; }
  std::int32_t EncryptionMethod() const { return FEncryptionMethod; }
  int SessionNumber() const { return FSessionNumber; }
  // Made by ForTable for a table whose DatabaseName matched no component.
  bool IsAutomatic() const { return FAutomatic; }

  // Raises "Cannot perform this action on a disconnected database" unless connected.
  void CheckConnected() const;
  // Closes the session's tables that no cursor uses.
  void CloseUnneededTables();

  // ---- Table components
  // The database of a table component: Held when it is still a live component; else the one
  // registered component whose DatabaseName equals Name ignoring case ("Database name "%s" is
  // not unique" for more); else a new automatic one with DatabaseName and Location Name. It is
  // connected before it is returned.
  static TQrnDatabase& ForTable(TQrnDatabase* Held, const std::string& DatabaseName);
  // Detaches a closing dataset. An automatic database frees itself when this was its last
  // dataset: the caller must not use it afterwards.
  void DetachDataSet(TDataSet* DataSet);
  // Visits every live database under the registry's lock.
  static void ForEachDatabase(const std::function<void(TQrnDatabase&)>& Visit);

  // ---- Table passwords
  // Asks OnPassword or, when that is not set, the application's handler. True with Password
  // filled when the open is to be retried with it.
  bool AskPassword(const std::u16string& TableName, std::u16string& Password);
  // The application-wide handler asked when a component has no OnPassword (empty: none).
  static void SetApplicationPasswordHandler(TQrnPasswordEvent Handler);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  void ConnectSession();
  void OpenDatabase();
  void ApplySettings();
  void OpenTableDefs();
  void EndSession();
  void PassSystemSettings();
  void PassSettings();
  // The engine's password callback for the session Handle: 0 and Password to go on, else 1.
  static int AnswerPassword(std::int16_t Handle, const std::u16string& TableName, std::u16string& Password);

  std::string FName;
  const void* FOwner = nullptr;
  bool FAutoCreateIndexes = true;
  bool FAutoDatabaseName = false;
  std::string FDatabaseName;
  std::string FLocation;
  std::string FPrivateDir;
  bool FExclusive = false;
  bool FReadOnly = false;
  TQrnDatabaseType FDatabaseType = dbtDirectory;
  TQrnFlushMode FFlushMode = tfmDefault;
  std::int32_t FIndexPageSize = 4096;
  std::int32_t FBlobBlockSize = 512;
  std::vector<TQrnTableDef> FTableDefs;

  bool FSharedReadOnly = false;
  bool FCaseSensitive = false;
  bool FCaretSwitch = false;
  std::int32_t FCacheSize = 40960;
  std::uint32_t FLockingTimeout = 20000;
  std::int32_t FLogLevel = 0;
  std::u16string FUserName;
  std::u16string FPassword;
  std::u16string FConnectionName;
  std::int32_t FServerTimeout = 0;

  std::int16_t FSessionHandle = 0;
  std::int32_t FConnectionId = 0;
  std::int32_t FManagementLevel = 0;
  std::int32_t FEncryptionMethod = 0;
  int FSessionNumber = 0;
  bool FAutomatic = false;
  bool FDestroying = false;
};

}  // namespace qrn
