// What the accessor's and the cursor's source files share: carrying a code that a lower layer already recorded,
// the read lock held for one step, and the boundary that turns failures into results.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/cursor/accessor.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/engine_error.h"

namespace qrn::cursor_detail {

// A failure the table or the index set has recorded already: only its code travels on.
struct ERecorded {
  std::int16_t Code;  // positive engine code
};

// A negative result of the table or the index set raises ERecorded; others pass.
inline std::int32_t Check(std::int32_t Result) {
  if (Result < 0) throw ERecorded{static_cast<std::int16_t>(-Result)};
  return Result;
}

// The table's read lock for the lifetime of the object.
class TReadLock {
 public:
  explicit TReadLock(TQrnBaseTable& Table) : FTable(Table) { Check(Table.BeginRead()); }
  ~TReadLock() { FTable.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TQrnBaseTable& FTable;
};

// The table's upgrade lock for the lifetime of the object. Taking it catches up with other
// sessions' moves, so record numbers read after it stay valid until it ends.
class TUpgradeLock {
 public:
  explicit TUpgradeLock(TQrnBaseTable& Table) : FTable(Table) { Check(Table.BeginUpgrade()); }
  ~TUpgradeLock() { FTable.EndUpgrade(); }
  TUpgradeLock(const TUpgradeLock&) = delete;
  TUpgradeLock& operator=(const TUpgradeLock&) = delete;

 private:
  TQrnBaseTable& FTable;
};

}  // namespace qrn::cursor_detail

namespace qrn {

// Runs Body at an accessor boundary: ERecorded becomes its negated code, any other failure is
// recorded through OnError first.
template <class TBody>
auto TQrnAccessor::Guard(TBody&& Body) -> decltype(Body()) {
  using TResult = decltype(Body());
  try {
    return Body();
  } catch (const cursor_detail::ERecorded& Error) {
    return static_cast<TResult>(-Error.Code);
  } catch (...) {
    const EQrnEngine Error = QrnEngineErrorOf(std::current_exception(), FTable.GetFullName());
    if (!QrnIsInternalError(Error) && OnError) OnError(Error.FCode, Error.what());
    return static_cast<TResult>(-Error.FCode);
  }
}

// The cursor's boundary, alike.
template <class TBody>
std::int16_t TQrnCursor::Guard(TBody&& Body) {
  try {
    return Body();
  } catch (const cursor_detail::ERecorded& Error) {
    return static_cast<std::int16_t>(-Error.Code);
  } catch (...) {
    const EQrnEngine Error = QrnEngineErrorOf(std::current_exception(), FTable.GetFullName());
    if (!QrnIsInternalError(Error) && FTable.OnError) FTable.OnError(Error.FCode, Error.what());
    return static_cast<std::int16_t>(-Error.FCode);
  }
}

}  // namespace qrn
