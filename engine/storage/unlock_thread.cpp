// The unlock thread of an open database: lazy release of table locks every 5 ms.
#include "engine/storage/unlock_thread.h"

#include <algorithm>

#include "engine/storage/table_lock.h"

namespace qrn {

TQrnUnlockThread::~TQrnUnlockThread() { Stop(); }

void TQrnUnlockThread::Start() {
  std::lock_guard Guard(FStateMutex);
  // A second Start while the thread runs does nothing; FStopping is reset so that a restart after
  // Stop loops again.
  if (FThread.joinable()) return;
  FStopping = false;
  FThread = std::thread([this] { Run(); });
}

void TQrnUnlockThread::Stop() {
  std::thread Thread;
  {
    std::lock_guard Guard(FStateMutex);
    if (!FThread.joinable()) return;
    FStopping = true;
    // The thread is moved out so that it is joined without FStateMutex, which Run needs to see
    // FStopping. A concurrent Stop finds nothing joinable and returns.
    Thread = std::move(FThread);
  }
  FWake.notify_all();
  Thread.join();
}

bool TQrnUnlockThread::Running() const {
  std::lock_guard Guard(FStateMutex);
  return FThread.joinable();
}

void TQrnUnlockThread::Register(TQrnTableLock* Table) {
  std::lock_guard Guard(FTablesMutex);
  // A table is never listed twice, so each sweep visits it once.
  if (std::find(FTables.begin(), FTables.end(), Table) == FTables.end()) FTables.push_back(Table);
}

void TQrnUnlockThread::Unregister(TQrnTableLock* Table) {
  std::lock_guard Guard(FTablesMutex);
  FTables.erase(std::remove(FTables.begin(), FTables.end(), Table), FTables.end());
}

std::size_t TQrnUnlockThread::Count() const {
  std::lock_guard Guard(FTablesMutex);
  return FTables.size();
}

void TQrnUnlockThread::Sweep() {
  std::lock_guard Guard(FTablesMutex);
  auto Now = std::chrono::steady_clock::now();
  for (TQrnTableLock* Table : FTables) Table->TryLazyRelease(Now, Grace);
}

void TQrnUnlockThread::Run() {
  std::unique_lock Lock(FStateMutex);
  while (!FStopping) {
    // Sweep runs without FStateMutex, so Stop can set FStopping meanwhile; the predicate then ends
    // the wait at once.
    Lock.unlock();
    Sweep();
    Lock.lock();
    FWake.wait_for(Lock, Period, [this] { return FStopping; });
  }
}

}  // namespace qrn
