// An operating-system file system that fails on request, for tests of error paths: locks of the
// lock-file mutex (bytes 0..3) that fail, and size changes and queries that throw like a failing
// disk. Thread-safe, so a test may arm it while another thread or the unlock thread uses it.
#pragma once

#include <atomic>
#include <chrono>

#include "engine/storage/os_file_system.h"

namespace qrn::test {

class TFaultFileSystem : public TzrOSFileSystem {
 public:
  using TzrOSFileSystem::TzrOSFileSystem;

  // The next Skip locks of bytes 0..3 behave normally, the Fail after them fail (ZR_LOCK_FAILED);
  // locks taken before After has passed do not count.
  void FailMutex(int Skip, int Fail, std::chrono::milliseconds After = std::chrono::milliseconds(0)) {
    FMutexFrom = (std::chrono::steady_clock::now() + After).time_since_epoch().count();
    FMutexSkip = Skip;
    FMutexFail = Fail;
  }
  void FailSetFileSize(bool Value) { FSetSizeFails = Value; }
  void FailGetFileSize(bool Value) { FGetSizeFails = Value; }

  int LockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) override {
    if (Start == 0 && End == 4 && FMutexFail > 0 &&
        std::chrono::steady_clock::now().time_since_epoch().count() >= FMutexFrom) {
      if (FMutexSkip > 0) {
        --FMutexSkip;
      } else {
        --FMutexFail;
        return ZR_LOCK_FAILED;
      }
    }
    return TzrOSFileSystem::LockFile(Handle, ForWrite, End, Start);
  }
  void SetFileSize(TzrFileHandle Handle, std::int64_t Size) override {
    if (FSetSizeFails) throw EzrInOutError("Cannot set end of of file", 5);
    TzrOSFileSystem::SetFileSize(Handle, Size);
  }
  std::int64_t GetFileSize(TzrFileHandle Handle) override {
    if (FGetSizeFails) throw EzrInOutError("Cannot read the file size", 5);
    return TzrOSFileSystem::GetFileSize(Handle);
  }

 private:
  std::atomic<std::chrono::steady_clock::rep> FMutexFrom{0};
  std::atomic<int> FMutexSkip{0};
  std::atomic<int> FMutexFail{0};
  std::atomic<bool> FSetSizeFails{false};
  std::atomic<bool> FGetSizeFails{false};
};

}  // namespace qrn::test
