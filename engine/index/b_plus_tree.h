// TQrnBPlusTree: variable-size items in key order in the pages of one client storage.
//
// Items live only in leaves; inner pages hold separator keys and child page numbers; leaves are
// chained forward (b_plus_page.h has the page layout). The tree orders items only through the
// comparison it was created with and copies them as byte strings; as index files use it every
// item is all key (no value part). Items of the tree must not compare equal: Insert refuses an
// item equal to one in the tree.
//
// Tree header, at Offset in page 0 (6 in index files), little-endian, 22 bytes:
//
//   +0  int32  page count, page 0 included
//   +4  int16  height: 0 empty, 1 when the root is a leaf
//   +6  int32  root page number
//   +10 int32  head of the free page list (0 = empty); a free page holds the next one in bytes 0-3
//   +14 int32  page size in bytes
//   +18 int32  item count
//
// Nothing of the header is cached: every operation reads the fields it needs from page 0 and
// writes them back there.
//
// Pages: a new page is always the page count (the free list is not used for allocation); a
// released page shortens the file when it is the last page and joins the free list otherwise.
// A split of a full page parts it at the middle of its item bytes: a leaf keeps its separator as
// the right page's first item, an inner page moves it up. After a delete, a leaf below 30 % fill
// (an inner page below 50 %) merges with its right sibling, or else its left one, when the two
// fit into one page; nothing is redistributed, so a page may stay under-filled or even empty,
// and every search steps over empty leaves.
//
// Items may be up to MaxItemSize(page size) bytes, a quarter of a page less the overhead, so one
// split always makes room. Page sizes run from 256 to 65536 bytes (16-bit slots).
//
// Steps: a search for the very item the previous search returned (a cursor's next step starts
// from its current key) finds it by its bytes in the leaf still loaded, without comparisons; the
// result is the one the descent would give, as an item lives in exactly one leaf.
//
// Inner pages: the tree keeps up to TQrnBPlusSiteCache::CAPACITY of them bound besides its path,
// so that descents bind in the page manager mostly the leaf.
//
// Inserts in key order: an item after the last one, with the path to the last leaf still loaded
// from the insert before, goes to that leaf's end with one comparison and no search. The pages
// come out exactly as the search would have made them.
//
// Damage: a header, page or link that cannot be right (a slot outside its page, a child or free
// page beyond the page count, a loop) raises engine error 95 naming the file; errors of the page
// manager pass through unchanged. No operation loops on a damaged file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/b_plus_page.h"
#include "engine/index/tree_base.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;

class TQrnBPlusTree : public TQrnTreeBase {
 public:
  static constexpr int VERSION = 6;
  static constexpr int HEADER_SIZE = 22;
  static constexpr std::int32_t MIN_PAGE_SIZE = 256;
  // Slots are 16-bit offsets: a page of more than 64 KiB cannot address its items.
  static constexpr std::int32_t MAX_PAGE_SIZE = 65536;

  // A closed tree whose header sits at Offset in page 0 of Storage (not owned). Version is
  // accepted for symmetry with the B-tree; a B+ tree is always version 6.
  TQrnBPlusTree(TQrnClientStorage& Storage, int Version, std::uint16_t Offset, TVglFun CompareFunction);
  ~TQrnBPlusTree() override;

  static std::int32_t MaxItemSize(std::int32_t PageSize) { return (PageSize - 6) / 4 - 8; }

  int GetVersion() override { return VERSION; }
  int GetHeight() override;
  std::int32_t GetItemCount() override;
  int GetOffset() override { return FOffset; }
  int GetHeaderSize() override { return HEADER_SIZE; }
  std::int64_t GetSize() override { return 0; }
  std::int32_t GetPageSize() override;
  std::int32_t GetPageCount();
  std::int32_t GetFreePageHead();
  bool IsOpen() const { return FHeaderPageSite != nullptr; }
  bool IsEmpty() { return GetHeight() == 0; }

  std::int32_t CalcPageSize(int Version, int MaxKeySize, std::int32_t Capacity) override;
  std::int32_t CalcCapacity() override { return 2147483647; }

  std::unique_ptr<TQrnTreeBase> Clone(TQrnClientStorage& Storage) override;
  // Writes a fresh header into page 0 (other bytes of page 0 stay), flushes, opens.
  void New(std::int32_t PageSize, const void* CompareParam) override;
  // Opens the tree and gives the storage the header's page size.
  void Open(const void* CompareParam) override;
  void Preload() override;
  // Cuts the storage to the header's page count and flushes it (nothing for a read-only storage).
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;

  // Walks the whole tree, the leaf chain and the free list. Returns false when items are out of
  // order (WrongSortCount counts leaf neighbours out of order), a separator does not bound its
  // child, or the header's item count differs from ItemCount; raises 95 for broken structure
  // (a page unreadable as its kind, a page reached twice, a leaf chain that differs from the
  // tree, a free list that loops or holds a page of the tree, a page neither in use nor free).
  bool Check(std::int32_t& ItemCount, std::int32_t& WrongSortCount) override;

  bool FindFirst(void* Item, std::size_t MaxSize) override;
  bool FindLast(void* Item, std::size_t MaxSize) override;
  // The first item after PrevItem / the last item before Item (neither needs to be in the tree).
  bool FindNext(const void* PrevItem, void* SuccItem, std::size_t SuccSize) override;
  bool FindPrev(const void* Item, void* PrevItem, std::size_t PrevSize) override;
  // The first item not less than Item; false when there is none, FoundItem then holding the last
  // item of a tree that is not empty.
  bool Find(const void* Item, void* FoundItem, std::size_t FoundSize) override;
  // 1-based position of the item equal to Item, counted along the leaf chain; 0 when none.
  std::int32_t CalcItemSequenceNo(const void* Item) override;

  // False (nothing changed) for an empty item, one above MaxItemSize or one equal to an item of
  // the tree.
  bool Insert(const void* Item, std::size_t ItemSize) override;
  bool Delete(const void* Key) override;
  // Empties the tree: height 0, root 1, free list empty, item count 0, the file cut to page 0.
  void Clear() override;
  std::int64_t BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                          const TQrnIndexItemSource& Source) override;

 private:
  struct THeader {
    std::int32_t PageCount;
    std::int32_t Height;
    std::int32_t Root;
    std::int32_t FreeHead;
    std::int32_t PageSize;
    std::int32_t ItemCount;
  };
  enum class TSplit { Continue, Done, Failed };

  TQrnStoragePageSite& HeaderSite();
  THeader ReadHeader();
  void WriteHeight(std::int32_t Height);
  void WriteRoot(std::int32_t Root);
  void WritePageCount(std::int32_t Count);
  void WriteFreeHead(std::int32_t Head);
  void WriteItemCount(std::int32_t Count);
  [[noreturn]] void Damaged(const std::string& Detail) const;
  void CheckPageNo(std::int32_t PageNo, std::int32_t PageCount, const char* What) const;

  // Page objects of the current path, root first, leaf last.
  void ResetLevels(std::int32_t Height);
  void ForgetPages();
  TQrnBPlusInnerPage& Inner(std::int32_t Level);
  TQrnBPlusLeafPage& Leaf();
  std::unique_ptr<TQrnBPlusPage> NewPageObject(bool Leaf);

  bool AfterLastItem(const void* Item, const THeader& Header);
  // Loads the path to the leaf that holds Item's place.
  void Descend(const void* Item, const THeader& Header);
  // Loads the path through child 0 (First) or the last child of every level.
  void DescendEdge(bool First, const THeader& Header);
  // Moves the leaf level to the next / previous leaf that has items; false at the end.
  bool StepLeaf(bool Forward, const THeader& Header);
  // The slot of the loaded leaf that holds Item byte for byte, when the last search handed out
  // that slot and nothing has touched the path since; else -1. Takes the hint either way.
  std::int32_t HintedSlot(const void* Item, const THeader& Header);
  // Hints Slot when its item fitted into the caller's HandedSize bytes.
  void SetHint(std::int32_t Slot, std::size_t HandedSize);

  bool InsertAt(std::int32_t& Level, std::int32_t Position, const void* Key, std::int32_t KeySize,
                const void* Data);
  TSplit Split(std::int32_t& Level, std::int32_t& Position, const void* Key, std::int32_t KeySize,
               const void* Data);
  void GrowRoot();

  void Rebalance(std::int32_t Level);
  bool Merge(std::int32_t Level, std::int32_t Left);
  void ShrinkRoot();

  std::int32_t AllocatePage();
  void ReleasePage(std::int32_t PageNo);

  // Check's walk of one subtree: collects its leaves in order.
  void CheckSubtree(std::int32_t PageNo, std::int32_t Level, const THeader& Header, std::vector<bool>& Seen,
                    const std::uint8_t* Low, const std::uint8_t* High,
                    std::vector<std::int32_t>& Leaves, bool& Ordered);

  TQrnClientStorage& FStorage;
  std::uint16_t FOffset;
  TVglFun FOnIsLess;
  const void* FIsLessParam = nullptr;
  std::unique_ptr<TQrnStoragePageSite> FHeaderPageSite;
  std::unique_ptr<TQrnStoragePageSite> FWorkPageSite;
  std::int32_t FValueSize = 0;
  std::vector<std::unique_ptr<TQrnBPlusPage>> FPages;
  TQrnBPlusCheckedPages FCheckedPages;  // pages checked since the file was last read afresh
  TQrnBPlusSiteCache FSiteCache;        // inner pages kept bound (b_plus_page.h)
  // A cursor steps from the item it was handed: the leaf slot of the item the last search
  // returned, while the path is still the one that search loaded (-1: none). Every operation
  // other than the searches drops it.
  std::int32_t FHintSlot = -1;
};

}  // namespace qrn
