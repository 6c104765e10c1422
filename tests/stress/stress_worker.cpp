/*
 * Runs one stress worker over a cursor of its own on the shared table. TWorker draws each step
 * from a mt19937 seeded by the config and keeps FOwn, a mirror of the worker's own live rows that
 * is updated only after a change commits, at the same moment the change is written to the log. Run
 * loops Step until Ops steps are done or the first fault is set. Each change first calls
 * ProbeLock, then works through the cursor, and routes a failure to Failed. Searches and scans
 * compare what the cursor returns with FOwn and with the name ranks, and set the fault on the
 * first mismatch.
 */
#include "tests/stress/stress_worker.h"

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/storage/base_table.h"
#include "engine/storage/session.h"
#include "tests/stress/stress_table.h"

namespace qrn::stress {

// The stress test's Field reads this line back by searching for " key=", so "waits", "timeouts",
// "edit_refused" and "max_op_ms" must keep their names and a space before them, or the parent
// silently sums zeros.
std::string TStressStats::Line() const {
  std::ostringstream S;
  S << "ops=" << Ops << " appends=" << Appends << " replaces=" << Replaces << " deletes=" << Deletes
    << " searches=" << Searches << " scans=" << Scans << " waits=" << Waits << " timeouts=" << Timeouts
    << " edit_refused=" << EditRefused << " seconds=" << Seconds << " max_op_ms=" << MaxOpMs;
  return S.str();
}

namespace {

// Splits the id space: worker W owns W * 1000000 + k, and Scan recovers the owner as Id /
// IdsPerWorker; for example, worker 2 with k = 17 owns id 2000017.
constexpr std::int32_t IdsPerWorker = 1000000;
// Width of a narrow scan's id window, with the upper end excluded: Low up to Low + 40.
constexpr std::int32_t ScanWindow = 40;

class TWorker {
 public:
  // The cursor name carries the worker number ("stress0", "stress1", ...). FFilter gives Prepare
  // in Scan the table's columns, level and name.
  TWorker(TQrnLocalSession& Session, TQrnBaseTable& Table, const TStressConfig& Config, std::ostream& Log)
      : FSession(Session), FTable(Table), FConfig(Config), FLog(Log), FRandom(Config.Seed),
        FCursor(Table, u"stress" + Utf8ToUtf16(std::to_string(Config.Worker))) {
    FFilter.Columns = &Table.ColumnDefs();
    FFilter.Level = Table.GetLevel();
    FFilter.Name = Table.GetName();
    FCursor.Accessor().SetEditLockTimeout(std::chrono::milliseconds(Config.EditLockTimeoutMs));
  }

  // If the cursor fails to open, Fault is set, so the loop never runs, but Close is still called.
  // Ops counts attempted steps, including failed ones, and MaxOpMs includes the probe's wait.
  TStressStats Run() {
    const auto Start = std::chrono::steady_clock::now();
    if (FCursor.Open() < 0) FStats.Fault = "cursor open: " + LastError();
    for (int I = 0; I < FConfig.Ops && FStats.Fault.empty(); ++I) {
      const auto OpStart = std::chrono::steady_clock::now();
      // Cleared before each step so that Failed and Fault read this step's error code, not an
      // earlier one.
      FSession.Services().ClearLastError();
      Step();
      ++FStats.Ops;
      const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - OpStart).count();
      if (Ms > FStats.MaxOpMs) FStats.MaxOpMs = Ms;
    }
    FCursor.Close();
    FStats.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return FStats;
  }

 private:
  // Version starts at 0 on append and rises by one on each replace; it goes into the row's note
  // through Note(Id, Version). Rank indexes Names() and gives the row's name.
  struct TOwn {
    int Version = 0;
    int Rank = 0;
  };

  // N must be positive; Step calls Replace and Delete, the only users of AnyOwn, only when FOwn is
  // non-empty.
  int Random(int N) { return static_cast<int>(FRandom() % static_cast<std::uint32_t>(N)); }
  std::string LastError() const {
    return std::to_string(FSession.Services().FLastErrorCode) + " " + FSession.Services().FLastErrorMsg;
  }
  // Keeps only the first fault, and Run's loop stops on it, so the message names the check that
  // broke first.
  void Fault(const std::string& What) {
    if (FStats.Fault.empty()) FStats.Fault = What + " (engine: " + LastError() + ")";
  }
  // A failed change: a time-out or a refused edit lock is counted, anything else is a fault.
  void Failed(const std::string& What) {
    // Code 104 feeds Timeouts and 105 feeds EditRefused; neither ends the run, and the step is
    // simply not committed.
    const std::int16_t Code = FSession.Services().FLastErrorCode;
    if (Code == 104) {
      if (FStats.Timeouts++ == 0) FStats.FirstTimeout = FSession.Services().FLastErrorMsg;
    } else if (Code == 105) {
      ++FStats.EditRefused;
    } else {
      Fault(What);
    }
  }
  // Whether the upgrade lock is free right now; a change that finds it taken waits.
  void ProbeLock() {
    // A failed probe counts one wait, and its error is cleared so the change that follows reports
    // its own code. A successful probe releases the lock at once, so the change does not hold it.
    if (FTable.BeginUpgrade(false) < 0) {
      ++FStats.Waits;
      FSession.Services().ClearLastError();
    } else {
      FTable.EndUpgrade();
    }
  }

  std::int32_t OwnId(int K) const { return FConfig.Worker * IdsPerWorker + K; }
  // Walks the map linearly to a random position, which costs O(size) per call; FOwn must be
  // non-empty.
  std::int32_t AnyOwn() {
    auto It = FOwn.begin();
    std::advance(It, Random(static_cast<int>(FOwn.size())));
    return It->first;
  }

  void Step() {
    // Pick 0..99: 0–29 append (always append when nothing is owned), 30–49 replace, 50–71 delete,
    // 72–87 search, 88–99 scan, with one scan in 40 being wide. For example, Pick 60 gives Delete.
    const int Pick = Random(100);
    if (FOwn.empty() || Pick < 30) return Append();
    if (Pick < 50) return Replace();
    if (Pick < 72) return Delete();
    if (Pick < 88) return Search();
    // A scan over a name prefix reads a share of the whole table: rare, so long runs stay linear.
    return Scan(Random(40) == 0);
  }

  void Append() {
    // FNext advances even if the append then fails, so ids are never reused and FOwn's ids rise,
    // with gaps.
    const std::int32_t Id = OwnId(FNext++);
    const TOwn Row{0, Random(static_cast<int>(Names().size()))};
    ProbeLock();
    if (FCursor.Append() < 0) return Failed("append " + std::to_string(Id));
    const std::vector<std::uint8_t> Record = Image(FTable, Id, Names()[static_cast<std::size_t>(Row.Rank)]);
    FCursor.SetRecord(Record.data());
    FCursor.Accessor().SetPendingBlobs(NoteBlobs(Note(Id, Row.Version)));
    // The row reaches FOwn and the log ("A id version rank") only after the confirm succeeds; a
    // failed confirm is cancelled so the cursor leaves append mode.
    if (FCursor.AppendConfirm() < 0) {
      FCursor.AppendCancel();
      return Failed("append " + std::to_string(Id));
    }
    FOwn[Id] = Row;
    ++FStats.Appends;
    FLog << "A " << Id << ' ' << Row.Version << ' ' << Row.Rank << '\n';
  }

  // Puts the cursor on own row Id through the unique index: true when it stands there.
  bool Find(std::int32_t Id, const char* What) {
    // The index is switched only when another step, such as Search, left the cursor on NAME.
    if (FCursor.SortSpec() != u"ID" && FCursor.SetIndex(u"ID") < 0) {
      Fault("set index ID");
      return false;
    }
    const std::vector<std::uint8_t> Key = Image(FTable, Id, u"");
    const std::int32_t RecNo = FCursor.Locate(Key.data(), 1, true);
    // A result of 0 or less is a fault, not a counted failure, because only this worker deletes
    // its own rows.
    if (RecNo <= 0) {
      Fault(std::string(What) + ": own row " + std::to_string(Id) + " not found (" + std::to_string(RecNo) + ")");
      return false;
    }
    return true;
  }

  // The id of the record the cursor stands on (read now), or 0.
  std::int32_t CurrentId() {
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    if (FCursor.GetRecord(Record.data()) < 0) return 0;
    return IdOf(FTable, Record.data());
  }

  void Replace() {
    const std::int32_t Id = AnyOwn();
    if (!Find(Id, "replace")) return;
    ProbeLock();
    if (FCursor.Edit() < 0) return Failed("edit " + std::to_string(Id));
    // The record is read again under the edit lock, so a change made to the table between Find and
    // Edit that leaves the cursor on another row is caught before anything is posted.
    if (const std::int32_t On = CurrentId(); On != Id) {
      FCursor.EditCancel();
      return Fault("edit of " + std::to_string(Id) + " stands on " + std::to_string(On));
    }
    // The version comes from FOwn, so the log's versions for one id rise 0, 1, 2, ... through
    // committed replaces only.
    TOwn Row{FOwn[Id].Version + 1, Random(static_cast<int>(Names().size()))};
    const std::vector<std::uint8_t> Record = Image(FTable, Id, Names()[static_cast<std::size_t>(Row.Rank)]);
    FCursor.SetRecord(Record.data());
    FCursor.Accessor().SetPendingBlobs(NoteBlobs(Note(Id, Row.Version)));
    if (FCursor.EditConfirm() < 0) {
      FCursor.EditCancel();
      return Failed("post " + std::to_string(Id));
    }
    FOwn[Id] = Row;
    ++FStats.Replaces;
    FLog << "R " << Id << ' ' << Row.Version << ' ' << Row.Rank << '\n';
  }

  void Delete() {
    const std::int32_t Id = AnyOwn();
    if (!Find(Id, "delete")) return;
    // Unlike Replace, the position is checked before the lock probe and the delete. On success the
    // id leaves FOwn and the log gets "D id".
    if (const std::int32_t On = CurrentId(); On != Id) return Fault("locate of " + std::to_string(Id) + " stands on " + std::to_string(On));
    ProbeLock();
    if (FCursor.DeleteRecord() < 0) return Failed("delete " + std::to_string(Id));
    FOwn.erase(Id);
    ++FStats.Deletes;
    FLog << "D " << Id << '\n';
  }

  // Nearest search on NAME for a whole name or its first two letters, then a few steps on.
  void Search() {
    if (FCursor.SortSpec() != u"NAME" && FCursor.SetIndex(u"NAME") < 0) return Fault("set index NAME");
    const int Rank = Random(static_cast<int>(Names().size()));
    const std::u16string& Name = Names()[static_cast<std::size_t>(Rank)];
    const bool Prefix = Random(2) == 0;
    // The id part of the key is 0; only the name part steers the nearest search.
    const std::vector<std::uint8_t> Key = Image(FTable, 0, Prefix ? Name.substr(0, 2) : Name);
    // The read lock is held for the whole walk, and each exit below calls EndRead.
    if (FTable.BeginRead() < 0) return Failed("search");
    ++FStats.Searches;
    const std::int32_t RecNo = FCursor.Locate(Key.data(), 1, false);
    if (RecNo < 0) {
      FTable.EndRead();
      return Fault("nearest search " + Utf16ToUtf8(Name));
    }
    // A prefix can be met by a name before the whole one (Cs.. before Csepel is Csepel itself).
    const int Lowest = Prefix ? Rank - 3 : Rank;
    int Previous = -1;
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    // A RecNo of 0 skips the walk without a fault. Up to six records are checked for ranks that
    // never fall, never go below Lowest, and always map to a known name. A failing Next ends the
    // walk.
    for (int K = 0; RecNo > 0 && K < 6; ++K) {
      if (K > 0 && FCursor.Next() < 0) break;
      if (FCursor.GetRecord(Record.data()) < 0) {
        FTable.EndRead();
        return Fault("search read");
      }
      const int Got = NameRank(NameOf(FTable, Record.data()));
      if (Got < Previous || Got < Lowest || Got >= static_cast<int>(Names().size())) {
        FTable.EndRead();
        return Fault("nearest search " + Utf16ToUtf8(Name) + (Prefix ? " (prefix)" : "") + " gave " +
                     Utf16ToUtf8(NameOf(FTable, Record.data())) + " after rank " + std::to_string(Previous));
      }
      Previous = Got;
    }
    FTable.EndRead();
  }

  // A static or incremental filter over a window of own ids, or (Wide) over a name prefix.
  void Scan(bool Wide) {
    // Counted before setup, so a scan that fails still counts.
    ++FStats.Scans;
    const bool Static = Random(2) == 0;
    std::u16string Text;
    std::int32_t Low = 0, High = 0;
    if (Wide) {
      Text = u"NAME = 'Sz*'";
    } else {
      // Low may start past the last appended id. For example, worker 1 with FNext 100 drawing 73
      // gives "ID >= 1000073 AND ID < 1000113".
      Low = OwnId(Random(FNext + 1));
      High = Low + ScanWindow;
      Text = Utf8ToUtf16("ID >= " + std::to_string(Low) + " AND ID < " + std::to_string(High));
    }
    auto Condition = std::make_shared<TQrnSqlCondition>(Text);
    // Prepare reports a bad condition by throwing, which becomes the fault here.
    try {
      Condition->Prepare(FFilter, QrnDecodeFilterFlags(0x20).Options);
    } catch (const std::exception& Error) {
      return Fault(std::string("prepare: ") + Error.what());
    }
    if (FCursor.SortSpec() != u"ID" && FCursor.SetIndex(u"ID") < 0) return Fault("set index ID");
    // Other workers change the names of their rows at any time: a name filter is checked under
    // a read lock. W's own rows change only by W.
    struct TReadHold {
      TQrnBaseTable* Table = nullptr;
      ~TReadHold() {
        if (Table) Table->EndRead();
      }
    } Hold;
    if (Wide) {
      if (FTable.BeginRead() < 0) return Failed("filter read lock");
      Hold.Table = &FTable;
    }
    if (FCursor.SetUserFilter(Condition, Static ? QRN_FILTER_STATIC : QRN_FILTER_INCREMENTAL) < 0 ||
        FCursor.ActivateFilter() < 0) {
      return Failed("filter " + Utf16ToUtf8(Text));
    }
    // Only this worker's rows are recorded. Other workers' rows are checked only against the
    // condition, because their names may change at any time.
    std::map<std::int32_t, int> Seen;  // own id -> name rank
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    bool Bad = false;
    for (std::int16_t R = FCursor.First(); R >= 0 && !Bad; R = FCursor.Next()) {
      // A read failure ends the walk early; the Seen/Want comparison below then reports the
      // missing rows.
      if (FCursor.GetRecord(Record.data()) < 0) break;
      const std::int32_t Id = IdOf(FTable, Record.data());
      const std::u16string Name = NameOf(FTable, Record.data());
      if (Wide ? Name.rfind(u"Sz", 0) != 0 : (Id < Low || Id >= High)) {
        Fault(std::string(Static ? "static" : "incremental") + " filter " + Utf16ToUtf8(Text) + " gave " + std::to_string(Id) + "/" + Utf16ToUtf8(Name));
        Bad = true;
      }
      if (Id / IdsPerWorker == FConfig.Worker) Seen[Id] = NameRank(Name);
    }
    // The filter is removed before any return, including on Bad, so later steps see the whole
    // table.
    FCursor.DeactivateFilter();
    FCursor.SetUserFilter(nullptr, QRN_FILTER_STATIC);
    if (Bad) return;
    std::map<std::int32_t, int> Want;
    for (const auto& [Id, Row] : FOwn) {
      const bool In = Wide ? Names()[static_cast<std::size_t>(Row.Rank)].rfind(u"Sz", 0) == 0 : (Id >= Low && Id < High);
      if (In) Want[Id] = Row.Rank;
    }
    // Equal maps mean the same ids and the same name ranks, so a stale name also counts as a
    // fault.
    if (Seen != Want) {
      Fault(std::string(Static ? "static" : "incremental") + " filter " + Utf16ToUtf8(Text) + " gave " +
            std::to_string(Seen.size()) + " own rows, " + std::to_string(Want.size()) + " expected");
    }
  }

  TQrnLocalSession& FSession;
  TQrnBaseTable& FTable;
  TStressConfig FConfig;
  std::ostream& FLog;
  std::mt19937 FRandom;
  TQrnCursor FCursor;
  TQrnFilterTable FFilter;
  // The worker's live rows by id, changed only after a commit; Want in Scan and the version in
  // Replace come from here.
  std::map<std::int32_t, TOwn> FOwn;
  int FNext = 0;
  TStressStats FStats;
};

}  // namespace

// One TWorker per call; Session, Table and Log must outlive the call.
TStressStats RunStressWorker(TQrnLocalSession& Session, TQrnBaseTable& Table, const TStressConfig& Config,
                             std::ostream& Log) {
  TWorker Worker(Session, Table, Config, Log);
  return Worker.Run();
}

}  // namespace qrn::stress
