// One worker of the stress test: a seeded random mix of appends, replaces, deletes, nearest
// searches and filtered scans through a cursor on the stress table (stress_table.h), for a fixed
// number of operations. Run as its own process (stress_worker) or as a thread with a session of
// its own (the two-session variant).
//
// Worker W owns the ids W * 1000000 + k: only W appends, changes or deletes them, so whatever
// the other workers do, W knows which of its rows exist and what they hold. Every committed
// change goes to the log as one line (stress_table.h), written when the cursor reported success.
// Replaces and deletes find the row through the unique index (Locate), take its edit lock (Edit)
// and post through the cursor, as the finder's maintenance window does.
//
// Checks on the way (the first one that fails ends the run as Fault):
//   - a row W owns is found by its id and the cursor stands on that row when it edits or deletes;
//   - a nearest search on NAME, under a read lock, gives names in Hungarian order from the
//     searched one on;
//   - a filter over a window of W's ids gives exactly W's live rows in that window (static and
//     incremental filter alike), with the names W gave them.
// A lock time-out (104) or an edit lock not granted in time (105) is no fault: the step is
// counted and not committed. Any other error is a fault.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qrn {
class TQrnBaseTable;
class TQrnLocalSession;
}  // namespace qrn

namespace qrn::stress {

struct TStressConfig {
  int Worker = 0;
  int Ops = 1000;
  std::uint32_t Seed = 1;
  int EditLockTimeoutMs = 5000;
};

struct TStressStats {
  int Ops = 0;
  int Appends = 0, Replaces = 0, Deletes = 0, Searches = 0, Scans = 0;
  int Waits = 0;         // changes that found the table's upgrade lock taken and waited for it
  int Timeouts = 0;      // lock time-outs (104)
  int EditRefused = 0;   // edit locks not granted in time (105)
  std::string FirstTimeout;  // the engine's message of the first time-out
  double Seconds = 0;
  double MaxOpMs = 0;
  std::string Fault;     // "" when every check held

  // "ops=... appends=... ... seconds=..." on one line.
  std::string Line() const;
};

TStressStats RunStressWorker(TQrnLocalSession& Session, TQrnBaseTable& Table, const TStressConfig& Config,
                             std::ostream& Log);

}  // namespace qrn::stress
