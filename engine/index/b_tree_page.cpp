/*
 * Gives typed access to one B-tree page held by a storage page site. Attach creates the site and
 * fixes the layout and geometry; Load, Fresh and Forget bind or release a page. The readers and
 * writers turn 1-based item numbers into byte offsets through ItemOffset and ChildOffset. The item
 * count sits at offset ChildSize, right after child 0, and items start at DataOffset. Every
 * reading or writing operation dereferences the site, so Attach must have run first.
 */
#include "engine/index/b_tree_page.h"

#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

// Defaulted here, where TQrnStoragePageSite is complete, because the unique_ptr member needs the
// full type to destroy it.
TQrnBTreePage::TQrnBTreePage(TQrnBTreePage&&) noexcept = default;
TQrnBTreePage& TQrnBTreePage::operator=(TQrnBTreePage&&) noexcept = default;
TQrnBTreePage::~TQrnBTreePage() = default;

void TQrnBTreePage::Attach(TQrnClientStorage& Storage, const TQrnBTreeLayout& Layout,
                           const TQrnBTreeGeometry& Geometry) {
  FSite = Storage.CreatePageSite();
  FLayout = Layout;
  FGeometry = Geometry;
}

void TQrnBTreePage::Detach() { FSite.reset(); }

// Skips the load when the site already holds this page, so repeated descents through the same page
// cost no reload.
void TQrnBTreePage::Load(std::int32_t PageNo) {
  if (FSite->IsLoaded() && FSite->GetPageNo() == PageNo) return;
  FSite->LoadPage(PageNo);
}

void TQrnBTreePage::Fresh(std::int32_t PageNo) { FSite->InitPage(PageNo); }

void TQrnBTreePage::Forget() {
  if (FSite) FSite->UnloadPage();
}

bool TQrnBTreePage::IsLoaded() const { return FSite && FSite->IsLoaded(); }

std::int32_t TQrnBTreePage::PageNo() const { return static_cast<std::int32_t>(FSite->GetPageNo()); }

int TQrnBTreePage::Count() {
  const int N = FSite->ReadInt16(FLayout.ChildSize);
  if (N < 0 || N > FGeometry.Capacity) {
    throw EQrnBTreeFault(1, "page " + std::to_string(PageNo()) + " holds " + std::to_string(N) +
                                " items, outside 0.." + std::to_string(FGeometry.Capacity));
  }
  return N;
}

// Narrow child numbers are read as signed int16, so a free page's negated next-page number keeps
// its sign.
std::int32_t TQrnBTreePage::ReadChildAt(std::int32_t Offset) {
  return FLayout.Wide() ? FSite->ReadInt32(Offset) : FSite->ReadInt16(Offset);
}

void TQrnBTreePage::WriteChildAt(std::int32_t Offset, std::int32_t Child) {
  if (FLayout.Wide()) {
    FSite->WriteInt32(Offset, Child);
  } else {
    FSite->WriteInt16(Offset, static_cast<std::int16_t>(Child));
  }
}

std::int32_t TQrnBTreePage::Child(int I) { return ReadChildAt(ChildOffset(I)); }

const std::uint8_t* TQrnBTreePage::Key(int I) {
  return FSite->GetAddress(ItemOffset(I) + FLayout.ChildSize);
}

const std::uint8_t* TQrnBTreePage::FirstKey() { return FSite->GetAddress(FLayout.DataOffset + FLayout.ChildSize); }

void TQrnBTreePage::ReadItem(int I, std::uint8_t* Item) { FSite->CopyTo(ItemOffset(I), Item, FGeometry.ItemSize); }

void TQrnBTreePage::SetCount(int N) { FSite->WriteInt16(FLayout.ChildSize, static_cast<std::int16_t>(N)); }

void TQrnBTreePage::SetChild(int I, std::int32_t Child) { WriteChildAt(ChildOffset(I), Child); }

void TQrnBTreePage::WriteItem(int I, const std::uint8_t* Item) {
  FSite->CopyFrom(Item, 0, FGeometry.ItemSize, ItemOffset(I));
}

void TQrnBTreePage::WriteKey(int I, const std::uint8_t* Key) {
  FSite->CopyFrom(Key, 0, FGeometry.KeySize, ItemOffset(I) + FLayout.ChildSize);
}

void TQrnBTreePage::InsertItem(int I, const std::uint8_t* Item) {
  const int N = Count();
  if (I < 1 || I > N + 1 || N >= FGeometry.Capacity) {
    throw EQrnBTreeFault(1, "item " + std::to_string(I) + " cannot be inserted into page " + std::to_string(PageNo()) +
                                " holding " + std::to_string(N));
  }
  // Example: with N = 3 and I = 2, items 2 and 3 move up to 3 and 4 before the new item is
  // written, and then the count becomes 4.
  if (I <= N) FSite->Copy(ItemOffset(I), ItemOffset(I + 1), (N - I + 1) * FGeometry.ItemSize);
  WriteItem(I, Item);
  SetCount(N + 1);
}

void TQrnBTreePage::RemoveItem(int I) {
  const int N = Count();
  if (I < 1 || I > N) {
    throw EQrnBTreeFault(1, "item " + std::to_string(I) + " is not in page " + std::to_string(PageNo()));
  }
  // Example: with N = 3 and I = 1, items 2 and 3 move down to 1 and 2. The old last slot keeps its
  // bytes but lies beyond the new count.
  if (I < N) FSite->Copy(ItemOffset(I + 1), ItemOffset(I), (N - I) * FGeometry.ItemSize);
  SetCount(N - 1);
}

void TQrnBTreePage::CopyItems(TQrnBTreePage& Source, int First, int Count, int To) {
  if (Count <= 0) return;
  // There is no range check: the caller must keep First, To and Count inside both pages and set
  // the counts afterwards.
  FSite->CopyFrom(*Source.FSite, Source.ItemOffset(First), Count * FGeometry.ItemSize, ItemOffset(To));
}

void TQrnBTreePage::CopyPage(TQrnBTreePage& Source) { FSite->CopyFrom(*Source.FSite, 0, FGeometry.PageSize, 0); }

std::int32_t TQrnBTreePage::ItemChild(const std::uint8_t* Item) const {
  return FLayout.Wide() ? QrnLoadLE<std::int32_t>(Item) : QrnLoadLE<std::int16_t>(Item);
}

void TQrnBTreePage::SetItemChild(std::uint8_t* Item, std::int32_t Child) const {
  if (FLayout.Wide()) {
    QrnStoreLE(Item, Child);
  } else {
    QrnStoreLE(Item, static_cast<std::int16_t>(Child));
  }
}

}  // namespace qrn
