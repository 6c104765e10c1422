// Repair after a writer died holding a table's write lock.
//
// A table's flush goes through its flush journal (flush_journal.h), which the session that finds
// the writer dead replays before anyone reads on, so a kill leaves the files as after a whole
// flush. What stays for this repair are files a writer left half flushed past the journal (a
// program without one, or files written outside the table's flush): typically the data file
// holds records whose keys the indexes lack, or an index whose tree and header count disagree.
// The lock file tells: the sweep that frees the killed session's slot sees it still held the
// write lock (TQrnLockFile::TakeCrashedWriter).
//
// QrnRepairAfterCrash runs when the session that opened a table swept such a slot at its login.
// It checks the table (table_check.h) and mends what the interrupted flush left:
//   - a record count that reached the disk before its records: the records past the end of the
//     data file are dropped (they are changes after the last whole flush);
//   - indexes that miss keys or disagree with their counts: every index is rebuilt from the
//     records;
//   - memo or blob blocks that no value owns (the values of dropped records) stay: space is
//     lost, no value is wrong, and the check keeps listing them as lost-blocks.
// Damage beyond that raises an engine error naming the file and pointing at `qrn check`: 2 for
// the data file, 112 for the memo file, 113 for the blob file, 95 for an index that stays
// wrong. A clean table costs one check. A read-only table is only checked.
#pragma once

namespace qrn {

class TQrnBaseTable;

// Raises EQrnEngine as above; returns normally when the table is whole (again).
void QrnRepairAfterCrash(TQrnBaseTable& Table);

}  // namespace qrn
