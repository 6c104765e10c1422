/*
 * Appends a prepared batch of records to a table as one unit. AppendBatch captures the table's
 * error messages in a local string while still passing them to any earlier handler, and holds the
 * upgrade and write locks through TBatchLock. It then appends each record image together with its
 * blobs. On the first failure it deletes every record added since the batch began, newest first,
 * and raises EBatchAppendError with the failing index. After success it moves the table's next
 * record id past the batch's largest id when needed.
 */
#include "tools/qrn/batch_append.h"

#include <vector>

#include "engine/storage/engine_error.h"

namespace qrn::tool {

namespace {

// The message of the last error the table recorded, else the code's table text.
std::string LastMessage(std::int16_t Result, const std::string& Recorded) {
  // Result is negative, and its negation is the code EQrnEngine takes: a result of -5 gives code
  // 5.
  return Recorded.empty() ? std::string(EQrnEngine(static_cast<std::int16_t>(-Result)).what()) : Recorded;
}

// Holds the table's upgrade and write locks for the lifetime of the object.
class TBatchLock {
 public:
  explicit TBatchLock(TQrnBaseTable& Table) : FTable(Table) {
    QrnRaiseFromResult(Table.BeginUpgrade(true));
    // If the write lock fails, the upgrade lock already taken is released before raising, because
    // the destructor does not run when a constructor throws.
    if (const std::int16_t Result = Table.BeginWrite(true); Result < 0) {
      Table.EndUpgrade();
      QrnRaiseFromResult(Result);
    }
  }
  // The locks are released in the reverse order of taking them.
  ~TBatchLock() {
    FTable.EndWrite();
    FTable.EndUpgrade();
  }
  TBatchLock(const TBatchLock&) = delete;
  TBatchLock& operator=(const TBatchLock&) = delete;

 private:
  TQrnBaseTable& FTable;
};

// Deletes the records after First (record numbers First + 1 .. count), last first.
std::string RemoveAppended(TQrnBaseTable& Table, std::int32_t First) {
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  // Works from the last record down to First + 1: with First 10 and a count of 13 it deletes 13,
  // then 12, then 11. It stops at the first failure and reports that record number.
  for (std::int32_t RecNo = Table.GetRecordCount(); RecNo > First; --RecNo) {
    std::int16_t Result = Table.ReadRecord(RecNo, Record.data());
    if (Result >= 0) Result = Table.DeleteRecord(Record.data(), RecNo);
    if (Result < 0) return "; removing the records appended before failed at record " + std::to_string(RecNo);
  }
  return {};
}

}  // namespace

void AppendBatch(TQrnBaseTable& Table, TRecordBatch& Batch,
                 const std::function<void(std::int64_t, std::int64_t)>& Progress) {
  std::string Recorded;
  auto PreviousOnError = Table.OnError;
  // The wrapper keeps the last message for the exception text and still calls the previous
  // handler.
  Table.OnError = [&](std::int16_t Code, const std::string& Message) {
    Recorded = Message;
    if (PreviousOnError) PreviousOnError(Code, Message);
  };
  // Puts the previous handler back on every exit, including the throws below. It is declared
  // before Lock, so it is destroyed after the locks are released.
  struct TRestore {
    TQrnBaseTable& Table;
    std::function<void(std::int16_t, const std::string&)>& Previous;
    ~TRestore() { Table.OnError = Previous; }
  } Restore{Table, PreviousOnError};

  TBatchLock Lock(Table);
  // The count before the batch marks where a rollback stops.
  const std::int32_t Before = Table.GetRecordCount();
  const auto Total = static_cast<std::int64_t>(Batch.Count());
  for (std::size_t i = 0; i < Batch.Count(); ++i) {
    std::uint8_t* Image = Batch.Image(i);
    std::int32_t Result = 0;
    if (Batch.NeedsRecordId[i]) Result = Table.SetAutoNum(Image);
    if (Result >= 0) {
      const auto Blobs = Batch.Blobs.find(i);
      static const TQrnBlobList kNone;
      // Records with no entry in Blobs get the shared empty list.
      Result = Table.AppendRecord(Image, Blobs == Batch.Blobs.end() ? kNone : Blobs->second);
    }
    if (Result < 0) {
      const std::string Message = LastMessage(static_cast<std::int16_t>(Result), Recorded);
      // If the rollback itself fails, its message is appended to the append error.
      throw EBatchAppendError(i, Message + RemoveAppended(Table, Before));
    }
    // Progress is reported every 1024 records and for the last one: 3000 records report 1, 1025,
    // 2049 and 3000.
    if (Progress && (i % 1024 == 0 || i + 1 == Batch.Count())) Progress(static_cast<std::int64_t>(i + 1), Total);
  }
  // The next record id is only ever raised, never lowered, and this step is skipped when
  // LargestRecordId is 0.
  if (Batch.LargestRecordId != 0 && Table.ReadNextRecordId() <= Batch.LargestRecordId) {
    if (const std::int16_t Result = Table.SetNextRecordId(Batch.LargestRecordId + 1); Result < 0)
      throw EQrnEngine::WithMessage(static_cast<std::int16_t>(-Result), LastMessage(Result, Recorded));
  }
}

}  // namespace qrn::tool
