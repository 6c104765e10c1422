// TQrnBTree: life cycle, header fields and the error boundary of every public operation.
#include "engine/index/b_tree.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

// Items a page size holds for item size B, as page sizes are chosen: every page counts as able to
// hold the largest count the layout allows, so only a page without room for one item falls short.
std::int64_t CapacityOfSize(int Version, std::int64_t Size, std::int64_t B) {
  // A non-positive item size would divide by zero below, so it counts as holding nothing.
  if (B <= 0) return 0;
  // Wide layouts allow a 6-byte page head and count up to INT32_MAX. For example, Size 4096 and B
  // 100 give 40 items, which saturates at 2147483647, while Size 100 and B 100 give 0.
  if (Version > 3) return std::min<std::int64_t>(((Size - 6) / B) * 2147483647LL, 2147483647LL);
  // Narrow layouts allow a 4-byte page head. For example, Size 4096 and B 50 give 81 × 65535 =
  // 5308335.
  return ((Size - 4) / B) * 65535;
}

// Saturates instead of wrapping, so oversized products read as INT32_MAX.
std::int32_t ClampInt32(std::int64_t V) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX));
}

}  // namespace

// The tree stays closed until New or Open. The key size must be given by SetItemSize before New,
// while Open takes it from the header.
TQrnBTree::TQrnBTree(TQrnClientStorage& Storage, int Version, int Offset, TVglFun Compare)
    : FStorage(&Storage), FLayout(TQrnBTreeLayout::Of(Version)), FOffset(Offset), FCompare(Compare) {}

// Close only resets state, so destroying a tree that was never opened is harmless.
TQrnBTree::~TQrnBTree() { Close(); }

// The item is the child page number followed by the key, so ItemSize is the key size plus the
// layout's child size.
void TQrnBTree::SetItemSize(int KeySize) {
  FGeometry.KeySize = KeySize;
  FGeometry.ItemSize = KeySize + FLayout.ChildSize;
}

// ---- Errors -----------------------------------------------------------------------------------

void TQrnBTree::GuardedCall(std::int16_t Code, const char* Operation, void (*Run)(void*), void* Closure) {
  // Reset first so that a successful call leaves TreeError() 0.
  FTreeError = 0;
  std::string Detail;
  try {
    // Run is the trampoline built by Guarded. Exceptions of other types, such as the EQrnEngine
    // 171 from page allocation, pass through unchanged.
    Run(Closure);
    return;
  } catch (const EQrnBTreeFault& E) {
    FTreeError = E.FTreeError;
    Detail = E.what();
  } catch (const EQrnPageManager& E) {
    // Any page manager failure that reaches this point counts as a page that could not be loaded.
    FTreeError = 2;
    Detail = E.what();
  }
  const std::string& Name = FStorage->GetName();
  std::string Text = EQrnEngine(Code, {Name}).what();
  // The file name is appended in quotes only when the message text for Code does not already
  // contain it.
  if (Text.find(Name) == std::string::npos) Text += " \"" + Name + "\"";
  // The final message is "<text for Code>: <Operation>: <detail>", and it replaces both caught
  // exceptions.
  throw EQrnEngine::WithMessage(Code, Text + ": " + Operation + ": " + Detail);
}

// Always throws. GuardedCall catches the exception and turns it into the EQrnEngine of the running
// operation.
void TQrnBTree::Fault(int TreeError, const std::string& Detail) const { throw EQrnBTreeFault(TreeError, Detail); }

void TQrnBTree::RequireOpen() const {
  if (!FOpen) Fault(2, "the tree is not open");
}

// ---- Header fields ----------------------------------------------------------------------------

int TQrnBTree::ReadHeight() {
  // Read from page 0 on every use, so a range check guards every caller against a damaged header.
  const int Height = FHeaderPage->ReadInt16(FHeaderOffsets.Height);
  if (Height < 0 || Height > QRN_BTREE_MAX_HEIGHT) Fault(1, "height " + std::to_string(Height) + " out of range");
  return Height;
}

void TQrnBTree::WriteHeight(int Height) {
  FHeaderPage->WriteInt16(FHeaderOffsets.Height, static_cast<std::int16_t>(Height));
}

std::int32_t TQrnBTree::ReadPageCount() {
  // Wide layouts store the page count in 32 bits, the others in 16 bits.
  const std::int32_t Count = FLayout.Wide() ? FHeaderPage->ReadInt32(FHeaderOffsets.PageCount)
                                            : FHeaderPage->ReadInt16(FHeaderOffsets.PageCount);
  if (Count < 0 || Count > FLayout.MaxPageCount) Fault(1, "page count " + std::to_string(Count) + " out of range");
  return Count;
}

void TQrnBTree::WritePageCount(std::int32_t Count) {
  if (FLayout.Wide()) {
    FHeaderPage->WriteInt32(FHeaderOffsets.PageCount, Count);
  } else {
    FHeaderPage->WriteInt16(FHeaderOffsets.PageCount, static_cast<std::int16_t>(Count));
  }
}

std::int32_t TQrnBTree::ReadFreeHead() {
  // Without a free list the head is always 0, which callers treat as an empty list. WriteFreeHead
  // likewise does nothing.
  if (!FLayout.HasFreeList) return 0;
  return FLayout.Wide() ? FHeaderPage->ReadInt32(FHeaderOffsets.FreeHead) : FHeaderPage->ReadInt16(FHeaderOffsets.FreeHead);
}

void TQrnBTree::WriteFreeHead(std::int32_t Head) {
  if (!FLayout.HasFreeList) return;
  if (FLayout.Wide()) {
    FHeaderPage->WriteInt32(FHeaderOffsets.FreeHead, Head);
  } else {
    FHeaderPage->WriteInt16(FHeaderOffsets.FreeHead, static_cast<std::int16_t>(Head));
  }
}

std::int32_t TQrnBTree::GetPageCount() {
  std::int32_t Result = 0;
  Guarded(91, "PageCount", [&] {
    RequireOpen();
    Result = ReadPageCount();
  });
  return Result;
}

std::int32_t TQrnBTree::GetFreePageHead() {
  std::int32_t Result = 0;
  Guarded(91, "FreePageHead", [&] {
    RequireOpen();
    Result = ReadFreeHead();
  });
  return Result;
}

int TQrnBTree::GetHeight() {
  // Unlike GetPageCount, a closed tree reports 0 instead of raising.
  if (!FOpen) return 0;
  int Result = 0;
  Guarded(91, "Height", [&] { Result = ReadHeight(); });
  return Result;
}

std::int32_t TQrnBTree::GetItemCount() {
  if (!FOpen) return 0;
  // For example, 10 storage pages with a page capacity of 80 give 800, clamped to the int32 range.
  return ClampInt32(FStorage->GetPageCount() * FGeometry.Capacity);
}

std::int64_t TQrnBTree::GetSize() { return FStorage->IsOpen() ? FStorage->GetSize() : 0; }

void TQrnBTree::ReadUserData(int Offset, void* Data, int Size) {
  Guarded(91, "ReadUserData", [&] {
    RequireOpen();
    // User data starts right after the tree header, at FOffset + HeaderSize within page 0.
    FHeaderPage->CopyTo(FOffset + FLayout.HeaderSize + Offset, Data, Size);
  });
}

void TQrnBTree::WriteUserData(int Offset, const void* Data, int Size) {
  Guarded(90, "WriteUserData", [&] {
    RequireOpen();
    FHeaderPage->CopyFrom(Data, 0, Size, FOffset + FLayout.HeaderSize + Offset);
  });
}

// ---- Sizing -----------------------------------------------------------------------------------

std::int32_t TQrnBTree::GetMaxPageSize(int Version) { return TQrnBTreeLayout::Of(Version).MaxPageSize; }

std::int32_t TQrnBTree::CalcPageSizeFor(int Version, int MaxKeySize, std::int32_t Capacity) {
  // Child bytes per item are 4 in wide versions and 2 otherwise.
  const std::int64_t B = static_cast<std::int64_t>(MaxKeySize) + (Version > 3 ? 4 : 2);
  const std::int64_t Max = GetMaxPageSize(Version);
  // The first doubling is bounded only by integer range, so an item that cannot fit otherwise may
  // push Size past Max.
  std::int64_t Size = 4096;
  while (Size < B + 8 && Size <= INT32_MAX / 2) Size *= 2;
  while (Size / B + 1 < 40 && Size * 2 <= Max) Size *= 2;
  // Twice the capacity, at most what a wide page size can count (a page that holds an item).
  std::int64_t Wanted = 2 * static_cast<std::int64_t>(Capacity);
  // CapacityOfSize saturates at INT32_MAX for wide versions, so an uncapped target could never be
  // met and the loop would run to Max.
  if (Version > 3) Wanted = std::min<std::int64_t>(Wanted, 2147483647LL);
  while (CapacityOfSize(Version, Size, B) < Wanted && Size * 2 <= Max) Size *= 2;
  // For example, Version 2 with MaxKeySize 198 and Capacity 10,000,000 gives B 200. Size reaches
  // 8192 for the 40-item rule, then 16384 (5308335), 32768 (10682205) and 65536 (21429945 ≥
  // 20,000,000), if Max allows.
  return ClampInt32(Size);
}

std::int32_t TQrnBTree::CalcPageSize(int Version, int MaxKeySize, std::int32_t Capacity) {
  // Uses no instance state and only forwards to the static version.
  return CalcPageSizeFor(Version, MaxKeySize, Capacity);
}

std::int32_t TQrnBTree::CalcCapacity() {
  if (!FOpen) return 0;
  // Derived from the page and item sizes through CapacityOfSize, not from FGeometry.Capacity.
  return ClampInt32(CapacityOfSize(FLayout.Version, FGeometry.PageSize, FGeometry.ItemSize));
}

// ---- Life cycle -------------------------------------------------------------------------------

std::unique_ptr<TQrnTreeBase> TQrnBTree::Clone(TQrnClientStorage& Storage) {
  // The copy is closed and has no comparison parameter; it still needs New or Open on the new
  // storage.
  auto Copy = std::make_unique<TQrnBTree>(Storage, FLayout.Version, FOffset, FCompare);
  Copy->SetItemSize(FGeometry.KeySize);
  return Copy;
}

void TQrnBTree::Attach() {
  // Header offsets depend on the page size, so Attach must run only once the geometry is final.
  FHeaderOffsets = TQrnBTreeHeaderOffsets::Of(FLayout, FOffset, FGeometry.PageSize);
  FFreePage.Attach(*FStorage, FLayout, FGeometry);
  for (auto& Page : FLevels) Page.Attach(*FStorage, FLayout, FGeometry);
  const auto ItemBytes = static_cast<std::size_t>(FGeometry.ItemSize);
  FItem.assign(ItemBytes, 0);
  FItem2.assign(ItemBytes, 0);
  FKey.assign(static_cast<std::size_t>(FGeometry.KeySize), 0);
  // Set last, so a failure while attaching leaves the tree closed.
  FOpen = true;
}

void TQrnBTree::New(std::int32_t PageSize, const void* CompareParam) {
  Guarded(4, "New", [&] {
    // Any earlier open state is dropped before the new tree is built.
    Close();
    if (!TQrnBTreeLayout::IsKnownVersion(FLayout.Version)) Fault(98, "version " + std::to_string(FLayout.Version) + " is unknown");
    TQrnBTreeGeometry G;
    G.PageSize = PageSize;
    G.KeySize = FGeometry.KeySize;
    G.ItemSize = G.KeySize + FLayout.ChildSize;
    G.Order = QrnBTreeOrder(FLayout, PageSize, G.ItemSize);
    G.Capacity = 2 * G.Order;
    // A non-empty reason rejects the geometry with tree error 98 before storage is touched.
    if (const char* Why = QrnBTreeGeometryFault(FLayout, G); *Why) {
      Fault(98, std::string(Why) + " (page size " + std::to_string(PageSize) + ", key size " + std::to_string(G.KeySize) + ")");
    }
    // On any failure the tree is closed again and the exception goes on to GuardedCall, so no
    // half-built tree stays open.
    try {
      FGeometry = G;
      FCompareParam = CompareParam;
      if (FStorage->GetPageSize() != PageSize) FStorage->SetPageSize(PageSize);
      // The storage is cut to page 0 alone, so the pages of any earlier tree are discarded.
      FStorage->SetPageCount(1);
      FHeaderPage = FStorage->CreatePageSite();
      FHeaderPage->InitPage(0);
      std::vector<std::uint8_t> Page0(static_cast<std::size_t>(PageSize));
      // Page 0 is copied out whole and written back whole, so bytes outside the header keep what
      // InitPage wrote.
      FHeaderPage->CopyTo(0, Page0.data(), PageSize);
      TQrnBTreeHeader Header;
      Header.Geometry = G;
      // Only Geometry is set; every other header field keeps its TQrnBTreeHeader default.
      QrnEncodeBTreeHeader(FLayout, Header, FOffset, Page0.data(), PageSize);
      FHeaderPage->CopyFrom(Page0.data(), 0, PageSize, 0);
      Attach();
    } catch (...) {
      Close();
      throw;
    }
  });
}

void TQrnBTree::Open(const void* CompareParam) {
  Guarded(28, "Open", [&] {
    Close();
    if (!TQrnBTreeLayout::IsKnownVersion(FLayout.Version)) Fault(98, "version " + std::to_string(FLayout.Version) + " is unknown");
    try {
      FCompareParam = CompareParam;
      FHeaderPage = FStorage->CreatePageSite();
      // Page 0 is first loaded with the storage's current page size, because the real page size is
      // only known from the header.
      FHeaderPage->LoadPage(0);
      // Only the offset plus the header is decoded.
      std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(FOffset + FLayout.HeaderSize));
      FHeaderPage->CopyTo(0, Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
      TQrnBTreeHeader Header;
      if (!QrnDecodeBTreeHeader(FLayout, Bytes.data(), Bytes.size(), FOffset, Header)) Fault(2, "page 0 is too short");
      if (const char* Why = QrnBTreeGeometryFault(FLayout, Header.Geometry); *Why) {
        Fault(98, std::string(Why) + " (page size " + std::to_string(Header.Geometry.PageSize) + ", key size " +
                      std::to_string(Header.Geometry.KeySize) + ", order " + std::to_string(Header.Geometry.Order) + ")");
      }
      if (Header.Height < 0 || Header.Height > QRN_BTREE_MAX_HEIGHT) {
        Fault(1, "height " + std::to_string(Header.Height) + " out of range");
      }
      if (Header.PageCount < 0 || Header.PageCount > FLayout.MaxPageCount) {
        Fault(1, "page count " + std::to_string(Header.PageCount) + " out of range");
      }
      FGeometry = Header.Geometry;
      if (FStorage->GetPageSize() != FGeometry.PageSize) {
        // Page 0 is reloaded after the switch so that header reads use the tree's page size.
        FHeaderPage->UnloadPage();
        FStorage->SetPageSize(FGeometry.PageSize);
        FHeaderPage->LoadPage(0);
      }
      // Only a non-empty tree is checked. For example, PageCount 5 needs 6 storage pages, counting
      // page 0.
      if (Header.Height > 0 && FStorage->GetPageCount() < static_cast<std::int64_t>(Header.PageCount) + 1) {
        Fault(2, "the file holds " + std::to_string(FStorage->GetPageCount()) + " pages, the header counts " +
                     std::to_string(Header.PageCount + 1));
      }
      Attach();
    } catch (...) {
      Close();
      throw;
    }
  });
}

// Called before operations that change or reread pages underneath the path cached in the level
// pages.
void TQrnBTree::ForgetLevels() {
  FFreePage.Forget();
  for (auto& Page : FLevels) Page.Forget();
}

void TQrnBTree::Close() {
  // This also runs on a closed tree, from New, Open, the destructor and their failure paths.
  FOpen = false;
  FFreePage.Detach();
  for (auto& Page : FLevels) Page.Detach();
  FHeaderPage.reset();
}

void TQrnBTree::Preload() {
  Guarded(91, "Preload", [&] {
    RequireOpen();
    // Loads pages 1 up to the header's page count, but never beyond the last page the storage
    // holds.
    const std::int64_t Last = std::min<std::int64_t>(ReadPageCount(), FStorage->GetPageCount() - 1);
    for (std::int64_t PageNo = 1; PageNo <= Last; ++PageNo) FHeaderPage->LoadPage(PageNo);
    // Header fields are read through FHeaderPage, so it must point at page 0 again after the
    // preload.
    FHeaderPage->LoadPage(0);
  });
}

void TQrnBTree::Flush() {
  Guarded(90, "Flush", [&] {
    RequireOpen();
    // A read-only storage has nothing to write, so Flush returns quietly.
    if (FStorage->GetReadOnly()) return;
    try {
      FStorage->Flush();
      const std::int64_t Pages = static_cast<std::int64_t>(ReadPageCount()) + 1;
      if (FStorage->GetPageCount() != Pages) {
        // For example, a header count of 7 with 10 storage pages sets 8 pages, dropping the unused
        // tail, and flushes again.
        FStorage->SetPageCount(Pages);
        FStorage->Flush();
      }
    } catch (const EQrnPageManager& E) {
      // A page manager failure while writing becomes tree error 3 instead of the 2 GuardedCall
      // would give.
      Fault(3, E.what());
    }
  });
}

void TQrnBTree::Undo() {
  Guarded(90, "Undo", [&] {
    RequireOpen();
    ForgetLevels();
    FStorage->Undo();
  });
}

void TQrnBTree::Update() {
  Guarded(91, "Update", [&] {
    RequireOpen();
    ForgetLevels();
    // Page 0 is unloaded and reloaded around the invalidation, so header fields show another
    // session's changes.
    FHeaderPage->UnloadPage();
    FStorage->Invalidate();
    FHeaderPage->LoadPage(0);
  });
}

void TQrnBTree::UpdateDir() {
  Guarded(90, "UpdateDir", [&] {
    RequireOpen();
    FStorage->UpdateDir();
  });
}

void TQrnBTree::Clear() {
  Guarded(90, "Clear", [&] {
    RequireOpen();
    ForgetLevels();
    // Only the header fields are reset. The pages stay in storage until Flush sets the page count
    // to 1.
    WriteHeight(0);
    WritePageCount(0);
    WriteFreeHead(0);
  });
}

std::int64_t TQrnBTree::BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                                   const TQrnIndexItemSource& Source) {
  // Progress always starts at 0 and ends at Count, whatever number of items the source actually
  // yields.
  if (Progress) Progress(0, Count);
  // Each Source call fills at most key-size bytes and reports their number in Size.
  std::vector<std::uint8_t> Item(static_cast<std::size_t>(std::max(FGeometry.KeySize, 0)));
  std::int64_t Done = 0;
  std::int64_t Inserted = 0;
  std::size_t Size = 0;
  while (Source(Item.data(), Item.size(), Size)) {
    // Insert returns false for an equal item already present, so Inserted counts only new items
    // while Done counts all of them. An exception from Insert ends the whole bulk insert.
    if (Insert(Item.data(), Size)) ++Inserted;
    // Progress is reported every 1000 items.
    if (++Done % 1000 == 0 && Progress) Progress(Done, Count);
  }
  if (Progress) Progress(Count, Count);
  return Inserted;
}

}  // namespace qrn
