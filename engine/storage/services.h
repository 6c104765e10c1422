// The services record of a session: its identity in lock files, its settings and its last error.
//
// A session (TQrnLocalSession, session.h) owns one TQrnServices. The station number identifies
// the session in every lock-file slot it takes; it is a random number in 1..2^31-1 drawn when the
// session starts unless the database component sets one. The session name written into the
// slots is the station number in decimal unless a connection name is given.
//
// File systems: for an open directory database, FDataFileSystem and FOSFileSystem are the
// operating-system file system registered in the page manager under the database location (one
// reference held by the session) and FLockFileSystem a second one with the same base directory,
// owned by the session alone. All three are empty while no database is open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qrn {

class TzrFileSystem;

enum TQrnIsolationLevel { tilNone = 0, tilDirtyRead, tilReadCommited, tilRepeatableRead };

// Asks for the password of a table: 0 and Password filled to go on, anything else to give up.
using TQrnPasswordCallback = std::function<int(const std::u16string& TableName, std::u16string& Password)>;

// A random station number, 1..2^31-1.
std::uint32_t QrnNewStationNumber();

struct TQrnServices {
  std::int16_t FSessionHdl = 0;
  std::uint32_t FStation = 0;
  std::string FIDName;
  bool FCaseSensitive = false;
  char16_t FDecimalChar = u',';
  bool FAutoCreateIndexes = true;
  std::string FPrivateDir;
  TQrnIsolationLevel FIsolationLevel = tilNone;
  std::shared_ptr<TzrFileSystem> FDataFileSystem;
  std::shared_ptr<TzrFileSystem> FLockFileSystem;
  std::shared_ptr<TzrFileSystem> FOSFileSystem;
  std::int16_t FLastErrorCode = 0;
  std::string FLastErrorMsg;
  std::uint32_t FLockingTimeout = 20000;  // ms
  int FLogLevel = 0;
  TQrnPasswordCallback FPasswordCallback;
  std::int32_t DefBlobBlockSize = 512;
  std::int32_t DefIndPageSize = 4096;

  void SetLastError(std::int16_t Code, const std::string& Message) {
    FLastErrorCode = Code;
    FLastErrorMsg = Message;
  }
  void ClearLastError() { SetLastError(0, {}); }
};

}  // namespace qrn
