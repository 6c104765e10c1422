// One flush of several files, all or nothing, through the table's flush journal.
//
// While a group is open on a thread, TQrnClientStorage::Flush on that thread only adds its
// storage to the group; the files' own flush steps (fixing a page count first, flushing twice)
// run as before. Commit then writes them all in one go:
//   1. every collected storage's changed tiles are pinned (TQrnPageManager::PrepareFlush);
//   2. their bytes, and the lengths the files are cut to, go to the journal, which is committed
//      (flush_journal.h);
//   3. the files are written in the order they were collected;
//   4. the journal is emptied and the tiles become clean.
// A process that dies in step 3 leaves a committed journal that the next session replays; one
// that dies before leaves the files as they were after the last flush. With Sync the journal and
// then every file are put on the disk before the next step, so that the same holds after a power
// failure.
//
// Nothing is journalled when no storage has a change. A storage outside the journal's folder
// (the journal names files only in its own folder) is written after the others, unjournalled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrn {

class TQrnClientStorage;
class TzrFileSystem;

class TQrnFlushGroup {
 public:
  TQrnFlushGroup();   // becomes the thread's open group
  ~TQrnFlushGroup();  // gives the thread back the group open before
  TQrnFlushGroup(const TQrnFlushGroup&) = delete;
  TQrnFlushGroup& operator=(const TQrnFlushGroup&) = delete;

  // The group open on this thread, or null.
  static TQrnFlushGroup* Current();
  void Add(TQrnClientStorage& Storage);

  // Closes the group (later flushes on the thread write at once again) and writes what it
  // collected as above. Raises EQrnEngine 3 naming the journal or the file that could not be
  // written; tiles not written stay changed for another flush.
  void Commit(TzrFileSystem& JournalFileSystem, const std::string& JournalName, bool Sync);

  // For tests that stand for a process killed inside step 3: called after each file was written,
  // with its name. Process-wide; empty by default.
  static void SetAfterFileWritten(std::function<void(const std::string& FileName)> Hook);

 private:
  void Close();

  TQrnFlushGroup* FOuter;
  bool FOpen = true;
  std::vector<TQrnClientStorage*> FStorages;
};

}  // namespace qrn
