// Local sessions and the process's session list.
//
// A TQrnLocalSession is one connection of a program to a directory database: it owns its
// services record (identity, settings, last error; services.h), the directory database it has
// open (database.h) and the catalog of its open tables (catalog.h). Failures inside its
// operations, engine errors and any other exception alike, are recorded as the session's last
// error and returned as negative codes.
//
// The session list holds at most 100 sessions per process. A session's handle is its position in
// the list + 1; freed positions are reused. The list is process-wide and guarded by its own
// mutex; each session itself is used by one thread at a time (plus its database's unlock thread).
//
// Not supported, refused with error 187 "This feature is not supported: %s": single-file and
// managed databases, and transactions (isolation levels other than tilNone).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/services.h"

namespace qrn {

class EQrnEngine;
class TQrnCatalog;
class TQrnPageManager;

class TQrnLocalSession {
 public:
  // PageManager: nullptr = the process's page manager.
  explicit TQrnLocalSession(TQrnPageManager* PageManager = nullptr);
  ~TQrnLocalSession();  // closes the database
  TQrnLocalSession(const TQrnLocalSession&) = delete;
  TQrnLocalSession& operator=(const TQrnLocalSession&) = delete;

  // Creates the catalog and draws the station number (the session name becomes its decimal
  // form). Returns 0.
  std::int16_t Initialize(std::int16_t SessionHdl);

  TQrnServices& Services() { return FServices; }
  TQrnCatalog& Catalog() { return *FCatalog; }
  // Location, password, cache size and flags of the database to open.
  TQrnDirectoryDatabase& Database() { return FDatabase; }

  // Opens the directory database: 0, or the negative engine code recorded as last error
  // (-37 when the location cannot be found, -187 for unsupported kinds of database).
  std::int16_t OpenDb();
  // Stops the unlock thread, closes every table and releases the database: 0, or the first
  // failed final flush of a table (recorded as last error).
  std::int16_t CloseDb();
  bool IsOpen() const { return FDatabase.IsOpen(); }
  bool IsSingleFile() const { return false; }

  // Settings that reach open tables as well as later ones.
  void SetLockingTimeout(std::uint32_t Milliseconds);
  // Only tilNone: transactions are not supported (error 187).
  void SetIsolationLevel(TQrnIsolationLevel Level);

  // Records Error as the last error and returns its negative code.
  std::int16_t RecordError(const EQrnEngine& Error);

 private:
  void FillCatalogContext();

  TQrnServices FServices;
  TQrnDirectoryDatabase FDatabase;
  std::unique_ptr<TQrnCatalog> FCatalog;
  TQrnPageManager* FPageManager;
};

class TQrnSessionList {
 public:
  static constexpr int MaxSessions = 100;

  static TQrnSessionList& Instance();

  // Adds a session and initialises it: its handle (1..100), or 0 when the list is full.
  std::int16_t Add(std::unique_ptr<TQrnLocalSession> Session);
  // The session with this handle, or nullptr.
  TQrnLocalSession* Get(std::int16_t Handle);
  // Closes and frees the session; an unknown handle is ignored.
  void Remove(std::int16_t Handle);
  int Count() const;

 private:
  mutable std::mutex FMutex;
  std::array<std::unique_ptr<TQrnLocalSession>, MaxSessions> FSessions;
};

}  // namespace qrn
