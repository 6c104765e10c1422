// Fuzz target: lock files and record-move files as another (perhaps crashed or foreign)
// session left them.
//
// Input: the lock file T.qrnl, optionally followed by the record-move file T.qrnv (see
// fuzz_support.h); an empty lock part means no lock file (login creates it). The target logs in,
// takes and gives up table and record locks (a refused wait sweeps the slots of sessions that
// are gone at once: the locking time-out is 0), reads the record moves and logs out. Engine
// errors are the expected outcome for damaged files; anything else is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "fuzz/fuzz_support.h"

using namespace qrn;

namespace {

// Record moves read per input; a sound file ends long before.
constexpr int kMaxMoves = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const auto Parts = fuzz::SplitInput(Data, Size, 2);
  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  Dir.Clear();
  // An empty lock file is one being created by another session: login would wait for it.
  if (!Parts[0].empty()) Dir.Write("T.qrnl", Parts[0]);
  if (Parts.size() > 1) Dir.Write("T.qrnv", Parts[1]);

  TzrOSFileSystem FileSystem(Dir.Path());
  TQrnLockFile Lock(&FileSystem, 4711, "fuzz");
  Lock.SetLockingTimeout(0);
  try {
    Lock.LogIn(Dir.Path() + "T", 6, false);
  } catch (const EQrnEngine&) {
    return 0;
  }
  fuzz::Try([&] { (void)Lock.ReadHeader(); });
  fuzz::Try([&] { (void)Lock.ReadSlots(); });
  fuzz::Try([&] { (void)Lock.GetLockInfo(); });
  fuzz::Try([&] { (void)Lock.CheckUpdate(); });
  fuzz::Try([&] { (void)Lock.GetTableIndexCount(); });
  fuzz::Try([&] { (void)Lock.ReadLockWaiters(); });
  fuzz::Try([&] {
    if (Lock.LockTable(tltNone, tltRead, true)) Lock.UnlockTable(tltRead, tltNone);
  });
  fuzz::Try([&] {
    if (Lock.LockTable(tltNone, tltWrite, false)) {
      Lock.AddRecordMove(3, 1);
      Lock.UnlockTable(tltWrite, tltNone);
    }
  });
  fuzz::Try([&] {
    if (Lock.LockRecord(2)) {
      Lock.SwitchRecordLock(2, 1);
      Lock.UnlockRecord();
    }
  });
  fuzz::Try([&] {
    std::int32_t From, To;
    for (int i = 0; i < kMaxMoves && Lock.ReadRecordMove(From, To); ++i) {
    }
  });
  fuzz::Try([&] {
    if (Lock.LockExclusive()) Lock.UnlockExclusive();
  });
  fuzz::Try([&] { Lock.LogOut(); });
  return 0;
}
