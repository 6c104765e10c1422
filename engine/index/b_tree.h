// TQrnBTree: the B-tree of fixed-size items behind every index that is not variable-size.
//
// A classic B-tree of order N in the pages of one client storage: every page holds between N and
// 2N items (the root between 0 and 2N), items live in inner pages as well as in leaves, and the
// root is always page 1 (a root split moves the old root's contents to a new page and rebuilds
// page 1). Page 0 holds the tree header at the tree offset (6 in index files with a signature,
// 0 in level 1-3 files); layouts of versions 1-6 are in b_tree_layout.h.
//
// Items are a child page number and a key of the fixed key size (for index files the record
// number followed by the key bytes). The tree orders keys only through the comparison it was
// created with; two keys are equal when neither sorts before the other. Returned items are
// keys: at most the caller's size of the key bytes is copied.
//
// Height, page count and free list head are read from page 0 whenever they are used, so another
// session's changes show after Update; the fixed sizes are read once by Open.
//
// Page reuse: a page given up by a merge goes to the head of the free page list and is taken
// again first; versions 1 and 2 keep no list (a page given up stays unused).
//
// Failures: a damaged page or header (an item count beyond the capacity, a child outside the
// page count, a page visited twice, a page that cannot be loaded) is never followed blindly. The
// operation stops, TreeError() tells what was found (1 damaged page or a search that did not
// end, 2 a page that could not be loaded or a file shorter than its header says, 3 a write that
// failed, 98 a page size or order out of range) and an EQrnEngine naming the file is raised:
// 91 for reading operations, 90 for Insert, Flush and the other writing operations, 5 for Delete,
// 4 for New, 28 for Open; 171 when a new page would exceed the page count the layout allows
// (checked before an insertion changes anything). Check reports damage in its result instead of
// raising. Every operation starts with TreeError() 0.
//
// Walks by FindNext/FindPrev always end: each returns an item strictly after (before) the given
// one or raises.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "engine/index/b_tree_layout.h"
#include "engine/index/b_tree_page.h"
#include "engine/index/tree_base.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;

class TQrnBTree final : public TQrnTreeBase {
 public:
  // A closed tree of Version (1 for files without a signature) with its header at Offset.
  TQrnBTree(TQrnClientStorage& Storage, int Version, int Offset, TVglFun Compare);
  ~TQrnBTree() override;
  TQrnBTree(const TQrnBTree&) = delete;
  TQrnBTree& operator=(const TQrnBTree&) = delete;

  // The key size (bytes of a key, record number included) for New.
  void SetItemSize(int KeySize);

  // Page size for an index of MaxKeySize-byte keys and Capacity items: 4096, doubled until an
  // item and the page head fit, until a page holds about 40 items, and until the capacity is
  // reached, never beyond the layout's largest page size.
  static std::int32_t CalcPageSizeFor(int Version, int MaxKeySize, std::int32_t Capacity);
  static std::int32_t GetMaxPageSize(int Version);

  // Bytes of page 0 behind the tree header, Offset counted from the end of the header.
  void ReadUserData(int Offset, void* Data, int Size);
  void WriteUserData(int Offset, const void* Data, int Size);

  int TreeError() const { return FTreeError; }
  bool IsOpen() const { return FOpen; }
  int GetKeySize() const { return FGeometry.KeySize; }
  int GetItemSize() const { return FGeometry.ItemSize; }
  int GetOrder() const { return FGeometry.Order; }
  int GetPageCapacity() const { return FGeometry.Capacity; }
  // Highest page number in use and head of the free page list, from page 0.
  std::int32_t GetPageCount();
  std::int32_t GetFreePageHead();

  // ---- TQrnTreeBase
  int GetVersion() override { return FLayout.Version; }
  int GetHeight() override;
  // An upper bound: the storage's page count times the page capacity.
  std::int32_t GetItemCount() override;
  int GetOffset() override { return FOffset; }
  int GetHeaderSize() override { return FLayout.HeaderSize; }
  std::int64_t GetSize() override;
  std::int32_t GetPageSize() override { return FGeometry.PageSize; }

  std::int32_t CalcPageSize(int Version, int MaxKeySize, std::int32_t Capacity) override;
  std::int32_t CalcCapacity() override;

  std::unique_ptr<TQrnTreeBase> Clone(TQrnClientStorage& Storage) override;
  void New(std::int32_t PageSize, const void* CompareParam) override;
  void Open(const void* CompareParam) override;
  void Preload() override;
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;

  // Sound when every page is reachable once, holds N..2N items (the root 0..2N), leaves all lie
  // at the height, the free list holds the remaining pages and the items are in order.
  bool Check(std::int32_t& ItemCount, std::int32_t& WrongSortCount) override;

  bool FindFirst(void* Item, std::size_t MaxSize) override;
  bool FindLast(void* Item, std::size_t MaxSize) override;
  bool FindNext(const void* PrevItem, void* SuccItem, std::size_t SuccSize) override;
  bool FindPrev(const void* Item, void* PrevItem, std::size_t PrevSize) override;
  // False when every item sorts before Item; FoundItem then holds the last item (unless the tree
  // is empty).
  bool Find(const void* Item, void* FoundItem, std::size_t FoundSize) override;
  // Items sorting before Item, plus 1 (0 for an empty tree); above 1000 pages an estimate from
  // Item's position in the root.
  std::int32_t CalcItemSequenceNo(const void* Item) override;

  // Stores the first key-size bytes of Item (zeros after ItemSize); false when an equal item
  // is already there (nothing is changed).
  bool Insert(const void* Item, std::size_t ItemSize) override;
  bool Delete(const void* Key) override;
  void Clear() override;
  std::int64_t BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                          const TQrnIndexItemSource& Source) override;

 private:
  // Where a search from the root ended.
  struct TSearch {
    int Level = 0;        // 0: empty tree
    int Position = 0;     // last item not greater than the key in that level's page (0: none)
    bool Found = false;   // the item at Position equals the key
  };

  // Runs Body as the public operation Operation: resets the tree error, and turns a damaged tree
  // or a page manager failure into the tree error and an EQrnEngine of Code naming the file.
  template <class TBody>
  void Guarded(std::int16_t Code, const char* Operation, TBody&& Body) {
    using TClosure = std::remove_reference_t<TBody>;
    GuardedCall(Code, Operation, [](void* Closure) { (*static_cast<TClosure*>(Closure))(); }, &Body);
  }
  void GuardedCall(std::int16_t Code, const char* Operation, void (*Run)(void*), void* Closure);
  void RequireOpen() const;
  void Attach();
  [[noreturn]] void Fault(int TreeError, const std::string& Detail) const;

  bool Less(const void* X, const void* Y);
  int ReadHeight();
  void WriteHeight(int Height);
  std::int32_t ReadPageCount();
  void WritePageCount(std::int32_t Count);
  void WriteFreeHead(std::int32_t Head);
  std::int32_t ReadFreeHead();

  TQrnBTreePage& Level(int L) { return FLevels[static_cast<std::size_t>(L)]; }
  // Loads page PageNo as the page of level L, after checking it against the page count.
  TQrnBTreePage& LoadLevel(int L, std::int32_t PageNo);
  // The child I of level L's page, checked to be a page of the tree.
  std::int32_t ChildOf(int L, int I);
  void ForgetLevels();

  int SearchPage(TQrnBTreePage& Page, int Count, const void* Key, bool& Found);
  TSearch SearchFromRoot(const void* Key);
  // Loads the levels below L along child 0 (First) or the last child down to the leaf.
  void DescendToEdge(int L, std::int32_t PageNo, bool First);
  // FKey = the key of item I of Page; GiveKey copies FKey out (at most Size bytes).
  void TakeKey(TQrnBTreePage& Page, int I);
  void GiveKey(void* Out, std::size_t Size) const;
  // FKey = the item after (Forward) or before the search positions of levels L..1, nearest
  // level first; false when there is none.
  bool Climb(int L, bool Forward);
  // FKey = the item strictly after (Forward) or before Item; false when there is none.
  bool Neighbour(const void* Item, bool Forward);

  // A page for the tree: the head of the free page list, else one more page (171 at the
  // layout's limit).
  std::int32_t NewPage();
  // Puts Page on the free page list (n = 0, child 0 = the negated old head).
  void FreePage(TQrnBTreePage& Page);
  void EnsureRoomForSplits(int L);
  void InsertAt(int L, int Position, std::vector<std::uint8_t>& Item);
  void SplitInsert(int L, int Position, std::vector<std::uint8_t>& Item);
  void GrowRoot(const std::vector<std::uint8_t>& Item);
  void Rebalance(int L);

  std::int64_t CountSubtree(int L, int Height, std::int32_t PageNo, std::int64_t& Budget);
  std::int32_t ExactSequenceNo(const void* Item);

  struct TCheckState;
  void CheckPage(TCheckState& State, int L, std::int32_t PageNo);

  TQrnClientStorage* FStorage;
  TQrnBTreeLayout FLayout;
  int FOffset;
  TVglFun FCompare;
  const void* FCompareParam = nullptr;
  TQrnBTreeGeometry FGeometry;
  TQrnBTreeHeaderOffsets FHeaderOffsets;
  // Written by every guarded call; the unlock thread's flush runs beside a reader's search.
  std::atomic<int> FTreeError = 0;
  bool FOpen = false;
  bool FUnique = false;  // receives the comparison's flag
  std::unique_ptr<TQrnStoragePageSite> FHeaderPage;  // page 0 while open; also preloading
  TQrnBTreePage FFreePage;                           // free list pops and pushes
  // Per level the page on the current path (1 = root); slot 0 is the spare for new and
  // sibling pages.
  std::array<TQrnBTreePage, QRN_BTREE_MAX_HEIGHT + 1> FLevels;
  std::array<int, QRN_BTREE_MAX_HEIGHT + 1> FPath{};  // search position per level
  std::vector<std::uint8_t> FItem;   // item buffers of the item size
  std::vector<std::uint8_t> FItem2;
  std::vector<std::uint8_t> FKey;    // a key copied out of a page
};

}  // namespace qrn
