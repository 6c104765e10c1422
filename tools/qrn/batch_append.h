// Appending a batch of parsed records to a table, all or nothing.
//
// The records go in through TQrnBaseTable::AppendRecord (so every index of the table is kept in
// step and unique indexes are checked), inside one upgrade and write lock of the table for the
// whole batch: the lock is taken in the lock file once, not once per record, and no other
// session sees a half-appended batch. Records that need a record id draw one then; afterwards
// the table's next record id is moved past the largest id the input gave.
//
// When the engine refuses a record (a unique index, the table's capacity, a write error), the
// records of this batch appended so far are deleted again, last first (so no record moves),
// and EBatchAppendError names the refused record's index in the batch with the engine's
// message. The table then holds what it held before (its next record id may have moved on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "tools/qrn/record_builder.h"

namespace qrn::tool {

class EBatchAppendError : public std::runtime_error {
 public:
  EBatchAppendError(std::size_t Record, const std::string& Message) : std::runtime_error(Message), FRecord(Record) {}
  std::size_t FRecord;  // index in the batch
};

// Appends every record of Batch to Table (open for writing); Progress gets (done, total).
// Raises EBatchAppendError, or EQrnEngine when the lock cannot be had.
void AppendBatch(TQrnBaseTable& Table, TRecordBatch& Batch,
                 const std::function<void(std::int64_t, std::int64_t)>& Progress = {});

}  // namespace qrn::tool
