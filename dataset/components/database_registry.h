// The process-wide registry of live database components, guarded by its own lock.
//
// A database component adds itself when it is constructed and removes itself when it is
// destroyed. Table components find their database in it by DatabaseName (qrn_database.h); the
// connect step checks it for a connected namesake, AutoDatabaseName for the highest session
// number, and the engine's password callback for the component that owns a session.
//
// The registry also owns the automatic databases, made for a table whose DatabaseName matches
// no component; such a database leaves (and is freed) when its last dataset detaches.
//
// Lock: a recursive mutex, so a visitor may look up or register again on the same thread.
// Every operation takes it; Lock() holds it across a search and what follows from it. The
// registry itself is never destroyed, so databases still alive at exit find it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qrn {

class TQrnDatabase;

class TQrnDatabaseRegistry {
 public:
  static TQrnDatabaseRegistry& Instance();

  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(FMutex); }

  void Add(TQrnDatabase* Database);
  // Removes the component; an automatic one is not freed here (its destructor calls this).
  void Remove(TQrnDatabase* Database);
  bool Contains(const TQrnDatabase* Database) const;

  // Visits every registered database in the order of registration. A database removed by an
  // earlier visit is skipped; one added during the walk is not visited.
  void ForEach(const std::function<void(TQrnDatabase&)>& Visit) const;

  // Takes ownership of an automatic database (already registered by its constructor).
  TQrnDatabase& Adopt(std::unique_ptr<TQrnDatabase> Database);
  // Hands an adopted database back to be freed; null when the registry does not own it.
  std::unique_ptr<TQrnDatabase> Release(TQrnDatabase* Database);

 private:
  TQrnDatabaseRegistry() = default;

  mutable std::recursive_mutex FMutex;
  std::vector<TQrnDatabase*> FDatabases;
  std::vector<std::unique_ptr<TQrnDatabase>> FOwned;
};

}  // namespace qrn
