// Test helper: one session on a directory database with one table, driven by a script, in its
// own process (real locking, real unlock thread, its own page cache).
//
//   table_helper DIR
//
// Reads one command per line from standard input and answers one line: "ok [result]" or
// "err CODE MESSAGE". The table has the columns N (integer), M (memo) and B (blob); a record
// is written with the memo TEXT and the blob "b-TEXT".
//
// Commands:
//   create NAME                 create the table (level 6)
//   open NAME [ro]              open it (ro: shared read-only, no lock file)
//   append N TEXT               append a record: "ok RECNO"
//   replace RECNO N TEXT        replace a record
//   delete RECNO                delete a record
//   read                        "ok N:MEMO:BLOB N:MEMO:BLOB ..." in record order
//   upgrade | endupgrade | write | endwrite | excl | endexcl | flush | close
//   release                     give up what the counters do not need, at once
//   waitreleased                wait (up to 10 s) until the write lock was given up lazily
//   odds N                      one End… in N releases at once
//   fsize BYTES                 limit the size of files this process writes (SIGXFSZ ignored)
//   lasterror                   "ok CODE" of the session's last error
//   readloop PERIOD_MS TIME_MS  read record 1 every PERIOD_MS for TIME_MS: "ok reads K"
//   writeloop COUNT PAUSE_MS    COUNT times: take a write lock, end it, give it up at once and
//                               pause (others take the table meanwhile): "ok writes COUNT"
//   quit
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace {

using namespace qrn;
using Clock = std::chrono::steady_clock;

void Say(const std::string& Line) { std::cout << Line << '\n' << std::flush; }

class THelper {
 public:
  explicit THelper(const std::string& Dir) : FSession(std::make_unique<TQrnLocalSession>()) {
    FSession->Initialize(1);
    FSession->Database().FLocation = Dir;
  }

  std::string Run(const std::string& Command, std::istringstream& Args) {
    if (Command == "create") return Create(Word(Args));
    if (Command == "open") return Open(Args);
    if (!FTable && Command != "fsize" && Command != "lasterror") return "err 88 no table";
    if (Command == "append") return Append(Args);
    if (Command == "replace") return Replace(Args);
    if (Command == "delete") return Result(FTable->DeleteRecord(nullptr, Number(Args)));
    if (Command == "read") return Read();
    if (Command == "upgrade") return Result(FTable->BeginUpgrade());
    if (Command == "endupgrade") return Result(FTable->EndUpgrade());
    if (Command == "write") return Result(FTable->BeginWrite());
    if (Command == "endwrite") return Result(FTable->EndWrite());
    if (Command == "excl") return Result(FTable->BeginExclusive());
    if (Command == "endexcl") return Result(FTable->EndExclusive());
    if (Command == "flush") return Result(FTable->Flush());
    if (Command == "close") {
      const std::int16_t Closed = FSession->Catalog().CloseTable(FSlot);
      FTable = nullptr;
      return Result(Closed);
    }
    if (Command == "release") {
      FTable->TableLock()->ReleaseNow();
      return "ok";
    }
    if (Command == "waitreleased") return WaitReleased();
    if (Command == "odds") {
      FTable->TableLock()->SetImmediateReleaseOdds(static_cast<int>(Number(Args)));
      return "ok";
    }
    if (Command == "fsize") return FileSizeLimit(Number(Args));
    if (Command == "lasterror") return "ok " + std::to_string(FSession->Services().FLastErrorCode);
    if (Command == "readloop") {
      const auto Period = Number(Args);
      return ReadLoop(Period, Number(Args));
    }
    if (Command == "writeloop") {
      const auto Count = Number(Args);
      return WriteLoop(Count, Number(Args));
    }
    return "err 0 unknown command " + Command;
  }

 private:
  static std::string Word(std::istringstream& Args) {
    std::string W;
    Args >> W;
    return W;
  }
  static std::int32_t Number(std::istringstream& Args) { return static_cast<std::int32_t>(std::strtol(Word(Args).c_str(), nullptr, 10)); }

  std::string Result(std::int32_t Code) {
    if (Code >= 0) return "ok " + std::to_string(Code);
    return "err " + std::to_string(-Code) + " " + FSession->Services().FLastErrorMsg;
  }

  bool EnsureDb(std::string& Error) {
    const std::int16_t Opened = FSession->OpenDb();
    if (Opened < 0) Error = Result(Opened);
    return Opened >= 0;
  }

  std::string Create(const std::string& Name) {
    std::string Error;
    if (!EnsureDb(Error)) return Error;
    TQrnCreateTableArgs Args;
    Args.StoragePath = Name;
    Args.Level = 6;
    for (auto [ColumnName, Type] : {std::pair{u"N", qctInteger}, {u"M", qctAnsiMemo}, {u"B", qctBlob}}) {
      TQrnNewColumn C;
      C.Name = ColumnName;
      C.ColumnType = Type;
      Args.Columns.push_back(C);
    }
    return Result(FSession->Catalog().CreateTable(Args));
  }

  std::string Open(std::istringstream& Args) {
    std::string Error;
    if (!EnsureDb(Error)) return Error;
    const std::string Name = Word(Args);
    const bool ReadOnly = Word(Args) == "ro";
    std::uint16_t Rights = QRN_RIGHTS_DEFAULT;
    if (ReadOnly) Rights = static_cast<std::uint16_t>((Rights & ~QRN_RIGHTS_WRITE_MASK) | QRN_RIGHTS_SHARED_READ_ONLY);
    const std::int16_t Slot = FSession->Catalog().OpenTable(Name, u"", ReadOnly, false, false, Rights);
    if (Slot < 0) return Result(Slot);
    FSlot = Slot;
    FTable = FSession->Catalog().GetTable(Slot);
    return "ok";
  }

  std::vector<std::uint8_t> NewRecord(std::int32_t N) {
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable->GetRecordSize()));
    FTable->InitRecord(Record.data());
    QrnStoreLE<std::int32_t>(Record.data() + FTable->ColumnDefs()[0].Position, N);
    return Record;
  }

  static TQrnBlobList Blobs(const std::string& Text) { return {{2, Text, {}}, {3, "b-" + Text, {}}}; }

  std::string Append(std::istringstream& Args) {
    const std::int32_t N = Number(Args);
    const std::string Text = Word(Args);
    std::vector<std::uint8_t> Record = NewRecord(N);
    return Result(FTable->AppendRecord(Record.data(), Blobs(Text)));
  }

  std::string Replace(std::istringstream& Args) {
    const std::int32_t RecNo = Number(Args);
    const std::int32_t N = Number(Args);
    const std::string Text = Word(Args);
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(FTable->GetRecordSize()));
    if (const std::int16_t Read = FTable->ReadRecord(RecNo, Old.data()); Read < 0) return Result(Read);
    std::vector<std::uint8_t> Record = NewRecord(N);
    return Result(FTable->ReplaceRecord(Record.data(), Old.data(), RecNo, Blobs(Text)));
  }

  std::string Read() {
    if (const std::int16_t Locked = FTable->BeginRead(); Locked < 0) return Result(Locked);
    std::string Out = "ok";
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable->GetRecordSize()));
    std::int32_t Failure = 0;
    for (std::int32_t RecNo = 1; RecNo <= FTable->GetRecordCount() && Failure == 0; ++RecNo) {
      std::string Memo, Blob;
      if ((Failure = FTable->ReadRecord(RecNo, Record.data())) < 0) break;
      if ((Failure = FTable->ReadMemoString(2, Record.data(), Memo)) < 0) break;
      if ((Failure = FTable->ReadBlobData(3, Record.data(), Blob)) < 0) break;
      Out += " " + std::to_string(QrnLoadLE<std::int32_t>(Record.data())) + ":" + Memo + ":" + Blob;
    }
    FTable->EndRead();
    return Failure < 0 ? Result(Failure) : Out;
  }

  std::string WaitReleased() {
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    while (FTable->TableLock()->GetUnlockAction() == tltWrite) {
      if (Clock::now() > Deadline) return "err 0 still holding the write lock";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "ok";
  }

  static std::string FileSizeLimit(std::int32_t Bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit{};
    ::getrlimit(RLIMIT_FSIZE, &Limit);
    Limit.rlim_cur = Bytes < 0 ? Limit.rlim_max : static_cast<rlim_t>(Bytes);
    return ::setrlimit(RLIMIT_FSIZE, &Limit) == 0 ? "ok" : "err 0 setrlimit";
  }

  std::string ReadLoop(std::int32_t PeriodMs, std::int32_t TimeMs) {
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable->GetRecordSize()));
    const auto End = Clock::now() + std::chrono::milliseconds(TimeMs);
    int Reads = 0;
    while (Clock::now() < End) {
      if (const std::int16_t Read = FTable->ReadRecord(1, Record.data()); Read < 0) return Result(Read);
      ++Reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs));
    }
    return "ok reads " + std::to_string(Reads);
  }

  std::string WriteLoop(std::int32_t Count, std::int32_t PauseMs) {
    for (std::int32_t i = 0; i < Count; ++i) {
      if (const std::int16_t Locked = FTable->BeginWrite(); Locked < 0) return Result(Locked);
      FTable->EndWrite();
      FTable->TableLock()->ReleaseNow();
      std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    }
    return "ok writes " + std::to_string(Count);
  }

  std::unique_ptr<TQrnLocalSession> FSession;
  TQrnBaseTable* FTable = nullptr;
  int FSlot = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: table_helper DIR\n";
    return 2;
  }
  THelper Helper(argv[1]);
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream Args(Line);
    std::string Command;
    Args >> Command;
    if (Command.empty()) continue;
    if (Command == "quit") break;
    Say(Helper.Run(Command, Args));
  }
  return 0;
}
