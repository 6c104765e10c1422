// The flush journal of a table (`<dir><name>.qrnj` for `.qrnt` tables, `.rjn` for relation
// tables, `.jnl` otherwise).
//
// A table's flush writes the changed pages of its data, memo, blob and index files. Without help
// a writer killed in the middle of that (or a machine that stops) leaves the files as far as the
// flush got: records whose keys the indexes lack, memo chains that share blocks with the free
// list. So a flush is written twice: first every byte it will write goes to the journal, which
// is committed by its header, and only then to the files; after the last file the journal is
// emptied (its header zeroed, or the file cut when it grew large). A journal found committed is the whole of a flush that may have stopped half way:
// writing it again brings every file to the state after that flush. A journal whose header is
// not (yet) valid belongs to a flush that never touched the files and is thrown away.
//
// Layout, little-endian:
//   header, 40 bytes:
//     0 magic "QRNFJNL1" | 8 version uint32 (1) | 12 file count uint32 | 16 body length uint64
//     24 XXH3-64 hash of the body uint64 | 32 XXH3-64 hash of header bytes 0..31 uint64
//   body, records one after the other:
//     1 file:  name length uint16 | name (a plain file name in the journal's folder)
//              | flags uint8 (1: cut the file to Size) | Size int64
//     2 write: position int64 | byte count uint32 | the bytes (to the file named last)
// The header is written after the body, so a header that checks out means a whole body.
//
// Who replays: the session that sweeps the slot of a writer that died holding the write lock,
// and a session that opens the table while no other session has it (lock_file.h); an exclusive
// open replays before it reads anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file_system.h"

struct XXH3_state_s;

namespace qrn {

constexpr std::size_t QRN_JOURNAL_HEADER_SIZE = 40;
constexpr std::uint32_t QRN_JOURNAL_VERSION = 1;
// Limits a committed journal must keep (anything beyond is damage).
constexpr std::uint32_t QRN_JOURNAL_MAX_WRITE = 64u << 20;
constexpr std::int64_t QRN_JOURNAL_MAX_POSITION = std::int64_t{1} << 48;
constexpr std::uint64_t QRN_JOURNAL_MAX_BODY = std::uint64_t{1} << 32;

std::string QrnFlushJournalFileName(const std::string& DataFile);

struct TQrnJournalWrite {
  std::int64_t Position = 0;
  const std::uint8_t* Data = nullptr;  // into the journal's bytes
  std::uint32_t Count = 0;
};

struct TQrnJournalFile {
  std::string Name;
  bool CutToSize = false;
  std::int64_t Size = 0;
  std::vector<TQrnJournalWrite> Writes;
};

enum class TQrnJournalState { Empty, Torn, Committed, Damaged };

// Reads a journal's bytes. Empty: no bytes; Torn: the header does not check out or the body is
// shorter than it says or its hash differs (a flush that stopped before its commit); Committed:
// Files holds what to write; Damaged: the header and hashes check out but a record breaks the
// rules above (Error says which).
TQrnJournalState QrnParseFlushJournal(const std::uint8_t* Bytes, std::size_t Size, std::vector<TQrnJournalFile>& Files,
                                      std::string& Error);

// Writes one flush's journal: Begin, then AddFile / AddWrite in the order of the flush, then
// Commit. Errors raise EQrnEngine 3 naming the journal.
class TQrnFlushJournalWriter {
 public:
  TQrnFlushJournalWriter(TzrFileSystem& FileSystem, std::string FileName);
  ~TQrnFlushJournalWriter();  // closes the file
  TQrnFlushJournalWriter(const TQrnFlushJournalWriter&) = delete;
  TQrnFlushJournalWriter& operator=(const TQrnFlushJournalWriter&) = delete;

  void Begin();
  // Name is the file's name without its folder.
  void AddFile(const std::string& Name, bool CutToSize, std::int64_t Size);
  void AddWrite(std::int64_t Position, const std::uint8_t* Data, std::size_t Count);
  // Writes the header; with Sync the journal is on the disk before this returns.
  void Commit(bool Sync);
  // Empties the journal (the flush reached every file, or it never started writing them): its
  // header is zeroed, or, above 64 MB, the file is cut to nothing.
  void Clear();

 private:
  void Put(const void* Data, std::size_t Count);
  void Drain();

  TzrFileSystem& FFileSystem;
  std::string FFileName;
  TzrFileHandle FHandle = ZR_INVALID_HANDLE;
  std::vector<std::uint8_t> FBuffer;
  std::int64_t FWritten = 0;  // body bytes on file
  XXH3_state_s* FHash;        // of the body bytes on file
  std::uint32_t FFileCount = 0;
};

// Replays the journal FileName, if committed, into the files beside it and empties it. Returns
// the full names of the files written (none for an empty or torn journal). A damaged journal,
// or one naming a file that does not exist, raises EQrnEngine 2 naming the journal; a file that
// cannot be written raises 3 naming it. Nothing is written unless the whole journal checks out.
std::vector<std::string> QrnReplayFlushJournal(TzrFileSystem& FileSystem, const std::string& FileName);

// Deletes the journal when it holds no committed flush (the last session of the table leaves);
// one that does stays for the next session to replay.
void QrnDeleteEmptyFlushJournal(TzrFileSystem& FileSystem, const std::string& FileName);

}  // namespace qrn
