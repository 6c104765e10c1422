// TQrnLockHold: one table lock taken by an operation of the table for the operation's scope.
// The constructor takes the lock (waiting; a refusal raises and leaves nothing to give up), the
// destructor gives it up on every way out of the operation, return or exception:
//
//   TQrnWriteHold Write(*FLock);   // BeginWrite(true) now, EndWrite() at the end of the scope
//
// Ending a lock only lowers a counter (the release itself is lazy, table_lock.h), so the
// destructor never raises.
#pragma once

#include "engine/storage/table_lock.h"

namespace qrn {

class TQrnLockHold {
 public:
  using TBegin = void (TQrnTableLock::*)(bool Wait);
  using TEnd = void (TQrnTableLock::*)();

  TQrnLockHold(TQrnTableLock& Lock, TBegin Begin, TEnd End) : FLock(Lock), FEnd(End) { (FLock.*Begin)(true); }
  ~TQrnLockHold() {
    try {
      (FLock.*FEnd)();
    } catch (...) {
      // A release that End… attempts at once and fails is tried again by the unlock thread.
    }
  }
  TQrnLockHold(const TQrnLockHold&) = delete;
  TQrnLockHold& operator=(const TQrnLockHold&) = delete;

 private:
  TQrnTableLock& FLock;
  TEnd FEnd;
};

class TQrnReadHold : public TQrnLockHold {
 public:
  explicit TQrnReadHold(TQrnTableLock& Lock) : TQrnLockHold(Lock, &TQrnTableLock::BeginRead, &TQrnTableLock::EndRead) {}
};

class TQrnUpgradeHold : public TQrnLockHold {
 public:
  explicit TQrnUpgradeHold(TQrnTableLock& Lock)
      : TQrnLockHold(Lock, &TQrnTableLock::BeginUpgrade, &TQrnTableLock::EndUpgrade) {}
};

class TQrnWriteHold : public TQrnLockHold {
 public:
  explicit TQrnWriteHold(TQrnTableLock& Lock) : TQrnLockHold(Lock, &TQrnTableLock::BeginWrite, &TQrnTableLock::EndWrite) {}
};

}  // namespace qrn
