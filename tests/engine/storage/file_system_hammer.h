// Shared by the file system tests and fs_lock_helper: exclusive opens in a tight loop.
#pragma once

#include <string>
#include <utility>

#include "engine/storage/file_system.h"

namespace qrn::test {

// Opens Path exclusively Rounds times. The holder of an exclusive handle must be alone, so its
// lock of byte 0 is never refused; a refusal means two holders at once. Returns {opened, violations}.
inline std::pair<int, int> HammerExclusiveOpens(TzrFileSystem& Fs, const std::string& Path, int Rounds) {
  int Opened = 0, Violations = 0;
  for (int I = 0; I < Rounds; ++I) {
    const TzrFileHandle H = Fs.OpenFile(Path, fmOpenReadWrite | fmShareExclusive);
    if (!TzrFileSystem::IsValidHandle(H)) continue;
    ++Opened;
    if (Fs.LockFile(H, true, 1, 0) == ZR_LOCK_DONE) {
      Fs.UnlockFile(H, true, 1, 0);
    } else {
      ++Violations;
    }
    Fs.CloseFile(H);
  }
  return {Opened, Violations};
}

}  // namespace qrn::test
