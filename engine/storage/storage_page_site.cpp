/*
 * Binds a cursor to one page of a client storage by pinning, through the page manager, the tile
 * buffer that holds the page, then reads and writes that buffer through Range. Range checks each
 * offset against the page size of the binding and returns a pointer into the pinned buffer.
 * Binding and a client's first write to a tile run under the page manager's lock; later accesses
 * to the bound buffer do not. A stale buffer is never used in place, since Range and Modify bind
 * the same page number anew first. Writes bump the buffer's change generation once the bytes are
 * stored.
 */
#include "engine/storage/storage_page_site.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page.h"

namespace qrn {

namespace {

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

}  // namespace

// Registers with the client storage so that it can later Detach the site; the site starts unbound.
TQrnStoragePageSite::TQrnStoragePageSite(TQrnClientStorage& ClientStorage) : FClientStorage(&ClientStorage) {
  ClientStorage.AttachSite(this);
}

// A detached site has no client left to unpin through or detach from, so it does nothing.
TQrnStoragePageSite::~TQrnStoragePageSite() {
  if (!FClientStorage) return;
  UnloadPage();
  FClientStorage->DetachSite(this);
}

// A bound site reports the size its binding used, which can differ from the client's size after a
// page-size change; an unbound site asks the client; a detached one gives 0.
std::int32_t TQrnStoragePageSite::GetPageSize() const {
  if (FStorageTile) return FPageSize;
  return FClientStorage ? FClientStorage->GetPageSize() : 0;
}

// ---- Binding --------------------------------------------------------------------------------

void TQrnStoragePageSite::LoadPage(std::int64_t PageNo) { Bind(PageNo, false, true); }

void TQrnStoragePageSite::InitPage(std::int64_t PageNo) { Bind(PageNo, true, true); }

void TQrnStoragePageSite::UnloadPage() {
  if (!FClientStorage) return;
  if (!FStorageTile) {
    FPageNo = -1;
    FTileOffset = 0;
    return;
  }
  std::lock_guard Guard(FClientStorage->FPageManager.FCriticalSection);
  Release();
}

// The caller holds the page manager's lock: UnloadPage takes it, and BindLocked and Rebind run
// with it held.
void TQrnStoragePageSite::Release() {
  if (FStorageTile) {
    FClientStorage->FPageManager.UnpinTile(FClientStorage->Storage(), FStorageTile);
    FStorageTile = nullptr;
  }
  FPageNo = -1;
  FTileOffset = 0;
}

void TQrnStoragePageSite::Bind(std::int64_t PageNo, bool Create, bool CheckPageNo) {
  if (!FClientStorage) throw EQrnPageManager("Loading page " + std::to_string(PageNo), "Storage is not open");
  std::unique_lock Lock(FClientStorage->FPageManager.FCriticalSection);
  BindLocked(Lock, PageNo, Create, CheckPageNo);
}

void TQrnStoragePageSite::BindLocked(std::unique_lock<std::mutex>& Lock, std::int64_t PageNo, bool Create,
                                     bool CheckPageNo) {
  TQrnClientStorage& Client = *FClientStorage;
  TQrnPageManager& Manager = Client.FPageManager;
  Client.RequireOpen("Loading page of");
  TQrnStorage& Storage = Client.Storage();
  // Negative numbers always fail; the page-count bound applies only when CheckPageNo is set and
  // Create is not, so InitPage may name a page past the end.
  if (PageNo < 0 || (CheckPageNo && !Create && PageNo >= Storage.PageCount())) {
    Manager.Raise("Loading page " + std::to_string(PageNo) + " of storage " + Quoted(Client.FName),
                  "Page no is invalid");
  }
  for (;;) {
    // Taken afresh on every turn: the page size may change while a tile is being read.
    const std::int64_t P = Storage.PageSize();
    const std::int64_t T = Storage.TileSize();
    const std::int32_t K = Storage.TilesPerPage();
    // With P = 4096 and T = 8192 (K = 1), page 3 starts at byte 12288, which is tile 1, 4096 bytes
    // in. With P = 16384 (K = 2), page 3 starts at byte 49152, which is tile 6, already a multiple
    // of K.
    const std::int64_t Byte = PageNo * P;
    const std::int64_t Tile = Byte / T;
    const std::int64_t Inside = Byte % T;  // one division for both on most targets
    const std::int64_t FirstTile = K == 1 ? Tile : Tile / K * K;
    // The current pin is kept only while that buffer is still in the cache table, starts at the
    // same first tile, has the current buffer size and is not stale.
    const bool SameTile = FStorageTile && FStorageTile->FInHash && FStorageTile->FTileNo == FirstTile &&
                          FStorageTile->FMemorySize == Storage.BufferSize() && !FStorageTile->IsStale();
    if (!SameTile) {
      Release();
      // Only a buffer wholly beyond the end starts empty: one that begins inside the file (a
      // file not a whole number of pages long) keeps the bytes the file has.
      TQrnStoragePage* Pinned =
          Manager.PinTile(Lock, Storage, Client.FStorageHdl, FirstTile, Create, Client.FReadCount);
      // PinTile is given the lock, and the page size may change while a tile is read, so the
      // pinned buffer is checked against the size this turn started with.
      if (Pinned->IsStale() || Pinned->FMemorySize != Storage.BufferSize() || Storage.PageSize() != P) {
        Manager.UnpinTile(Storage, Pinned);  // dropped or outdated while it was read: bind again
        continue;
      }
      FStorageTile = Pinned;
    }
    // InitPage grows the tile count to the end of the buffer, owned by this client until its
    // flush; a page inside the file leaves the count alone.
    if (Create) Storage.CoverTiles(FirstTile + K, Client.FPageManClientHdl);
    FPageNo = PageNo;
    // Pages smaller than a tile share one buffer and start Inside bytes into it (4096 in the
    // example above); larger pages start at the buffer's beginning.
    FTileOffset = P <= T ? static_cast<std::int32_t>(Inside) : 0;
    FPageSize = static_cast<std::int32_t>(P);
    return;
  }
}

void TQrnStoragePageSite::MovePage(std::int64_t PageNo) {
  if (!FStorageTile) {
    InitPage(PageNo);
    return;
  }
  // The old contents are saved first because InitPage may bind another buffer and unpin this one.
  std::vector<std::uint8_t> Contents(static_cast<std::size_t>(FPageSize));
  CopyTo(0, Contents.data(), FPageSize);
  InitPage(PageNo);
  // FPageSize now holds the new binding's size, so copying at most that many bytes stays inside a
  // page that shrank.
  const std::int32_t Count = std::min<std::int32_t>(FPageSize, static_cast<std::int32_t>(Contents.size()));
  CopyFrom(Contents.data(), 0, Count, 0);
}

// A stale buffer is never read again in place (other sites may still be reading it): the page is
// bound anew, to a fresh buffer, and the old one is recycled at its last unpin.
void TQrnStoragePageSite::Fresh() {
  std::unique_lock Lock(FClientStorage->FPageManager.FCriticalSection);
  if (FStorageTile && FStorageTile->IsStale()) Rebind(Lock);
}

void TQrnStoragePageSite::Rebind(std::unique_lock<std::mutex>& Lock) {
  // Saved because Release resets FPageNo to -1.
  const std::int64_t PageNo = FPageNo;
  // Under the same page size the page number was valid when bound (a page cut off since reads
  // as the file has it); under another size it is checked again.
  const bool SizeChanged = FPageSize != FClientStorage->Storage().PageSize();
  Release();
  BindLocked(Lock, PageNo, false, SizeChanged);
}

// Clears the binding without unpinning or taking the lock; binds and range transfers then raise
// "Storage is not open", and the destructor does nothing.
void TQrnStoragePageSite::Detach() {
  FStorageTile = nullptr;
  FPageNo = -1;
  FClientStorage = nullptr;
}

// ---- Access ---------------------------------------------------------------------------------

std::uint8_t* TQrnStoragePageSite::Range(std::int32_t Offset, std::int32_t Count, bool ForWrite) {
  if (!FStorageTile) {
    const std::string Name = FClientStorage ? FClientStorage->GetName() : std::string();
    throw EQrnPageManager("Accessing page of storage " + Quoted(Name), "No page is loaded");
  }
  // Binding a stale page anew may bind it under another page size, so the bounds are checked
  // after it.
  if (FStorageTile->IsStale()) Fresh();
  // The sum is taken in 64 bits so that Offset + Count cannot overflow. Offset equal to the page
  // size with Count 0 passes, which is the end address. Offset 4090 with Count 8 on a 4096-byte
  // page gives 4098 and raises.
  if (Offset < 0 || Count < 0 || static_cast<std::int64_t>(Offset) + Count > FPageSize) {
    throw EQrnPageManager("Accessing page " + std::to_string(FPageNo) + " of storage " +
                              Quoted(FClientStorage->GetName()),
                          "Offset " + std::to_string(Offset) + " and length " + std::to_string(Count) +
                              " are outside the page");
  }
  // Modify runs before the address is taken, so the pointer comes from whatever buffer Modify
  // bound anew.
  if (ForWrite) Modify();
  return FStorageTile->FMemory.get() + FTileOffset + Offset;
}

void TQrnStoragePageSite::Written() {
  // No lock is taken; a flush compares this count from before and after it writes the buffer.
  FStorageTile->FChangeGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::uint8_t* TQrnStoragePageSite::GetMemory() { return Range(0, 0, false); }

std::uint8_t* TQrnStoragePageSite::GetAddress(std::int32_t Offset) { return Range(Offset, 0, false); }

void TQrnStoragePageSite::Modify() {
  if (!FStorageTile) Range(0, 0, false);  // raises "No page is loaded"
  TQrnClientStorage& Client = *FClientStorage;
  const std::int32_t Me = Client.FPageManClientHdl;
  // An atomic fast path: a tile already marked with this client's handle needs no lock.
  if (FStorageTile->State() != Me) {
    std::unique_lock Lock(Client.FPageManager.FCriticalSection);
    // Marking under the lock: a tile that went stale is bound anew first, so the change never
    // lands in a buffer that is out of the cache.
    while (FStorageTile->IsStale()) Rebind(Lock);
    Client.Storage().MarkChanged(*FStorageTile, Me);
  }
  Written();
}

// Range checks that the value's bytes fit in the page; values are stored little-endian.
std::int8_t TQrnStoragePageSite::ReadInt8(std::int32_t Offset) { return QrnLoadLE<std::int8_t>(Range(Offset, 1, false)); }

std::int16_t TQrnStoragePageSite::ReadInt16(std::int32_t Offset) {
  return QrnLoadLE<std::int16_t>(Range(Offset, 2, false));
}

std::int32_t TQrnStoragePageSite::ReadInt32(std::int32_t Offset) {
  return QrnLoadLE<std::int32_t>(Range(Offset, 4, false));
}

void TQrnStoragePageSite::WriteInt8(std::int32_t Offset, std::int8_t Value) {
  // Range has already marked the tile changed; Written then counts the finished store.
  QrnStoreLE(Range(Offset, 1, true), Value);
  Written();
}

void TQrnStoragePageSite::WriteInt16(std::int32_t Offset, std::int16_t Value) {
  QrnStoreLE(Range(Offset, 2, true), Value);
  Written();
}

void TQrnStoragePageSite::WriteInt32(std::int32_t Offset, std::int32_t Value) {
  QrnStoreLE(Range(Offset, 4, true), Value);
  Written();
}

// ---- WP strings -----------------------------------------------------------------------------

std::string TQrnStoragePageSite::ReadWPAnsiString(std::int32_t Offset) {
  // The prefix is read as signed and cast back, giving 0 to 65535. Range then checks that the
  // whole text fits, so a corrupt prefix raises instead of reading past the page.
  const auto Length = static_cast<std::uint16_t>(ReadInt16(Offset));
  const std::uint8_t* P = Range(Offset + 2, Length, false);
  return std::string(reinterpret_cast<const char*>(P), Length);
}

std::u16string TQrnStoragePageSite::ReadWPWideString(std::int32_t Offset) {
  const auto Length = static_cast<std::uint16_t>(ReadInt16(Offset));
  const std::uint8_t* P = Range(Offset + 2, 2 * Length, false);
  std::u16string Text(Length, u'\0');
  for (std::size_t I = 0; I < Length; ++I) Text[I] = static_cast<char16_t>(QrnLoadLE<std::uint16_t>(P + 2 * I));
  return Text;
}

void TQrnStoragePageSite::WriteWPAnsiString(std::int32_t Offset, std::string_view Value, std::int32_t MaxLength) {
  WriteWPAnsiStringAdvance(Offset, Value, MaxLength);
}

void TQrnStoragePageSite::WriteWPWideString(std::int32_t Offset, std::u16string_view Value, std::int32_t MaxLength) {
  WriteWPWideStringAdvance(Offset, Value, MaxLength);
}

void TQrnStoragePageSite::WriteWPAnsiStringAdvance(std::int32_t& Offset, std::string_view Value,
                                                   std::int32_t MaxLength) {
  // MaxLength is clamped to 0..65535 so the length fits the uint16 prefix, and a negative
  // MaxLength writes an empty text. Writing "abc" at offset 10 stores length 3 and three bytes,
  // and leaves Offset at 15.
  const auto Length = static_cast<std::int32_t>(
      std::min<std::size_t>(Value.size(), static_cast<std::size_t>(std::clamp(MaxLength, 0, 65535))));
  // The whole field is checked before any byte is stored, so a text that does not fit raises with
  // the page and Offset unchanged.
  std::uint8_t* P = Range(Offset, 2 + Length, true);
  QrnStoreLE(P, static_cast<std::uint16_t>(Length));
  if (Length > 0) std::memcpy(P + 2, Value.data(), static_cast<std::size_t>(Length));
  Written();
  Offset += 2 + Length;
}

void TQrnStoragePageSite::WriteWPWideStringAdvance(std::int32_t& Offset, std::u16string_view Value,
                                                   std::int32_t MaxLength) {
  const auto Length = static_cast<std::int32_t>(
      std::min<std::size_t>(Value.size(), static_cast<std::size_t>(std::clamp(MaxLength, 0, 65535))));
  // u"hi" at offset 0 takes 2 + 4 bytes and leaves Offset at 6.
  std::uint8_t* P = Range(Offset, 2 + 2 * Length, true);
  QrnStoreLE(P, static_cast<std::uint16_t>(Length));
  for (std::int32_t I = 0; I < Length; ++I) QrnStoreLE(P + 2 + 2 * I, static_cast<std::uint16_t>(Value[I]));
  Written();
  Offset += 2 + 2 * Length;
}

// ---- Block copies ---------------------------------------------------------------------------

void TQrnStoragePageSite::CopyTo(std::int32_t OffsetFrom, void* Dest, std::int32_t Count, std::int32_t OffsetTo) {
  // Only the page side is checked; Dest must hold OffsetTo + Count bytes.
  const std::uint8_t* P = Range(OffsetFrom, Count, false);
  if (Count > 0) std::memcpy(static_cast<std::uint8_t*>(Dest) + OffsetTo, P, static_cast<std::size_t>(Count));
}

void TQrnStoragePageSite::CopyFrom(const void* Source, std::int32_t OffsetFrom, std::int32_t Count,
                                   std::int32_t OffsetTo) {
  std::uint8_t* P = Range(OffsetTo, Count, true);
  if (Count > 0) std::memmove(P, static_cast<const std::uint8_t*>(Source) + OffsetFrom, static_cast<std::size_t>(Count));
  Written();
}

// The storage's page size for a range transfer (the bound page may predate a page-size change).
static std::int64_t RangePageSize(const TQrnClientStorage* Client) {
  if (!Client) throw EQrnPageManager("Transferring a byte range", "Storage is not open");
  return Client->GetPageSize();
}

void TQrnStoragePageSite::ReadRange(std::int64_t Position, void* Buffer, std::size_t Count) {
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  const std::int64_t PageSize = RangePageSize(FClientStorage);
  while (Count > 0) {
    // Position 4000 and Count 200 with 4096-byte pages give 96 bytes from page 0 at offset 4000,
    // then 104 bytes from page 1 at offset 0.
    const auto Offset = static_cast<std::int32_t>(Position % PageSize);
    const auto Chunk = static_cast<std::int32_t>(std::min<std::int64_t>(PageSize - Offset, static_cast<std::int64_t>(Count)));
    // LoadPage raises for a page past the end after earlier chunks were already copied into
    // Buffer.
    LoadPage(Position / PageSize);
    CopyTo(Offset, Out, Chunk);
    Position += Chunk;
    Out += Chunk;
    Count -= static_cast<std::size_t>(Chunk);
  }
}

void TQrnStoragePageSite::WriteRange(std::int64_t Position, const void* Buffer, std::size_t Count) {
  const auto* In = static_cast<const std::uint8_t*>(Buffer);
  const std::int64_t PageSize = RangePageSize(FClientStorage);
  while (Count > 0) {
    const auto Offset = static_cast<std::int32_t>(Position % PageSize);
    const auto Chunk = static_cast<std::int32_t>(std::min<std::int64_t>(PageSize - Offset, static_cast<std::int64_t>(Count)));
    InitPage(Position / PageSize);
    CopyFrom(In, 0, Chunk, Offset);
    Position += Chunk;
    In += Chunk;
    Count -= static_cast<std::size_t>(Chunk);
  }
}

void TQrnStoragePageSite::CopyFrom(TQrnStoragePageSite& Source, std::int32_t OffsetFrom, std::int32_t Count,
                                   std::int32_t OffsetTo) {
  const std::uint8_t* From = Source.Range(OffsetFrom, Count, false);
  std::uint8_t* To = Range(OffsetTo, Count, true);
  // memmove is used because both sites may be bound to the same buffer.
  if (Count > 0) std::memmove(To, From, static_cast<std::size_t>(Count));
  Written();
}

void TQrnStoragePageSite::Copy(std::int32_t OffsetFrom, std::int32_t OffsetTo, std::int32_t Count) {
  const std::uint8_t* From = Range(OffsetFrom, Count, false);
  std::uint8_t* To = Range(OffsetTo, Count, true);
  if (Count > 0) std::memmove(To, From, static_cast<std::size_t>(Count));
  Written();
}

std::unique_ptr<TQrnStoragePageSite> TQrnStoragePageSite::CreateSibling() {
  if (!FClientStorage) throw EQrnPageManager("Creating page site", "Storage is not open");
  // The sibling registers itself with the same client and starts unbound.
  return std::make_unique<TQrnStoragePageSite>(*FClientStorage);
}

}  // namespace qrn
