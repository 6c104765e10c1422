// The check of one open table: does every file of the table agree with itself and with the
// others? Used by `qrn check` and by every stress and crash test.
//
// QrnCheckTable runs under the table's read lock and changes nothing: it reads through the
// page cache (so it sees this session's unflushed changes as well as what other sessions
// flushed), records no session error and leaves every file's state (damaged flags, loaded
// pages aside) as it was. A damaged file gives findings, never an exception, a crash or a hang:
// every walk is bounded by what the file can hold.
//
// What is checked, by part:
//   header      the data file's header reads back (error 124/134/... as the message) and agrees
//               with the open table: level, record size, column count, record count, first
//               record offset and the index names.
//   data        the records the count names lie inside the file and can be read.
//   memo, blob  the block file's header (last block inside the file, a valid block size), the
//               free list, and the chain of every memo / blob / wide-memo value of every record:
//               blocks in 1..last block, no block in two chains or in a chain and the free list,
//               lengths consistent (a memo text ends in its chain's last block and is not empty;
//               a blob's byte count needs exactly its chain's blocks), no block owned by nothing.
//   index NAME  every index the header lists is open and usable; the tree's own check; the
//               item count in page 0 equals the tree's and the record count; a walk in key
//               order finds, for every record 1..count, exactly one entry, pointing at that
//               record and byte for byte equal to the key built from the stored record
//               (TQrnTableIndexes::RecordKey), entries in ascending order, and in a unique index
//               no two entries with equal key parts.
//
// Finding codes (stable words; the message says what exactly):
//   header: unreadable, mismatch
//   data:   truncated, unreadable
//   memo / blob: missing-file, header, free-list, chain, shared-block, length, lost-blocks
//   index:  missing, lost, tree, item-count, walk, order, out-of-range, wrong-key,
//           duplicate-entry, missing-key, duplicate-key
// At most QRN_CHECK_FINDINGS_PER_KIND findings of one part and code are listed; one more
// finding of that kind ("more") says how many were left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrn {

class TQrnBaseTable;

constexpr std::size_t QRN_CHECK_FINDINGS_PER_KIND = 20;

struct TQrnCheckFinding {
  std::string Part;     // "header", "data", "memo", "blob" or "index NAME"
  std::string Code;     // one of the codes above, or "more"
  std::string Message;  // what was found, with record, block or key numbers
};

// Per index of the table, in index-number order.
struct TQrnIndexCheckCount {
  std::string Name;             // UTF-8
  std::int32_t ItemCount = -1;  // the count in page 0; -1 when the index is not usable
};

struct TQrnTableCheckReport {
  std::vector<TQrnCheckFinding> Findings;
  std::int32_t Records = 0;
  std::vector<TQrnIndexCheckCount> Indexes;

  bool Ok() const { return Findings.empty(); }
};

// Checks Table (open) into Report (cleared first). Returns 0 when the check ran (Report.Ok()
// tells the verdict), or the negative code of a read lock the table refused (recorded by the
// table as usual); Report is empty then.
std::int16_t QrnCheckTable(TQrnBaseTable& Table, TQrnTableCheckReport& Report);

}  // namespace qrn
