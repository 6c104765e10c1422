// The bookmark list: its allocation rules, holes and the searches that skip them, and a run of
// random operations against a plain vector of slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/index/bookmark_list.h"

namespace qrn {
namespace {

// Returns every slot from 0 to Size() - 1, holes included, and holes read as 0. The tests compare
// whole layouts this way, not just the live entries.
std::vector<std::int32_t> Slots(const TQrnBookmarkList& List) {
  std::vector<std::int32_t> Result;
  for (std::int32_t I = 0; I < List.Size(); ++I) Result.push_back(List.GetItem(I));
  return Result;
}

// The buffer has one place more than Count() and is prefilled with -7. WriteTo gets all of that
// room, and the result is cut to the count it returns. If WriteTo reports or writes more entries
// than are live, the spare place shows it.
std::vector<std::int32_t> Live(const TQrnBookmarkList& List) {
  std::vector<std::int32_t> Result(static_cast<std::size_t>(List.Count()) + 1, -7);
  Result.resize(static_cast<std::size_t>(List.WriteTo(Result.data(), List.Count() + 1)));
  return Result;
}

// Builds a list through Append alone, so record numbers below 1 in Entries leave no slot.
TQrnBookmarkList Of(std::initializer_list<std::int32_t> Entries) {
  TQrnBookmarkList List;
  for (std::int32_t R : Entries) List.Append(R);
  return List;
}

TEST(BookmarkListTest, AllocationStartsAt1024DoublesWhenFullAndShrinksToSize) {
  // The asked-for size is ignored when a list is constructed: 0, 1, 10 and 5000 all give 1024.
  for (std::int32_t Asked : {0, 1, 10, 5000}) {
    EXPECT_EQ(TQrnBookmarkList(Asked).Capacity(), 1024) << Asked;
  }
  TQrnBookmarkList List;
  for (std::int32_t R = 1; R <= 1024; ++R) List.Append(R);
  EXPECT_EQ(List.Capacity(), 1024);
  List.InsertAt(0, 2000);  // an insert into a full list grows it too
  EXPECT_EQ(List.Capacity(), 2048);
  EXPECT_EQ(List.Size(), 1025);
  EXPECT_EQ(List.GetItem(0), 2000);
  EXPECT_EQ(List.GetItem(1024), 1024);

  // Deleting slot 1024, the last one, takes the size back to 1024. Deleting slot 3 leaves a hole
  // inside.
  List.DeleteAt(1024);
  List.DeleteAt(3);
  List.Shrink();
  EXPECT_EQ(List.Capacity(), 1024);  // the size: trailing holes went, inner ones stay
  // The list is full again after Shrink (1024 of 1024), so one Append doubles the room to 2048.
  List.Append(7);
  EXPECT_EQ(List.Capacity(), 2048);

  // The size is 1025 here, so asking for 10 leaves exactly 1025 and the last entry, 7, survives.
  List.SetCapacity(10);  // never below the slots in use
  EXPECT_EQ(List.Capacity(), List.Size());
  EXPECT_EQ(List.GetItem(List.Size() - 1), 7);
  List.SetCapacity(5000);
  EXPECT_EQ(List.Capacity(), 5000);

  // A default-constructed list that is shrunk while empty has no room at all. The next Append
  // grows it from 0 straight to 1024, not to double of 0.
  TQrnBookmarkList Empty;
  Empty.Shrink();
  EXPECT_EQ(Empty.Capacity(), 0);
  Empty.Append(3);  // nothing allocated: grows to the initial room
  EXPECT_EQ(Empty.Capacity(), 1024);
  EXPECT_EQ(Slots(Empty), (std::vector<std::int32_t>{3}));
}

TEST(BookmarkListTest, HolesAreSkippedBySearchesAndRemovedBySort) {
  TQrnBookmarkList List = Of({9, 4, 7, 4, 2, 8});
  // The slots go from {9,4,7,4,2,8} to {9,0,7,4,2,8}. Delete(2) then finds 2 at slot 4 and empties
  // it. Delete(5) finds nothing and changes nothing.
  List.DeleteAt(1);          // the first 4
  EXPECT_TRUE(List.Delete(2));
  EXPECT_FALSE(List.Delete(5));
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{9, 0, 7, 4, 0, 8}));
  EXPECT_EQ(List.Count(), 4);

  EXPECT_EQ(List.FindNext(0), 2);
  EXPECT_EQ(List.FindNext(3), 5);
  EXPECT_EQ(List.FindNext(5), -1);
  EXPECT_EQ(List.FindNext(-5), 0);
  // FindPrev(I) looks before I. A start past the end, such as 99, searches from the last slot
  // down.
  EXPECT_EQ(List.FindPrev(5), 3);
  EXPECT_EQ(List.FindPrev(2), 0);
  EXPECT_EQ(List.FindPrev(0), -1);
  EXPECT_EQ(List.FindPrev(99), 5);
  EXPECT_EQ(List.FindFirst(), 0);
  EXPECT_EQ(List.FindLast(), 5);

  // Find gives a slot position. FindSequence gives the position among live entries only. The live
  // entries are 9, 7, 4, 8, so 4 is at 2 and 8 is at 3.
  EXPECT_EQ(List.Find(4), 3);  // the second 4, the first is a hole now
  EXPECT_EQ(List.FindSequence(4), 2);
  EXPECT_EQ(List.FindSequence(8), 3);
  EXPECT_EQ(List.FindSequence(2), -1);
  for (std::int32_t NotRecord : {0, -1}) {
    EXPECT_EQ(List.Find(NotRecord), -1);
    EXPECT_EQ(List.FindSequence(NotRecord), -1);
  }

  // Deleting the last entry trims the holes before it from the size.
  List.DeleteAt(5);
  // Emptying slot 5 also drops the hole at 4, because trailing holes are never kept in the size.
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{9, 0, 7, 4}));
  // Deleting slot 3 leaves {9,0,7}. Deleting slot 2 then leaves {9,0}, which trims to {9}.
  List.DeleteAt(3);
  List.DeleteAt(2);
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{9}));
  List.DeleteAt(0);
  EXPECT_EQ(List.Size(), 0);
  EXPECT_EQ(List.FindFirst(), -1);
  EXPECT_EQ(List.FindLast(), -1);

  // The slots become {0,3,0,1} after both deletes. Sort drops the holes and orders the rest,
  // giving {1,3}.
  TQrnBookmarkList Holey = Of({5, 3, 6, 1});
  Holey.DeleteAt(0);
  Holey.DeleteAt(2);
  Holey.Sort();
  EXPECT_EQ(Slots(Holey), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(Holey.Count(), 2);
}

TEST(BookmarkListTest, RecordNumbersBelowOneAreNeverEntries) {
  // Append ignores 0 and -3, so only 4 takes a slot.
  TQrnBookmarkList List = Of({0, -3, 4});
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{4}));
  // Inserting -1 and flipping 0 are both no-ops: neither adds a slot.
  List.InsertAt(0, -1);
  List.Flip(0);
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{4}));
  List.Append(6);
  // Slot 0 is not the last, so this hole stays in the size, unlike a hole at the end.
  List.SetItem(0, -2);  // a hole, like DeleteAt
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{0, 6}));
  EXPECT_EQ(List.Count(), 1);
  List.SetItem(0, 3);  // filling a hole makes it live again
  EXPECT_EQ(List.Count(), 2);
}

TEST(BookmarkListTest, PositionsOutsideTheSlotsAreRefused) {
  TQrnBookmarkList List = Of({1, 2});
  EXPECT_THROW(List.GetItem(2), std::out_of_range);
  EXPECT_THROW(List.GetItem(-1), std::out_of_range);
  EXPECT_THROW(List.SetItem(2, 5), std::out_of_range);
  EXPECT_THROW(List.DeleteAt(-1), std::out_of_range);
  EXPECT_THROW(List.InsertAt(3, 5), std::out_of_range);
  // InsertAt accepts any position from 0 to Size(), so position 2 appends here. Position 3 was
  // refused above.
  List.InsertAt(2, 5);  // the end is a place to insert
  EXPECT_EQ(Slots(List), (std::vector<std::int32_t>{1, 2, 5}));
}

TEST(BookmarkListTest, CopyAndWriteGiveTheLiveEntriesOnly) {
  TQrnBookmarkList Source = Of({3, 1, 4, 1, 5});
  // The source slots are {3,0,4,1,5}.
  Source.DeleteAt(1);
  TQrnBookmarkList Copy = Of({8, 8, 8});
  // CopyFrom replaces the old {8,8,8} completely and copies only live entries. The hole is
  // squeezed out and the duplicate 1 is kept.
  Copy.CopyFrom(Source);
  EXPECT_EQ(Slots(Copy), (std::vector<std::int32_t>{3, 4, 1, 5}));
  EXPECT_EQ(Copy.Count(), 4);
  // Copying a list from itself also packs it.
  Source.CopyFrom(Source);
  EXPECT_EQ(Slots(Source), (std::vector<std::int32_t>{3, 4, 1, 5}));

  EXPECT_EQ(Live(Copy), (std::vector<std::int32_t>{3, 4, 1, 5}));
  std::int32_t Two[2] = {};
  // With room for only two, WriteTo stops after the first two live entries, 3 and 4, and returns
  // 2.
  EXPECT_EQ(Copy.WriteTo(Two, 2), 2);
  EXPECT_EQ(Two[1], 4);

  TQrnBookmarkList Big;
  for (std::int32_t R = 1; R <= 3000; ++R) Big.Append(R);
  // A source of 3000 entries is larger than the target's 1024 slots, so the copy must grow the
  // target.
  Copy.CopyFrom(Big);
  EXPECT_EQ(Copy.Count(), 3000);
  EXPECT_EQ(Copy.GetItem(2999), 3000);
}

// The same operations on a plain vector of slots (0 = hole) and an allocation count.
struct TModel {
  // Each slot is either a record number above 0 or 0 for a hole. This mirrors what Slots() reads
  // from the list.
  std::vector<std::int32_t> Slots;
  // Starts at 1024 to match every constructed list, including List(77) in the random test.
  std::int64_t Capacity = 1024;

  // Doubles only when every slot is in use. An empty allocation, as after shrinking an empty list,
  // goes to 1024.
  void Room() {
    if (static_cast<std::int64_t>(Slots.size()) == Capacity) Capacity = Capacity == 0 ? 1024 : 2 * Capacity;
  }
  void Trim() {
    while (!Slots.empty() && Slots.back() == 0) Slots.pop_back();
  }
  // Non-positive record numbers return before Room(), so a refused insert never grows the
  // capacity.
  void InsertAt(std::size_t I, std::int32_t R) {
    if (R <= 0) return;
    Room();
    Slots.insert(Slots.begin() + static_cast<std::ptrdiff_t>(I), R);
  }
  // Mirrors DeleteAt on the list: the slot becomes a hole, then any trailing holes are trimmed off
  // the size.
  void DeleteAt(std::size_t I) {
    Slots[I] = 0;
    Trim();
  }
  // Returns the first matching slot, as Delete and Flip act on the first occurrence.
  std::int32_t Find(std::int32_t R) const {
    if (R <= 0) return -1;
    auto It = std::find(Slots.begin(), Slots.end(), R);
    return It == Slots.end() ? -1 : static_cast<std::int32_t>(It - Slots.begin());
  }
  // Removes holes but leaves the capacity as it was, matching Compress on the list.
  void Compress() { Slots.erase(std::remove(Slots.begin(), Slots.end(), 0), Slots.end()); }
  std::int32_t Count() const {
    return static_cast<std::int32_t>(std::count_if(Slots.begin(), Slots.end(), [](std::int32_t R) { return R > 0; }));
  }
};

TEST(BookmarkListTest, RandomOperationsMatchAVectorOfSlots) {
  // A fixed seed makes every run take the same 4000 steps, so a failing step number can be
  // replayed.
  std::mt19937 Random(20261214);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
  // One time in 20 this yields 0, -1 or -2, which every operation must ignore. Otherwise it yields
  // 1 to 60, a small range, so duplicates and repeated deletes are common.
  auto RecNo = [&] { return Pick(20) == 0 ? -Pick(3) : 1 + Pick(60); };

  TQrnBookmarkList List(77);
  TModel Model;
  TQrnBookmarkList Other;
  for (int Step = 0; Step < 4000; ++Step) {
    // The size is taken before the operation. Every position picked below is within the slots as
    // they were.
    const auto Size = static_cast<std::int32_t>(Model.Slots.size());
    const int Op = Pick(14);
    SCOPED_TRACE(testing::Message() << "step " << Step << " op " << Op);
    switch (Op) {
      case 0: case 1: case 2: {
        const std::int32_t R = RecNo();
        List.Append(R);
        Model.InsertAt(Model.Slots.size(), R);
        break;
      }
      case 3: {
        const std::int32_t R = RecNo();
        const std::int32_t At = Model.Find(R);
        // Delete reports true exactly when the model holds the record number, and then the first
        // occurrence becomes a hole.
        EXPECT_EQ(List.Delete(R), At >= 0);
        if (At >= 0) Model.DeleteAt(static_cast<std::size_t>(At));
        break;
      }
      case 4: {
        const std::int32_t R = RecNo();
        // Flip removes the first occurrence or appends the record. For a non-positive number the
        // model's Find gives -1, and its InsertAt then ignores it too.
        List.Flip(R);
        const std::int32_t At = Model.Find(R);
        if (At >= 0) Model.DeleteAt(static_cast<std::size_t>(At));
        else Model.InsertAt(Model.Slots.size(), R);
        break;
      }
      case 5: case 6:
        if (Size > 0) {
          const std::int32_t I = Pick(Size);
          List.DeleteAt(I);
          Model.DeleteAt(static_cast<std::size_t>(I));
        }
        break;
      case 7: {
        // Size + 1 choices include the end, which InsertAt accepts.
        const std::int32_t I = Pick(Size + 1);
        const std::int32_t R = RecNo();
        List.InsertAt(I, R);
        Model.InsertAt(static_cast<std::size_t>(I), R);
        break;
      }
      case 8:
        if (Size > 0) {
          const std::int32_t I = Pick(Size);
          const std::int32_t R = RecNo();
          List.SetItem(I, R);
          // Setting a non-positive value acts as a delete, including the trim when it hits the
          // last slot.
          if (R <= 0) Model.DeleteAt(static_cast<std::size_t>(I));
          else Model.Slots[static_cast<std::size_t>(I)] = R;
        }
        break;
      case 9:
        if (Pick(8) == 0) {
          List.Compress();
          Model.Compress();
        } else if (Pick(4) == 0) {
          List.Sort();
          Model.Compress();
          std::sort(Model.Slots.begin(), Model.Slots.end());
        }
        break;
      case 10:
        if (Pick(40) == 0) {
          List.Clear();
          // The model keeps its capacity, because Clear on the list keeps the allocation.
          Model.Slots.clear();
        }
        break;
      case 11:
        if (Pick(30) == 0) {
          List.Shrink();
          Model.Capacity = static_cast<std::int64_t>(Model.Slots.size());
        } else if (Pick(10) == 0) {
          const std::int32_t Asked = Pick(3000);
          List.SetCapacity(Asked);
          // SetCapacity never goes below the slots in use.
          Model.Capacity = std::max<std::int64_t>(Asked, static_cast<std::int64_t>(Model.Slots.size()));
        }
        break;
      case 12:
        if (Pick(25) == 0) {
          // Swap the roles: this list becomes the other's live entries.
          Other.CopyFrom(List);
          // Other holds only live entries, so the appended record (at least 1) makes its size at
          // least 1. That keeps Pick from being called with 0.
          Other.Append(1 + Pick(60));
          Other.DeleteAt(Pick(Other.Size()));
          std::vector<std::int32_t> Expected = Live(Other);
          const std::int64_t Capacity = List.Capacity();
          List.CopyFrom(Other);
          Model.Slots = Expected;
          // CopyFrom keeps the old capacity of List unless the copied entries need more.
          Model.Capacity = std::max<std::int64_t>(Capacity, static_cast<std::int64_t>(Expected.size()));
        }
        break;
      default:
        break;
    }

    ASSERT_EQ(Slots(List), Model.Slots);
    ASSERT_EQ(List.Size(), static_cast<std::int32_t>(Model.Slots.size()));
    ASSERT_EQ(List.Count(), Model.Count());
    ASSERT_EQ(List.Capacity(), Model.Capacity);
    // The full searches are costly, so they run only on every tenth step.
    if (Step % 10 != 0) continue;

    // The searches, everywhere.
    const auto N = static_cast<std::int32_t>(Model.Slots.size());
    std::vector<std::int32_t> LiveModel;
    for (std::int32_t R : Model.Slots) if (R > 0) LiveModel.push_back(R);
    ASSERT_EQ(Live(List), LiveModel);
    // The range runs from two below 0 to one past N, so both clamped ends of FindNext and FindPrev
    // are checked.
    for (std::int32_t I = -2; I <= N + 1; ++I) {
      std::int32_t Next = -1;
      for (std::int32_t J = std::max(I + 1, 0); J < N; ++J) {
        if (Model.Slots[static_cast<std::size_t>(J)] != 0) { Next = J; break; }
      }
      std::int32_t Prev = -1;
      for (std::int32_t J = std::min(I, N) - 1; J >= 0; --J) {
        if (Model.Slots[static_cast<std::size_t>(J)] != 0) { Prev = J; break; }
      }
      ASSERT_EQ(List.FindNext(I), Next) << I;
      ASSERT_EQ(List.FindPrev(I), Prev) << I;
    }
    // The values -1 and 0 are never entries, and 61 is never generated. Every other value in this
    // range may appear zero, one or several times.
    for (std::int32_t R = -1; R <= 61; ++R) {
      ASSERT_EQ(List.Find(R), Model.Find(R)) << R;
      const auto It = std::find(LiveModel.begin(), LiveModel.end(), R);
      // The expected FindSequence result is the first position among live entries, or -1 for
      // values that can never be entries.
      const std::int32_t Sequence = R <= 0 || It == LiveModel.end() ? -1 : static_cast<std::int32_t>(It - LiveModel.begin());
      ASSERT_EQ(List.FindSequence(R), Sequence) << R;
    }
  }
}

}  // namespace
}  // namespace qrn
