// The two page kinds of the B+ tree and their slot table.
//
// Every page of the tree but page 0 has this layout (little-endian):
//
//   0 .. ItemOffset-1        page header: inner page  int32 child 0                   (offset 4)
//                                          leaf page   int32 previous, int32 next leaf (offset 8)
//   ItemOffset .. start(n)   the items, back to back, in key order
//   ...                      free space
//   PageSize-2-2n .. -3      16-bit start(k) for k = n .. 1 (start of item k = end of item k-1),
//                            read unsigned so that pages of up to 64 KiB work
//   PageSize-2               int16 n, the number of items
//
// start(0) is ItemOffset and is not stored. An inner item is the key bytes followed by the int32
// child page number that follows the key: child i+1 holds the items not less than key i and less
// than key i+1. A leaf item is the key bytes followed by ValueSize value bytes (0 as the index
// files use the tree). The previous-leaf link is written when a leaf splits and read by nothing.
//
// A page object shows one page through its own page site and reloads only when asked for another
// page number. A page is checked when it is bound (the count, every slot inside the item area and
// in order, inner items long enough for their child number); a page that fails raises engine
// error 95 naming the file, so no access below ever leaves the page. The tree may hand its pages
// a record of the pages already checked (TQrnBPlusCheckedPages): a page read and checked once and
// since changed only by this tree needs no second check. The tree forgets the record whenever
// pages may have changed behind it (another session's change, undo, close).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/tree_base.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;

// Slot-table arithmetic over the bytes of one page; Mem is the start of the page.
struct TQrnBPlusPageView {
  std::uint8_t* Mem;
  std::int32_t PageSize;
  std::int32_t ItemOffset;

  std::int32_t Count() const;
  void SetCount(std::int32_t N);
  // Start of item K (0 <= K <= Count()); start(Count()) is the end of the item data.
  std::int32_t Start(std::int32_t K) const;
  void SetStart(std::int32_t K, std::int32_t Value);
  std::int32_t End() const { return Start(Count()); }
  std::int32_t FreeSpace() const { return PageSize - 2 * Count() - End() - 2; }
  // Percentage of the page in use (items, slots and count).
  std::int32_t Fill() const { return (End() + 2 * Count() + 2) * 100 / PageSize; }
  // Empty text when the slot table is sound; else what is wrong with it.
  std::string Validate(std::int32_t MinItemSize) const;
};

// The pages of one tree found sound since the tree last read its file afresh, by page number
// and kind (a page checked as a leaf is checked again when it is bound as an inner page).
class TQrnBPlusCheckedPages {
 public:
  bool Has(std::int32_t PageNo, bool Leaf) const {
    return PageNo >= 0 && static_cast<std::size_t>(PageNo) < FKinds.size() &&
           (FKinds[static_cast<std::size_t>(PageNo)] & Bit(Leaf)) != 0;
  }
  void Add(std::int32_t PageNo, bool Leaf) {
    if (PageNo < 0) return;
    const auto At = static_cast<std::size_t>(PageNo);
    if (At >= FKinds.size()) FKinds.resize(At * 2 + 64, 0);
    FKinds[At] = Bit(Leaf);  // a page is one kind at a time
  }
  void Remove(std::int32_t PageNo) {
    if (PageNo >= 0 && static_cast<std::size_t>(PageNo) < FKinds.size()) FKinds[static_cast<std::size_t>(PageNo)] = 0;
  }
  void Clear() { FKinds.clear(); }

 private:
  static std::uint8_t Bit(bool Leaf) { return Leaf ? 1 : 2; }
  std::vector<std::uint8_t> FKinds;
};

// Page sites kept bound to the inner pages a tree used last, so that a descent through them binds
// nothing in the page manager. A page object moving to another page trades sites with the cache:
// it takes the cache's site when that is bound to the new page, and leaves its old page bound in
// the cache. A page is bound in the cache or in a page object, never in both. Bound sites pin
// their tiles: at most CAPACITY of them, the least recently used one unbound first. The tree
// forgets them (Clear) before anything that drops or rereads pages, and a released page (Forget).
class TQrnBPlusSiteCache {
 public:
  static constexpr std::size_t CAPACITY = 128;

  explicit TQrnBPlusSiteCache(TQrnClientStorage& Storage);
  ~TQrnBPlusSiteCache();
  TQrnBPlusSiteCache(const TQrnBPlusSiteCache&) = delete;
  TQrnBPlusSiteCache& operator=(const TQrnBPlusSiteCache&) = delete;

  // Site is bound to OldPageNo (-1: not bound). True: Site is now bound to NewPageNo. False: the
  // cache has no site for NewPageNo; Site is unbound, ready to be loaded.
  bool Exchange(std::unique_ptr<TQrnStoragePageSite>& Site, std::int32_t OldPageNo, std::int32_t NewPageNo);
  void Forget(std::int32_t PageNo);
  void Clear();

 private:
  TQrnClientStorage& FStorage;
  std::vector<std::int32_t> FPageNos;  // -1: the slot's site is unbound
  std::vector<std::uint64_t> FUsed;
  std::vector<std::unique_ptr<TQrnStoragePageSite>> FSites;
  std::uint64_t FClock = 0;
};

// The engine error of a damaged tree file: 95 naming the file, with what was found.
[[noreturn]] void QrnRaiseBPlusDamage(const std::string& FileName, const std::string& Detail);

class TQrnBPlusPage {
 public:
  // Less and *LessParam are the tree's comparison and its Z argument (read at every call, so the
  // tree may set it after creating its pages).
  TQrnBPlusPage(TQrnClientStorage& Storage, TVglFun Less, const void* const* LessParam, std::int32_t ItemOffset);
  virtual ~TQrnBPlusPage();
  TQrnBPlusPage(const TQrnBPlusPage&) = delete;
  TQrnBPlusPage& operator=(const TQrnBPlusPage&) = delete;

  virtual bool IsLeaf() const = 0;

  // ---- Binding
  // Binds a fresh page (beyond the end or reused) and writes an empty page header.
  void CreatePage(std::int32_t PageNo);
  // Binds PageNo unless already bound to it; checks the page.
  void LoadPage(std::int32_t PageNo);
  void UnloadPage();
  std::int32_t PageNo() const { return FPageNo; }
  TQrnStoragePageSite& Site() { return *FStoragePage; }

  // ---- Reading
  std::int32_t Count();
  std::int32_t ItemSize(std::int32_t K);
  virtual std::int32_t GetKeySize(std::int32_t K) = 0;
  const std::uint8_t* Item(std::int32_t K);
  // Number of items not greater than Key (binary search for the upper bound).
  std::int32_t UpperBound(const void* Key);
  // Whether item K and X are equal (neither sorts before the other).
  bool ItemEquals(std::int32_t K, const void* X);
  // Whether the item before upper bound A of X (A = UpperBound(X)) equals X. The search has
  // shown already that X does not sort before it, so one comparison decides.
  bool EqualsBefore(std::int32_t A, const void* X);
  bool Less(const void* X, const void* Y) const;
  // Copies at most MaxSize bytes of item K (all of it) / of its key bytes.
  void GetItem(std::int32_t K, void* Out, std::size_t MaxSize);
  std::int32_t Fill() { return View().Fill(); }

  // ---- Changing
  void DeleteKey(std::int32_t K);
  // Moves items K .. n-1 to the start of Target's item area (Target is bound to a fresh page of
  // this kind); this page keeps K items.
  virtual void MoveItemsTo(TQrnStoragePageSite& Target, std::int32_t K) = 0;
  // Appends every item of Source (a page of this kind) after this page's items.
  virtual void AppendItemsFrom(TQrnStoragePageSite& Source) = 0;
  virtual bool CanInsert(std::int32_t KeySize) = 0;
  virtual bool CanMerge(std::int32_t ParentKeySize, TQrnStoragePageSite& Sibling) = 0;
  // Writes the page header of an empty page of this kind into Site.
  virtual void InitializePage(TQrnStoragePageSite& Site) = 0;
  // Inserts the item (key bytes and DataSize data bytes) as item K.
  void InsertItem(std::int32_t K, const void* Key, std::int32_t KeySize, const void* Data, std::int32_t DataSize);
  virtual void InsertKey(std::int32_t K, const void* Key, const void* Data, std::int32_t KeySize) = 0;

  std::int32_t ItemOffset() const { return FItemOffset; }
  TQrnBPlusPageView View();
  TQrnBPlusPageView WritableView();
  TQrnBPlusPageView ViewOf(TQrnStoragePageSite& Site, bool ForWrite) const;
  // Binds Site to PageNo and checks it as a page of this kind (unless Checked has it already).
  void LoadChecked(TQrnStoragePageSite& Site, std::int32_t PageNo) const;
  // The tree's record of checked pages (none: every bind checks).
  void SetCheckedPages(TQrnBPlusCheckedPages* Checked) { FChecked = Checked; }
  // The tree's cache of bound inner pages (none: every move binds).
  void SetSiteCache(TQrnBPlusSiteCache* Sites) { FSites = Sites; }
  [[noreturn]] void Damaged(const std::string& Detail) const;

 protected:
  virtual std::int32_t MinItemSize() const = 0;
  // Copies items K .. n-1 of this page into Target's item area from its start.
  void CopyItemsTo(TQrnStoragePageSite& Target, std::int32_t K);
  void AppendItemsOf(TQrnStoragePageSite& Source);

  TQrnClientStorage& FStorage;
  TVglFun FOnIsLess;
  const void* const* FIsLessParameter;
  std::unique_ptr<TQrnStoragePageSite> FStoragePage;
  std::int32_t FItemOffset;
  std::int32_t FPageNo = -1;
  TQrnBPlusCheckedPages* FChecked = nullptr;
  TQrnBPlusSiteCache* FSites = nullptr;
};

class TQrnBPlusInnerPage : public TQrnBPlusPage {
 public:
  static constexpr std::int32_t ITEM_OFFSET = 4;
  TQrnBPlusInnerPage(TQrnClientStorage& Storage, TVglFun Less, const void* const* LessParam)
      : TQrnBPlusPage(Storage, Less, LessParam, ITEM_OFFSET) {}

  bool IsLeaf() const override { return false; }
  std::int32_t GetKeySize(std::int32_t K) override { return ItemSize(K) - 4; }
  void MoveItemsTo(TQrnStoragePageSite& Target, std::int32_t K) override;
  void AppendItemsFrom(TQrnStoragePageSite& Source) override;
  bool CanInsert(std::int32_t KeySize) override;
  bool CanMerge(std::int32_t ParentKeySize, TQrnStoragePageSite& Sibling) override;
  void InitializePage(TQrnStoragePageSite& Site) override;
  void InsertKey(std::int32_t K, const void* Key, const void* Data, std::int32_t KeySize) override;

  // Child I (0 <= I <= n): child 0 from the page header, child I from the end of item I-1.
  std::int32_t GetChildPageNo(std::int32_t I);
  void SetChildPageNo(std::int32_t PageNo);  // child 0
  // The child to descend to for Key.
  std::int32_t FindFollowUpPage(const void* Key) { return GetChildPageNo(UpperBound(Key)); }
  // Index of the child PageNo among this page's children; damage when it is none of them.
  std::int32_t IndexOfChild(std::int32_t PageNo);

 protected:
  std::int32_t MinItemSize() const override { return 4; }
};

class TQrnBPlusLeafPage : public TQrnBPlusPage {
 public:
  static constexpr std::int32_t ITEM_OFFSET = 8;
  TQrnBPlusLeafPage(TQrnClientStorage& Storage, TVglFun Less, const void* const* LessParam, std::int32_t ValueSize);
  ~TQrnBPlusLeafPage() override;

  bool IsLeaf() const override { return true; }
  std::int32_t GetKeySize(std::int32_t K) override { return ItemSize(K) - FValueSize; }
  void MoveItemsTo(TQrnStoragePageSite& Target, std::int32_t K) override;
  void AppendItemsFrom(TQrnStoragePageSite& Source) override;
  bool CanInsert(std::int32_t KeySize) override;
  bool CanMerge(std::int32_t ParentKeySize, TQrnStoragePageSite& Sibling) override;
  void InitializePage(TQrnStoragePageSite& Site) override;
  void InsertKey(std::int32_t K, const void* Key, const void* Data, std::int32_t KeySize) override;

  // Copies at most MaxSize of the key bytes of item K.
  void GetKey(std::int32_t K, void* Key, std::size_t MaxSize);
  std::int32_t NextLeaf();
  std::int32_t PrevLeaf();

 protected:
  std::int32_t MinItemSize() const override { return FValueSize; }

 private:
  std::int32_t FValueSize;
  std::unique_ptr<TQrnStoragePageSite> FWorkPageSite;  // the old next leaf while linking in
};

}  // namespace qrn
