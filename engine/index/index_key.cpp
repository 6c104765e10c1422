/*
 * Builds index keys from record buffers and orders them. A key is a little-endian int32 record
 * number followed by one part per level of a bound definition. CalcIndexInfo fills the parts, and
 * QrnKeyPartLength gives each part's length: the level's Size, or the bytes actually used for a
 * string in a variable-size level-6 index. IndexLess walks two keys part by part, decides each
 * part with CompareFields, and lets the record number break a full tie. QrnSortIndexKeys puts a
 * block of keys into that same order while calling the collation only once per group of
 * byte-identical keys.
 */
#include "engine/index/index_key.h"

#include "engine/index/calculated_key.h"
#include "engine/index/index_errors.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Returns -1, 0 or 1 without subtracting, so wide integers cannot overflow. For doubles, a NaN on
// either side gives 0.
template <class T>
int Order(T A, T B) {
  return (A > B) - (A < B);
}

int Sign(int Value) { return (Value > 0) - (Value < 0); }

// A calculated definition also needs its FCalculation set; without it, the definition counts as
// unbound and the error names the definition.
void RequireBound(const TQrnSortDef& Def) {
  if (Def.IsBound() && (!Def.IsCalculated || Def.FCalculation)) return;
  throw EQrnEngine(QRN_INCONSISTENT_INDEX_DEFINITION, {Utf16ToUtf8(Def.FName)});
}

// Where the Assigned flag and the value of a key part of Length bytes sit.
struct TPartValue {
  const std::uint8_t* Value;
  std::uint32_t Length;
  int Flag;  // -1: the column has no Assigned flag
};

// Worked example: a 10-byte part in a level-6 table has its flag in byte 0 and a 9-byte value
// after it. At levels 1-5, the value starts at Part and the flag is the last byte. A zero-length
// part has no flag.
TPartValue SplitPart(int TableLevel, const TQrnSortLevel& Level, const std::uint8_t* Part, std::uint32_t Length) {
  if (!Level.HasAssigned || Length == 0) return {Part, Length, -1};
  if (TableLevel == 6) return {Part + 1, Length - 1, Part[0]};
  return {Part, Length - 1, Part[Length - 1]};
}

// Characters in use of a string value image (prefix first), clamped to what the part holds.
std::uint32_t UsedChars(const TQrnSortLevel& Level, const std::uint8_t* Value) {
  // The clamp to MaxChars keeps a stored count larger than the part from reaching past it.
  const std::uint32_t Stored = Level.PrefixWidth == 1 ? Value[0] : QrnLoadLE<std::uint16_t>(Value);
  return std::min<std::uint32_t>(Stored, static_cast<std::uint32_t>(Level.MaxChars));
}

void StorePrefix(const TQrnSortLevel& Level, std::uint8_t* Value, std::uint32_t Chars) {
  if (Level.PrefixWidth == 1) Value[0] = static_cast<std::uint8_t>(Chars);
  else QrnStoreLE<std::uint16_t>(Value, static_cast<std::uint16_t>(Chars));
}

// Wide characters of a key part, copied out into Out (Count units): key bytes have no alignment.
void CopyWideChars(const std::uint8_t* Chars, std::uint32_t Count, char16_t* Out) {
  // On little-endian hosts the bytes are already UTF-16 units and can be copied whole; other hosts
  // convert one unit at a time.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Out, Chars, 2 * static_cast<std::size_t>(Count));
  } else {
    for (std::uint32_t I = 0; I < Count; ++I) Out[I] = static_cast<char16_t>(QrnLoadLE<std::uint16_t>(Chars + 2 * I));
  }
}

// Single-byte strings go to CompareAnsi and wide strings to CompareWide. Sign reduces the
// collation's result to -1, 0 or 1.
int CompareStrings(const TQrnSortLevel& Level, const std::uint8_t* X, const std::uint8_t* Y,
                   TStrCmpOptions ExtraOptions) {
  const std::uint32_t XCount = UsedChars(Level, X);
  const std::uint32_t YCount = UsedChars(Level, Y);
  const std::uint8_t* XChars = X + Level.PrefixWidth;
  const std::uint8_t* YChars = Y + Level.PrefixWidth;
  if (Level.CharSize == 1) {
    return Sign(Level.Collation->CompareAnsi(std::string_view(reinterpret_cast<const char*>(XChars), XCount),
                                             std::string_view(reinterpret_cast<const char*>(YChars), YCount),
                                             ExtraOptions));
  }
  // Keys of the usual lengths are copied to the stack; longer ones to a buffer of the thread.
  constexpr std::uint32_t STACK_UNITS = 128;
  // Both sides get their own buffer because both must stay alive for the one CompareWide call. The
  // thread_local buffers keep their size between calls on the same thread.
  char16_t XStack[STACK_UNITS];
  char16_t YStack[STACK_UNITS];
  thread_local std::u16string XBuffer;
  thread_local std::u16string YBuffer;
  char16_t* XOut = XStack;
  char16_t* YOut = YStack;
  if (XCount > STACK_UNITS) {
    XBuffer.resize(XCount);
    XOut = XBuffer.data();
  }
  if (YCount > STACK_UNITS) {
    YBuffer.resize(YCount);
    YOut = YBuffer.data();
  }
  CopyWideChars(XChars, XCount, XOut);
  CopyWideChars(YChars, YCount, YOut);
  return Sign(Level.Collation->CompareWide(std::u16string_view(XOut, XCount), std::u16string_view(YOut, YCount),
                                           ExtraOptions));
}

// Order of comparison: the uint32 at byte 0, then the uint16 values at bytes 4, 6 and 8, then the
// single bytes from 15 down to 10.
int CompareGuids(const std::uint8_t* X, const std::uint8_t* Y) {
  if (int R = Order(QrnLoadLE<std::uint32_t>(X), QrnLoadLE<std::uint32_t>(Y))) return R;
  for (int Offset : {4, 6, 8})
    if (int R = Order(QrnLoadLE<std::uint16_t>(X + Offset), QrnLoadLE<std::uint16_t>(Y + Offset))) return R;
  for (int I = 15; I >= 10; --I)
    if (int R = Order(X[I], Y[I])) return R;
  return 0;
}

// Type codes this switch does not list compare as equal, which passes the decision on to the next
// level or to the record number.
int CompareValues(const TQrnSortLevel& Level, const TPartValue& X, const TPartValue& Y, TStrCmpOptions ExtraOptions) {
  switch (Level.ColumnType) {
    case 0: case 4: case 5: case 8:
      return Order(X.Value[0], Y.Value[0]);
    case 2:
      return Order(QrnLoadLE<std::int16_t>(X.Value), QrnLoadLE<std::int16_t>(Y.Value));
    case 3:
      return Order(QrnLoadLE<double>(X.Value), QrnLoadLE<double>(Y.Value));
    case 13:
      // The width of this code follows the part length: fewer than 4 bytes are read as int16.
      if (X.Length < 4) return Order(QrnLoadLE<std::int16_t>(X.Value), QrnLoadLE<std::int16_t>(Y.Value));
      return Order(QrnLoadLE<std::int32_t>(X.Value), QrnLoadLE<std::int32_t>(Y.Value));
    case 6: case 9: case 10: case 16: case QRN_LINKED_RECORD_ID_TYPE:
      return Order(QrnLoadLE<std::int32_t>(X.Value), QrnLoadLE<std::int32_t>(Y.Value));
    case 17:
      if (int R = Order(QrnLoadLE<std::int32_t>(X.Value), QrnLoadLE<std::int32_t>(Y.Value))) return R;
      return Order(QrnLoadLE<std::int32_t>(X.Value + 4), QrnLoadLE<std::int32_t>(Y.Value + 4));
    case 20:
      return Order(QrnLoadLE<std::int64_t>(X.Value), QrnLoadLE<std::int64_t>(Y.Value));
    case 21:
      return CompareGuids(X.Value, Y.Value);
    case 1: case 18:
      return CompareStrings(Level, X.Value, Y.Value, ExtraOptions);
    default:
      return 0;
  }
}

// Key parts with the same bytes compare equal under every type and collation, so a search among
// many equal keys (or a sort of them) needs no collation call for them. A level of code 25 takes
// no room in the key and is never decided here.
bool SameBytes(const TQrnSortLevel& Level, const std::uint8_t* X, std::uint32_t XLength, const std::uint8_t* Y,
               std::uint32_t YLength) {
  // A level of the linked-record type has a part length of 0, so a zero-byte memcmp would wrongly
  // call it equal.
  return XLength == YLength && Level.ColumnType != QRN_LINKED_RECORD_ID_TYPE && std::memcmp(X, Y, XLength) == 0;
}

}  // namespace

std::int32_t QrnKeyRecordNo(const void* Info) { return QrnLoadLE<std::int32_t>(Info); }

void QrnSetKeyRecordNo(void* Info, std::int32_t RecordNo) { QrnStoreLE<std::int32_t>(Info, RecordNo); }

// Worked example: a string with an Assigned flag, a 1-byte prefix, CharSize 2 and 3 characters
// used takes 1 + 1 + 3 * 2 = 8 bytes; a null (flag 0) takes 1 byte. Outside a variable-size
// level-6 string, the length is always Size.
std::uint32_t QrnKeyPartLength(const TQrnSortDef& Def, const TQrnSortLevel& Level, const std::uint8_t* Part) {
  if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) return 0;
  if (!Def.IsVarSize || !Level.IsString() || Def.BoundLevel != 6) return Level.Size;
  std::uint32_t Flag = 0;
  if (Level.HasAssigned) {
    if (Part[0] == 0) return 1;
    Flag = 1;
  }
  return Flag + Level.PrefixWidth + UsedChars(Level, Part + Flag) * Level.CharSize;
}

int CompareFields(const TQrnSortDef& Def, const TQrnSortLevel& Level, const std::uint8_t* X, std::uint32_t XLength,
                  const std::uint8_t* Y, std::uint32_t YLength, TStrCmpOptions ExtraOptions) {
  if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) {
    XLength = YLength = 4;  // takes no room, but holds an int32
  }
  const int TableLevel = Def.BoundLevel;
  const TPartValue XValue = SplitPart(TableLevel, Level, X, XLength);
  const TPartValue YValue = SplitPart(TableLevel, Level, Y, YLength);
  // When either side has no flag (no Assigned column, or an empty part), the values are compared
  // directly.
  if (XValue.Flag < 0 || YValue.Flag < 0) return CompareValues(Level, XValue, YValue, ExtraOptions);
  if (TableLevel >= 4) {
    // Level 6: the first byte; levels 4-5: the last byte. A null (0) sorts before every value.
    if (XValue.Flag == 0 || YValue.Flag == 0) return Order(XValue.Flag, YValue.Flag);
    return CompareValues(Level, XValue, YValue, ExtraOptions);
  }
  // At levels 1-3 the value decides first, and the flag only breaks a tie.
  if (int R = CompareValues(Level, XValue, YValue, ExtraOptions)) return R;
  return Order(XValue.Flag, YValue.Flag);
}

// Returns the bytes used by the key parts, without the record number. Parts follow one another at
// Offset, so in variable-size level-6 keys they are packed by their used length.
int CalcIndexInfo(const void* RecBuffer, const TQrnSortDef& Def, void* IndexInfo, std::int32_t RecordNo,
                  const TQrnLinkedRecordId& LinkedId) {
  RequireBound(Def);
  if (Def.IsCalculated) return QrnCalcCalculatedKey(RecBuffer, Def, IndexInfo, RecordNo);
  const auto* Record = static_cast<const std::uint8_t*>(RecBuffer);
  auto* Info = static_cast<std::uint8_t*>(IndexInfo);
  std::uint8_t* Key = Info + 4;
  const std::uint32_t KeyBytes = Def.FSize - 4;
  QrnSetKeyRecordNo(Info, RecordNo);
  const int TableLevel = Def.BoundLevel;

  std::uint32_t Offset = 0;
  for (const TQrnSortLevel& Level : Def.Items) {
    // Offset does not advance here, which matches the zero length QrnKeyPartLength gives this
    // level. A definition with such a level needs a LinkedId callback.
    if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) {
      if (!LinkedId) throw EQrnEngine(QRN_FEATURE_NOT_SUPPORTED, {"linked record ids in index keys"});
      QrnStoreLE<std::int32_t>(Key + Offset, LinkedId(Level, Record));
      continue;
    }
    std::uint8_t* Part = Key + Offset;
    std::memcpy(Part, Record + Level.Position, Level.Size);
    if (Level.IsString()) {
      // At level 6 the Assigned flag comes before the value, so the prefix starts one byte later.
      std::uint8_t* Value = Part + (TableLevel == 6 && Level.HasAssigned ? 1 : 0);
      StorePrefix(Level, Value, UsedChars(Level, Value));
    }
    const std::uint32_t Length = QrnKeyPartLength(Def, Level, Part);
    // At levels 4-5 the column's own last byte is copied into the part's last byte; at levels 1-3
    // that byte is then cleared to 0.
    if (Level.HasAssigned && TableLevel <= 5 && (Def.IsVarSize || Level.IsPrefix()))
      Part[Length - 1] = Record[Level.Position + Level.ColumnSize - 1];
    if (Level.HasAssigned && TableLevel <= 3) Part[Length - 1] = 0;
    Offset += Length;
  }
  // What a level copied beyond its bytes in use is not part of the key.
  std::memset(Key + Offset, 0, KeyBytes - Offset);
  return static_cast<int>(Offset);
}

// The trees take the key order as a TVglFun.
static_assert(std::is_same_v<decltype(&IndexLess), TVglFun>);

// Unique comes out true when some level decided the order, and false when every part tied and the
// record number decided. Descending flips the sign of the result for its level only.
bool IndexLess(const void* X, const void* Y, const void* Z, TQrnIndexFindOptions Options, bool& Unique) {
  const auto& Def = *static_cast<const TQrnSortDef*>(Z);
  RequireBound(Def);
  const auto* XKey = static_cast<const std::uint8_t*>(X) + 4;
  const auto* YKey = static_cast<const std::uint8_t*>(Y) + 4;
  for (const TQrnSortLevel& Level : Def.Items) {
    const std::uint32_t XLength = QrnKeyPartLength(Def, Level, XKey);
    const std::uint32_t YLength = QrnKeyPartLength(Def, Level, YKey);
    // Byte-identical parts are equal under every collation, so the comparison skips them.
    if (SameBytes(Level, XKey, XLength, YKey, YLength)) {
      XKey += XLength;
      YKey += YLength;
      continue;
    }
    int R = CompareFields(Def, Level, XKey, XLength, YKey, YLength, static_cast<TStrCmpOptions>(Options));
    if (R != 0) {
      Unique = true;
      return (Level.Descending ? -R : R) < 0;
    }
    XKey += XLength;
    YKey += YLength;
  }
  Unique = false;
  return QrnKeyRecordNo(X) < QrnKeyRecordNo(Y);
}

namespace {

// The bytes of the key parts of Key (the record number not included).
std::uint32_t KeyPartBytes(const TQrnSortDef& Def, const std::uint8_t* Key) {
  const std::uint8_t* Part = Key + 4;
  std::uint32_t Total = 0;
  for (const TQrnSortLevel& Level : Def.Items) {
    const std::uint32_t Length = QrnKeyPartLength(Def, Level, Part);
    Part += Length;
    Total += Length;
  }
  return Total;
}

}  // namespace

// Keys is an array of Slot-byte keys, and Order lists the slots to sort. On return Order is in
// IndexLess order, with keys whose parts are equal sorted by record number.
void QrnSortIndexKeys(const TQrnSortDef& Def, const std::uint8_t* Keys, std::size_t Slot,
                      std::vector<std::uint32_t>& Order) {
  RequireBound(Def);
  const std::size_t Count = Order.size();
  auto At = [Keys, Slot](std::uint32_t I) { return Keys + static_cast<std::size_t>(I) * Slot; };
  // A level of code 25 takes no room in the key: equal bytes say nothing about it.
  const bool Linked = std::any_of(Def.Items.begin(), Def.Items.end(), [](const TQrnSortLevel& Level) {
    return Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE;
  });
  if (Count < 2 || Linked) {
    std::sort(Order.begin(), Order.end(), [&](std::uint32_t X, std::uint32_t Y) {
      bool Unique = false;
      return IndexLess(At(X), At(Y), &Def, 0, Unique);
    });
    return;
  }

  // Groups of keys with the same key-part bytes: an open-addressed table of group numbers, keyed
  // by the bytes' hash. Each group lists its keys in a chain through Next, in Order's order.
  struct TGroup {
    std::uint32_t First, Last, Count;
  };
  std::vector<TGroup> Groups;
  std::vector<std::uint32_t> Lengths(Count);
  std::vector<std::uint32_t> Next(Count, UINT32_MAX);
  // The bucket count is a power of two, at least 16 and at least twice Count, so the mask can
  // stand in for a modulo. For example, Count 100 gives 256 buckets.
  std::size_t Buckets = 16;
  while (Buckets < 2 * Count) Buckets *= 2;
  std::vector<std::uint32_t> Table(Buckets, UINT32_MAX);
  for (std::size_t N = 0; N < Count; ++N) {
    const std::uint32_t I = Order[N];
    const std::uint8_t* Parts = At(I) + 4;
    const std::uint32_t Length = KeyPartBytes(Def, At(I));
    Lengths[N] = Length;
    std::size_t B = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(Parts), Length)) &
                    (Buckets - 1);
    // Linear probing: a bucket that holds a different group's bytes sends the search on to the
    // next bucket, wrapping around at the end.
    for (;; B = (B + 1) & (Buckets - 1)) {
      const std::uint32_t G = Table[B];
      if (G == UINT32_MAX) {
        Table[B] = static_cast<std::uint32_t>(Groups.size());
        Groups.push_back({static_cast<std::uint32_t>(N), static_cast<std::uint32_t>(N), 1});
        break;
      }
      TGroup& Group = Groups[G];
      const std::uint32_t Other = Order[Group.First];
      if (Lengths[Group.First] == Length && std::memcmp(At(Other) + 4, Parts, Length) == 0) {
        Next[Group.Last] = static_cast<std::uint32_t>(N);
        Group.Last = static_cast<std::uint32_t>(N);
        ++Group.Count;
        break;
      }
    }
  }
  Table = {};

  // The groups in key order of their first keys; the record numbers break ties between groups
  // the collation calls equal, which are merged below.
  std::vector<std::uint32_t> ByKey(Groups.size());
  for (std::uint32_t G = 0; G < ByKey.size(); ++G) ByKey[G] = G;
  // Groups whose bytes differ but which the collation calls equal end up next to each other after
  // this sort.
  std::sort(ByKey.begin(), ByKey.end(), [&](std::uint32_t X, std::uint32_t Y) {
    bool Unique = false;
    return IndexLess(At(Order[Groups[X].First]), At(Order[Groups[Y].First]), &Def, 0, Unique);
  });

  std::vector<std::uint32_t> Sorted;
  Sorted.reserve(Count);
  auto ByRecordNo = [&](std::uint32_t X, std::uint32_t Y) { return QrnKeyRecordNo(At(X)) < QrnKeyRecordNo(At(Y)); };
  for (std::size_t Run = 0; Run < ByKey.size();) {
    // A run of groups whose key parts compare equal: their keys in record-number order.
    std::size_t End = Run + 1;
    // A run is extended by comparing each group with the run's first group, using the same
    // comparison IsSameIndexKey applies.
    while (End < ByKey.size() &&
           IsSameIndexKey(At(Order[Groups[ByKey[Run]].First]), At(Order[Groups[ByKey[End]].First]), Def))
      ++End;
    const std::size_t Start = Sorted.size();
    for (std::size_t R = Run; R < End; ++R)
      for (std::uint32_t N = Groups[ByKey[R]].First; N != UINT32_MAX; N = Next[N]) Sorted.push_back(Order[N]);
    // Inside a run, keys are gathered group by group in input order. They are then ordered by
    // record number, as IndexLess does for ties, and the sort is skipped when they are already in
    // that order.
    if (!std::is_sorted(Sorted.begin() + static_cast<std::ptrdiff_t>(Start), Sorted.end(), ByRecordNo))
      std::stable_sort(Sorted.begin() + static_cast<std::ptrdiff_t>(Start), Sorted.end(), ByRecordNo);
    Run = End;
  }
  Order = std::move(Sorted);
}

// Returns the index of the first level whose parts differ, compared with no extra string options.
// Worked example: three levels that differ only at the second give 1; a full match gives
// LevelCount().
int FindSortKeyDiff(const void* Value1, const void* Value2, const TQrnSortDef& Def) {
  RequireBound(Def);
  const auto* XKey = static_cast<const std::uint8_t*>(Value1) + 4;
  const auto* YKey = static_cast<const std::uint8_t*>(Value2) + 4;
  for (int I = 0; I < Def.LevelCount(); ++I) {
    const TQrnSortLevel& Level = Def.Items[I];
    const std::uint32_t XLength = QrnKeyPartLength(Def, Level, XKey);
    const std::uint32_t YLength = QrnKeyPartLength(Def, Level, YKey);
    if (!SameBytes(Level, XKey, XLength, YKey, YLength) &&
        CompareFields(Def, Level, XKey, XLength, YKey, YLength, 0) != 0)
      return I;
    XKey += XLength;
    YKey += YLength;
  }
  return Def.LevelCount();
}

bool IsSameIndexKey(const void* Value1, const void* Value2, const TQrnSortDef& Def) {
  return FindSortKeyDiff(Value1, Value2, Def) == Def.LevelCount();
}

bool IsSameIndexInfo(const void* Value1, const void* Value2, const TQrnSortDef& Def) {
  // Besides equal key parts, Value2 must carry a nonzero record number.
  return IsSameIndexKey(Value1, Value2, Def) && QrnKeyRecordNo(Value2) != 0;
}

}  // namespace qrn
