// IQrnRecordFilter: what a cursor asks of a filter condition.
//
// A cursor's filter decides for one record image at a time whether the record belongs to the
// view. The condition language plugs in behind this interface; the cursor layer knows nothing
// of how the answer is found.
//
// Accept answers with three-valued truth folded for filtering, or an error:
//   > 0   TRUE: the record is kept
//   0     FALSE or UNKNOWN: the record is left out
//   < 0   the negated engine error code of a failed evaluation (already recorded by the
//         condition); a move that meets it stops with that code
// Accept may also raise EQrnEngine; the accessor treats that like a negative answer.
//
// Record is the whole record image of the table (GetRecordSize bytes); RecordNo its number
// (0 for a new record being appended).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace qrn {

class IQrnRecordFilter {
 public:
  virtual ~IQrnRecordFilter() = default;
  virtual int Accept(const void* Record, std::int32_t RecordNo) = 0;
};

// A filter made of a function, for conditions that live in code.
class TQrnFunctionFilter final : public IQrnRecordFilter {
 public:
  using TFunc = std::function<int(const void* Record, std::int32_t RecordNo)>;
  explicit TQrnFunctionFilter(TFunc Func) : FFunc(std::move(Func)) {}
  int Accept(const void* Record, std::int32_t RecordNo) override { return FFunc(Record, RecordNo); }

 private:
  TFunc FFunc;
};

}  // namespace qrn
