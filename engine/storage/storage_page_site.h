// A cursor on one page of a client storage.
//
// A page site is bound to at most one page at a time (FPageNo, -1 = none) and pins the tile
// buffer that holds it; FTileOffset is where the page starts inside that buffer. All offsets
// given to a site are relative to the start of its page and are checked against the page size.
//
// Every write through the site marks the tile as changed by the site's client. Code that writes
// through GetMemory or GetAddress must call Modify itself before writing. A site
// whose tile has gone stale (another client undid or invalidated it) binds its page anew before
// the next read or write; the stale buffer itself never changes, so a pointer taken from it
// keeps reading the bytes it had.
//
// Binding (LoadPage, InitPage, MovePage, UnloadPage) takes the page manager's lock; reads and
// writes of a bound page do not, except the first write to a tile the client has not changed.
//
// WP strings: uint16 length followed by that many bytes (ANSI) or UTF-16 code units (wide),
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qrn {

class TQrnClientStorage;
struct TQrnStoragePage;

class TQrnStoragePageSite {
 public:
  explicit TQrnStoragePageSite(TQrnClientStorage& ClientStorage);
  ~TQrnStoragePageSite();
  TQrnStoragePageSite(const TQrnStoragePageSite&) = delete;
  TQrnStoragePageSite& operator=(const TQrnStoragePageSite&) = delete;

  // Binds to an existing page; raises "Loading page %d of storage "%s": Page no is invalid"
  // unless 0 <= PageNo < page count.
  void LoadPage(std::int64_t PageNo);
  // Binds to a page that is to be written anew: beyond the end of the file the page is created
  // empty and the storage grows to hold it; inside the file the page keeps its contents.
  void InitPage(std::int64_t PageNo);
  void UnloadPage();
  // Copies the bound page's contents to page PageNo (created as by InitPage) and binds to it.
  void MovePage(std::int64_t PageNo);

  bool IsLoaded() const { return FPageNo >= 0; }
  std::int64_t GetPageNo() const { return FPageNo; }
  std::int32_t GetPageSize() const;
  TQrnClientStorage* GetClientStorage() const { return FClientStorage; }

  // Start of the bound page / of byte Offset in it (0 <= Offset <= page size).
  std::uint8_t* GetMemory();
  std::uint8_t* GetAddress(std::int32_t Offset);

  std::int8_t ReadInt8(std::int32_t Offset);
  std::int16_t ReadInt16(std::int32_t Offset);
  std::int32_t ReadInt32(std::int32_t Offset);
  void WriteInt8(std::int32_t Offset, std::int8_t Value);
  void WriteInt16(std::int32_t Offset, std::int16_t Value);
  void WriteInt32(std::int32_t Offset, std::int32_t Value);

  std::string ReadWPAnsiString(std::int32_t Offset);
  std::u16string ReadWPWideString(std::int32_t Offset);
  // Texts longer than MaxLength (at most 65535) are cut to it.
  void WriteWPAnsiString(std::int32_t Offset, std::string_view Value, std::int32_t MaxLength = 65535);
  void WriteWPWideString(std::int32_t Offset, std::u16string_view Value, std::int32_t MaxLength = 65535);
  // The same, advancing Offset past what was written.
  void WriteWPAnsiStringAdvance(std::int32_t& Offset, std::string_view Value, std::int32_t MaxLength = 65535);
  void WriteWPWideStringAdvance(std::int32_t& Offset, std::u16string_view Value, std::int32_t MaxLength = 65535);

  // Count bytes of the page from OffsetFrom to Dest + OffsetTo.
  void CopyTo(std::int32_t OffsetFrom, void* Dest, std::int32_t Count, std::int32_t OffsetTo = 0);
  // Count bytes from Source + OffsetFrom into the page at OffsetTo.
  void CopyFrom(const void* Source, std::int32_t OffsetFrom, std::int32_t Count, std::int32_t OffsetTo);
  // Count bytes of another site's page from OffsetFrom into this page at OffsetTo.
  void CopyFrom(TQrnStoragePageSite& Source, std::int32_t OffsetFrom, std::int32_t Count, std::int32_t OffsetTo);

  // Byte ranges at absolute positions of the storage, across as many pages as they cover; the
  // site stays bound to the last page touched. ReadRange needs every page to exist; WriteRange
  // binds pages as InitPage does, so a range beyond the end grows the storage.
  void ReadRange(std::int64_t Position, void* Buffer, std::size_t Count);
  void WriteRange(std::int64_t Position, const void* Buffer, std::size_t Count);
  // Moves Count bytes inside the page (the ranges may overlap).
  void Copy(std::int32_t OffsetFrom, std::int32_t OffsetTo, std::int32_t Count);

  // Marks the bound page as changed by this site's client.
  void Modify();

  // A new unbound site on the same client storage.
  std::unique_ptr<TQrnStoragePageSite> CreateSibling();

 private:
  friend class TQrnClientStorage;

  void Bind(std::int64_t PageNo, bool Create, bool CheckPageNo);
  void BindLocked(std::unique_lock<std::mutex>& Lock, std::int64_t PageNo, bool Create, bool CheckPageNo);
  void Release();          // unpins the tile (lock held by the caller)
  void Detach();           // the client goes away
  void Fresh();            // binds a stale page anew
  void Rebind(std::unique_lock<std::mutex>& Lock);
  void Written();          // counts a write (after the bytes are in place)
  std::uint8_t* Range(std::int32_t Offset, std::int32_t Count, bool ForWrite);

  TQrnClientStorage* FClientStorage;
  std::int64_t FPageNo = -1;
  TQrnStoragePage* FStorageTile = nullptr;
  std::int32_t FTileOffset = 0;
  std::int32_t FPageSize = 0;  // page size the binding was computed with
};

}  // namespace qrn
