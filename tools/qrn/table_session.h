// A local engine session on the directory of one table path, as every qrn command needs it.
//
// The table path names the table file with or without extension; its directory (or the current
// directory) is opened as the directory database and must exist. Engine failures become
// ETableSessionError with the engine's message.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/catalog.h"

namespace qrn {
class TQrnBaseTable;
class TQrnLocalSession;
}  // namespace qrn

namespace qrn::tool {

class ETableSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTableSession {
 public:
  explicit TTableSession(const std::string& TablePath);
  ~TTableSession();
  TTableSession(const TTableSession&) = delete;
  TTableSession& operator=(const TTableSession&) = delete;

  // Opens the table (read-only unless Writable) and returns it; it stays open with the session.
  TQrnBaseTable& OpenTable(bool Writable = false);
  // Creates the table; Args.StoragePath is filled from the table path.
  void CreateTable(TQrnCreateTableArgs Args);

  TQrnLocalSession& Session() { return *FSession; }

 private:
  static constexpr std::int16_t kSessionHdl = 1;
  [[noreturn]] void Raise(std::int16_t Result) const;

  std::string FTableFile;  // file name without directory
  std::unique_ptr<TQrnLocalSession> FSession;
};

}  // namespace qrn::tool
