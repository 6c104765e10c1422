/*
 * Keeps a B+ tree of variable-size items in a storage file: a header at FOffset in page 0, plus
 * the pages laid out in b_plus_page.h. Searches, inserts, deletes and Check read and validate the
 * header afresh, then work on FPages, the path of page objects from the root (index 0) down to the
 * leaf. The path, the hint slot, the site cache and the checked-pages record persist between
 * calls, so sequential work can skip descents and checks. Insert splits full pages upward through
 * InsertAt and Split, and Delete merges thin pages upward through Rebalance and Merge. Only
 * GrowRoot and ShrinkRoot change the root, keeping FPages as long as the header height.
 */
#include "engine/index/b_plus_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/index/b_plus_page.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

// Header fields, relative to the tree's offset in page 0.
constexpr std::int32_t HDR_PAGE_COUNT = 0;
// Height is a 16-bit field at 4, so the root follows at 6; the header spans 22 bytes, ending with
// the 4-byte item count at 18.
constexpr std::int32_t HDR_HEIGHT = 4;
constexpr std::int32_t HDR_ROOT = 6;
constexpr std::int32_t HDR_FREE_HEAD = 10;
constexpr std::int32_t HDR_PAGE_SIZE = 14;
constexpr std::int32_t HDR_ITEM_COUNT = 18;

// No real tree comes near this height; a header above it is damaged.
constexpr std::int32_t MAX_HEIGHT = 64;
// Insert splits at most this often for one item before giving up (one split is enough for items
// within MaxItemSize in pages this code wrote).
constexpr int MAX_INSERT_ATTEMPTS = 8;

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

}  // namespace

// The int argument is not used; Clone passes VERSION there.
TQrnBPlusTree::TQrnBPlusTree(TQrnClientStorage& Storage, int, std::uint16_t Offset, TVglFun CompareFunction)
    : FStorage(Storage), FOffset(Offset), FOnIsLess(CompareFunction), FSiteCache(Storage) {}

TQrnBPlusTree::~TQrnBPlusTree() { Close(); }

// ---- Header -----------------------------------------------------------------------------------

TQrnStoragePageSite& TQrnBPlusTree::HeaderSite() {
  // The header site exists only from a successful Open until Close, so any header access on a
  // closed tree raises here.
  if (!FHeaderPageSite) {
    throw EQrnPageManager("B+ tree in storage " + Quoted(FStorage.GetName()), "The tree is not open");
  }
  return *FHeaderPageSite;
}

void TQrnBPlusTree::Damaged(const std::string& Detail) const { QrnRaiseBPlusDamage(FStorage.GetName(), Detail); }

// Page 0 holds the header, so a tree page must lie in 1 .. PageCount-1. With PageCount 1, no
// number passes.
void TQrnBPlusTree::CheckPageNo(std::int32_t PageNo, std::int32_t PageCount, const char* What) const {
  if (PageNo < 1 || PageNo >= PageCount) {
    Damaged(std::string(What) + " page " + std::to_string(PageNo) + " is outside pages 1 to " +
            std::to_string(PageCount - 1));
  }
}

// Nothing of the header is cached: each call reads page 0 through the bound header site and
// rejects values that would lead outside the file. Height must stay below PageCount because each
// level takes at least one page besides page 0. The root is checked only when there are levels, so
// Clear's root 1 at height 0 passes.
TQrnBPlusTree::THeader TQrnBPlusTree::ReadHeader() {
  TQrnStoragePageSite& S = HeaderSite();
  THeader H{};
  H.PageCount = S.ReadInt32(FOffset + HDR_PAGE_COUNT);
  H.Height = S.ReadInt16(FOffset + HDR_HEIGHT);
  H.Root = S.ReadInt32(FOffset + HDR_ROOT);
  H.FreeHead = S.ReadInt32(FOffset + HDR_FREE_HEAD);
  H.PageSize = S.ReadInt32(FOffset + HDR_PAGE_SIZE);
  H.ItemCount = S.ReadInt32(FOffset + HDR_ITEM_COUNT);
  if (H.PageSize < MIN_PAGE_SIZE || H.PageSize > MAX_PAGE_SIZE) {
    Damaged("page size " + std::to_string(H.PageSize) + " in the tree header");
  }
  if (H.PageCount < 1) Damaged("page count " + std::to_string(H.PageCount) + " in the tree header");
  if (H.Height < 0 || H.Height > MAX_HEIGHT || H.Height >= H.PageCount) {
    Damaged("height " + std::to_string(H.Height) + " in the tree header");
  }
  if (H.Height > 0) CheckPageNo(H.Root, H.PageCount, "root");
  if (H.FreeHead != 0) CheckPageNo(H.FreeHead, H.PageCount, "free");
  if (H.ItemCount < 0) Damaged("item count " + std::to_string(H.ItemCount) + " in the tree header");
  return H;
}

void TQrnBPlusTree::WriteHeight(std::int32_t Height) {
  HeaderSite().WriteInt16(FOffset + HDR_HEIGHT, static_cast<std::int16_t>(Height));
}
void TQrnBPlusTree::WriteRoot(std::int32_t Root) { HeaderSite().WriteInt32(FOffset + HDR_ROOT, Root); }
void TQrnBPlusTree::WritePageCount(std::int32_t Count) { HeaderSite().WriteInt32(FOffset + HDR_PAGE_COUNT, Count); }
void TQrnBPlusTree::WriteFreeHead(std::int32_t Head) { HeaderSite().WriteInt32(FOffset + HDR_FREE_HEAD, Head); }
void TQrnBPlusTree::WriteItemCount(std::int32_t Count) { HeaderSite().WriteInt32(FOffset + HDR_ITEM_COUNT, Count); }

// When IsOpen is false these report 0 instead of reading the header.
int TQrnBPlusTree::GetHeight() { return IsOpen() ? ReadHeader().Height : 0; }
std::int32_t TQrnBPlusTree::GetItemCount() { return IsOpen() ? ReadHeader().ItemCount : 0; }
std::int32_t TQrnBPlusTree::GetPageSize() { return IsOpen() ? ReadHeader().PageSize : 0; }
std::int32_t TQrnBPlusTree::GetPageCount() { return IsOpen() ? ReadHeader().PageCount : 0; }
std::int32_t TQrnBPlusTree::GetFreePageHead() { return IsOpen() ? ReadHeader().FreeHead : 0; }

// Always 4096, whatever the arguments.
std::int32_t TQrnBPlusTree::CalcPageSize(int, int, std::int32_t) { return 4096; }

// ---- Life cycle -------------------------------------------------------------------------------

std::unique_ptr<TQrnTreeBase> TQrnBPlusTree::Clone(TQrnClientStorage& Storage) {
  // The clone gets the same offset and comparison but is not opened here.
  return std::make_unique<TQrnBPlusTree>(Storage, VERSION, FOffset, FOnIsLess);
}

// The header is written through a scoped site that is released before Flush, and Open then binds
// page 0 afresh. A new tree has page count 1, height 0 and root 0.
void TQrnBPlusTree::New(std::int32_t PageSize, const void* CompareParam) {
  if (PageSize < MIN_PAGE_SIZE || PageSize > MAX_PAGE_SIZE) {
    throw EQrnPageManager("Creating a B+ tree in storage " + Quoted(FStorage.GetName()),
                          "Page size " + std::to_string(PageSize) + " is out of range");
  }
  Close();
  if (FStorage.GetPageSize() != PageSize) FStorage.SetPageSize(PageSize);
  {
    auto Site = FStorage.CreatePageSite();
    Site->InitPage(0);
    Site->WriteInt32(FOffset + HDR_PAGE_COUNT, 1);
    Site->WriteInt16(FOffset + HDR_HEIGHT, 0);
    Site->WriteInt32(FOffset + HDR_ROOT, 0);
    Site->WriteInt32(FOffset + HDR_FREE_HEAD, 0);
    Site->WriteInt32(FOffset + HDR_PAGE_SIZE, PageSize);
    Site->WriteInt32(FOffset + HDR_ITEM_COUNT, 0);
  }
  FStorage.Flush();
  Open(CompareParam);
}

// The page size is read raw and applied to the storage before ReadHeader validates the rest; a
// storage that refuses the size is reported as damage 95. Any failure closes again, leaving no
// header site. Page objects hold a pointer to FIsLessParam, so the value stored here is what every
// comparison reads. FValueSize is 0, and FPages starts empty so the first descent builds objects
// for the current height.
void TQrnBPlusTree::Open(const void* CompareParam) {
  Close();
  FCheckedPages.Clear();
  FIsLessParam = CompareParam;
  try {
    FHeaderPageSite = FStorage.CreatePageSite();
    FWorkPageSite = FStorage.CreatePageSite();
    FHeaderPageSite->LoadPage(0);
    const std::int32_t PageSize = FHeaderPageSite->ReadInt32(FOffset + HDR_PAGE_SIZE);
    if (PageSize < MIN_PAGE_SIZE || PageSize > MAX_PAGE_SIZE) {
      Damaged("page size " + std::to_string(PageSize) + " in the tree header");
    }
    if (FStorage.GetPageSize() != PageSize) {
      try {
        FStorage.SetPageSize(PageSize);
      } catch (const EQrnPageManager& Error) {
        Damaged(Error.what());
      }
    }
    const THeader H = ReadHeader();
    if (H.PageCount > FStorage.GetPageCount()) {
      Damaged("the file is shorter than the " + std::to_string(H.PageCount) + " pages of the tree header");
    }
  } catch (...) {
    Close();
    throw;
  }
  FValueSize = 0;
  FPages.clear();
  FPages.reserve(10);
}

// Binds each page after the header in turn through the work site, checking nothing, and unbinds
// the site at the end.
void TQrnBPlusTree::Preload() {
  const THeader H = ReadHeader();
  for (std::int32_t P = 1; P < H.PageCount; ++P) FWorkPageSite->LoadPage(P);
  FWorkPageSite->UnloadPage();
}

// AllocatePage raises only the header's count, so here the file's page count is brought to the
// header's, unless the storage is read-only.
void TQrnBPlusTree::Flush() {
  const THeader H = ReadHeader();
  if (!FStorage.GetReadOnly() && FStorage.GetPageCount() != H.PageCount) FStorage.SetPageCount(H.PageCount);
  FStorage.Flush();
}

// The storage's undo may restore other page contents, so the path, cache and checked record go
// first. Page 0 is then bound again so the header shows the restored state.
void TQrnBPlusTree::Undo() {
  ForgetPages();
  FCheckedPages.Clear();
  FStorage.Undo();
  HeaderSite().UnloadPage();
  HeaderSite().LoadPage(0);
}

// As Undo, for pages another session may have changed: after Invalidate, every page bound again
// goes through the check.
void TQrnBPlusTree::Update() {
  ForgetPages();
  FCheckedPages.Clear();
  FStorage.Invalidate();
  HeaderSite().UnloadPage();
  HeaderSite().LoadPage(0);
}

void TQrnBPlusTree::UpdateDir() { FStorage.UpdateDir(); }

// Drops everything bound or recorded: hint, path, cached sites, checked record and both sites.
// From then on HeaderSite raises.
void TQrnBPlusTree::Close() {
  FHintSlot = -1;
  FPages.clear();
  FSiteCache.Clear();
  FCheckedPages.Clear();
  FWorkPageSite.reset();
  FHeaderPageSite.reset();
}

// HeaderSite() comes first, so a closed tree raises before anything is forgotten. Root 1 is not
// read while the height is 0. The storage keeps only page 0, so the free list goes with the other
// pages.
void TQrnBPlusTree::Clear() {
  HeaderSite();
  ForgetPages();
  FCheckedPages.Clear();
  WriteHeight(0);
  WriteRoot(1);
  WriteFreeHead(0);
  WritePageCount(1);
  WriteItemCount(0);
  FStorage.SetPageCount(1);
}

// ---- Page objects of the path -----------------------------------------------------------------

std::unique_ptr<TQrnBPlusPage> TQrnBPlusTree::NewPageObject(bool IsLeaf) {
  // Only inner pages trade sites with the cache; a leaf rebinds on every move. All objects share
  // the checked record, so a page checked through one object is not checked again through another
  // of the same kind.
  std::unique_ptr<TQrnBPlusPage> Page;
  if (IsLeaf) Page = std::make_unique<TQrnBPlusLeafPage>(FStorage, FOnIsLess, &FIsLessParam, FValueSize);
  else Page = std::make_unique<TQrnBPlusInnerPage>(FStorage, FOnIsLess, &FIsLessParam);
  Page->SetCheckedPages(&FCheckedPages);
  if (!IsLeaf) Page->SetSiteCache(&FSiteCache);
  return Page;
}

// Whether Item goes after the last item of the tree and the loaded path leads to the last leaf:
// the descent by Item would then end in that same leaf at its end, so an insert in key order
// needs one comparison instead of a search on every level. The path is trusted only when each
// level's page is the last child of the one above and the leaf has items.
bool TQrnBPlusTree::AfterLastItem(const void* Item, const THeader& H) {
  if (H.Height == 0 || FPages.size() != static_cast<std::size_t>(H.Height)) return false;
  if (FPages.front()->PageNo() != H.Root || !FPages.back()->IsLeaf()) return false;
  for (std::int32_t L = 0; L + 1 < H.Height; ++L) {
    TQrnBPlusPage& Page = *FPages[static_cast<std::size_t>(L)];
    // A level whose page object is unbound, for example after ReleasePage, breaks the path.
    if (Page.PageNo() < 0 || Page.IsLeaf()) return false;
    TQrnBPlusInnerPage& P = Inner(L);
    if (P.GetChildPageNo(P.Count()) != FPages[static_cast<std::size_t>(L) + 1]->PageNo()) return false;
  }
  TQrnBPlusLeafPage& L = Leaf();
  // NextLeaf 0 shows this is the last leaf. The leaf must also hold an item to compare with.
  // Example: after inserting 1, 2, 3 in order, each later insert finds the path intact and its key
  // above the leaf's last item, and goes straight to position Count.
  if (L.PageNo() < 0 || L.NextLeaf() != 0) return false;
  const std::int32_t N = L.Count();
  return N > 0 && L.Less(L.Item(N - 1), Item);
}

// The page objects are kept when the level count matches and the last is a leaf, so their bound
// pages and the hint survive between operations. Otherwise all are rebuilt, inner above and one
// leaf at the bottom, and the hint is dropped along with the old leaf.
void TQrnBPlusTree::ResetLevels(std::int32_t Height) {
  const auto Count = static_cast<std::size_t>(Height);
  if (FPages.size() == Count && (Count == 0 || FPages.back()->IsLeaf())) return;
  FHintSlot = -1;
  FPages.clear();
  for (std::size_t L = 0; L < Count; ++L) FPages.push_back(NewPageObject(L + 1 == Count));
}

// The checked record is left alone here; the callers that may face changed pages clear it
// themselves.
void TQrnBPlusTree::ForgetPages() {
  FHintSlot = -1;
  FPages.clear();
  FSiteCache.Clear();
  if (FWorkPageSite) FWorkPageSite->UnloadPage();
}

// The cast holds because ResetLevels, GrowRoot and ShrinkRoot keep inner objects at every level
// above the bottom one.
TQrnBPlusInnerPage& TQrnBPlusTree::Inner(std::int32_t Level) {
  return static_cast<TQrnBPlusInnerPage&>(*FPages[static_cast<std::size_t>(Level)]);
}

TQrnBPlusLeafPage& TQrnBPlusTree::Leaf() { return static_cast<TQrnBPlusLeafPage&>(*FPages.back()); }

// Before binding, each level's page is compared with the pages above it, so a child number
// pointing back up the path raises damage instead of looping. With the height at most 64, this is
// at most 2016 comparisons. LoadPage skips pages already bound, so descending again along the same
// path rebinds nothing.
void TQrnBPlusTree::Descend(const void* Item, const THeader& H) {
  ResetLevels(H.Height);
  std::int32_t Page = H.Root;
  for (std::int32_t L = 0; L < H.Height; ++L) {
    for (std::int32_t Above = 0; Above < L; ++Above) {
      if (FPages[static_cast<std::size_t>(Above)]->PageNo() == Page) {
        Damaged("page " + std::to_string(Page) + " is its own descendant");
      }
    }
    FPages[static_cast<std::size_t>(L)]->LoadPage(Page);
    if (L + 1 < H.Height) {
      Page = Inner(L).FindFollowUpPage(Item);
      CheckPageNo(Page, H.PageCount, "child");
    }
  }
}

// Follows child 0 (First) or child n at each level, with the child number checked like in Descend,
// for as many levels as the height.
void TQrnBPlusTree::DescendEdge(bool First, const THeader& H) {
  ResetLevels(H.Height);
  std::int32_t Page = H.Root;
  for (std::int32_t L = 0; L < H.Height; ++L) {
    FPages[static_cast<std::size_t>(L)]->LoadPage(Page);
    if (L + 1 < H.Height) {
      TQrnBPlusInnerPage& P = Inner(L);
      Page = P.GetChildPageNo(First ? 0 : P.Count());
      CheckPageNo(Page, H.PageCount, "child");
    }
  }
}

// Climbs until a parent has a neighbour of the path's child in the wanted direction, then descends
// that neighbour's near edge: child 0 going forward, child n going back. Reaching the root with no
// neighbour means no further leaf. Empty leaves are passed over by another turn. Example: going
// forward from child 3 of a parent with 3 keys climbs a level, since index 3 is not below 3.
bool TQrnBPlusTree::StepLeaf(bool Forward, const THeader& H) {
  const std::int32_t Bottom = H.Height - 1;
  // Each turn moves to another leaf; more turns than pages means the tree loops.
  for (std::int32_t Turn = 0; Turn < H.PageCount; ++Turn) {
    std::int32_t Level = Bottom;
    std::int32_t Index = 0;
    for (;;) {
      if (Level == 0) return false;
      TQrnBPlusInnerPage& Parent = Inner(Level - 1);
      Index = Parent.IndexOfChild(FPages[static_cast<std::size_t>(Level)]->PageNo());
      if (Forward ? Index < Parent.Count() : Index > 0) break;
      --Level;
    }
    std::int32_t Page = Inner(Level - 1).GetChildPageNo(Forward ? Index + 1 : Index - 1);
    for (std::int32_t L = Level; L <= Bottom; ++L) {
      CheckPageNo(Page, H.PageCount, "child");
      FPages[static_cast<std::size_t>(L)]->LoadPage(Page);
      if (L < Bottom) {
        TQrnBPlusInnerPage& P = Inner(L);
        Page = P.GetChildPageNo(Forward ? 0 : P.Count());
      }
    }
    if (Leaf().Count() > 0) return true;
  }
  Damaged("the leaves loop");
}

// ---- Searching --------------------------------------------------------------------------------

// Only an item handed out whole is hinted: the caller's copy of a cut item is shorter than the
// slot's item, so comparing the two byte by byte would read past the copy.
void TQrnBPlusTree::SetHint(std::int32_t Slot, std::size_t HandedSize) {
  FHintSlot = static_cast<std::size_t>(Leaf().GetKeySize(Slot)) <= HandedSize ? Slot : -1;
}

// The hint is used once and cleared, and only while the path still ends in a bound leaf under the
// current root with the slot in range. Equal key bytes then identify Item as that slot's item, so
// FindNext, FindPrev and Find can skip the descent.
std::int32_t TQrnBPlusTree::HintedSlot(const void* Item, const THeader& H) {
  const std::int32_t Slot = FHintSlot;
  FHintSlot = -1;
  if (Slot < 0 || H.Height == 0 || FPages.size() != static_cast<std::size_t>(H.Height)) return -1;
  if (FPages.front()->PageNo() != H.Root || !FPages.back()->IsLeaf()) return -1;
  TQrnBPlusLeafPage& L = Leaf();
  if (L.PageNo() < 0 || Slot >= L.Count()) return -1;
  // Byte by byte up to the first difference: Item need not be as long as the slot's item.
  const auto* X = static_cast<const std::uint8_t*>(Item);
  const std::uint8_t* Y = L.Item(Slot);
  const std::int32_t Size = L.GetKeySize(Slot);
  for (std::int32_t I = 0; I < Size; ++I)
    if (X[I] != Y[I]) return -1;
  return Slot;
}

// The leftmost leaf may hold no items, so the walk goes on to the first leaf that has one; an
// empty tree or all-empty leaves give false.
bool TQrnBPlusTree::FindFirst(void* Item, std::size_t MaxSize) {
  FHintSlot = -1;
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  DescendEdge(true, H);
  if (Leaf().Count() == 0 && !StepLeaf(true, H)) return false;
  Leaf().GetItem(0, Item, MaxSize);
  SetHint(0, MaxSize);
  return true;
}

// The same as FindFirst, mirrored from the rightmost leaf, taking the last item.
bool TQrnBPlusTree::FindLast(void* Item, std::size_t MaxSize) {
  FHintSlot = -1;
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  DescendEdge(false, H);
  if (Leaf().Count() == 0 && !StepLeaf(false, H)) return false;
  Leaf().GetItem(Leaf().Count() - 1, Item, MaxSize);
  SetHint(Leaf().Count() - 1, MaxSize);
  return true;
}

// A hinted slot is PrevItem itself, so its successor is the next slot with no descent; otherwise
// UpperBound in PrevItem's leaf gives the first greater item. Example: leaf 10, 20, 30 and
// PrevItem 20 give slot 2, item 30. PrevItem 30 runs off the leaf, and StepLeaf supplies the next
// leaf's first item.
bool TQrnBPlusTree::FindNext(const void* PrevItem, void* SuccItem, std::size_t SuccSize) {
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  std::int32_t A = HintedSlot(PrevItem, H);
  if (A >= 0) {
    ++A;
  } else {
    Descend(PrevItem, H);
    A = Leaf().UpperBound(PrevItem);
  }
  if (A < Leaf().Count()) {
    Leaf().GetItem(A, SuccItem, SuccSize);
    SetHint(A, SuccSize);
    return true;
  }
  if (!StepLeaf(true, H)) return false;
  Leaf().GetItem(0, SuccItem, SuccSize);
  SetHint(0, SuccSize);
  return true;
}

// Example with leaf 10, 20, 30. Item 20: UpperBound is 2, item 1 equals it, so Before is 1 and the
// result is 10. Item 25: Before stays 2, and the result is 20. Item 5: Before is 0, so the
// previous nonempty leaf's last item is taken.
bool TQrnBPlusTree::FindPrev(const void* Item, void* PrevItem, std::size_t PrevSize) {
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  std::int32_t Before = HintedSlot(Item, H);  // items less than Item
  if (Before < 0) {
    Descend(Item, H);
    Before = Leaf().UpperBound(Item);  // items not greater than Item
    if (Leaf().EqualsBefore(Before, Item)) --Before;
  }
  if (Before > 0) {
    Leaf().GetItem(Before - 1, PrevItem, PrevSize);
    SetHint(Before - 1, PrevSize);
    return true;
  }
  if (!StepLeaf(false, H)) return false;
  Leaf().GetItem(Leaf().Count() - 1, PrevItem, PrevSize);
  SetHint(Leaf().Count() - 1, PrevSize);
  return true;
}

// Finds Item or the first item after it and hands back its key bytes. Example with leaf 10, 20, 30
// and no later leaf: Item 20 gives 20, Item 25 gives 30, both true. Item 35 gives the tree's last
// item, 30, copied by FindLast, and false.
bool TQrnBPlusTree::Find(const void* Item, void* FoundItem, std::size_t FoundSize) {
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  const std::int32_t Hinted = HintedSlot(Item, H);
  if (Hinted >= 0) {
    Leaf().GetKey(Hinted, FoundItem, FoundSize);
    SetHint(Hinted, FoundSize);
    return true;
  }
  Descend(Item, H);
  TQrnBPlusLeafPage& L = Leaf();
  const std::int32_t A = L.UpperBound(Item);
  if (L.EqualsBefore(A, Item)) {
    L.GetKey(A - 1, FoundItem, FoundSize);
    SetHint(A - 1, FoundSize);
    return true;
  }
  if (A < L.Count()) {
    L.GetKey(A, FoundItem, FoundSize);
    SetHint(A, FoundSize);
    return true;
  }
  if (StepLeaf(true, H)) {
    Leaf().GetKey(0, FoundItem, FoundSize);
    SetHint(0, FoundSize);
    return true;
  }
  // Nothing is not less than Item: hand back the last item of the tree.
  FindLast(FoundItem, FoundSize);
  return false;
}

// Gives Item's 1-based position in key order, or 0 when Item is absent, by following the leaf
// chain from the first leaf. Example: leaves 10, 20 and 30, 40. Item 30 counts the first leaf
// whole (Counter 3) and meets 30 at slot 0, so the result is 3. Item 25 stops at 30, which is not
// equal, so the result is 0.
std::int32_t TQrnBPlusTree::CalcItemSequenceNo(const void* Item) {
  FHintSlot = -1;  // the leaf level leaves the path
  const THeader H = ReadHeader();
  if (H.Height == 0) return 0;
  DescendEdge(true, H);
  TQrnBPlusLeafPage& L = Leaf();
  std::int32_t Counter = 1;
  for (std::int32_t Leaves = 0;; ++Leaves) {
    const std::int32_t N = L.Count();
    // The items of a leaf are in order: a leaf whose last item sorts before Item is counted
    // whole, so the walk compares once per leaf until it reaches Item's leaf.
    if (N > 0 && L.Less(L.Item(N - 1), Item)) {
      Counter += N;
    } else {
      for (std::int32_t K = 0; K < N; ++K) {
        if (!L.Less(L.Item(K), Item)) return L.ItemEquals(K, Item) ? Counter : 0;
        ++Counter;
      }
    }
    const std::int32_t Next = L.NextLeaf();
    if (Next == 0) return 0;
    CheckPageNo(Next, H.PageCount, "next leaf");
    if (Leaves >= H.PageCount) Damaged("the leaf chain loops");
    L.LoadPage(Next);
  }
}

// ---- Pages ------------------------------------------------------------------------------------

std::int32_t TQrnBPlusTree::AllocatePage() {
  // Always takes the number just past the end and raises the header's count; the free list is not
  // read here, and Flush later settles the file's count.
  const THeader H = ReadHeader();
  if (H.PageCount == std::numeric_limits<std::int32_t>::max()) Damaged("no page number is left");
  WritePageCount(H.PageCount + 1);
  return H.PageCount;
}

// Any path level, record entry or cache slot holding the page is dropped first, so a later reuse
// of the number is bound and checked afresh. The last page shortens both header and file. Any
// other page goes onto the free list, its first four bytes pointing to the old head. Example: head
// 7, releasing page 12 of 20: page 12 stores 7 and the head becomes 12.
void TQrnBPlusTree::ReleasePage(std::int32_t PageNo) {
  for (auto& Page : FPages) {
    if (Page->PageNo() == PageNo) Page->UnloadPage();
  }
  FCheckedPages.Remove(PageNo);
  FSiteCache.Forget(PageNo);
  const THeader H = ReadHeader();
  if (PageNo == H.PageCount - 1) {
    WritePageCount(PageNo);
    FStorage.SetPageCount(PageNo);
    return;
  }
  FWorkPageSite->LoadPage(PageNo);
  FWorkPageSite->WriteInt32(0, H.FreeHead);
  FWorkPageSite->UnloadPage();
  WriteFreeHead(PageNo);
}

// ---- Insert -----------------------------------------------------------------------------------

bool TQrnBPlusTree::Insert(const void* Item, std::size_t ItemSize) {
  // Items are refused when empty, shorter than the value part, or larger than MaxItemSize for the
  // page size; the key is the item less its last FValueSize bytes. Each attempt reads the header
  // again, because a split may have grown the root. An item equal to one in the tree gives false.
  FHintSlot = -1;
  const THeader H = ReadHeader();
  if (ItemSize == 0 || ItemSize < static_cast<std::size_t>(FValueSize) ||
      ItemSize > static_cast<std::size_t>(MaxItemSize(H.PageSize))) {
    return false;
  }
  const std::int32_t KeySize = static_cast<std::int32_t>(ItemSize) - FValueSize;
  const auto* Value = static_cast<const std::uint8_t*>(Item) + KeySize;
  for (int Attempt = 0; Attempt < MAX_INSERT_ATTEMPTS; ++Attempt) {
    const THeader Now = ReadHeader();
    if (Now.Height == 0) {
      const std::int32_t Page = AllocatePage();
      ResetLevels(1);
      Leaf().CreatePage(Page);
      WriteHeight(1);
      WriteRoot(Page);
      Leaf().InsertKey(0, Item, Value, KeySize);
      WriteItemCount(Now.ItemCount + 1);
      return true;
    }
    std::int32_t A = 0;
    if (AfterLastItem(Item, Now)) {
      A = Leaf().Count();
    } else {
      Descend(Item, Now);
      A = Leaf().UpperBound(Item);
      if (Leaf().EqualsBefore(A, Item)) return false;
    }
    // A split that did not make room leaves a sound tree; the next turn splits again.
    std::int32_t Level = Now.Height - 1;
    if (InsertAt(Level, A, Item, KeySize, Value)) {
      WriteItemCount(Now.ItemCount + 1);
      return true;
    }
  }
  return false;
}

// Level, and the insert position through Split, follow the page that takes the item. A split may
// grow the root, moving this level down by one, or switch the level's object to the new right
// page. After Continue, room is checked again, since a page of large items may still be full.
// Inner levels pass the 4-byte child number as Data.
bool TQrnBPlusTree::InsertAt(std::int32_t& Level, std::int32_t Position, const void* Key, std::int32_t KeySize,
                             const void* Data) {
  if (!FPages[static_cast<std::size_t>(Level)]->CanInsert(KeySize)) {
    switch (Split(Level, Position, Key, KeySize, Data)) {
      case TSplit::Done:
        return true;
      case TSplit::Failed:
        return false;
      case TSplit::Continue:
        break;
    }
    if (!FPages[static_cast<std::size_t>(Level)]->CanInsert(KeySize)) return false;
  }
  FPages[static_cast<std::size_t>(Level)]->InsertKey(Position, Key, Data, KeySize);
  return true;
}

// The new root starts with no keys and the old root as its child 0. Placing its object at the
// front shifts every level down by one, matching the height written next, and Split then inserts
// the separator into it.
void TQrnBPlusTree::GrowRoot() {
  const THeader H = ReadHeader();
  const std::int32_t Page = AllocatePage();
  auto Root = NewPageObject(false);
  Root->CreatePage(Page);
  static_cast<TQrnBPlusInnerPage&>(*Root).SetChildPageNo(H.Root);
  FPages.insert(FPages.begin(), std::move(Root));
  WriteHeight(H.Height + 1);
  WriteRoot(Page);
}

// Splits the full page at Level so that the item for Position fits. Afterwards Level is the
// page's level (the root may have grown) and the level's page object shows the page that takes
// the item at Position; Done when the item went in already.
TQrnBPlusTree::TSplit TQrnBPlusTree::Split(std::int32_t& Level, std::int32_t& Position, const void* Key,
                                           std::int32_t KeySize, const void* Data) {
  // Splitting the root first gives it a parent, so the page being split is then at level 1.
  if (Level == 0) {
    GrowRoot();
    Level = 1;
  }
  TQrnBPlusPage& Page = *FPages[static_cast<std::size_t>(Level)];
  const bool IsLeaf = Page.IsLeaf();
  const TQrnBPlusPageView V = Page.View();
  const std::int32_t N = V.Count();

  // The first item that ends at or after the middle of the item bytes.
  const auto Middle = (static_cast<std::uint32_t>(V.Start(0)) + static_cast<std::uint32_t>(V.End())) / 2;
  // Example: items from 8 to 4008 put Middle at 2008, and K stops at the first item whose end (the
  // next start) is at least 2008. K never passes N-1 here.
  std::int32_t K = 0;
  while (K < N - 1 && static_cast<std::uint32_t>(V.Start(K + 1)) < Middle) ++K;
  // When that item is the one just before the new item's place, the cut moves to Position, so the
  // left page ends with the new item. With Position N this makes K equal N, the append case.
  if (K == Position - 1) K = Position;
  // Only pages of items near half a page get here: keep an item in the left leaf.
  if (IsLeaf && K == 0 && Position >= 2) K = 1;
  // K = N: nothing would move; the new item goes up (inner) or alone into the right page (leaf).
  const bool Alone = K >= N;

  // For a leaf the separator is the first key that moves right, so child i+1's items stay not less
  // than it. For an inner page it is the key that moves up, or the new key itself in the append
  // case.
  std::vector<std::uint8_t> Separator;
  if (Alone) {
    const auto* P = static_cast<const std::uint8_t*>(Key);
    Separator.assign(P, P + KeySize);
  } else {
    const std::uint8_t* P = Page.Item(K);
    Separator.assign(P, P + Page.GetKeySize(K));
  }

  // The right page's number goes into the parent first. If the parent cannot take the separator
  // even after splitting, the new page is released again and this page is untouched.
  const std::int32_t Right = AllocatePage();
  std::uint8_t RightBytes[4];
  QrnStoreLE(RightBytes, Right);
  std::int32_t ParentLevel = Level - 1;
  // When the split page is child i, the separator sorts between keys i-1 and i. UpperBound
  // therefore gives i, and Right becomes child i+1.
  const std::int32_t ParentPosition = Inner(ParentLevel).UpperBound(Separator.data());
  if (!InsertAt(ParentLevel, ParentPosition, Separator.data(), static_cast<std::int32_t>(Separator.size()),
                RightBytes)) {
    ReleasePage(Right);
    return TSplit::Failed;
  }
  // The parent insert may have grown the root and shifted the levels; the split page is always the
  // level just below the parent's.
  Level = ParentLevel + 1;

  // The right page is built in the work site, with the header of the split page's kind.
  FWorkPageSite->InitPage(Right);
  Page.InitializePage(*FWorkPageSite);
  // Inner append case: the new key itself went up, so only its child number remains. It becomes
  // the right page's child 0, and the item is fully placed.
  if (Alone && !IsLeaf) {
    FWorkPageSite->WriteInt32(0, QrnLoadLE<std::int32_t>(Data));
    FWorkPageSite->UnloadPage();
    return TSplit::Done;
  }
  std::int32_t RightPosition = 0;
  bool IntoRight = true;
  if (Alone) {
    // Leaf append case: no item moves, but the right leaf is still linked in after this one, and
    // it takes the new item at 0.
    Page.MoveItemsTo(*FWorkPageSite, N);
  } else if (IsLeaf) {
    Page.MoveItemsTo(*FWorkPageSite, K);
    IntoRight = Position > K;
    RightPosition = Position - K;
  } else {
    // The separator lives only in the parent.
    Page.MoveItemsTo(*FWorkPageSite, K + 1);
    Page.DeleteKey(K);
    // Example: 5 keys with K 2. Keys 3 and 4 move right with child 3 as its child 0, key 2 stays
    // only in the parent, and Position 4 becomes right position 1.
    IntoRight = Position > K;
    RightPosition = Position - K - 1;
  }
  FWorkPageSite->UnloadPage();
  // The level's object moves to the right page, checked like any bind, so InsertAt inserts there
  // at the adjusted position.
  if (IntoRight) {
    Page.LoadPage(Right);
    Position = RightPosition;
  }
  return TSplit::Continue;
}

// Each item is read into a 64 KiB buffer. An item the source reports as larger is counted for
// progress but not inserted, as are refused items and duplicates, so the result can be below the
// number read. Progress is reported at the start, every 1000 items read, and at the end with Count
// for both values.
std::int64_t TQrnBPlusTree::BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                                       const TQrnIndexItemSource& Source) {
  if (Progress) Progress(0, Count);
  std::vector<std::uint8_t> Buffer(65536);
  std::int64_t Done = 0;
  std::int64_t Inserted = 0;
  std::size_t ItemSize = 0;
  while (Source(Buffer.data(), Buffer.size(), ItemSize)) {
    if (ItemSize <= Buffer.size() && Insert(Buffer.data(), ItemSize)) ++Inserted;
    if (++Done % 1000 == 0 && Progress) Progress(Done, Count);
  }
  if (Progress) Progress(Count, Count);
  return Inserted;
}

// ---- Delete -----------------------------------------------------------------------------------

bool TQrnBPlusTree::Delete(const void* Key) {
  // A leaf under 30% full after the removal is merged with a neighbour when the two fit.
  FHintSlot = -1;
  const THeader H = ReadHeader();
  if (H.Height == 0) return false;
  Descend(Key, H);
  TQrnBPlusLeafPage& L = Leaf();
  const std::int32_t A = L.UpperBound(Key);
  if (!L.EqualsBefore(A, Key)) return false;
  L.DeleteKey(A - 1);
  if (L.Fill() < 30) Rebalance(H.Height - 1);
  WriteItemCount(ReadHeader().ItemCount - 1);
  return true;
}

// The right neighbour is tried first, then the left. A page that is its parent's only child stays
// as it is. At the root level, only an empty root is removed, by ShrinkRoot.
void TQrnBPlusTree::Rebalance(std::int32_t Level) {
  if (Level == 0) {
    ShrinkRoot();
    return;
  }
  TQrnBPlusInnerPage& Parent = Inner(Level - 1);
  const std::int32_t I = Parent.IndexOfChild(FPages[static_cast<std::size_t>(Level)]->PageNo());
  bool Merged = false;
  if (I < Parent.Count()) Merged = Merge(Level, I);
  if (!Merged && I > 0) Merge(Level, I - 1);
}

// Merges children Left and Left+1 of the parent at Level-1 into child Left when they fit.
bool TQrnBPlusTree::Merge(std::int32_t Level, std::int32_t Left) {
  const THeader H = ReadHeader();
  TQrnBPlusInnerPage& Parent = Inner(Level - 1);
  TQrnBPlusPage& Page = *FPages[static_cast<std::size_t>(Level)];
  const std::int32_t LeftNo = Parent.GetChildPageNo(Left);
  const std::int32_t RightNo = Parent.GetChildPageNo(Left + 1);
  CheckPageNo(LeftNo, H.PageCount, "child");
  CheckPageNo(RightNo, H.PageCount, "child");
  // The level's object moves to the left child, which may be a sibling of the page it showed. The
  // right child is bound in the work site and checked as this kind.
  Page.LoadPage(LeftNo);
  Page.LoadChecked(*FWorkPageSite, RightNo);

  const std::int32_t SeparatorSize = Parent.GetKeySize(Left);
  const std::uint8_t* P = Parent.Item(Left);
  const std::vector<std::uint8_t> Separator(P, P + SeparatorSize);
  if (!Page.CanMerge(SeparatorSize, *FWorkPageSite)) {
    FWorkPageSite->UnloadPage();
    return false;
  }
  // An inner merge brings the separator down with the right page's child 0 as its child, so the
  // key that parted the two child lists returns. Leaf keys are items already, so a leaf takes no
  // separator.
  if (!Page.IsLeaf()) {
    std::uint8_t Child[4];
    FWorkPageSite->CopyTo(0, Child, 4);
    Page.InsertKey(Page.Count(), Separator.data(), Child, SeparatorSize);
  }
  Page.AppendItemsFrom(*FWorkPageSite);
  FWorkPageSite->UnloadPage();
  ReleasePage(RightNo);
  // This removes key Left together with the child number it carries, which is child Left+1, the
  // page just released.
  Parent.DeleteKey(Left);
  // Parents are rebalanced below 50% full, leaves below 30%. The climb ends at ShrinkRoot on the
  // root level.
  if (Parent.Fill() < 50) Rebalance(Level - 1);
  return true;
}

// A root with keys stays. An empty inner root gives the root to its only child, child 0. An empty
// leaf root leaves the tree at height 0 with root 0. The root's object is erased before its page
// is released, so the path matches the lower height.
void TQrnBPlusTree::ShrinkRoot() {
  const THeader H = ReadHeader();
  TQrnBPlusPage& Root = *FPages.front();
  if (Root.Count() > 0) return;
  const std::int32_t NewRoot = H.Height > 1 ? Inner(0).GetChildPageNo(0) : 0;
  const std::int32_t OldRoot = Root.PageNo();
  FPages.erase(FPages.begin());
  ReleasePage(OldRoot);
  WriteHeight(H.Height - 1);
  WriteRoot(NewRoot);
}

// ---- Check ------------------------------------------------------------------------------------

namespace {

// A copy of an item for comparing after its page is gone. The key order reads a key part's
// length from the key itself: in a damaged item it may claim more bytes than the item holds,
// so the copy keeps zero bytes behind the item, enough for any key part to stay inside it.
class TCheckCopy {
 public:
  TCheckCopy() : FBytes(kSlack, 0) {}
  TCheckCopy(const std::uint8_t* Item, std::int32_t Size) : TCheckCopy() { Set(Item, Size); }
  // Bytes between the new length and the old one are zeroed again, so everything past the copy is
  // zero whatever was copied before. A negative size copies nothing.
  void Set(const std::uint8_t* Item, std::int32_t Size) {
    const std::size_t N = static_cast<std::size_t>(std::max(Size, 0));
    if (FBytes.size() < N + kSlack) FBytes.resize(N + kSlack, 0);
    std::copy_n(Item, N, FBytes.data());
    if (FUsed > N) std::fill(FBytes.data() + N, FBytes.data() + FUsed, std::uint8_t{0});
    FUsed = N;
  }
  const std::uint8_t* data() const { return FBytes.data(); }

 private:
  static constexpr std::size_t kSlack = 65536;
  std::vector<std::uint8_t> FBytes;
  std::size_t FUsed = 0;
};

}  // namespace

// Checks the subtree at PageNo against the key range [Low, High) from its ancestors' separators;
// nullptr leaves a side open. Leaves are collected left to right. Order faults only clear Ordered,
// while a bad page number, a page reached twice or a bad slot table raises. Each call uses its own
// page object, leaving FPages alone, and the recursion is at most the height deep.
void TQrnBPlusTree::CheckSubtree(std::int32_t PageNo, std::int32_t Level, const THeader& H, std::vector<bool>& Seen,
                                 const std::uint8_t* Low, const std::uint8_t* High,
                                 std::vector<std::int32_t>& Leaves, bool& Ordered) {
  CheckPageNo(PageNo, H.PageCount, Level == 0 ? "root" : "child");
  if (Seen[static_cast<std::size_t>(PageNo)]) Damaged("page " + std::to_string(PageNo) + " is reached twice");
  Seen[static_cast<std::size_t>(PageNo)] = true;
  const bool IsLeaf = Level == H.Height - 1;
  auto Page = NewPageObject(IsLeaf);
  Page->LoadPage(PageNo);
  const std::int32_t N = Page->Count();
  if (IsLeaf) {
    Leaves.push_back(PageNo);
    if (N > 0) {
      if (Low && Page->Less(Page->Item(0), Low)) Ordered = false;
      if (High && !Page->Less(Page->Item(N - 1), High)) Ordered = false;
    }
    return;
  }
  std::vector<TCheckCopy> Keys;
  for (std::int32_t K = 0; K < N; ++K) {
    Keys.emplace_back(Page->Item(K), Page->GetKeySize(K));
    // Adjacent keys of an inner page must rise strictly.
    if (K > 0 && !Page->Less(Keys[K - 1].data(), Keys[K].data())) Ordered = false;
  }
  auto& Inner = static_cast<TQrnBPlusInnerPage&>(*Page);
  for (std::int32_t I = 0; I <= N; ++I) {
    CheckSubtree(Inner.GetChildPageNo(I), Level + 1, H, Seen, I == 0 ? Low : Keys[I - 1].data(),
                 I == N ? High : Keys[I].data(), Leaves, Ordered);
  }
}

// Returns true only when every order check passed, the leaf chain is sorted, and its item count
// matches the header's; structural faults raise error 95 instead. Afterwards every page from 1 up
// must be either in the tree or on the free list, once each.
bool TQrnBPlusTree::Check(std::int32_t& ItemCount, std::int32_t& WrongSortCount) {
  ItemCount = 0;
  WrongSortCount = 0;
  const THeader H = ReadHeader();
  ForgetPages();
  FCheckedPages.Clear();  // every page is checked again
  std::vector<bool> Seen(static_cast<std::size_t>(H.PageCount), false);
  Seen[0] = true;
  std::vector<std::int32_t> Leaves;
  bool Ordered = true;
  if (H.Height > 0) CheckSubtree(H.Root, 0, H, Seen, nullptr, nullptr, Leaves, Ordered);

  // The leaf chain must visit the leaves of the tree in order.
  auto Leaf = NewPageObject(true);
  auto& Chain = static_cast<TQrnBPlusLeafPage&>(*Leaf);
  TCheckCopy Previous;
  bool HavePrevious = false;
  // The chain must start at the tree's first leaf and visit the leaves in the order the descent
  // found them. For an empty tree there is no chain to walk.
  std::int32_t Page = Leaves.empty() ? 0 : Leaves.front();
  for (const std::int32_t Expected : Leaves) {
    if (Page != Expected) {
      Damaged("the leaf chain leads to page " + std::to_string(Page) + " instead of page " + std::to_string(Expected));
    }
    Chain.LoadPage(Page);
    const std::int32_t N = Chain.Count();
    for (std::int32_t K = 0; K < N; ++K) {
      const std::uint8_t* P = Chain.Item(K);
      // Every adjacent pair across the whole chain that is not strictly rising counts once, leaf
      // boundaries included.
      if (HavePrevious && !Chain.Less(Previous.data(), P)) ++WrongSortCount;
      Previous.Set(P, Chain.ItemSize(K));
      HavePrevious = true;
      ++ItemCount;
    }
    Page = Chain.NextLeaf();
  }
  if (Page != 0) Damaged("the last leaf links to page " + std::to_string(Page));

  // The free list shares Seen with the tree, so both a loop in the list and a free page that is
  // also in the tree are caught.
  for (std::int32_t Free = H.FreeHead; Free != 0;) {
    CheckPageNo(Free, H.PageCount, "free");
    if (Seen[static_cast<std::size_t>(Free)]) {
      Damaged("the free page list reaches page " + std::to_string(Free) + " again or a page in use");
    }
    Seen[static_cast<std::size_t>(Free)] = true;
    FWorkPageSite->LoadPage(Free);
    Free = FWorkPageSite->ReadInt32(0);
  }
  FWorkPageSite->UnloadPage();
  for (std::int32_t P = 1; P < H.PageCount; ++P) {
    if (!Seen[static_cast<std::size_t>(P)]) Damaged("page " + std::to_string(P) + " is neither in the tree nor free");
  }
  return Ordered && WrongSortCount == 0 && ItemCount == H.ItemCount;
}

}  // namespace qrn
