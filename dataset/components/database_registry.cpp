/*
 * Keeps a list of registered database pointers, searched linearly under the recursive lock, and a
 * second list that owns the automatic databases. Adding a pointer that is already present does
 * nothing, and removing drops every copy. ForEach walks a copy of the list and checks membership
 * again before each visit, so a visitor may add or remove databases while the walk runs. Adopt and
 * Release only move ownership; membership in the pointer list comes from each database's
 * constructor and destructor.
 */
#include "dataset/components/database_registry.h"

#include <algorithm>

#include "dataset/components/qrn_database.h"

namespace qrn {

TQrnDatabaseRegistry& TQrnDatabaseRegistry::Instance() {
  // Deliberately never destroyed: a database (an automatic one, a static one) may outlive any
  // static destruction order.
  static TQrnDatabaseRegistry* Registry = new TQrnDatabaseRegistry;
  return *Registry;
}

void TQrnDatabaseRegistry::Add(TQrnDatabase* Database) {
  auto Guard = Lock();
  // Duplicate adds are ignored, so a database keeps the position of its first registration.
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end()) FDatabases.push_back(Database);
}

void TQrnDatabaseRegistry::Remove(TQrnDatabase* Database) {
  auto Guard = Lock();
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
}

bool TQrnDatabaseRegistry::Contains(const TQrnDatabase* Database) const {
  auto Guard = Lock();
  return std::find(FDatabases.begin(), FDatabases.end(), Database) != FDatabases.end();
}

void TQrnDatabaseRegistry::ForEach(const std::function<void(TQrnDatabase&)>& Visit) const {
  auto Guard = Lock();
  const std::vector<TQrnDatabase*> Snapshot = FDatabases;
  for (TQrnDatabase* Database : Snapshot)
    if (Contains(Database)) Visit(*Database);
}

TQrnDatabase& TQrnDatabaseRegistry::Adopt(std::unique_ptr<TQrnDatabase> Database) {
  auto Guard = Lock();
  FOwned.push_back(std::move(Database));
  // The reference stays valid when FOwned grows, because only the unique_ptrs move, not the
  // databases.
  return *FOwned.back();
}

std::unique_ptr<TQrnDatabase> TQrnDatabaseRegistry::Release(TQrnDatabase* Database) {
  auto Guard = Lock();
  auto It = std::find_if(FOwned.begin(), FOwned.end(), [&](const auto& Owned) { return Owned.get() == Database; });
  if (It == FOwned.end()) return nullptr;
  // The database leaves FOwned before the caller gets it. Destroying the returned pointer runs the
  // destructor, which calls Remove. That still works while this thread holds Lock(), because the
  // mutex is recursive.
  std::unique_ptr<TQrnDatabase> Freed = std::move(*It);
  FOwned.erase(It);
  return Freed;
}

}  // namespace qrn
