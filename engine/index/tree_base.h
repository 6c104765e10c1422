// The common face of the two trees behind an index file.
//
// An index file keeps its keys either in a B+ tree (variable-size items: level-6 indexes with a
// string column) or in a B-tree (fixed-size items: every other index). Both store items as byte
// strings in the pages of one client storage and order them only through the comparison
// function they were opened with; the index file uses either through this interface.
//
// Items: an index item is the record number (int32) followed by the key bytes; the trees do not
// look inside. ItemSize/MaxSize arguments are byte counts of the caller's buffers.
//
// Failures inside a tree (a page that cannot be read or written, a damaged page) raise
// EQrnPageManager or EQrnEngine; the index file turns them into its own errors (90 writing,
// 91 reading, 95 corrupt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qrn {

class TQrnClientStorage;

// Options of a key comparison (a set; the trees pass none).
enum TQrnIndexFindOption : std::uint8_t {
  tifoExact = 1 << 0,
  tifoNoOpen = 1 << 1,
  tifoCreate = 1 << 2,
  tifoNoReverse = 1 << 3,
  tifoIncludeSpecial = 1 << 4,
};
using TQrnIndexFindOptions = std::uint8_t;

// The key order: true when item X sorts before item Y. Z is the comparison parameter the tree
// was opened with (the index definition). The flag receives the comparison's verdict on the key
// parts alone: index files (IndexLess) set it to false when every key level is equal, that is
// when X and Y differ only in their record numbers, and to true otherwise.
using TVglFun = bool (*)(const void* X, const void* Y, const void* Z, TQrnIndexFindOptions Options, bool& Unique);

// Progress of a bulk fill: (done, total).
using TQrnProgressFunc = std::function<void(std::int64_t Done, std::int64_t Total)>;
// The source of a bulk fill: writes the next item into Item (MaxSize bytes available) and its
// size into ItemSize; false when there is none left.
using TQrnIndexItemSource = std::function<bool(void* Item, std::size_t MaxSize, std::size_t& ItemSize)>;

class TQrnTreeBase {
 public:
  virtual ~TQrnTreeBase() = default;

  // ---- Properties (read from the header page where the tree keeps them there)
  virtual int GetVersion() = 0;
  virtual int GetHeight() = 0;
  virtual std::int32_t GetItemCount() = 0;
  virtual int GetOffset() = 0;       // byte offset of the tree header in page 0
  virtual int GetHeaderSize() = 0;
  virtual std::int64_t GetSize() = 0;
  virtual std::int32_t GetPageSize() = 0;

  // ---- Sizing
  virtual std::int32_t CalcPageSize(int Version, int MaxKeySize, std::int32_t Capacity) = 0;
  virtual std::int32_t CalcCapacity() = 0;

  // ---- Life cycle
  // A tree of the same kind and layout on another (open) storage.
  virtual std::unique_ptr<TQrnTreeBase> Clone(TQrnClientStorage& Storage) = 0;
  // Initialises an empty tree in the (new, empty) storage and opens it.
  virtual void New(std::int32_t PageSize, const void* CompareParam) = 0;
  virtual void Open(const void* CompareParam) = 0;
  virtual void Preload() = 0;
  virtual void Flush() = 0;
  virtual void Undo() = 0;
  // Another process changed the file: forget loaded pages, reread from disk.
  virtual void Update() = 0;
  virtual void UpdateDir() = 0;
  virtual void Close() = 0;

  // ---- Checking: counts the items and the neighbours out of order; true when the tree is sound.
  virtual bool Check(std::int32_t& ItemCount, std::int32_t& WrongSortCount) = 0;

  // ---- Searching. Each copies at most the given size of the found item; false when none.
  virtual bool FindFirst(void* Item, std::size_t MaxSize) = 0;
  virtual bool FindLast(void* Item, std::size_t MaxSize) = 0;
  // The item after / before PrevItem (which need not be in the tree).
  virtual bool FindNext(const void* PrevItem, void* SuccItem, std::size_t SuccSize) = 0;
  virtual bool FindPrev(const void* Item, void* PrevItem, std::size_t PrevSize) = 0;
  // The first item that is not less than Item.
  virtual bool Find(const void* Item, void* FoundItem, std::size_t FoundSize) = 0;
  // Position of Item in key order (1-based; an estimate where the tree allows only that).
  virtual std::int32_t CalcItemSequenceNo(const void* Item) = 0;

  // ---- Changing
  // False when the item could not be inserted (for example an equal item exists where the
  // tree does not take duplicates).
  virtual bool Insert(const void* Item, std::size_t ItemSize) = 0;
  // False when no equal item was found.
  virtual bool Delete(const void* Key) = 0;
  virtual void Clear() = 0;
  // Inserts every item the source gives, calling Progress with (0, Count) first, every 1000
  // items and with (Count, Count) at the end; returns the number of items inserted.
  virtual std::int64_t BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                                  const TQrnIndexItemSource& Source) = 0;
};

}  // namespace qrn
