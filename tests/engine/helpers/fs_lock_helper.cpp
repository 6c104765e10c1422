// Test helper: holds a file open, a sharing mode or a byte-range lock in a separate process.
//
//   fs_lock_helper open PATH MODE           open with MODE (decimal or 0x..): "opened" | "failed <errno>"
//   fs_lock_helper lock PATH START END      open read-write deny none, lock [START, END):
//                                           "locked" | "refused" | "error <result>"
//   fs_lock_helper qrnlock PATH RETRIES     record-style stream, counted lock of byte 0 with at most
//                                           RETRIES attempts: "trying", then "locked" | "error <FError>"
//   fs_lock_helper hammer PATH ROUNDS       ROUNDS times: open exclusive, and while holding the file
//                                           check that byte 0 is free to lock (no second holder);
//                                           "hammered <opened> <violations>"
//
// After its answer line the helper keeps everything until its standard input is closed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/storage/file_system_qrn_stream.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/file_system_hammer.h"

namespace {

void Say(const std::string& Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

void HoldUntilStdinCloses() {
  char Buffer[64];
  while (std::fread(Buffer, 1, sizeof Buffer, stdin) > 0) {
  }
}

long long Number(const char* Text) { return std::strtoll(Text, nullptr, 0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fs_lock_helper open|lock|qrnlock PATH ...\n");
    return 2;
  }
  const std::string Command = argv[1];
  qrn::TzrOSFileSystem Fs;
  if (Command == "open" && argc == 4) {
    const qrn::TzrFileHandle H = Fs.OpenFile(argv[2], static_cast<std::uint32_t>(Number(argv[3])));
    Say(qrn::TzrFileSystem::IsValidHandle(H) ? "opened" : "failed " + std::to_string(Fs.GetLastError()));
  } else if (Command == "lock" && argc == 5) {
    const qrn::TzrFileHandle H = Fs.OpenFile(argv[2], qrn::fmOpenReadWrite | qrn::fmShareDenyNone);
    if (!qrn::TzrFileSystem::IsValidHandle(H)) {
      Say("error open " + std::to_string(Fs.GetLastError()));
    } else {
      const int Result = Fs.LockFile(H, true, Number(argv[4]), Number(argv[3]));
      Say(Result == qrn::ZR_LOCK_DONE      ? std::string("locked")
          : Result == qrn::ZR_LOCK_REFUSED ? std::string("refused")
                                           : "error " + std::to_string(Result));
    }
  } else if (Command == "hammer" && argc == 4) {
    const auto [Opened, Violations] = qrn::test::HammerExclusiveOpens(Fs, argv[2], static_cast<int>(Number(argv[3])));
    Say("hammered " + std::to_string(Opened) + " " + std::to_string(Violations));
  } else if (Command == "qrnlock" && argc == 4) {
    qrn::TzrFileSystemQrnStream Stream(Fs);
    Stream.FLockRetryCount = static_cast<int>(Number(argv[3]));
    if (Stream.Reset(argv[2], qrn::fmOpenReadWrite | qrn::fmShareDenyNone) != 0) {
      Say("error " + std::to_string(Stream.FError));
    } else {
      Say("trying");
      Say(Stream.Lock() == 0 ? std::string("locked") : "error " + std::to_string(Stream.FError));
    }
    HoldUntilStdinCloses();  // while the stream still exists
    return 0;
  } else {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  HoldUntilStdinCloses();
  return 0;
}
