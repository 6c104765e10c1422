// The unlock thread of an open database.
//
// Every open database runs one background thread that wakes every 5 ms and, for every table
// registered with it, releases the table locks not used for at least 10 ms (flushing a table
// that gives up its write lock; see table_lock.h). Locks therefore stay in a lock file for about
// 10 to 20 ms after their last use.
//
// Tables register at login and unregister before they are destroyed. The registry's mutex is
// held for a whole visit, so an unregistered table is never touched again; the thread only ever
// *tries* a table's locking mutex, so it cannot deadlock with a table thread that unregisters
// while holding that mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qrn {

class TQrnTableLock;

class TQrnUnlockThread {
 public:
  static constexpr std::chrono::milliseconds Period{5};
  static constexpr std::chrono::milliseconds Grace{10};

  TQrnUnlockThread() = default;
  ~TQrnUnlockThread();  // stops the thread
  TQrnUnlockThread(const TQrnUnlockThread&) = delete;
  TQrnUnlockThread& operator=(const TQrnUnlockThread&) = delete;

  void Start();
  // Stops the thread and waits for it. Registered tables stay registered.
  void Stop();
  bool Running() const;

  void Register(TQrnTableLock* Table);
  void Unregister(TQrnTableLock* Table);
  std::size_t Count() const;

  // One visit of every registered table (what the thread does each period).
  void Sweep();

 private:
  void Run();

  mutable std::mutex FTablesMutex;
  std::vector<TQrnTableLock*> FTables;
  mutable std::mutex FStateMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};

}  // namespace qrn
