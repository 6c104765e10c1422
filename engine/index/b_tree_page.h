// One page of a B-tree seen through a page site (layout in b_tree_layout.h).
//
// An item buffer holds an item as the page stores it: the child page number (ChildSize bytes,
// little-endian) followed by the key. Item numbers are 1-based; child I is child 0 for I = 0 and
// the child of item I otherwise.
//
// The page trusts nothing it reads: Count() refuses an item count below 0 or above the page
// capacity by throwing EQrnBTreeFault (tree error 1), so no item offset computed from it can
// leave the page. Child numbers are returned as stored; the tree checks them against its page
// count before following one.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/index/b_tree_layout.h"

namespace qrn {

class TQrnStoragePageSite;
class TQrnClientStorage;

// A damaged tree or page found inside the B-tree; TreeError is the tree error it stands for. The
// tree's public operations turn it into an engine error.
class EQrnBTreeFault : public std::runtime_error {
 public:
  EQrnBTreeFault(int TreeError, const std::string& Detail) : std::runtime_error(Detail), FTreeError(TreeError) {}
  int FTreeError;
};

class TQrnBTreePage {
 public:
  TQrnBTreePage() = default;
  TQrnBTreePage(TQrnBTreePage&&) noexcept;
  TQrnBTreePage& operator=(TQrnBTreePage&&) noexcept;
  ~TQrnBTreePage();

  void Attach(TQrnClientStorage& Storage, const TQrnBTreeLayout& Layout, const TQrnBTreeGeometry& Geometry);
  void Detach();

  // Binds to an existing page unless already bound to it.
  void Load(std::int32_t PageNo);
  // Binds to a page that is written anew (it may lie beyond the end of the file).
  void Fresh(std::int32_t PageNo);
  void Forget();
  bool IsLoaded() const;
  std::int32_t PageNo() const;
  TQrnStoragePageSite& Site() { return *FSite; }

  // ---- Reading
  int Count();
  // Child I, 0 <= I <= Count().
  std::int32_t Child(int I);
  // The key of item I (1 <= I <= Count()): KeySize bytes, valid until the page is written or
  // rebound.
  const std::uint8_t* Key(int I);
  // The key of item 1; the key of item I lies (I - 1) item sizes further (for scanning a page
  // without a bounds check per item; I <= Count()).
  const std::uint8_t* FirstKey();
  void ReadItem(int I, std::uint8_t* Item);

  // ---- Writing
  void SetCount(int N);
  void SetChild(int I, std::int32_t Child);
  void WriteItem(int I, const std::uint8_t* Item);
  // Writes the key of Item over item I, keeping item I's child.
  void WriteKey(int I, const std::uint8_t* Key);
  // Puts Item at position I (1 <= I <= Count() + 1), moving the items from I up by one.
  void InsertItem(int I, const std::uint8_t* Item);
  // Removes item I, moving the items after it down by one.
  void RemoveItem(int I);
  // Copies Count items of Source from item First to this page from item To (counts unchanged).
  void CopyItems(TQrnBTreePage& Source, int First, int Count, int To);
  // The whole page's bytes from Source.
  void CopyPage(TQrnBTreePage& Source);

  // Child number of an item buffer.
  std::int32_t ItemChild(const std::uint8_t* Item) const;
  void SetItemChild(std::uint8_t* Item, std::int32_t Child) const;

 private:
  std::int32_t ItemOffset(int I) const { return FLayout.DataOffset + (I - 1) * FGeometry.ItemSize; }
  std::int32_t ChildOffset(int I) const { return I == 0 ? 0 : ItemOffset(I); }
  std::int32_t ReadChildAt(std::int32_t Offset);
  void WriteChildAt(std::int32_t Offset, std::int32_t Child);

  std::unique_ptr<TQrnStoragePageSite> FSite;
  TQrnBTreeLayout FLayout;
  TQrnBTreeGeometry FGeometry;
};

}  // namespace qrn
