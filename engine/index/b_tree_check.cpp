// TQrnBTree: the whole-tree walks, Check and CalcItemSequenceNo.
//
// Both walks visit every page at most once: Check marks the pages it has seen, and counting a
// subtree spends one unit of a budget of the page count per page. A damaged tree whose child
// numbers form a cycle therefore ends the walk instead of looping.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/index/b_tree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/storage_error.h"

namespace qrn {

struct TQrnBTree::TCheckState {
  int Height = 0;
  std::int32_t PageCount = 0;
  std::vector<bool> Seen;  // by page number
  std::int64_t SeenCount = 0;
  std::vector<std::uint8_t> Previous;
  bool HavePrevious = false;
  std::int64_t Items = 0;
  std::int64_t Wrong = 0;
  bool Sound = true;

  void Damage(TQrnBTree& Tree, int TreeError) {
    Sound = false;
    if (Tree.FTreeError == 0) Tree.FTreeError = TreeError;
  }
};

void TQrnBTree::CheckPage(TCheckState& State, int L, std::int32_t PageNo) {
  if (PageNo < 1 || PageNo > State.PageCount) return State.Damage(*this, 2);
  if (State.Seen[static_cast<std::size_t>(PageNo)]) return State.Damage(*this, 1);  // reached twice
  State.Seen[static_cast<std::size_t>(PageNo)] = true;
  ++State.SeenCount;
  try {
    TQrnBTreePage& Page = Level(L);
    Page.Load(PageNo);
    const int Count = Page.Count();
    const bool Root = L == 1;
    if ((!Root && Count < FGeometry.Order) || (Root && Count == 0 && State.Height > 1)) State.Damage(*this, 1);
    for (int I = 0; I <= Count; ++I) {
      if (L < State.Height) {
        CheckPage(State, L + 1, Page.Child(I));
      } else if (Page.Child(I) != 0) {
        State.Damage(*this, 1);  // a leaf leads nowhere
      }
      if (I == Count) break;
      const std::uint8_t* Key = Page.Key(I + 1);
      if (State.HavePrevious && !Less(State.Previous.data(), Key)) ++State.Wrong;
      std::memcpy(State.Previous.data(), Key, State.Previous.size());
      State.HavePrevious = true;
      ++State.Items;
    }
  } catch (const EQrnBTreeFault& E) {
    State.Damage(*this, E.FTreeError);
  } catch (const EQrnPageManager&) {
    State.Damage(*this, 2);
  }
}

bool TQrnBTree::Check(std::int32_t& ItemCount, std::int32_t& WrongSortCount) {
  ItemCount = 0;
  WrongSortCount = 0;
  bool Sound = false;
  Guarded(91, "Check", [&] {
    RequireOpen();
    TCheckState State;
    State.Height = ReadHeight();
    State.PageCount = ReadPageCount();
    State.Seen.assign(static_cast<std::size_t>(State.PageCount) + 1, false);
    State.Previous.assign(FKey.size(), 0);
    if (State.Height > 0) CheckPage(State, 1, 1);
    if (FLayout.HasFreeList) {
      // Every page is either in the tree or on the free list, once.
      std::int32_t Head = ReadFreeHead();
      while (Head != 0 && State.Sound) {
        if (Head < 1 || Head > State.PageCount || State.Seen[static_cast<std::size_t>(Head)]) {
          State.Damage(*this, Head < 1 || Head > State.PageCount ? 2 : 1);
          break;
        }
        State.Seen[static_cast<std::size_t>(Head)] = true;
        ++State.SeenCount;
        FFreePage.Load(Head);
        if (FFreePage.Count() != 0) State.Damage(*this, 1);
        Head = -FFreePage.Child(0);
      }
      if (State.SeenCount != State.PageCount) State.Damage(*this, 1);
    }
    ItemCount = static_cast<std::int32_t>(std::min<std::int64_t>(State.Items, INT32_MAX));
    WrongSortCount = static_cast<std::int32_t>(std::min<std::int64_t>(State.Wrong, INT32_MAX));
    Sound = State.Sound && State.Wrong == 0;
  });
  return Sound;
}

// Items in the subtree of page PageNo at level L.
std::int64_t TQrnBTree::CountSubtree(int L, int Height, std::int32_t PageNo, std::int64_t& Budget) {
  if (--Budget < 0) Fault(1, "more pages reachable than the tree has: child pages form a cycle");
  TQrnBTreePage& Page = LoadLevel(L, PageNo);
  const int Count = Page.Count();
  std::int64_t Total = Count;
  if (L == Height) return Total;
  for (int I = 0; I <= Count; ++I) Total += CountSubtree(L + 1, Height, ChildOf(L, I), Budget);
  return Total;
}

// Along the search path every item before the position and every subtree left of the followed
// child sorts before Item.
std::int32_t TQrnBTree::ExactSequenceNo(const void* Item) {
  const int Height = ReadHeight();
  std::int64_t Budget = ReadPageCount();
  std::int64_t Before = 0;
  std::int32_t PageNo = 1;
  for (int L = 1; L <= Height; ++L) {
    if (--Budget < 0) Fault(1, "more pages reachable than the tree has: child pages form a cycle");
    TQrnBTreePage& Page = LoadLevel(L, PageNo);
    bool Found = false;
    const int Position = SearchPage(Page, Page.Count(), Item, Found);
    Before += Found ? Position - 1 : Position;
    if (L == Height) break;
    for (int I = 0; I < Position; ++I) Before += CountSubtree(L + 1, Height, ChildOf(L, I), Budget);
    if (Found) break;
    PageNo = ChildOf(L, Position);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(Before + 1, INT32_MAX));
}

std::int32_t TQrnBTree::CalcItemSequenceNo(const void* Item) {
  std::int32_t Result = 0;
  Guarded(91, "CalcItemSequenceNo", [&] {
    RequireOpen();
    if (ReadHeight() == 0) return;
    TQrnBTreePage& Root = LoadLevel(1, 1);
    const int RootCount = Root.Count();
    if (RootCount == 0) return;
    const std::int32_t PageCount = ReadPageCount();
    if (PageCount > 1000) {
      bool Found = false;
      const int Q = SearchPage(Root, RootCount, Item, Found);
      const double Estimate = std::nearbyint(PageCount * 1.5 * FGeometry.Order * Q / RootCount) + 1;
      Result = static_cast<std::int32_t>(std::min<double>(Estimate, INT32_MAX));
      return;
    }
    Result = ExactSequenceNo(Item);
  });
  return Result;
}

}  // namespace qrn
