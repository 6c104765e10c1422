// TQrnBTree: inserting with splits, deleting with merges and borrowing, and page allocation.
#include <algorithm>
#include <cstring>

#include "engine/index/b_tree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/storage_error.h"

namespace qrn {

// ---- Pages ------------------------------------------------------------------------------------

std::int32_t TQrnBTree::NewPage() {
  const std::int32_t PageCount = ReadPageCount();
  const std::int32_t Head = ReadFreeHead();
  if (Head != 0) {
    if (Head < 1 || Head > PageCount) Fault(2, "free page list starts at page " + std::to_string(Head) + ", outside the tree");
    FFreePage.Load(Head);
    const std::int32_t Next = -FFreePage.Child(0);
    if (FFreePage.Count() != 0 || Next < 0 || Next > PageCount) {
      Fault(1, "page " + std::to_string(Head) + " on the free page list is not free");
    }
    WriteFreeHead(Next);
    return Head;
  }
  if (PageCount >= FLayout.MaxPageCount) throw EQrnEngine(171, {FStorage->GetName()});
  WritePageCount(PageCount + 1);
  return PageCount + 1;
}

void TQrnBTree::FreePage(TQrnBTreePage& Page) {
  Page.SetCount(0);
  if (FLayout.HasFreeList) {
    Page.SetChild(0, -ReadFreeHead());
    WriteFreeHead(Page.PageNo());
  } else {
    Page.SetChild(0, 0);
  }
}

// Before anything changes: the splits an insertion at level L may cause take new pages; the free
// pages they would take must really be free, and together with the page count there must be
// enough of them (else 171).
void TQrnBTree::EnsureRoomForSplits(int L) {
  int Needed = 0;
  for (; L >= 1 && Level(L).Count() >= FGeometry.Capacity; --L) ++Needed;
  if (Needed == 0) return;
  if (L == 0) ++Needed;  // the root splits too: its contents move to another new page
  const std::int32_t PageCount = ReadPageCount();
  int Free = 0;
  for (std::int32_t Head = ReadFreeHead(); Head != 0 && Free < Needed; ++Free) {
    if (Head < 1 || Head > PageCount) Fault(2, "free page list leads to page " + std::to_string(Head) + ", outside the tree");
    FFreePage.Load(Head);
    const std::int32_t Next = -FFreePage.Child(0);
    if (FFreePage.Count() != 0 || Next < 0) Fault(1, "page " + std::to_string(Head) + " on the free page list is not free");
    Head = Next;
  }
  if (static_cast<std::int64_t>(PageCount) + Needed - Free > FLayout.MaxPageCount) {
    throw EQrnEngine(171, {FStorage->GetName()});
  }
}

// ---- Insert -----------------------------------------------------------------------------------

bool TQrnBTree::Insert(const void* Item, std::size_t ItemSize) {
  bool Result = false;
  Guarded(90, "Insert", [&] {
    RequireOpen();
    std::fill(FItem.begin(), FItem.end(), 0);
    std::memcpy(FItem.data() + FLayout.ChildSize, Item, std::min<std::size_t>(ItemSize, FKey.size()));
    const std::uint8_t* Key = FItem.data() + FLayout.ChildSize;
    if (ReadHeight() == 0) {
      try {
        TQrnBTreePage& Root = Level(1);
        Root.Fresh(1);
        Root.SetChild(0, 0);
        Root.WriteItem(1, FItem.data());
        Root.SetCount(1);
        WritePageCount(1);
        WriteHeight(1);
      } catch (const EQrnPageManager& E) {
        Fault(2, std::string("BTree error while inserting item in root page: ") + E.what());
      }
      Result = true;
      return;
    }
    TSearch S;
    try {
      S = SearchFromRoot(Key);
    } catch (const EQrnBTreeFault& E) {
      Fault(E.FTreeError, std::string("BTree error while searching start node for insertion: ") + E.what());
    } catch (const EQrnPageManager& E) {
      Fault(2, std::string("BTree error while searching start node for insertion: ") + E.what());
    }
    if (S.Found) return;  // the same item is there already
    EnsureRoomForSplits(S.Level);
    InsertAt(S.Level, S.Position, FItem);
    Result = true;
  });
  return Result;
}

// Puts Item after item Position of level L's page, splitting full pages upwards.
void TQrnBTree::InsertAt(int L, int Position, std::vector<std::uint8_t>& Item) {
  for (;;) {
    TQrnBTreePage& Page = Level(L);
    if (Page.Count() < FGeometry.Capacity) {
      Page.InsertItem(Position + 1, Item.data());
      return;
    }
    SplitInsert(L, Position, Item);
    if (L == 1) {
      GrowRoot(Item);
      return;
    }
    --L;
    Position = FPath[static_cast<std::size_t>(L)];
  }
}

// Splits the full page of level L around Item inserted after Position: of the 2N + 1 items in
// order the first N stay, item N + 1 moves up, the last N go to a new right page R. Item becomes
// the item that moves up, with R as its child; R's child 0 is that item's former child.
void TQrnBTree::SplitInsert(int L, int Position, std::vector<std::uint8_t>& Item) {
  const int N = FGeometry.Order;
  TQrnBTreePage& Page = Level(L);
  const std::int32_t RightNo = NewPage();
  TQrnBTreePage& Right = Level(0);
  Right.Fresh(RightNo);
  std::uint8_t* Up = FItem2.data();
  if (Position < N) {
    Page.ReadItem(N, Up);
    Right.CopyItems(Page, N + 1, N, 1);
    Page.SetCount(N - 1);
    Page.InsertItem(Position + 1, Item.data());
    Right.SetCount(N);
  } else if (Position == N) {
    std::memcpy(Up, Item.data(), Item.size());
    Right.CopyItems(Page, N + 1, N, 1);
    Page.SetCount(N);
    Right.SetCount(N);
  } else {
    Page.ReadItem(N + 1, Up);
    Right.CopyItems(Page, N + 2, N - 1, 1);
    Right.SetCount(N - 1);
    Right.InsertItem(Position - N, Item.data());
    Page.SetCount(N);
  }
  Right.SetChild(0, Right.ItemChild(Up));
  Right.SetItemChild(Up, RightNo);
  std::memcpy(Item.data(), Up, Item.size());
}

// The root (page 1) was split and Item moves up: the root's remaining contents go to a new page
// S and page 1 becomes a root with child 0 = S and Item as its one item.
void TQrnBTree::GrowRoot(const std::vector<std::uint8_t>& Item) {
  const int Height = ReadHeight();
  if (Height >= QRN_BTREE_MAX_HEIGHT) Fault(1, "the tree cannot grow beyond height " + std::to_string(Height));
  const std::int32_t MovedNo = NewPage();
  TQrnBTreePage& Root = Level(1);
  TQrnBTreePage& Moved = Level(0);
  Moved.Fresh(MovedNo);
  Moved.CopyPage(Root);
  Root.SetChild(0, MovedNo);
  Root.WriteItem(1, Item.data());
  Root.SetCount(1);
  WriteHeight(Height + 1);
}

// ---- Delete -----------------------------------------------------------------------------------

bool TQrnBTree::Delete(const void* Key) {
  bool Result = false;
  Guarded(5, "Delete", [&] {
    RequireOpen();
    const TSearch S = SearchFromRoot(Key);
    if (S.Level == 0 || !S.Found) return;
    const int Height = ReadHeight();
    int L = S.Level;
    int Position = S.Position;
    if (L < Height) {
      // An inner item is replaced by its successor, the first item of the leftmost leaf under
      // its child, which is then deleted from that leaf.
      DescendToEdge(L + 1, ChildOf(L, Position), true);
      TakeKey(Level(Height), 1);
      Level(L).WriteKey(Position, FKey.data());
      L = Height;
      Position = 1;
    }
    Level(L).RemoveItem(Position);
    Rebalance(L);
    Result = true;
  });
  return Result;
}

// Restores at least N items in the page of level L and above after a removal: merge with a
// sibling when both together hold fewer than 2N items (then the parent lost an item: go on
// there), otherwise move one item through the parent. The sibling is the right neighbour for the
// parent's child 0 and the left neighbour for every other child.
void TQrnBTree::Rebalance(int L) {
  const int N = FGeometry.Order;
  const std::size_t ChildSize = static_cast<std::size_t>(FLayout.ChildSize);
  while (L > 1) {
    TQrnBTreePage& Page = Level(L);
    const int Count = Page.Count();
    if (Count >= N) return;
    TQrnBTreePage& Parent = Level(L - 1);
    const int Q = FPath[static_cast<std::size_t>(L - 1)];
    const bool WithRight = Q == 0;
    const int Separator = Q <= 1 ? 1 : Q;
    TQrnBTreePage& Sibling = LoadLevel(0, ChildOf(L - 1, WithRight ? 1 : Q - 1));
    const int SiblingCount = Sibling.Count();

    if (Count + SiblingCount < 2 * N) {
      TQrnBTreePage& Left = WithRight ? Page : Sibling;
      TQrnBTreePage& Right = WithRight ? Sibling : Page;
      const int LeftCount = Left.Count();
      const int RightCount = Right.Count();
      Parent.ReadItem(Separator, FItem2.data());
      Left.SetItemChild(FItem2.data(), Right.Child(0));
      Left.WriteItem(LeftCount + 1, FItem2.data());
      Left.CopyItems(Right, 1, RightCount, LeftCount + 2);
      Left.SetCount(LeftCount + 1 + RightCount);
      FreePage(Right);
      Parent.RemoveItem(Separator);
      --L;
      if (L == 1 && Parent.Count() == 0) {
        // The root lost its last item: its only child becomes the root.
        Parent.CopyPage(Left);
        FreePage(Left);
        WriteHeight(ReadHeight() - 1);
        return;
      }
      continue;
    }

    if (WithRight) {
      Parent.ReadItem(1, FItem2.data());
      Page.SetItemChild(FItem2.data(), Sibling.Child(0));
      Page.WriteItem(Count + 1, FItem2.data());
      Page.SetCount(Count + 1);
      Sibling.ReadItem(1, FItem.data());
      Sibling.SetChild(0, Sibling.ItemChild(FItem.data()));
      Parent.WriteKey(1, FItem.data() + ChildSize);
      Sibling.RemoveItem(1);
    } else {
      Parent.ReadItem(Q, FItem2.data());
      Page.SetItemChild(FItem2.data(), Page.Child(0));
      Page.InsertItem(1, FItem2.data());
      Sibling.ReadItem(SiblingCount, FItem.data());
      Page.SetChild(0, Sibling.ItemChild(FItem.data()));
      Parent.WriteKey(Q, FItem.data() + ChildSize);
      Sibling.SetCount(SiblingCount - 1);
    }
    return;
  }
}

}  // namespace qrn
