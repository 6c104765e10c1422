/*
 * Checks an open table against its files: the data file's header and record area, the memo and
 * blob block files, and each open index whose name is not a full-text one. QrnCheckTable takes the
 * read lock and runs a TTableCheck, which reads bytes through TStorageReader (its own page site,
 * bounded by the on-disk length when the table's changes are flushed) and sends each problem to
 * TFindings, which caps every part-and-code kind and sums up the rest. The data pass runs first
 * because it sets how many records lie in the file and which of them could be read. The memo/blob
 * pass (TBlockFileCheck, which records an owner for each block) and the index walk look only at
 * those records. A failure inside one part becomes a finding for that part instead of ending the
 * whole check.
 */
#include "engine/index/table_check.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blocked_binary_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/storage_page_site.h"
#include "engine/storage/table_header.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// "error CODE: message" of the exception being handled.
std::string CurrentError() {
  // Must be called inside a catch handler, because it inspects std::current_exception(); every
  // caller here does so.
  const EQrnEngine E = QrnEngineErrorOf(std::current_exception());
  return "error " + std::to_string(E.FCode) + ": " + E.what();
}

// Findings with at most QRN_CHECK_FINDINGS_PER_KIND of one part and code.
class TFindings {
 public:
  // Findings are appended straight into the caller's vector, so that vector must outlive this
  // object.
  explicit TFindings(std::vector<TQrnCheckFinding>& Out) : FOut(Out) {}

  // Kinds are keyed by the pair (Part, Code). The first QRN_CHECK_FINDINGS_PER_KIND findings of a
  // kind are listed; later ones are only counted, and a kind is put in FLeftOrder the first time
  // it overflows.
  void Add(const std::string& Part, const std::string& Code, std::string Message) {
    TKind& Kind = FKinds[{Part, Code}];
    if (Kind.Listed < QRN_CHECK_FINDINGS_PER_KIND) {
      ++Kind.Listed;
      FOut.push_back({Part, Code, std::move(Message)});
    } else {
      if (Kind.Left == 0) FLeftOrder.emplace_back(Part, Code);
      ++Kind.Left;
    }
  }
  // Adds one "more" finding per kind that had findings left out.
  void Finish() {
    // Call once, after the last Add. Kinds are summed up in the order they first overflowed; two
    // findings past the cap give Left 2 and the message "2 more findings of kind <code>" with code
    // "more".
    for (const auto& [Part, Code] : FLeftOrder) {
      FOut.push_back({Part, "more", std::to_string(FKinds[{Part, Code}].Left) + " more findings of kind " + Code});
    }
  }

 private:
  struct TKind {
    std::size_t Listed = 0;
    std::size_t Left = 0;
  };
  std::vector<TQrnCheckFinding>& FOut;
  std::map<std::pair<std::string, std::string>, TKind> FKinds;
  std::vector<std::pair<std::string, std::string>> FLeftOrder;
};

// Bytes of a client storage through a page site of the check's own: the page cache (own
// unflushed changes included), nothing written, nothing recorded.
//
// Size: the storage knows its file in whole tiles only, and a short read at the end of a file
// gives zeros, so a file cut inside its last tile would look whole. When the table's changes are
// all on disk (OnDisk), the file's real length bounds the bytes instead.
class TStorageReader {
 public:
  // FSize must be set before FileLength runs, because FileLength falls back to it. A storage whose
  // size cannot be read counts as empty, so every Read then fails.
  TStorageReader(TQrnClientStorage& Storage, bool OnDisk) : FStorage(Storage), FSite(Storage.CreatePageSite()) {
    try {
      FSize = FStorage.GetSize();
    } catch (...) {
      FSize = 0;
    }
    // Taking the minimum lets a file cut inside its last tile show up as short instead of as a
    // tail of zeros.
    if (OnDisk) FSize = std::min(FSize, FileLength());
  }

  std::int64_t Size() const { return FSize; }
  // False when the range lies outside the file or cannot be read.
  bool Read(std::int64_t Position, void* Buffer, std::size_t Count) {
    // A range that does not fit completely inside FSize is refused before anything is read, so a
    // partly present record or block counts as unreadable.
    if (Position < 0 || Position + static_cast<std::int64_t>(Count) > FSize) return false;
    try {
      // Reads go through the check's own page site, so they see the cache's unflushed pages as
      // well as the disk.
      FSite->ReadRange(Position, Buffer, Count);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  // The length of the file on disk; the storage's size when it cannot be found out.
  std::int64_t FileLength() const {
    const std::shared_ptr<TzrFileSystem>& FileSystem = FStorage.GetFileSystem();
    std::int64_t Length = FSize;
    // The file is opened again by name only to learn its length, and the shared mode leaves the
    // table's own handle undisturbed.
    const TzrFileHandle Handle = FileSystem->OpenFile(FStorage.GetName(), fmOpenRead | fmShareDenyNone);
    if (!TzrFileSystem::IsValidHandle(Handle)) return Length;
    try {
      Length = FileSystem->GetFileSize(Handle);
    } catch (...) {
    }
    // Runs even when GetFileSize throws, since that exception is swallowed above; Length then
    // keeps the storage size.
    FileSystem->CloseFile(Handle);
    return Length;
  }

  TQrnClientStorage& FStorage;
  std::unique_ptr<TQrnStoragePageSite> FSite;
  std::int64_t FSize = 0;
};

// Lets QrnReadTableHeader read through the check's bounded reader. A range the reader refuses
// becomes EQrnEngine code 2 carrying the file name, which CheckHeader reports as an unreadable
// header.
class TReaderSource : public TQrnHeaderSource {
 public:
  TReaderSource(TStorageReader& Reader, std::string FileName) : FReader(Reader), FFileName(std::move(FileName)) {}
  std::uint64_t Size() override { return static_cast<std::uint64_t>(FReader.Size()); }
  void ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) override {
    if (!FReader.Read(static_cast<std::int64_t>(Offset), Buffer, Count)) throw EQrnEngine(2, {FFileName});
  }

 private:
  TStorageReader& FReader;
  std::string FFileName;
};

// ---- Memo and blob files

constexpr std::int32_t kBlobCountOffset = 4;
// Block layout used below: every block begins with the int32 number of the next block, and data
// starts at byte 4. A blob's first block also keeps its int32 byte count at byte 4, so its data
// starts at byte 8.
constexpr std::int32_t kBlobFirstDataOffset = 8;
constexpr std::int32_t kBlockDataOffset = 4;

// Where a memo text ends in a block: the offset of its terminator (0 or 26), -1 when the text
// area is full.
std::int32_t MemoTerminator(const std::vector<std::uint8_t>& Block) {
  // Scanning starts after the next-block pointer, so pointer bytes never count as a terminator.
  for (std::size_t i = kBlockDataOffset; i < Block.size(); ++i) {
    if (Block[i] == 0 || Block[i] == 26) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// One memo or blob file: its header, its free list and the chains of the values the records
// name, each block owned by at most one of them.
class TBlockFileCheck {
 public:
  // The header is read and the free list walked in the constructor, before any CheckValue. Because
  // free blocks are already marked -1, a value chain that reaches one is reported as a shared
  // block.
  TBlockFileCheck(TQrnBlockedBinaryFile& File, bool Memo, bool OnDisk, TFindings& Findings)
      : FFile(File), FMemo(Memo), FPart(Memo ? "memo" : "blob"), FFindings(Findings), FReader(File.GetStorage(), OnDisk) {
    FUsable = ReadHeader();
    if (FUsable) {
      // FOwner has one slot per block, 0 to last. Slot 0 is the header and never gets an owner.
      FOwner.assign(static_cast<std::size_t>(FLastBlock) + 1, 0);
      WalkFreeList();
    }
  }

  // The value at First (0: none) of column Column of record RecNo.
  void CheckValue(std::int32_t First, std::int32_t RecNo, const std::u16string& Column) {
    // A pointer of 0 means the column holds no value. When the header was unusable, values are
    // skipped silently because ReadHeader has already reported why.
    if (First == 0 || !FUsable) return;
    FValues.push_back("record " + std::to_string(RecNo) + " column " + Utf16ToUtf8(Column));
    // Id is the value's 1-based position in FValues, which is what FOwner stores for blocks in
    // this chain.
    const auto Id = static_cast<std::int64_t>(FValues.size());
    const std::string& Value = FValues.back();
    std::vector<std::int32_t> Chain;
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(FBlockSize));
    std::vector<std::uint8_t> FirstBlock;
    std::int64_t BlobBlocks = 0;  // blocks a blob's byte count needs
    // The mask keeps only the block-number bits of the record's pointer.
    std::int32_t BlockNo = First & QRN_BLOCK_NO_MASK;
    for (;;) {
      if (BlockNo < 1 || BlockNo > FLastBlock) {
        Add("chain", "value of " + Value + ": block " + std::to_string(BlockNo) + " lies outside blocks 1 to " +
                         std::to_string(FLastBlock));
        return;
      }
      std::int64_t& Owner = FOwner[static_cast<std::size_t>(BlockNo)];
      // Meeting one of its own blocks again means the chain loops. The length bound also stops a
      // loop that runs through blocks first claimed by other values, because no chain can hold
      // more blocks than the file has.
      if (Owner == Id || static_cast<std::int64_t>(Chain.size()) >= FLastBlock) {
        Add("chain", "value of " + Value + " runs in a circle at block " + std::to_string(BlockNo));
        return;
      }
      // A shared block is reported, but the chain is still followed; the block stays with its
      // first owner.
      if (Owner != 0) {
        Add("shared-block", "block " + std::to_string(BlockNo) + " is in the value of " + Value + " and " +
                                (Owner < 0 ? std::string("on the free list") : "in the value of " + FValues[static_cast<std::size_t>(Owner - 1)]));
      } else {
        Owner = Id;
      }
      if (!ReadBlock(BlockNo, Block)) {
        Add("chain", "value of " + Value + ": block " + std::to_string(BlockNo) + " cannot be read");
        return;
      }
      Chain.push_back(BlockNo);
      // The first block is kept for CheckLength. For a blob, its byte count fixes how many blocks
      // the chain should hold.
      if (Chain.size() == 1) {
        FirstBlock = Block;
        if (!FMemo) {
          // A negative count, or one needing more blocks than exist, stops the chain right here.
          // Otherwise an old-form chain would be followed by a count that cannot be right.
          const std::int32_t Count = QrnLoadLE<std::int32_t>(Block.data() + kBlobCountOffset);
          BlobBlocks = BlocksFor(Count);
          if (Count < 0 || BlobBlocks > FLastBlock) {
            Add("length", "value of " + Value + " says it holds " + std::to_string(Count) + " bytes, the file has " +
                              std::to_string(FLastBlock) + " blocks of " + std::to_string(FBlockSize) + " bytes");
            return;
          }
        }
      }
      // The next-block pointer is read before EndsHere decides whether this block ends the chain.
      const std::int32_t Next = QrnLoadLE<std::int32_t>(Block.data());
      if (EndsHere(Block, Next, static_cast<std::int64_t>(Chain.size()), BlobBlocks)) break;
      // Here the chain's form says it goes on, but the block is marked as the last one.
      if (Next == QRN_BLOCK_CHAIN_END) {
        // Only the old chain form (levels below 5) can meet this: its end comes from the value.
        Add("chain", "value of " + Value + " ends at block " + std::to_string(BlockNo) + " before its end");
        return;
      }
      BlockNo = Next & QRN_BLOCK_NO_MASK;
    }
    // Runs only when the chain ended properly; every early return has already reported its own
    // finding.
    CheckLength(Value, Chain, FirstBlock, BlobBlocks);
  }

  // Blocks that belong to nothing, once every value was seen (AllValues: every record could be
  // read, so a block no value names is really lost).
  void Finish(bool AllValues) {
    // Without every record read, some values were never seen, so blocks with no owner could still
    // belong to them. Nothing is reported then.
    if (!FUsable || !AllValues) return;
    std::vector<std::int32_t> Lost;
    for (std::int32_t B = 1; B <= FLastBlock; ++B) {
      if (FOwner[static_cast<std::size_t>(B)] == 0) Lost.push_back(B);
    }
    if (Lost.empty()) return;
    std::string List;
    // At most the first ten lost block numbers are listed, then "...". The total count is always
    // given.
    for (std::size_t i = 0; i < Lost.size() && i < 10; ++i) List += (i ? ", " : "") + std::to_string(Lost[i]);
    if (Lost.size() > 10) List += ", ...";
    Add("lost-blocks", std::to_string(Lost.size()) + " blocks are in no value and not free: " + List);
  }

 private:
  void Add(const std::string& Code, std::string Message) { FFindings.Add(FPart, Code, std::move(Message)); }

  bool ReadBlock(std::int32_t BlockNo, std::vector<std::uint8_t>& Block) {
    return FReader.Read(static_cast<std::int64_t>(BlockNo) * FBlockSize, Block.data(), Block.size());
  }

  // Worked example with 512-byte blocks: the first block holds 504 bytes and each later block 508.
  // A count of 1100 needs 1 + ceil(596 / 508) = 3 blocks, and a count of 0 still needs 1.
  std::int64_t BlocksFor(std::int64_t Count) const {
    const std::int64_t InFirst = FBlockSize - kBlobFirstDataOffset;
    if (Count <= InFirst) return 1;
    const std::int64_t PerBlock = FBlockSize - kBlockDataOffset;
    return 1 + (Count - InFirst + PerBlock - 1) / PerBlock;
  }

  // Whether the block just read (the Length-th of its chain) ends the chain.
  bool EndsHere(const std::vector<std::uint8_t>& Block, std::int32_t Next, std::int64_t Length,
                std::int64_t BlobBlocks) const {
    // From file version 5 on, only the chain-end mark ends a chain. Before that, a memo ends at
    // its text terminator (or the mark), and a blob ends after the number of blocks its byte count
    // needs.
    if (FFile.GetVersion() >= 5) return Next == QRN_BLOCK_CHAIN_END;
    if (FMemo) return MemoTerminator(Block) >= 0 || Next == QRN_BLOCK_CHAIN_END;
    return Length >= BlobBlocks;
  }

  // A memo text ends in the chain's last block and is not empty; a blob's byte count needs
  // exactly the chain's blocks.
  void CheckLength(const std::string& Value, const std::vector<std::int32_t>& Chain,
                   const std::vector<std::uint8_t>& FirstBlock, std::int64_t BlobBlocks) {
    // In old-form files a blob chain already stops at BlobBlocks, so a difference here can only
    // appear with the version-5 end mark.
    if (!FMemo) {
      if (BlobBlocks != static_cast<std::int64_t>(Chain.size())) {
        Add("length", "value of " + Value + " holds " +
                          std::to_string(QrnLoadLE<std::int32_t>(FirstBlock.data() + kBlobCountOffset)) +
                          " bytes, which need " + std::to_string(BlobBlocks) + " blocks, its chain has " +
                          std::to_string(Chain.size()));
      }
      return;
    }
    // A terminator at the first data byte means the text is empty even though the value has a
    // chain.
    if (MemoTerminator(FirstBlock) == kBlockDataOffset) {
      Add("length", "value of " + Value + " is an empty text in a chain of " + std::to_string(Chain.size()) + " blocks");
      return;
    }
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(FBlockSize));
    // Every block but the last is read again; finding a terminator in one of them means the text
    // ended before its chain did. A block that cannot be read ends this check quietly.
    for (std::size_t i = 0; i + 1 < Chain.size(); ++i) {
      if (!ReadBlock(Chain[i], Block)) return;
      if (MemoTerminator(Block) >= 0) {
        Add("length", "text of " + Value + " ends in block " + std::to_string(Chain[i]) + ", its chain goes on for " +
                          std::to_string(Chain.size() - i - 1) + " more blocks");
        return;
      }
    }
  }

  // Reads block 0 and compares it with the open file. False when chains cannot be followed.
  bool ReadHeader() {
    std::uint8_t Raw[TQrnBlockFileHeader::EncodedSize];
    if (!FReader.Read(0, Raw, sizeof Raw)) {
      Add("header", "the header block cannot be read");
      return false;
    }
    // The header's values are kept even when the open file disagrees; chains are followed by what
    // the file says.
    const TQrnBlockFileHeader H = TQrnBlockFileHeader::Decode(Raw);
    FFirstFree = H.FirstFreeBlock;
    FLastBlock = H.LastBlock;
    if (FMemo) {
      FBlockSize = QRN_MEMO_BLOCK_SIZE;
    } else {
      // A blob header block size of 0 stands for the default size. Memo files always use the fixed
      // memo block size.
      FBlockSize = H.BlockSize == 0 ? QRN_DEFAULT_HEADER_BLOCK_SIZE : H.BlockSize;
      if (FBlockSize < QRN_MIN_BLOCK_SIZE || FBlockSize > QRN_MAX_BLOCK_SIZE) {
        Add("header", "block size " + std::to_string(H.BlockSize) + " lies outside " + std::to_string(QRN_MIN_BLOCK_SIZE) +
                          " to " + std::to_string(QRN_MAX_BLOCK_SIZE));
        return false;
      }
    }
    // A difference from the open file's own values is reported but does not make the file
    // unusable.
    if (FFile.GetFirstFreeBlock() != FFirstFree || FFile.GetLastBlock() != FLastBlock ||
        FFile.GetBlockSize() != FBlockSize) {
      Add("header", "the open file keeps first free block " + std::to_string(FFile.GetFirstFreeBlock()) +
                        ", last block " + std::to_string(FFile.GetLastBlock()) + ", block size " +
                        std::to_string(FFile.GetBlockSize()) + "; its header says " + std::to_string(FFirstFree) + ", " +
                        std::to_string(FLastBlock) + ", " + std::to_string(FBlockSize));
    }
    // Held counts the whole blocks in the bounded file length; blocks 0 to last must all fit.
    // Example: 5120 bytes in 512-byte blocks give Held 10, so the last block may be at most 9.
    const std::int64_t Held = FReader.Size() / FBlockSize;
    if (FLastBlock < 0 || FLastBlock >= Held) {
      Add("header", "last block " + std::to_string(FLastBlock) + ", the file holds blocks 0 to " + std::to_string(Held - 1));
      return false;
    }
    return true;
  }

  // The free list from its head: blocks in 1..last, each once, ending at last block + 1.
  void WalkFreeList() {
    // A head of 0 is refused as pointing at the header block. When the head is last + 1, the loop
    // below does not run, which means an empty free list.
    if (FFirstFree == 0) {
      Add("free-list", "the free list starts at the header block");
      return;
    }
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(FBlockSize));
    // The walk ends when B leaves 1 to last; a well-formed list ends by naming last + 1.
    for (std::int32_t B = FFirstFree; B >= 1 && B <= FLastBlock;) {
      std::int64_t& Owner = FOwner[static_cast<std::size_t>(B)];
      if (Owner != 0) {
        Add("free-list", "the free list reaches block " + std::to_string(B) + " twice");
        return;
      }
      // The block is marked as free before it is read, so a later chain that reaches it is
      // reported as shared.
      Owner = -1;
      if (!ReadBlock(B, Block)) {
        Add("free-list", "free block " + std::to_string(B) + " cannot be read");
        return;
      }
      const std::int32_t Next = QrnLoadLE<std::int32_t>(Block.data());
      // A next number of last + 1 is accepted as the end of the list; 0, negative numbers and
      // anything larger are reported.
      if (Next <= 0 || Next > FLastBlock + 1) {
        Add("free-list", "free block " + std::to_string(B) + " names block " + std::to_string(Next) +
                             " as the next free block; the last block is " + std::to_string(FLastBlock));
        return;
      }
      B = Next;
    }
  }

  TQrnBlockedBinaryFile& FFile;
  bool FMemo;
  std::string FPart;
  TFindings& FFindings;
  TStorageReader FReader;
  // False when the header could not be read or holds values that make chains impossible to follow.
  // Every later call then does nothing.
  bool FUsable = false;
  std::int32_t FBlockSize = 0;
  std::int32_t FFirstFree = 0;
  std::int32_t FLastBlock = 0;
  // Per block: 0 nobody, -1 the free list, k > 0 the value FValues[k - 1].
  std::vector<std::int64_t> FOwner;
  std::vector<std::string> FValues;
};

// ---- The table

class TTableCheck {
 public:
  // FFindings writes into Report.Findings, so the report must outlive the check.
  TTableCheck(TQrnBaseTable& Table, TQrnTableCheckReport& Report)
      : FTable(Table), FReport(Report), FFindings(Report.Findings) {}

  void Run() {
    TQrnDataFile* Data = FTable.DataFile();
    if (Data == nullptr) {
      FFindings.Add("data", "unreadable", "the table has no open data file");
      FFindings.Finish();
      return;
    }
    // Under the read lock no other session holds a write lock; this one has written everything
    // out unless it still holds its write lock (giving it up flushes). Without a lock file the
    // flushes follow other rules, so the cache's view is all there is.
    const TQrnTableLock* Lock = FTable.TableLock();
    // Bounding reads by the file's real length is only used when every change is known to be on
    // disk: a lock file is used, and this session is not holding a write lock.
    FOnDisk = FTable.UsesLockFile() && Lock != nullptr && Lock->GetUnlockAction() != tltWrite;
    FData = std::make_unique<TStorageReader>(Data->Storage(), FOnDisk);
    FCount = FTable.GetRecordCount();
    FRecordSize = FTable.GetRecordSize();
    FReport.Records = FCount;
    // Only a heap data file gives a first-record offset. Otherwise FFirst stays 0, which skips the
    // record pass and leaves FReadable at 0 for the memo, blob and index checks.
    if (auto* Heap = dynamic_cast<TQrnHeapDataFile*>(Data)) FFirst = Heap->GetFirstRecordOffset();
    // This order is needed: CheckData fills FReadable and FRecordOk, which CheckBlockFiles and
    // CheckIndexes read.
    Guarded("header", [&] { CheckHeader(*Data); });
    Guarded("data", [&] { CheckData(); });
    Guarded("memo", [&] { CheckBlockFiles(); });
    // Not wrapped in Guarded, because CheckIndexes guards each index by itself so that one failing
    // index does not hide the others.
    CheckIndexes();
    FFindings.Finish();
  }

 private:
  template <class TBody>
  void Guarded(const std::string& Part, TBody&& Body) {
    try {
      Body();
    } catch (...) {
      FFindings.Add(Part, "unreadable", "the check stopped: " + CurrentError());
    }
  }

  void Mismatch(const std::string& What, const std::string& InHeader, const std::string& Open) {
    FFindings.Add("header", "mismatch", What + " is " + InHeader + " in the header, " + Open + " in the open table");
  }

  void CheckHeader(TQrnDataFile& Data) {
    // The header is read through the same bounded reader as the records, so a header cut short
    // fails here and is reported.
    TReaderSource Source(*FData, Data.FileName());
    TQrnTableHeader H;
    try {
      H = QrnReadTableHeader(Source, Data.FileName());
    } catch (...) {
      FFindings.Add("header", "unreadable", CurrentError());
      return;
    }
    if (H.Level != FTable.GetLevel()) Mismatch("the level", std::to_string(H.Level), std::to_string(FTable.GetLevel()));
    if (H.RecordSize != FRecordSize) Mismatch("the record size", std::to_string(H.RecordSize), std::to_string(FRecordSize));
    if (H.Columns.Count() != FTable.ColumnDefs().Count()) {
      Mismatch("the column count", std::to_string(H.Columns.Count()), std::to_string(FTable.ColumnDefs().Count()));
    }
    if (H.RecordCount != FCount) Mismatch("the record count", std::to_string(H.RecordCount), std::to_string(FCount));
    if (FFirst != 0 && H.FirstRecordOffset != FFirst) {
      Mismatch("the first record's offset", std::to_string(H.FirstRecordOffset), std::to_string(FFirst));
    }
    // The name lists are compared whole, but the message gives only their sizes; lists of equal
    // size with different names show the same count twice.
    if (H.IndexNames != FTable.IndexNames()) {
      Mismatch("the index list", std::to_string(H.IndexNames.size()) + " names",
               std::to_string(FTable.IndexNames().size()) + " names");
    }
  }

  // The records the count names lie inside the file and can be read.
  void CheckData() {
    // With no known first-record offset, or no record size, the record area cannot be found, and
    // FReadable stays 0.
    if (FFirst == 0 || FRecordSize <= 0) return;
    const std::int64_t Size = FData->Size();
    // Room counts the whole records after FFirst. Example: FFirst 100, record size 50 and 1075
    // bytes give Room 19; a count of 20 then makes FReadable 19, and the finding says 1100 bytes
    // are needed.
    const std::int64_t Room = Size > static_cast<std::int64_t>(FFirst)
                                  ? (Size - static_cast<std::int64_t>(FFirst)) / FRecordSize : 0;
    FReadable = static_cast<std::int32_t>(std::min<std::int64_t>(FCount, Room));
    if (FReadable < FCount) {
      FFindings.Add("data", "truncated", "the record count " + std::to_string(FCount) + " needs " +
                                             std::to_string(FFirst + static_cast<std::uint64_t>(FCount) * FRecordSize) +
                                             " bytes, the file holds " + std::to_string(Size) + " (" +
                                             std::to_string(Room) + " whole records)");
    }
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FRecordSize));
    // Indexed by record number, so slot 0 is unused and the vector holds FReadable + 1 flags.
    FRecordOk.assign(static_cast<std::size_t>(FReadable) + 1, false);
    for (std::int32_t R = 1; R <= FReadable; ++R) {
      FRecordOk[static_cast<std::size_t>(R)] = ReadRecord(R, Record);
      if (!FRecordOk[static_cast<std::size_t>(R)]) {
        FFindings.Add("data", "unreadable", "record " + std::to_string(R) + " cannot be read");
      }
    }
  }

  bool AllRecordsRead() const {
    // False when the file is truncated, since records past FReadable are not readable; true for an
    // empty table.
    for (std::int32_t R = 1; R <= FCount; ++R) {
      if (!Readable(R)) return false;
    }
    return true;
  }

  bool Readable(std::int32_t RecNo) const {
    return RecNo >= 1 && RecNo <= FReadable && FRecordOk[static_cast<std::size_t>(RecNo)];
  }

  bool ReadRecord(std::int32_t RecNo, std::vector<std::uint8_t>& Record) {
    // Record 1 starts at FFirst, and each later record follows the one before it directly.
    const std::uint64_t At = FFirst + static_cast<std::uint64_t>(RecNo - 1) * static_cast<std::uint64_t>(FRecordSize);
    return FData->Read(static_cast<std::int64_t>(At), Record.data(), Record.size());
  }

  void CheckBlockFiles() {
    std::vector<int> MemoColumns, BlobColumns;
    const TQrnColumnDefs& Columns = FTable.ColumnDefs();
    for (int C = 0; C < Columns.Count(); ++C) {
      // ANSI memo columns live in the memo file; blob and wide-memo columns share the blob file.
      if (Columns[C].ColumnType == qctAnsiMemo) MemoColumns.push_back(C);
      if (Columns[C].ColumnType == qctBlob || Columns[C].ColumnType == qctWideMemo) BlobColumns.push_back(C);
    }
    if (!MemoColumns.empty()) {
      // Each block file has its own guard, so a failure in the memo file does not stop the blob
      // check.
      Guarded("memo", [&] { CheckBlockFile(FTable.Memo(), true, MemoColumns); });
    }
    if (!BlobColumns.empty()) {
      Guarded("blob", [&] { CheckBlockFile(FTable.Blob(), false, BlobColumns); });
    }
  }

  void CheckBlockFile(TQrnBlockedBinaryFile* File, bool Memo, const std::vector<int>& ColumnNos) {
    const std::string Part = Memo ? "memo" : "blob";
    if (File == nullptr || !File->IsOpen()) {
      FFindings.Add(Part, "missing-file", "the table has " + Part + " columns but its " + Part + " file is not open");
      return;
    }
    // The constructor reads the header and free list, and so must come before the records are
    // scanned.
    TBlockFileCheck Check(*File, Memo, FOnDisk, FFindings);
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FRecordSize));
    const TQrnColumnDefs& Columns = FTable.ColumnDefs();
    for (std::int32_t R = 1; R <= FReadable; ++R) {
      if (!Readable(R) || !ReadRecord(R, Record)) continue;
      for (const int C : ColumnNos) {
        const TQrnColumnDef& Column = Columns[C];
        // Each column's image in the record holds the int32 pointer to the value's first block, at
        // the column's position.
        Check.CheckValue(QrnLoadLE<std::int32_t>(Record.data() + Column.Position), R, Column.Name);
      }
    }
    // Lost blocks are reported only when no record was skipped.
    Check.Finish(AllRecordsRead());
  }

  // Full-text indexes share the index-name area; the check does not cover them.
  static bool IsFullTextName(const std::u16string& Name) {
    const std::size_t Dot = Name.rfind(u'.');
    if (Dot == std::u16string::npos) return false;
    // The extension is taken from the last dot and lowered in ASCII only. Example: "Notes.QRNF"
    // gives ".qrnf" and is skipped.
    std::u16string Extension = Name.substr(Dot);
    for (char16_t& C : Extension) {
      if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C - u'A' + u'a');
    }
    return Extension == u".qrnf" || Extension == u".ift";
  }

  void CheckIndexes() {
    // With no index set, every listed name that is not a full-text one is reported missing, and
    // the per-index pass is skipped.
    TQrnTableIndexes* Set = TQrnTableIndexes::Of(FTable);
    for (const std::u16string& Name : FTable.IndexNames()) {
      if (IsFullTextName(Name)) continue;
      bool Found = false;
      // Matching uses IsSameName on each open slot from 0 to the last index number; empty slots
      // are passed over.
      for (int No = 0; Set != nullptr && No <= Set->GetLastIndexNo() && !Found; ++No) {
        const TQrnIndexFile* File = Set->GetIndexFile(No);
        Found = File != nullptr && File->IsSameName(Name);
      }
      if (!Found) {
        FFindings.Add("index " + Utf16ToUtf8(Name), "missing", "the header lists the index, the open table has no such index");
      }
    }
    if (Set == nullptr) return;
    for (int No = 0; No <= Set->GetLastIndexNo(); ++No) {
      TQrnIndexFile* File = Set->GetIndexFile(No);
      if (File == nullptr) continue;
      const std::string Part = "index " + Utf16ToUtf8(Set->IndexName(No));
      // The entry is pushed before the check so that CheckIndex can fill it through
      // FReport.Indexes.back(). An item count of -1 stays when the index is lost or its count
      // cannot be read.
      FReport.Indexes.push_back({Utf16ToUtf8(Set->IndexName(No)), -1});
      // A lost, closed or treeless index gets one finding and is not walked.
      if (File->IsLost() || !File->IsOpen() || File->Tree() == nullptr) {
        FFindings.Add(Part, "lost", "the index file could not be opened or was found broken");
        continue;
      }
      // Each index is guarded alone, so an exception in one of them becomes a finding for that
      // index only.
      Guarded(Part, [&] { CheckIndex(*Set, No, *File, Part, FReport.Indexes.back()); });
    }
  }

  void CheckIndex(TQrnTableIndexes& Set, int No, TQrnIndexFile& File, const std::string& Part,
                  TQrnIndexCheckCount& Counts) {
    // A count of -1 marks "unknown", and the comparisons that need the count are then skipped.
    std::int32_t ItemCount = -1;
    try {
      ItemCount = File.ItemCount();
    } catch (...) {
      FFindings.Add(Part, "item-count", "the item count cannot be read: " + CurrentError());
    }
    Counts.ItemCount = ItemCount;
    TQrnTreeBase& Tree = *File.Tree();
    try {
      std::int32_t TreeItems = 0, Wrong = 0;
      // Tree.Check counts the items and the ones out of order. Its result is compared with page
      // 0's count even when the tree check itself fails.
      const bool Sound = Tree.Check(TreeItems, Wrong);
      if (!Sound) {
        FFindings.Add(Part, "tree", "the tree's check fails (" + std::to_string(TreeItems) + " items, " +
                                        std::to_string(Wrong) + " out of order)");
      }
      if (ItemCount >= 0 && TreeItems != ItemCount) {
        FFindings.Add(Part, "item-count", "page 0 counts " + std::to_string(ItemCount) + " keys, the tree holds " +
                                              std::to_string(TreeItems));
      }
    } catch (...) {
      FFindings.Add(Part, "tree", "the tree's check fails: " + CurrentError());
    }
    // Each record should have exactly one entry, so page 0's count should equal the table's record
    // count.
    if (ItemCount >= 0 && ItemCount != FCount) {
      FFindings.Add(Part, "item-count", "page 0 counts " + std::to_string(ItemCount) + " keys for " +
                                            std::to_string(FCount) + " records");
    }
    // The walk runs even after the checks above failed, because it finds entries that are wrong
    // one by one.
    WalkIndex(Set, No, File, Part);
  }

  // The record numbers an index walk met. A damaged header may count far more records than the
  // file holds: the records inside the file get a bit each, the others (met only through
  // entries, so no more than the index holds) a set.
  class TSeen {
   public:
    // Records 0 to InFile get a flag each; record numbers beyond that go into a set, which grows
    // only with the entries actually met.
    explicit TSeen(std::int32_t InFile) : FInFile(static_cast<std::size_t>(InFile) + 1, false) {}
    // False when RecNo was met before.
    bool Add(std::int32_t RecNo) {
      // Callers pass only record numbers from 1 to the table's count, so numbers below 1 never
      // reach this.
      if (static_cast<std::size_t>(RecNo) < FInFile.size()) {
        if (FInFile[static_cast<std::size_t>(RecNo)]) return false;
        FInFile[static_cast<std::size_t>(RecNo)] = true;
        return true;
      }
      return FBeyond.insert(RecNo).second;
    }
    // Valid only for RecNo up to InFile; the missing-key loop stays inside that range.
    bool Has(std::int32_t RecNo) const { return FInFile[static_cast<std::size_t>(RecNo)]; }

   private:
    std::vector<bool> FInFile;
    std::set<std::int32_t> FBeyond;
  };

  // Every entry in key order against the record it names; then the records without entry.
  void WalkIndex(TQrnTableIndexes& Set, int No, TQrnIndexFile& File, const std::string& Part) {
    const TQrnSortDef& Def = File.IndexDef();
    const std::size_t Size = File.IndSize();
    TQrnTreeBase& Tree = *File.Tree();
    std::vector<std::uint8_t> Key(Size, 0), Next(Size, 0), Record(static_cast<std::size_t>(FRecordSize));
    // Sized by FReadable: entries for records past the end of the file go into the set.
    TSeen Seen(FReadable);
    // Each step finds an item strictly after the last one, or raises; the bound only guards
    // against a tree that keeps answering.
    const std::int64_t MaxSteps = static_cast<std::int64_t>(FReadable) + std::max<std::int32_t>(File.ItemCount(), 0) + 1;
    std::int64_t Steps = 0;
    bool Have = false;
    try {
      // FindFirst fills Key with the first entry in key order; each key carries its record number,
      // which QrnKeyRecordNo reads.
      Have = Tree.FindFirst(Key.data(), Size);
      while (Have) {
        if (++Steps > MaxSteps) {
          FFindings.Add(Part, "walk", "the walk in key order does not end after " + std::to_string(MaxSteps) + " entries");
          break;
        }
        CheckEntry(Set, No, Key, Record, Seen, Part);
        // Next is cleared so that bytes a shorter stored key does not overwrite stay at zero
        // instead of holding the previous entry.
        std::fill(Next.begin(), Next.end(), 0);
        if (!Tree.FindNext(Key.data(), Next.data(), Size)) break;
        bool Differ = true;
        // IndexLess must hold from each entry to the following one. An equal pair fails it as
        // well, since record numbers are part of the key.
        if (!IndexLess(Key.data(), Next.data(), &Def, 0, Differ)) {
          FFindings.Add(Part, "order", "the entry of record " + std::to_string(QrnKeyRecordNo(Next.data())) +
                                           " follows that of record " + std::to_string(QrnKeyRecordNo(Key.data())) +
                                           " but does not sort after it");
        }
        // For a unique index, equal key parts are reported even when the record numbers differ.
        if (File.MustBeUnique() && IsSameIndexKey(Key.data(), Next.data(), Def)) {
          FFindings.Add(Part, "duplicate-key", "records " + std::to_string(QrnKeyRecordNo(Key.data())) + " and " +
                                                   std::to_string(QrnKeyRecordNo(Next.data())) +
                                                   " have equal keys in a unique index");
        }
        // The swap makes the entry just read the base of the next FindNext.
        Key.swap(Next);
      }
    } catch (...) {
      // After an exception the Seen flags are incomplete, so the missing-key pass is skipped
      // instead of reporting records that were never reached.
      FFindings.Add(Part, "walk", "the walk in key order stops: " + CurrentError());
      return;
    }
    // Records past the end of the file are reported as such (data truncated), not once per index.
    for (std::int32_t R = 1; R <= FReadable; ++R) {
      if (!Seen.Has(R)) FFindings.Add(Part, "missing-key", "record " + std::to_string(R) + " has no entry");
    }
  }

  void CheckEntry(TQrnTableIndexes& Set, int No, const std::vector<std::uint8_t>& Key, std::vector<std::uint8_t>& Record,
                  TSeen& Seen, const std::string& Part) {
    const std::int32_t RecNo = QrnKeyRecordNo(Key.data());
    if (RecNo < 1 || RecNo > FCount) {
      FFindings.Add(Part, "out-of-range", "an entry names record " + std::to_string(RecNo) + ", the table has " +
                                              std::to_string(FCount));
      return;
    }
    if (!Seen.Add(RecNo)) {
      FFindings.Add(Part, "duplicate-entry", "record " + std::to_string(RecNo) + " has more than one entry");
      return;
    }
    // An entry for a record that cannot be read still counts as seen, but its key cannot be
    // compared.
    if (!Readable(RecNo) || !ReadRecord(RecNo, Record)) return;
    // RecordKey builds the key this index would hold for the record, and it is compared with the
    // entry's bytes.
    const std::vector<std::uint8_t> Built = Set.RecordKey(No, Record.data(), RecNo);
    // The bytes after the built key are not significant (bulk fills store the built length).
    if (Built.size() > Key.size() || !std::equal(Built.begin(), Built.end(), Key.begin())) {
      FFindings.Add(Part, "wrong-key", "the entry of record " + std::to_string(RecNo) +
                                          " differs from the key built from the record");
    }
  }

  TQrnBaseTable& FTable;
  TQrnTableCheckReport& FReport;
  TFindings FFindings;
  // True when reads are bounded by the file's real length; it is passed on to every block-file
  // reader.
  bool FOnDisk = false;
  std::unique_ptr<TStorageReader> FData;
  std::int32_t FCount = 0;
  std::int32_t FRecordSize = 0;
  // 0 for data files that are not heap files, which turns off the record-area checks.
  std::uint64_t FFirst = 0;
  std::int32_t FReadable = 0;
  // FReadable is the number of whole records inside the file, never more than FCount.
  std::vector<bool> FRecordOk;  // [1..FReadable]
};

}  // namespace

std::int16_t QrnCheckTable(TQrnBaseTable& Table, TQrnTableCheckReport& Report) {
  // The report is emptied first, so an early return leaves nothing from an earlier run.
  Report = {};
  // A negative result from BeginRead is returned as it is, and then no check runs and EndRead is
  // not called.
  if (const std::int16_t Locked = Table.BeginRead(); Locked < 0) return Locked;
  try {
    TTableCheck(Table, Report).Run();
  } catch (...) {
    // This finding goes straight into the report, past TFindings' cap, and Run's closing Finish
    // may not have run.
    Report.Findings.push_back({"data", "unreadable", "the check stopped: " + CurrentError()});
  }
  // EndRead runs whether or not Run threw, since every exception is caught above; the result is 0
  // whenever the lock was taken.
  Table.EndRead();
  return 0;
}

}  // namespace qrn
