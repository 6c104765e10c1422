// TQrnBTree: searching a page, descending from the root, and the reading operations.
#include <algorithm>
#include <cstring>

#include "engine/index/b_tree.h"

namespace qrn {

// Every ordering decision in the tree goes through this wrapper of the compare callback, which
// passes FCompareParam and FUnique along.
bool TQrnBTree::Less(const void* X, const void* Y) { return FCompare(X, Y, FCompareParam, 0, FUnique); }

TQrnBTreePage& TQrnBTree::LoadLevel(int L, std::int32_t PageNo) {
  const std::int32_t PageCount = ReadPageCount();
  // The number is checked against the header's page count before the page is loaded, so a damaged
  // number is reported as tree error 2 and never read.
  if (PageNo < 1 || PageNo > PageCount) {
    Fault(2, "page " + std::to_string(PageNo) + " is outside the tree's pages 1.." + std::to_string(PageCount));
  }
  TQrnBTreePage& Page = Level(L);
  Page.Load(PageNo);
  // Only the root may hold no items, as it does in an empty tree.
  if (PageNo != 1 && Page.Count() == 0) Fault(1, "page " + std::to_string(PageNo) + " in the tree holds no items");
  return Page;
}

std::int32_t TQrnBTree::ChildOf(int L, int I) {
  const std::int32_t Child = Level(L).Child(I);
  const std::int32_t PageCount = ReadPageCount();
  // Page 1 is the root, so it can never be a child: with PageCount 10 only pages 2..10 pass.
  if (Child < 1 || Child > PageCount || Child == 1) {
    Fault(2, "page " + std::to_string(Level(L).PageNo()) + " leads to page " + std::to_string(Child) +
                 ", not a child page of the tree (pages 2.." + std::to_string(PageCount) + ")");
  }
  return Child;
}

// Binary search for the last item not greater than Key. The loop finds the first item that does
// not sort before Key (or item n when all do); the result is that item when it is not greater
// than Key, else the one before it.
int TQrnBTree::SearchPage(TQrnBTreePage& Page, int Count, const void* Key, bool& Found) {
  Found = false;
  if (Count == 0) return 0;
  const std::uint8_t* First = Page.FirstKey();
  const std::size_t Stride = static_cast<std::size_t>(FGeometry.ItemSize);
  auto KeyOf = [&](int I) { return First + static_cast<std::size_t>(I - 1) * Stride; };
  int Lo = 1;
  int Hi = Count;
  for (int Rounds = 0; Lo < Hi; ++Rounds) {
    if (Rounds > 100) Fault(1, "search in page " + std::to_string(Page.PageNo()) + " did not end");
    // Example with keys 10, 20, 30: Key 25 ends at Lo = 3 and returns 2 with Found false. Key 20
    // returns 2 with Found true, and Key 5 returns 0.
    const int Mid = (Lo + Hi) / 2;
    if (Less(KeyOf(Mid), Key)) {
      Lo = Mid + 1;
    } else {
      Hi = Mid;
    }
  }
  const std::uint8_t* Item = KeyOf(Lo);
  if (Less(Key, Item)) return Lo - 1;
  Found = !Less(Item, Key);
  return Lo;
}

TQrnBTree::TSearch TQrnBTree::SearchFromRoot(const void* Key) {
  TSearch Result;
  const int Height = ReadHeight();
  if (Height == 0) return Result;
  std::int32_t PageNo = 1;
  for (int L = 1;; ++L) {
    TQrnBTreePage& Page = LoadLevel(L, PageNo);
    const int Count = Page.Count();
    if (L == 1 && Count == 0 && Height > 1) Fault(1, "the root page holds no items under a tree of height " + std::to_string(Height));
    bool Found = false;
    const int Position = SearchPage(Page, Count, Key, Found);
    // FPath keeps the position taken on each level; Climb later reads it to step back up without
    // searching again.
    FPath[static_cast<std::size_t>(L)] = Position;
    if (Found || L == Height) {
      Result.Level = L;
      Result.Position = Position;
      Result.Found = Found;
      return Result;
    }
    // Position p leads to child p, which holds the items between item p and item p + 1 (child 0
    // holds those before item 1).
    PageNo = ChildOf(L, Position);
  }
}

void TQrnBTree::DescendToEdge(int L, std::int32_t PageNo, bool First) {
  const int Height = ReadHeight();
  for (;; ++L) {
    TQrnBTreePage& Page = LoadLevel(L, PageNo);
    // At the first edge, child 0 is followed on every level and the leaf position ends at 0. At
    // the last edge, child Count is followed and the leaf position is Count.
    const int Position = First ? 0 : Page.Count();
    FPath[static_cast<std::size_t>(L)] = Position;
    if (L >= Height) return;
    PageNo = ChildOf(L, Position);
  }
}

void TQrnBTree::TakeKey(TQrnBTreePage& Page, int I) { std::memcpy(FKey.data(), Page.Key(I), FKey.size()); }

void TQrnBTree::GiveKey(void* Out, std::size_t Size) const {
  // Copies at most Size bytes, so a short output buffer gets a truncated key and a zero Size
  // copies nothing.
  if (Size > 0) std::memcpy(Out, FKey.data(), std::min(Size, FKey.size()));
}

// Climb relies on the Level pages and FPath left by the latest descent. Going forward, the first
// ancestor whose position is below its count yields item position + 1. Going back, the first
// ancestor with a position of at least 1 yields that item. Returns false at the tree's end.
bool TQrnBTree::Climb(int L, bool Forward) {
  for (; L >= 1; --L) {
    TQrnBTreePage& Page = Level(L);
    const int Position = FPath[static_cast<std::size_t>(L)];
    if (Forward && Position < Page.Count()) {
      TakeKey(Page, Position + 1);
      return true;
    }
    if (!Forward && Position >= 1) {
      TakeKey(Page, Position);
      return true;
    }
  }
  return false;
}

// The item strictly after (Forward) or before Item, whether or not Item is in the tree.
bool TQrnBTree::Neighbour(const void* Item, bool Forward) {
  const TSearch S = SearchFromRoot(Item);
  if (S.Level == 0) return false;
  const int Height = ReadHeight();
  TQrnBTreePage& Page = Level(S.Level);
  const int Count = Page.Count();
  const int P = S.Position;
  bool Result = false;
  if (S.Found && S.Level < Height) {
    // Inner item: the nearest item of the subtree beside it.
    DescendToEdge(S.Level + 1, ChildOf(S.Level, Forward ? P : P - 1), Forward);
    // After the descent, the leaf's first item is the successor (leftmost of child P) and its last
    // item is the predecessor (rightmost of child P - 1).
    TQrnBTreePage& Leaf = Level(Height);
    TakeKey(Leaf, Forward ? 1 : Leaf.Count());
    Result = true;
  } else if (Forward) {
    if (P < Count) {
      TakeKey(Page, P + 1);
      Result = true;
    } else {
      Result = Climb(S.Level - 1, true);
    }
  } else {
    // In a leaf: item P equals Item when found, else it is the last one before it.
    const int Before = S.Found ? P - 1 : P;
    if (Before >= 1) {
      TakeKey(Page, Before);
      Result = true;
    } else {
      Result = Climb(S.Level - 1, false);
    }
  }
  // The result must sort strictly after Item going forward, or strictly before it going back;
  // anything else means the items are out of order.
  if (Result && (Forward ? !Less(Item, FKey.data()) : !Less(FKey.data(), Item))) {
    Fault(1, "items out of order: the tree is damaged");
  }
  return Result;
}

bool TQrnBTree::Find(const void* Item, void* FoundItem, std::size_t FoundSize) {
  bool Result = false;
  Guarded(91, "Find", [&] {
    RequireOpen();
    const TSearch S = SearchFromRoot(Item);
    if (S.Level == 0) return;
    TQrnBTreePage& Page = Level(S.Level);
    const int Count = Page.Count();
    // Find yields Item itself when present, otherwise the next larger item and true. With no
    // larger item it copies the tree's last item but still returns false.
    if (S.Found) {
      TakeKey(Page, S.Position);
      Result = true;
    } else if (Count == 0) {
      return;
    } else if (S.Position < Count) {
      TakeKey(Page, S.Position + 1);
      Result = true;
    } else if (Climb(S.Level - 1, true)) {
      // Beyond the leaf's last item: the successor lies in an ancestor.
      Result = true;
    } else {
      TakeKey(Page, Count);  // none: the last item of the tree
    }
    GiveKey(FoundItem, FoundSize);
  });
  return Result;
}

bool TQrnBTree::FindFirst(void* Item, std::size_t MaxSize) {
  bool Result = false;
  Guarded(91, "FindFirst", [&] {
    RequireOpen();
    // A tree of height 0 or with an empty root holds no items, so nothing is copied and false is
    // returned.
    if (ReadHeight() == 0 || LoadLevel(1, 1).Count() == 0) return;
    DescendToEdge(1, 1, true);
    TakeKey(Level(ReadHeight()), 1);
    GiveKey(Item, MaxSize);
    Result = true;
  });
  return Result;
}

bool TQrnBTree::FindLast(void* Item, std::size_t MaxSize) {
  bool Result = false;
  Guarded(91, "FindLast", [&] {
    RequireOpen();
    if (ReadHeight() == 0 || LoadLevel(1, 1).Count() == 0) return;
    DescendToEdge(1, 1, false);
    TQrnBTreePage& Leaf = Level(ReadHeight());
    TakeKey(Leaf, Leaf.Count());
    GiveKey(Item, MaxSize);
    Result = true;
  });
  return Result;
}

bool TQrnBTree::FindNext(const void* PrevItem, void* SuccItem, std::size_t SuccSize) {
  bool Result = false;
  Guarded(91, "FindNext", [&] {
    RequireOpen();
    Result = Neighbour(PrevItem, true);
    if (Result) GiveKey(SuccItem, SuccSize);
  });
  return Result;
}

bool TQrnBTree::FindPrev(const void* Item, void* PrevItem, std::size_t PrevSize) {
  bool Result = false;
  Guarded(91, "FindPrev", [&] {
    RequireOpen();
    Result = Neighbour(Item, false);
    if (Result) GiveKey(PrevItem, PrevSize);
  });
  return Result;
}

}  // namespace qrn
