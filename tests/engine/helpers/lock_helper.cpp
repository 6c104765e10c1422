// Test helper: one session's lock object on a table, driven by a script, in its own process.
//
//   lock_helper BASE STATION [TIMEOUT_MS] [eager]
//
// BASE is the table's data file name without extension (level 6: BASE.qrnl and BASE.qrnv).
// The helper runs an unlock thread (lazy release) unless "eager" is given. It reads lines from
// standard input; a line holds commands separated by ";" that run back to back. Each command
// answers one line "ok <command>" or "err <code> <command>"; events print their own lines
// before the answer of the command that caused them:
//   "moved <new> <old>"   a record move written by another session was followed
//   "refresh <indexes>"   another session changed the table
//   "flush"               the write lock was given up (the table would be written)
//
// Commands: login, logout, read, tryread, endread, upgrade, endupgrade, write, trywrite,
// endwrite, excl, endexcl, edit N, endedit N, switch FROM TO, move FROM TO, release, sleep MS,
// held (answers "ok held <type>"), header (answers "ok header r u w waiters writewaiters
// sessions items changes"), failmutex MS (the first lock of the lock file's mutex taken MS
// milliseconds or more from now fails, once), quit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/table_lock.h"
#include "engine/storage/unlock_thread.h"
#include "tests/engine/storage/fault_file_system.h"

namespace {

void Say(const std::string& Line) {
  std::cout << Line << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: lock_helper BASE STATION [TIMEOUT_MS] [eager]\n";
    return 2;
  }
  const std::string Base = argv[1];
  const auto Station = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::uint32_t Timeout = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 20000;
  const bool Eager = argc > 4 && std::string(argv[4]) == "eager";

  qrn::test::TFaultFileSystem Fs;
  qrn::TQrnUnlockThread UnlockThread;
  if (!Eager) UnlockThread.Start();

  qrn::TQrnLockIdentity Identity;
  Identity.LockFileSystem = &Fs;
  Identity.Station = Station;
  Identity.SessionName = "helper" + std::to_string(Station);
  Identity.LockingTimeout = Timeout;
  Identity.UnlockThread = Eager ? nullptr : &UnlockThread;

  qrn::TQrnTableLockEvents Events;
  Events.OnRecordMove = [](std::int32_t New, std::int32_t Old) {
    Say("moved " + std::to_string(New) + " " + std::to_string(Old));
  };
  Events.OnRefresh = [](int Indexes) { Say("refresh " + std::to_string(Indexes)); };
  Events.OnFlush = [] { Say("flush"); };
  qrn::TQrnTableLock Lock(Identity, Base, Events);

  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::stringstream Commands(Line);
    std::string Command;
    while (std::getline(Commands, Command, ';')) {
      std::istringstream In(Command);
      std::string Verb;
      In >> Verb;
      if (Verb.empty()) continue;
      std::int64_t A = 0, B = 0;
      In >> A >> B;
      std::string Answer = Verb;
      try {
        if (Verb == "login") Lock.LogIn(Base, 6, false);
        else if (Verb == "logout") Lock.LogOut();
        else if (Verb == "read") Lock.BeginRead(true);
        else if (Verb == "tryread") Lock.BeginRead(false);
        else if (Verb == "endread") Lock.EndRead();
        else if (Verb == "upgrade") Lock.BeginUpgrade(true);
        else if (Verb == "endupgrade") Lock.EndUpgrade();
        else if (Verb == "write") Lock.BeginWrite(true);
        else if (Verb == "trywrite") Lock.BeginWrite(false);
        else if (Verb == "endwrite") Lock.EndWrite();
        else if (Verb == "excl") Lock.BeginExclusive();
        else if (Verb == "endexcl") Lock.EndExclusive();
        else if (Verb == "edit") Lock.CheckEdit(static_cast<std::int32_t>(A));
        else if (Verb == "endedit") Lock.EndEdit(static_cast<std::int32_t>(A));
        else if (Verb == "switch") Lock.SwitchEdit(static_cast<std::int32_t>(A), static_cast<std::int32_t>(B));
        else if (Verb == "move") Lock.AddRecordMove(static_cast<std::int32_t>(A), static_cast<std::int32_t>(B));
        else if (Verb == "release") Lock.ReleaseNow();
        else if (Verb == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(A));
        else if (Verb == "failmutex") Fs.FailMutex(0, 1, std::chrono::milliseconds(A));
        else if (Verb == "held") Answer += " " + std::to_string(int(Lock.GetUnlockAction()));
        else if (Verb == "header") {
          qrn::TQrnTableLockData H = Lock.GetLockFile() ? Lock.GetLockFile()->ReadHeader() : qrn::TQrnTableLockData{};
          Answer += " " + std::to_string(H.ReadLocks) + " " + std::to_string(H.UpgradeLocks) + " " +
                    std::to_string(H.WriteLocks) + " " + std::to_string(H.LockWaiters) + " " +
                    std::to_string(H.WriteWaiters) + " " + std::to_string(H.SessionCount) + " " +
                    std::to_string(H.ItemCount) + " " + std::to_string(H.ChangeCount);
        } else if (Verb == "quit") {
          Say("ok quit");
          return 0;
        } else {
          Say("err 0 unknown " + Verb);
          continue;
        }
        Say("ok " + Answer);
      } catch (const qrn::EQrnEngine& Error) {
        Say("err " + std::to_string(Error.FCode) + " " + Verb + " " + Error.what());
      }
    }
  }
  return 0;
}
