/*
 * Writes, checks and replays a table's flush journal. TQrnFlushJournalWriter buffers records and
 * drains them behind the header slot, hashing each drained chunk. Only Commit writes the header
 * that vouches for the body's length and hash, and Clear later zeroes that header or cuts the
 * file. QrnReplayFlushJournal reads just the bytes a checking header covers and parses them with
 * QrnParseFlushJournal. It checks that every named file exists, writes each file's part and then
 * empties the journal. Begin must come before AddFile and AddWrite, and each write record belongs
 * to the file record added last.
 */
#include "engine/storage/flush_journal.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_files.h"

namespace qrn {

namespace {

constexpr char kMagic[8] = {'Q', 'R', 'N', 'F', 'J', 'N', 'L', '1'};
constexpr std::uint8_t kFileRecord = 1;
constexpr std::uint8_t kWriteRecord = 2;
constexpr std::uint8_t kCutToSize = 1;
// The buffer is written out once it reaches 1 MiB, so memory stays bounded whatever the flush
// size.
constexpr std::size_t kDrainAt = 1u << 20;
// Up to this many body bytes, Clear keeps the journal's length and zeroes only its header.
constexpr std::int64_t kKeepUpTo = 64 << 20;
// A longer name in a parsed file record is damage.
constexpr std::size_t kNameMax = 255;

// The header's own hash covers the bytes before it.
constexpr std::size_t kHeaderHashAt = QRN_JOURNAL_HEADER_SIZE - 8;

// A one-shot XXH3-64 gives the same value as the writer's streaming state over the same bytes, so
// the parser can check the body hash the writer built chunk by chunk.
std::uint64_t Hash(const std::uint8_t* Data, std::size_t Count) { return XXH3_64bits(Data, Count); }

// The magic and the header's own hash (QRN_JOURNAL_HEADER_SIZE bytes at Header).
bool HeaderChecksOut(const std::uint8_t* Header) {
  // Both the magic and the self-hash must hold; a header zeroed by Clear fails the magic and so
  // parses as Torn, never as Committed.
  return std::memcmp(Header, kMagic, sizeof kMagic) == 0 &&
         QrnLoadLE<std::uint64_t>(Header + kHeaderHashAt) == Hash(Header, kHeaderHashAt);
}

// A name the journal may write to: a file of its own folder, nothing that leads elsewhere. No
// wildcards either: the file system's existence check would match them against other files.
bool IsPlainFileName(const std::string& Name) {
  // The length 5 is given so that the embedded NUL is part of the refused set; a plain literal
  // would end at the NUL.
  static const std::string Refused("/\\*?\0", 5);
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of(Refused) == std::string::npos;
}

// The journal's own folder, which replay puts in front of every file name in the journal.
std::string FolderOf(const std::string& FileName) { return QrnSplitTablePath(FileName).Dir; }

// Code 2, raised during replay before any file is written.
EQrnEngine Damaged(const std::string& FileName, const std::string& Why) {
  return EQrnEngine(2, {FileName + " (a flush journal that cannot be replayed: " + Why +
                        "; qrn check lists what the files hold)"});
}

}  // namespace

// The extension is compared case-insensitively, so "T.QRNT" becomes Dir + "T" + ".qrnj"; any other
// extension gets ".jnl".
std::string QrnFlushJournalFileName(const std::string& DataFile) {
  const TQrnTablePath P = QrnSplitTablePath(DataFile);
  std::string Ext = P.Ext;
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return P.Dir + P.Name + (Ext == ".qrnt" ? ".qrnj" : Ext == ".rel" ? ".rjn" : ".jnl");
}

TQrnJournalState QrnParseFlushJournal(const std::uint8_t* Bytes, std::size_t Size, std::vector<TQrnJournalFile>& Files,
                                      std::string& Error) {
  Files.clear();
  // No bytes at all means there is no journal or an emptied one, which is not an error.
  if (Size == 0) return TQrnJournalState::Empty;
  // A file shorter than a header, or a zeroed or half-written header, belongs to a flush that
  // never reached the files.
  if (Size < QRN_JOURNAL_HEADER_SIZE || !HeaderChecksOut(Bytes)) return TQrnJournalState::Torn;
  const auto Version = QrnLoadLE<std::uint32_t>(Bytes + 8);
  const auto FileCount = QrnLoadLE<std::uint32_t>(Bytes + 12);
  const auto BodyLength = QrnLoadLE<std::uint64_t>(Bytes + 16);
  // Size is at least the header size here, so the subtraction cannot wrap; bytes after the body (a
  // journal that kept its length) are ignored.
  if (BodyLength > Size - QRN_JOURNAL_HEADER_SIZE ||
      QrnLoadLE<std::uint64_t>(Bytes + 24) != Hash(Bytes + QRN_JOURNAL_HEADER_SIZE, BodyLength)) {
    return TQrnJournalState::Torn;
  }
  // Files is cleared so a Damaged result never leaves part of a list that a caller could replay.
  auto Fail = [&](const std::string& Why) {
    Files.clear();
    Error = Why;
    return TQrnJournalState::Damaged;
  };
  // The version is judged only once the hashes hold; a different version with valid hashes is
  // damage, not a torn flush.
  if (Version != QRN_JOURNAL_VERSION) return Fail("version " + std::to_string(Version));
  TQrnLeReader In(Bytes + QRN_JOURNAL_HEADER_SIZE, static_cast<std::size_t>(BodyLength));
  while (In.Remaining() > 0) {
    const std::uint8_t Kind = In.U8();
    if (Kind == kFileRecord) {
      TQrnJournalFile File;
      // Count with item size 1 fails when the name is longer than kNameMax or than the bytes left,
      // so the resize below never goes past the body.
      const std::size_t Length = In.Count(In.U16(), kNameMax);
      File.Name.resize(Length);
      In.Bytes(File.Name.data(), Length);
      const std::uint8_t Flags = In.U8();
      File.Size = In.I64();
      // The reader yields zeros after a failure, so Ok is checked once after the whole record has
      // been read.
      if (!In.Ok()) return Fail("a file record is cut short");
      if (!IsPlainFileName(File.Name)) return Fail("a file outside the table's folder");
      // Only the cut-to-size bit may be set; any other flag bit is damage.
      if ((Flags & ~kCutToSize) != 0 || File.Size < 0 || File.Size > QRN_JOURNAL_MAX_POSITION)
        return Fail("a bad file record for " + File.Name);
      File.CutToSize = (Flags & kCutToSize) != 0;
      // Checked before the push, so the first file beyond the header's count fails at once.
      if (Files.size() >= FileCount) return Fail("more files than the header counts");
      Files.push_back(std::move(File));
    } else if (Kind == kWriteRecord) {
      TQrnJournalWrite Write;
      Write.Position = In.I64();
      Write.Count = In.U32();
      // A write before any file record has no target; checking Count against Remaining catches
      // data cut short before Skip runs.
      if (!In.Ok() || Files.empty() || Write.Position < 0 || Write.Position > QRN_JOURNAL_MAX_POSITION ||
          Write.Count == 0 || Write.Count > QRN_JOURNAL_MAX_WRITE || Write.Count > In.Remaining()) {
        return Fail("a bad write record");
      }
      // Data points into Bytes, so Files is only usable while the caller's buffer lives.
      Write.Data = Bytes + QRN_JOURNAL_HEADER_SIZE + In.Position();
      In.Skip(Write.Count);
      Files.back().Writes.push_back(Write);
    } else {
      return Fail("an unknown record " + std::to_string(Kind));
    }
  }
  // Together with the check above, this makes the file records match the header's count exactly.
  if (Files.size() != FileCount) return Fail("fewer files than the header counts");
  return TQrnJournalState::Committed;
}

// ---- Writing ------------------------------------------------------------------------------------

TQrnFlushJournalWriter::TQrnFlushJournalWriter(TzrFileSystem& FileSystem, std::string FileName)
    : FFileSystem(FileSystem), FFileName(std::move(FileName)), FHash(XXH3_createState()) {
  // XXH3_createState returns null when it cannot allocate.
  if (FHash == nullptr) throw std::bad_alloc();
}

TQrnFlushJournalWriter::~TQrnFlushJournalWriter() {
  // Begin may never have run, so the handle is closed only when it is valid.
  if (TzrFileSystem::IsValidHandle(FHandle)) FFileSystem.CloseFile(FHandle);
  XXH3_freeState(FHash);
}

void TQrnFlushJournalWriter::Begin() {
  // An existing journal is reopened rather than created, so the length Clear left is reused; its
  // old bytes are overwritten or lie past the new body length.
  FHandle = FFileSystem.OpenFile(FFileName, fmOpenReadWrite | fmShareDenyNone);
  if (!TzrFileSystem::IsValidHandle(FHandle)) FHandle = FFileSystem.CreateFile(FFileName);
  if (!TzrFileSystem::IsValidHandle(FHandle)) throw EQrnEngine(3, {FFileName});
  // The state is reset so one writer can journal flush after flush.
  FBuffer.clear();
  FWritten = 0;
  XXH3_64bits_reset(FHash);
  FFileCount = 0;
}

void TQrnFlushJournalWriter::Put(const void* Data, std::size_t Count) {
  const auto* Bytes = static_cast<const std::uint8_t*>(Data);
  FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
  if (FBuffer.size() >= kDrainAt) Drain();
}

void TQrnFlushJournalWriter::Drain() {
  if (FBuffer.empty()) return;
  // Body bytes go right after the 40-byte header slot; FWritten counts only bytes already on file.
  const auto At = static_cast<std::int64_t>(QRN_JOURNAL_HEADER_SIZE) + FWritten;
  if (FFileSystem.FileWrite(FHandle, FBuffer.data(), FBuffer.size(), At) != FBuffer.size())
    throw EQrnEngine(3, {FFileName});
  // The hash is updated only after a full write, so FWritten and the hash always describe exactly
  // the bytes on file.
  XXH3_64bits_update(FHash, FBuffer.data(), FBuffer.size());
  FWritten += static_cast<std::int64_t>(FBuffer.size());
  FBuffer.clear();
}

// The record is 1 kind byte, 2 length bytes, the name, 1 flag byte and 8 size bytes, matching what
// the parser reads.
void TQrnFlushJournalWriter::AddFile(const std::string& Name, bool CutToSize, std::int64_t Size) {
  std::uint8_t Head[3];
  Head[0] = kFileRecord;
  QrnStoreLE<std::uint16_t>(Head + 1, static_cast<std::uint16_t>(Name.size()));
  Put(Head, sizeof Head);
  Put(Name.data(), Name.size());
  std::uint8_t Tail[9];
  Tail[0] = CutToSize ? kCutToSize : 0;
  QrnStoreLE<std::int64_t>(Tail + 1, Size);
  Put(Tail, sizeof Tail);
  ++FFileCount;
}

void TQrnFlushJournalWriter::AddWrite(std::int64_t Position, const std::uint8_t* Data, std::size_t Count) {
  // 1 kind byte, 8 for the position and 4 for the count, followed by the bytes themselves.
  std::uint8_t Head[13];
  Head[0] = kWriteRecord;
  QrnStoreLE<std::int64_t>(Head + 1, Position);
  QrnStoreLE<std::uint32_t>(Head + 9, static_cast<std::uint32_t>(Count));
  Put(Head, sizeof Head);
  Put(Data, Count);
}

void TQrnFlushJournalWriter::Commit(bool Sync) {
  // The rest of the buffer must reach the file first, so that the length and hash in the header
  // cover the whole body.
  Drain();
  // The body must be in place before a header can vouch for it.
  if (Sync && !FFileSystem.SyncFile(FHandle)) throw EQrnEngine(3, {FFileName});
  std::uint8_t Header[QRN_JOURNAL_HEADER_SIZE];
  std::memcpy(Header, kMagic, sizeof kMagic);
  QrnStoreLE<std::uint32_t>(Header + 8, QRN_JOURNAL_VERSION);
  QrnStoreLE<std::uint32_t>(Header + 12, FFileCount);
  QrnStoreLE<std::uint64_t>(Header + 16, static_cast<std::uint64_t>(FWritten));
  QrnStoreLE<std::uint64_t>(Header + 24, XXH3_64bits_digest(FHash));
  QrnStoreLE<std::uint64_t>(Header + kHeaderHashAt, Hash(Header, kHeaderHashAt));
  // The header is written last, at offset 0; until it lands, the journal parses as Torn.
  if (FFileSystem.FileWrite(FHandle, Header, sizeof Header, 0) != sizeof Header) throw EQrnEngine(3, {FFileName});
  // The second sync puts the header itself on the disk before the files are touched.
  if (Sync && !FFileSystem.SyncFile(FHandle)) throw EQrnEngine(3, {FFileName});
}

void TQrnFlushJournalWriter::Clear() {
  FBuffer.clear();
  // Cutting and growing the file again at every flush costs the file system more than the
  // flush itself: a journal of moderate size keeps its length and loses only its header.
  if (FWritten <= kKeepUpTo) {
    // Zeros fail the magic check, so a later replay finds the journal Torn and cuts it, and
    // QrnDeleteEmptyFlushJournal deletes it.
    const std::uint8_t Zeros[QRN_JOURNAL_HEADER_SIZE] = {};
    if (FFileSystem.FileWrite(FHandle, Zeros, sizeof Zeros, 0) != sizeof Zeros) throw EQrnEngine(3, {FFileName});
    return;
  }
  try {
    // The file system's own error becomes code 3 naming the journal.
    FFileSystem.SetFileSize(FHandle, 0);
  } catch (const EzrFileSystemError&) {
    throw EQrnEngine(3, {FFileName});
  }
}

// ---- Replaying ----------------------------------------------------------------------------------

namespace {

// The journal's bytes; empty when there is no journal or an empty one.
// The journal's bytes as far as its header vouches for them: none when there is no journal or
// an empty one, only the header when that does not check out (an emptied journal keeps its
// length), else header and body.
std::vector<std::uint8_t> ReadJournal(TzrFileSystem& FileSystem, const std::string& FileName) {
  std::vector<std::uint8_t> Bytes;
  // A missing journal yields no bytes and so parses as Empty.
  if (!FileSystem.FileExists(FileName)) return Bytes;
  const TzrFileHandle Handle = FileSystem.OpenFile(FileName, fmOpenRead | fmShareDenyNone);
  if (!TzrFileSystem::IsValidHandle(Handle)) throw EQrnEngine(2, {FileName});
  bool Ok = true;
  try {
    const auto Size = static_cast<std::uint64_t>(FileSystem.GetFileSize(Handle));
    // At first only the header, or less when the file is shorter, is read.
    Bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(Size, QRN_JOURNAL_HEADER_SIZE)));
    Ok = FileSystem.FileRead(Handle, Bytes.data(), Bytes.size(), 0) == Bytes.size();
    // A body is read only behind a header that checks out. Whole is bounded by the file size and
    // by QRN_JOURNAL_MAX_BODY. For example, a header claiming a 100-byte body on a 90-byte file
    // yields 90 bytes, which the parser finds short and calls Torn.
    if (Ok && Bytes.size() == QRN_JOURNAL_HEADER_SIZE && HeaderChecksOut(Bytes.data())) {
      const std::uint64_t Whole = std::min<std::uint64_t>(
          Size, QRN_JOURNAL_HEADER_SIZE + std::min(QrnLoadLE<std::uint64_t>(Bytes.data() + 16), QRN_JOURNAL_MAX_BODY));
      Bytes.resize(static_cast<std::size_t>(Whole));
      const std::size_t Rest = Bytes.size() - QRN_JOURNAL_HEADER_SIZE;
      Ok = FileSystem.FileRead(Handle, Bytes.data() + QRN_JOURNAL_HEADER_SIZE, Rest, QRN_JOURNAL_HEADER_SIZE) == Rest;
    }
  } catch (const EzrFileSystemError&) {
    Ok = false;
  }
  FileSystem.CloseFile(Handle);
  if (!Ok) throw EQrnEngine(2, {FileName});
  return Bytes;
}

// Writes one file's part of a journal.
void ReplayFile(TzrFileSystem& FileSystem, const std::string& Path, const TQrnJournalFile& File) {
  const TzrFileHandle Handle = FileSystem.OpenFile(Path, fmOpenReadWrite | fmShareDenyNone);
  if (!TzrFileSystem::IsValidHandle(Handle)) throw EQrnEngine(3, {Path});
  bool Ok = true;
  try {
    // The cut comes before the writes, so writes beyond the new size extend the file again.
    if (File.CutToSize) FileSystem.SetFileSize(Handle, File.Size);
  } catch (const EzrFileSystemError&) {
    Ok = false;
  }
  for (const TQrnJournalWrite& Write : File.Writes) {
    // After the first failure the short-circuit skips the remaining writes, but the handle is
    // still closed below.
    Ok = Ok && FileSystem.FileWrite(Handle, Write.Data, Write.Count, Write.Position) == Write.Count;
  }
  // Each file is synced before the journal can be emptied, so a power failure after replay cannot
  // lose the replayed bytes.
  Ok = Ok && FileSystem.SyncFile(Handle);
  FileSystem.CloseFile(Handle);
  if (!Ok) throw EQrnEngine(3, {Path});
}

void Empty(TzrFileSystem& FileSystem, const std::string& FileName) {
  const TzrFileHandle Handle = FileSystem.OpenFile(FileName, fmOpenReadWrite | fmShareDenyNone);
  bool Ok = TzrFileSystem::IsValidHandle(Handle);
  if (Ok) {
    try {
      // Cut to nothing instead of zeroing the header; the journal is spent either way.
      FileSystem.SetFileSize(Handle, 0);
    } catch (const EzrFileSystemError&) {
      Ok = false;
    }
    FileSystem.CloseFile(Handle);
  }
  if (!Ok) throw EQrnEngine(3, {FileName});
}

}  // namespace

std::vector<std::string> QrnReplayFlushJournal(TzrFileSystem& FileSystem, const std::string& FileName) {
  std::vector<std::string> Written;
  const std::vector<std::uint8_t> Bytes = ReadJournal(FileSystem, FileName);
  std::vector<TQrnJournalFile> Files;
  std::string Error;
  const TQrnJournalState State = QrnParseFlushJournal(Bytes.data(), Bytes.size(), Files, Error);
  // Nothing was written, so there is nothing to empty.
  if (State == TQrnJournalState::Empty) return Written;
  // A damaged journal stays on disk untouched, for inspection.
  if (State == TQrnJournalState::Damaged) throw Damaged(FileName, Error);
  const std::string Folder = FolderOf(FileName);
  for (const TQrnJournalFile& File : Files) {
    // Every file is checked before any is written, so a missing file leaves all files as they
    // were.
    if (!FileSystem.FileExists(Folder + File.Name)) throw Damaged(FileName, "it names the missing file " + File.Name);
  }
  // A Torn journal reaches here with Files empty, so no file is written before it is emptied.
  for (const TQrnJournalFile& File : Files) {
    ReplayFile(FileSystem, Folder + File.Name, File);
    Written.push_back(Folder + File.Name);
  }
  // Replayed, or torn (the flush never reached the files): either way it is spent.
  Empty(FileSystem, FileName);
  return Written;
}

void QrnDeleteEmptyFlushJournal(TzrFileSystem& FileSystem, const std::string& FileName) {
  if (!FileSystem.FileExists(FileName)) return;
  const TzrFileHandle Handle = FileSystem.OpenFile(FileName, fmOpenRead | fmShareDenyNone);
  // A journal that cannot be opened is left in place.
  if (!TzrFileSystem::IsValidHandle(Handle)) return;
  // Spent: no header that could vouch for a body.
  std::uint8_t Magic[sizeof kMagic] = {};
  const std::size_t Read = FileSystem.FileRead(Handle, Magic, sizeof Magic, 0);
  FileSystem.CloseFile(Handle);
  // Only a short file or a wrong magic is deleted; a file with the right magic stays even if its
  // hashes fail.
  if (Read < sizeof Magic || std::memcmp(Magic, kMagic, sizeof kMagic) != 0) FileSystem.DeleteFile(FileName);
}

}  // namespace qrn
