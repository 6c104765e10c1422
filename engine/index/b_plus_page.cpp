/*
 * Implements the slot-table arithmetic, the cache of bound inner-page sites and the inner and leaf
 * page objects of the B+ tree. A page object reads and changes one page through TQrnBPlusPageView,
 * which finds item k from 16-bit starts stored backwards from the page end. Every change shifts
 * item bytes and rewrites starts so that the items stay back to back in key order. Binding goes
 * through LoadPage: inner pages first try to trade sites with the cache, and any page bound afresh
 * is validated by LoadChecked unless the tree's checked-pages record already has it. The writers
 * (InsertItem, CopyItemsTo, AppendItemsOf) check no room, so callers must ask CanInsert or
 * CanMerge first.
 */
#include "engine/index/b_plus_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

// ---- Slot table -------------------------------------------------------------------------------

std::int32_t TQrnBPlusPageView::Count() const { return QrnLoadLE<std::int16_t>(Mem + PageSize - 2); }

void TQrnBPlusPageView::SetCount(std::int32_t N) { QrnStoreLE(Mem + PageSize - 2, static_cast<std::int16_t>(N)); }

// Slot K sits at PageSize-2-2K, so slot 1 is just below the count and the table grows downward.
// With a 4096-byte page, start(3) is read from bytes 4088 and 4089. start(0) is never stored
// because it is always ItemOffset.
std::int32_t TQrnBPlusPageView::Start(std::int32_t K) const {
  if (K == 0) return ItemOffset;
  return QrnLoadLE<std::uint16_t>(Mem + PageSize - 2 - 2 * K);
}

void TQrnBPlusPageView::SetStart(std::int32_t K, std::int32_t Value) {
  QrnStoreLE(Mem + PageSize - 2 - 2 * K, static_cast<std::uint16_t>(Value));
}

// Requires room for the header, the n slots and the count. Each start must also rise by at least
// MinItemSize over the one before and stay below the slot table. Inner pages pass 4, so every item
// can hold its child number; with a leaf ValueSize of 0, equal starts (empty items) pass. Example:
// a 4096-byte page with 3 items gives Limit 4088, so no start may exceed 4088.
std::string TQrnBPlusPageView::Validate(std::int32_t MinItemSize) const {
  const std::int32_t N = Count();
  // ItemOffset + 2N + 2 is the least room n items need with no item bytes at all: header, n slots
  // and the count.
  if (N < 0 || ItemOffset + 2 * N + 2 > PageSize) return "item count " + std::to_string(N) + " does not fit the page";
  const std::int32_t Limit = PageSize - 2 - 2 * N;  // the slot table starts here
  std::int32_t Previous = ItemOffset;
  for (std::int32_t K = 1; K <= N; ++K) {
    const std::int32_t S = Start(K);
    if (S > Limit) return "slot " + std::to_string(K) + " points outside the item area";
    if (S - Previous < MinItemSize) return "slot " + std::to_string(K) + " is out of order";
    Previous = S;
  }
  return {};
}

// The message is error 95's own text for the file followed by the detail, so one raise names both
// the file and what was found.
void QrnRaiseBPlusDamage(const std::string& FileName, const std::string& Detail) {
  throw EQrnEngine::WithMessage(95, std::string(EQrnEngine(95, {FileName}).what()) + ": " + Detail);
}

// ---- Cache of bound inner pages ----------------------------------------------------------------

TQrnBPlusSiteCache::TQrnBPlusSiteCache(TQrnClientStorage& Storage) : FStorage(Storage) {}

TQrnBPlusSiteCache::~TQrnBPlusSiteCache() = default;

// On a hit the caller's site and the cached one swap, so the caller is bound to NewPageNo with no
// load and no second check. The slot then keeps the caller's old page, or becomes free when there
// was none. A NewPageNo of -1 never hits, since free slots also hold -1.
bool TQrnBPlusSiteCache::Exchange(std::unique_ptr<TQrnStoragePageSite>& Site, std::int32_t OldPageNo,
                                  std::int32_t NewPageNo) {
  const auto Hit = std::find(FPageNos.begin(), FPageNos.end(), NewPageNo);
  if (NewPageNo >= 0 && Hit != FPageNos.end()) {
    const auto Slot = static_cast<std::size_t>(Hit - FPageNos.begin());
    std::swap(Site, FSites[Slot]);
    if (OldPageNo >= 0) {
      FPageNos[Slot] = OldPageNo;
      FUsed[Slot] = ++FClock;
    } else {
      FSites[Slot]->UnloadPage();
      FPageNos[Slot] = -1;
    }
    return true;
  }
  // There is nothing to park, so the caller's site is just unbound, and false tells the caller to
  // load NewPageNo itself.
  if (OldPageNo < 0) {
    Site->UnloadPage();
    return false;
  }
  // Park the old page: in a slot that holds none, else in the least recently used one.
  std::size_t Slot = FSites.size();
  // Each new slot gets its own fresh site until CAPACITY slots exist. After that a free slot is
  // reused before the one with the smallest FUsed stamp is evicted.
  if (FSites.size() < CAPACITY) {
    FPageNos.push_back(-1);
    FUsed.push_back(0);
    FSites.push_back(FStorage.CreatePageSite());
  } else {
    const auto Free = std::find(FPageNos.begin(), FPageNos.end(), -1);
    Slot = Free != FPageNos.end() ? static_cast<std::size_t>(Free - FPageNos.begin())
                                  : static_cast<std::size_t>(std::min_element(FUsed.begin(), FUsed.end()) - FUsed.begin());
  }
  // Unbinding the chosen slot's site evicts whatever page it held. After the swap the caller holds
  // that unbound site, and the slot holds the caller's still-bound old page stamped as newest.
  FSites[Slot]->UnloadPage();
  std::swap(Site, FSites[Slot]);
  FPageNos[Slot] = OldPageNo;
  FUsed[Slot] = ++FClock;
  return false;
}

// ReleasePage calls this, so the next binding of the number goes through a fresh load instead of a
// parked site.
void TQrnBPlusSiteCache::Forget(std::int32_t PageNo) {
  for (std::size_t Slot = 0; Slot < FPageNos.size(); ++Slot) {
    if (FPageNos[Slot] != PageNo) continue;
    FSites[Slot]->UnloadPage();
    FPageNos[Slot] = -1;
  }
}

// Unbinds every slot's site and destroys the sites; the cache then grows again from empty up to
// CAPACITY.
void TQrnBPlusSiteCache::Clear() {
  for (auto& Site : FSites) Site->UnloadPage();
  FSites.clear();
  FPageNos.clear();
  FUsed.clear();
}

// ---- Common page ------------------------------------------------------------------------------

TQrnBPlusPage::TQrnBPlusPage(TQrnClientStorage& Storage, TVglFun Less, const void* const* LessParam,
                             std::int32_t ItemOffset)
    : FStorage(Storage),
      FOnIsLess(Less),
      FIsLessParameter(LessParam),
      FStoragePage(Storage.CreatePageSite()),
      FItemOffset(ItemOffset) {}

TQrnBPlusPage::~TQrnBPlusPage() = default;

void TQrnBPlusPage::Damaged(const std::string& Detail) const { QrnRaiseBPlusDamage(FStorage.GetName(), Detail); }

// With ForWrite, the site's Modify is called before the bytes are handed out. Every writer below
// takes its view this way (DeleteKey, InsertItem, CopyItemsTo, AppendItemsOf).
TQrnBPlusPageView TQrnBPlusPage::ViewOf(TQrnStoragePageSite& Site, bool ForWrite) const {
  if (ForWrite) Site.Modify();
  return TQrnBPlusPageView{Site.GetMemory(), Site.GetPageSize(), FItemOffset};
}

TQrnBPlusPageView TQrnBPlusPage::View() { return ViewOf(*FStoragePage, false); }

TQrnBPlusPageView TQrnBPlusPage::WritableView() { return ViewOf(*FStoragePage, true); }

// The kind is told by ItemOffset (8 for leaves, 4 for inner pages), because the record keeps the
// two kinds apart. On damage the site is unbound before raising, so no page object is left showing
// the bad page. Only a page that passed is added to the record.
void TQrnBPlusPage::LoadChecked(TQrnStoragePageSite& Site, std::int32_t PageNo) const {
  Site.LoadPage(PageNo);
  const bool Leaf = FItemOffset == TQrnBPlusLeafPage::ITEM_OFFSET;
  if (FChecked && FChecked->Has(PageNo, Leaf)) return;
  const std::string Problem = ViewOf(Site, false).Validate(MinItemSize());
  if (!Problem.empty()) {
    Site.UnloadPage();
    Damaged("page " + std::to_string(PageNo) + ": " + Problem);
  }
  if (FChecked) FChecked->Add(PageNo, Leaf);
}

// FPageNo is -1 while InitPage runs, so the object claims the page only once InitPage has
// returned. The header is then written by the kind's InitializePage.
void TQrnBPlusPage::CreatePage(std::int32_t PageNo) {
  FPageNo = -1;
  FStoragePage->InitPage(PageNo);
  FPageNo = PageNo;
  InitializePage(*FStoragePage);
}

// With a site cache, the current page is offered for parking and a cached binding of PageNo is
// taken over without a new check, since it was bound earlier by a page object. On a miss the site
// comes back unbound and is loaded and checked below. FPageNo stays -1 while binding, so a raise
// leaves the object unbound.
void TQrnBPlusPage::LoadPage(std::int32_t PageNo) {
  if (PageNo == FPageNo && FStoragePage->IsLoaded()) return;
  if (FSites) {
    const std::int32_t Old = FPageNo >= 0 && FStoragePage->IsLoaded() ? FPageNo : -1;
    FPageNo = -1;
    if (FSites->Exchange(FStoragePage, Old, PageNo)) {
      FPageNo = PageNo;
      return;
    }
  }
  FPageNo = -1;
  LoadChecked(*FStoragePage, PageNo);
  FPageNo = PageNo;
}

void TQrnBPlusPage::UnloadPage() {
  FStoragePage->UnloadPage();
  FPageNo = -1;
}

std::int32_t TQrnBPlusPage::Count() { return View().Count(); }

// The size comes from two neighbouring starts: with starts 8, 13, 20, item 1 is 13 to 20, 7 bytes.
std::int32_t TQrnBPlusPage::ItemSize(std::int32_t K) {
  const TQrnBPlusPageView V = View();
  return V.Start(K + 1) - V.Start(K);
}

const std::uint8_t* TQrnBPlusPage::Item(std::int32_t K) {
  const TQrnBPlusPageView V = View();
  return V.Mem + V.Start(K);
}

// Only the strict less-than result is used; Equal and the flag 0 just fill the comparison's
// signature.
bool TQrnBPlusPage::Less(const void* X, const void* Y) const {
  bool Equal = false;
  return FOnIsLess(X, Y, *FIsLessParameter, 0, Equal);
}

// Lo always indexes an item not greater than Key (or is -1), and Hi one greater than Key (or is
// Count), so the loop ends with Hi at the first greater item. With items 10, 20, 30: Key 20 gives
// 2, Key 25 gives 2, Key 5 gives 0.
std::int32_t TQrnBPlusPage::UpperBound(const void* Key) {
  const TQrnBPlusPageView V = View();
  std::int32_t Lo = -1;
  std::int32_t Hi = V.Count();
  while (Lo + 1 < Hi) {
    const std::int32_t Mid = (Lo + Hi) / 2;
    if (Less(Key, V.Mem + V.Start(Mid))) {
      Hi = Mid;
    } else {
      Lo = Mid;
    }
  }
  return Hi;
}

bool TQrnBPlusPage::ItemEquals(std::int32_t K, const void* X) {
  const std::uint8_t* P = Item(K);
  return !Less(X, P) && !Less(P, X);
}

bool TQrnBPlusPage::EqualsBefore(std::int32_t A, const void* X) { return A > 0 && !Less(Item(A - 1), X); }

void TQrnBPlusPage::GetItem(std::int32_t K, void* Out, std::size_t MaxSize) {
  const std::size_t Size = std::min<std::size_t>(static_cast<std::size_t>(ItemSize(K)), MaxSize);
  if (Size > 0) std::memcpy(Out, Item(K), Size);
}

// The bytes after item K move down over it, and starts K+1 .. N-1 take their right neighbour's
// start less Size. Going upward reads each start before its slot is overwritten. Example: starts
// 8, 13, 20, 23, deleting 7-byte item 1: 3 bytes move from 20 to 13 and start(2) becomes 16. Slot
// N is simply left outside the count.
void TQrnBPlusPage::DeleteKey(std::int32_t K) {
  TQrnBPlusPageView V = WritableView();
  const std::int32_t N = V.Count();
  const std::int32_t From = V.Start(K + 1);
  const std::int32_t Size = From - V.Start(K);
  // V.End() still uses the old count here, because SetCount comes last.
  std::memmove(V.Mem + V.Start(K), V.Mem + From, static_cast<std::size_t>(V.End() - From));
  for (std::int32_t J = K + 1; J < N; ++J) V.SetStart(J, V.Start(J + 1) - Size);
  V.SetCount(N - 1);
}

// The caller must have checked CanInsert: slot N+1 and Size more item bytes are taken without a
// check. Example: starts 8, 13, 20, inserting 4 bytes at K 1: bytes 13..19 move to 17, and the
// starts become 8, 13, 17, 24.
void TQrnBPlusPage::InsertItem(std::int32_t K, const void* Key, std::int32_t KeySize, const void* Data,
                               std::int32_t DataSize) {
  TQrnBPlusPageView V = WritableView();
  const std::int32_t N = V.Count();
  const std::int32_t Size = KeySize + DataSize;
  const std::int32_t At = V.Start(K);
  std::memmove(V.Mem + At + Size, V.Mem + At, static_cast<std::size_t>(V.End() - At));
  // Downwards, so every old start is read before its slot is overwritten.
  for (std::int32_t J = N + 1; J > K; --J) V.SetStart(J, V.Start(J - 1) + Size);
  V.SetCount(N + 1);
  if (KeySize > 0) std::memcpy(V.Mem + At, Key, static_cast<std::size_t>(KeySize));
  if (DataSize > 0 && Data) std::memcpy(V.Mem + At + KeySize, Data, static_cast<std::size_t>(DataSize));
}

// The source view is writable because its count drops to K; the moved bytes stay behind, past the
// new end. Target starts are the source starts shifted by FItemOffset - Base. Example on a leaf:
// moving items 2..4 with starts 20, 30, 35, 50 gives target starts 8, 18, 23, 38 and count 3. The
// target's header is left as the caller wrote it.
void TQrnBPlusPage::CopyItemsTo(TQrnStoragePageSite& Target, std::int32_t K) {
  TQrnBPlusPageView From = WritableView();
  TQrnBPlusPageView To = ViewOf(Target, true);
  const std::int32_t N = From.Count();
  const std::int32_t Base = From.Start(K);
  std::memcpy(To.Mem + FItemOffset, From.Mem + Base, static_cast<std::size_t>(From.End() - Base));
  for (std::int32_t J = 1; J <= N - K; ++J) To.SetStart(J, From.Start(K + J) - Base + FItemOffset);
  To.SetCount(N - K);
  From.SetCount(K);
}

// The source items land after this page's end, and each source start s becomes End + s -
// FItemOffset. The source page is left unchanged. Nothing here checks room, so CanMerge must have
// been asked first.
void TQrnBPlusPage::AppendItemsOf(TQrnStoragePageSite& Source) {
  TQrnBPlusPageView To = WritableView();
  const TQrnBPlusPageView From = ViewOf(Source, false);
  const std::int32_t N = To.Count();
  const std::int32_t M = From.Count();
  const std::int32_t End = To.End();
  std::memcpy(To.Mem + End, From.Mem + FItemOffset, static_cast<std::size_t>(From.End() - FItemOffset));
  for (std::int32_t J = 1; J <= M; ++J) To.SetStart(N + J, End + From.Start(J) - FItemOffset);
  To.SetCount(N + M);
}

// ---- Inner page -------------------------------------------------------------------------------

std::int32_t TQrnBPlusInnerPage::GetChildPageNo(std::int32_t I) {
  // Start(I) - 4 is the last four bytes of item I-1, the child number that item carries.
  const TQrnBPlusPageView V = View();
  if (I == 0) return QrnLoadLE<std::int32_t>(V.Mem);
  return QrnLoadLE<std::int32_t>(V.Mem + V.Start(I) - 4);
}

void TQrnBPlusInnerPage::SetChildPageNo(std::int32_t PageNo) {
  const TQrnBPlusPageView V = WritableView();
  QrnStoreLE(V.Mem, PageNo);
}

// All n+1 children are scanned in order, child 0 from the header included.
std::int32_t TQrnBPlusInnerPage::IndexOfChild(std::int32_t PageNo) {
  const std::int32_t N = Count();
  for (std::int32_t I = 0; I <= N; ++I) {
    if (GetChildPageNo(I) == PageNo) return I;
  }
  Damaged("page " + std::to_string(PageNo) + " is not a child of page " + std::to_string(FPageNo));
}

// Split passes K+1 after choosing separator K. The separator's child thus becomes the right page's
// child 0, and Split then deletes the separator from this page.
void TQrnBPlusInnerPage::MoveItemsTo(TQrnStoragePageSite& Target, std::int32_t K) {
  // The child after key K-1 becomes the target's child 0.
  const TQrnBPlusPageView V = View();
  const std::int32_t Child = QrnLoadLE<std::int32_t>(V.Mem + V.Start(K) - 4);
  Target.WriteInt32(0, Child);
  CopyItemsTo(Target, K);
}

void TQrnBPlusInnerPage::AppendItemsFrom(TQrnStoragePageSite& Source) { AppendItemsOf(Source); }

// The key needs 6 more bytes: the 4-byte child number and a 2-byte slot.
bool TQrnBPlusInnerPage::CanInsert(std::int32_t KeySize) { return View().FreeSpace() >= KeySize + 6; }

// The sum is this page through its end, the sibling's item bytes without its header, and every
// slot of both. Then 8 more: the separator brought down needs a 4-byte child and a 2-byte slot,
// plus the 2-byte count. Example: 4096-byte pages with ends 1500 and 1200, 20 and 15 items, a
// 10-byte separator: 10+1500+1196+70+8 = 2784, so they merge.
bool TQrnBPlusInnerPage::CanMerge(std::int32_t ParentKeySize, TQrnStoragePageSite& Sibling) {
  const TQrnBPlusPageView V = View();
  const TQrnBPlusPageView S = ViewOf(Sibling, false);
  return V.PageSize >= ParentKeySize + V.End() + S.End() - FItemOffset + 2 * V.Count() + 2 * S.Count() + 8;
}

// Only the count is written here. Child 0 is set later by SetChildPageNo, by MoveItemsTo, or
// directly by Split.
void TQrnBPlusInnerPage::InitializePage(TQrnStoragePageSite& Site) {
  Site.WriteInt16(Site.GetPageSize() - 2, 0);
}

void TQrnBPlusInnerPage::InsertKey(std::int32_t K, const void* Key, const void* Data, std::int32_t KeySize) {
  InsertItem(K, Key, KeySize, Data, 4);
}

// ---- Leaf page --------------------------------------------------------------------------------

TQrnBPlusLeafPage::TQrnBPlusLeafPage(TQrnClientStorage& Storage, TVglFun Less, const void* const* LessParam,
                                     std::int32_t ValueSize)
    : TQrnBPlusPage(Storage, Less, LessParam, ITEM_OFFSET),
      FValueSize(ValueSize),
      FWorkPageSite(Storage.CreatePageSite()) {}

TQrnBPlusLeafPage::~TQrnBPlusLeafPage() = default;

void TQrnBPlusLeafPage::GetKey(std::int32_t K, void* Key, std::size_t MaxSize) {
  const std::size_t Size = std::min<std::size_t>(static_cast<std::size_t>(GetKeySize(K)), MaxSize);
  if (Size > 0) std::memcpy(Key, Item(K), Size);
}

std::int32_t TQrnBPlusLeafPage::NextLeaf() { return FStoragePage->ReadInt32(4); }

std::int32_t TQrnBPlusLeafPage::PrevLeaf() { return FStoragePage->ReadInt32(0); }

// The target becomes this leaf's next and the old next leaf's previous, which keeps the forward
// chain that CalcItemSequenceNo and Check walk intact. OldNext 0 means this leaf was the last one,
// since page 0 is the header and never a leaf. The old next leaf is bound through the work site,
// unchecked, only to write its link.
void TQrnBPlusLeafPage::MoveItemsTo(TQrnStoragePageSite& Target, std::int32_t K) {
  // Link the target in after this page.
  const std::int32_t OldNext = NextLeaf();
  Target.WriteInt32(0, FPageNo);
  Target.WriteInt32(4, OldNext);
  if (OldNext != 0) {
    FWorkPageSite->LoadPage(OldNext);
    FWorkPageSite->WriteInt32(0, static_cast<std::int32_t>(Target.GetPageNo()));
    FWorkPageSite->UnloadPage();
  }
  FStoragePage->WriteInt32(4, static_cast<std::int32_t>(Target.GetPageNo()));
  CopyItemsTo(Target, K);
}

// Source follows this leaf in the chain, so taking over its next link takes Source out of the
// forward chain before the tree releases it.
void TQrnBPlusLeafPage::AppendItemsFrom(TQrnStoragePageSite& Source) {
  AppendItemsOf(Source);
  FStoragePage->WriteInt32(4, Source.ReadInt32(4));
}

// The new item needs its key and value bytes plus a 2-byte slot.
bool TQrnBPlusLeafPage::CanInsert(std::int32_t KeySize) { return View().FreeSpace() >= KeySize + FValueSize + 2; }

// No separator comes down into a leaf, so only the 2-byte count is added to the items and slots of
// both pages.
bool TQrnBPlusLeafPage::CanMerge(std::int32_t, TQrnStoragePageSite& Sibling) {
  const TQrnBPlusPageView V = View();
  const TQrnBPlusPageView S = ViewOf(Sibling, false);
  return V.PageSize >= V.End() + S.End() - FItemOffset + 2 * V.Count() + 2 * S.Count() + 2;
}

// A fresh leaf has no neighbours: previous link 0, next link 0 and count 0.
void TQrnBPlusLeafPage::InitializePage(TQrnStoragePageSite& Site) {
  Site.WriteInt16(Site.GetPageSize() - 2, 0);
  Site.WriteInt32(0, 0);
  Site.WriteInt32(4, 0);
}

void TQrnBPlusLeafPage::InsertKey(std::int32_t K, const void* Key, const void*, std::int32_t KeySize) {
  // The value part (empty as the tree is used) is not written from Data.
  InsertItem(K, Key, KeySize, nullptr, FValueSize);
}

}  // namespace qrn
