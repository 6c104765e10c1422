// The one little-endian codec of the engine's file formats.
//
// Every multi-byte number in a table, memo, blob, index, lock or record-move file is stored
// little-endian, whatever the host order. The loads and stores below are the only place that
// assembles such numbers from bytes; TzrMemory, page sites, file headers, lock and record-move
// files and index pages all go through them.
//
// Two bounds-checked cursors sit on top:
//  - TQrnLeReader reads from a byte span. Reading past the end does not fault: it yields zeros
//    and sets a sticky failure flag (Ok() false), so a decoder reads a whole structure and then
//    raises its own format's error once. Count fields that size what follows are taken with
//    Count(), which also fails when the items cannot possibly fit into the bytes left.
//  - TQrnLeWriter writes into a fixed span (Ok() false after an overflow, nothing written past
//    the end) or appends to a growing vector.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace qrn {

// ---- Loads and stores at a byte address -------------------------------------------------------

template <typename T>
inline T QrnLoadLE(const void* Address) {
  static_assert(std::is_arithmetic_v<T>);
  using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                    std::conditional_t<sizeof(T) == 8, std::int64_t, std::int32_t>, T>>;
  const auto* P = static_cast<const std::uint8_t*>(Address);
  U V = 0;
  for (std::size_t I = sizeof(T); I-- > 0;) V = static_cast<U>((V << 8) | P[I]);
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(V);
  } else {
    return static_cast<T>(V);
  }
}

template <typename T>
inline void QrnStoreLE(void* Address, T Value) {
  static_assert(std::is_arithmetic_v<T>);
  using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                    std::conditional_t<sizeof(T) == 8, std::int64_t, std::int32_t>, T>>;
  U V;
  if constexpr (std::is_floating_point_v<T>) {
    V = std::bit_cast<U>(Value);
  } else {
    V = static_cast<U>(Value);
  }
  auto* P = static_cast<std::uint8_t*>(Address);
  for (std::size_t I = 0; I < sizeof(T); ++I) {
    P[I] = static_cast<std::uint8_t>(V);
    if constexpr (sizeof(T) > 1) V = static_cast<U>(V >> 8);
  }
}

// ---- Bounds-checked reader --------------------------------------------------------------------

class TQrnLeReader {
 public:
  TQrnLeReader(const void* Data, std::size_t Size) : FData(static_cast<const std::uint8_t*>(Data)), FSize(Size) {}
  explicit TQrnLeReader(std::span<const std::uint8_t> Bytes) : TQrnLeReader(Bytes.data(), Bytes.size()) {}

  bool Ok() const { return FOk; }
  std::size_t Position() const { return FPosition; }
  std::size_t Remaining() const { return FPosition <= FSize ? FSize - FPosition : 0; }
  // Moves to an absolute position; past the end fails.
  void Seek(std::size_t Position) {
    if (Position > FSize) Fail();
    else FPosition = Position;
  }
  void Skip(std::size_t Count) { Seek(Count <= Remaining() ? FPosition + Count : FSize + 1); }
  void Fail() {
    FOk = false;
    FPosition = FSize;
  }

  template <typename T>
  T Get() {
    if (!Take(sizeof(T))) return T{};
    const T Value = QrnLoadLE<T>(FData + FPosition - sizeof(T));
    return Value;
  }
  std::uint8_t U8() { return Get<std::uint8_t>(); }
  std::int8_t I8() { return Get<std::int8_t>(); }
  std::uint16_t U16() { return Get<std::uint16_t>(); }
  std::int16_t I16() { return Get<std::int16_t>(); }
  std::uint32_t U32() { return Get<std::uint32_t>(); }
  std::int32_t I32() { return Get<std::int32_t>(); }
  std::int64_t I64() { return Get<std::int64_t>(); }
  std::uint64_t U64() { return Get<std::uint64_t>(); }
  double F64() { return Get<double>(); }

  // Copies Count raw bytes (zeros after a failure).
  void Bytes(void* Out, std::size_t Count) {
    if (!Take(Count)) {
      if (Count > 0) std::memset(Out, 0, Count);
      return;
    }
    if (Count > 0) std::memcpy(Out, FData + FPosition - Count, Count);
  }

  // A count field read earlier, checked before anything is sized by it: fails (and returns 0)
  // when it is negative, above Max, or when Count items of at least ItemSize bytes each cannot
  // fit into the bytes left.
  std::size_t Count(std::int64_t Value, std::int64_t Max, std::size_t ItemSize = 1) {
    if (Value < 0 || Value > Max ||
        (ItemSize > 0 && static_cast<std::uint64_t>(Value) > Remaining() / ItemSize)) {
      Fail();
      return 0;
    }
    return static_cast<std::size_t>(Value);
  }

 private:
  bool Take(std::size_t Count) {
    if (!FOk || Count > Remaining()) {
      Fail();
      return false;
    }
    FPosition += Count;
    return true;
  }

  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
  bool FOk = true;
};

// ---- Writer -----------------------------------------------------------------------------------

class TQrnLeWriter {
 public:
  // Writes into a fixed span: an overflow writes nothing and fails.
  TQrnLeWriter(void* Data, std::size_t Size) : FData(static_cast<std::uint8_t*>(Data)), FSize(Size) {}
  // Appends to Out (which grows).
  explicit TQrnLeWriter(std::vector<std::uint8_t>& Out) : FVector(&Out) {}

  bool Ok() const { return FOk; }
  std::size_t Position() const { return FVector ? FVector->size() : FPosition; }

  template <typename T>
  void Put(T Value) {
    if (std::uint8_t* P = Take(sizeof(T))) QrnStoreLE<T>(P, Value);
  }
  void U8(std::uint8_t Value) { Put(Value); }
  void I8(std::int8_t Value) { Put(Value); }
  void U16(std::uint16_t Value) { Put(Value); }
  void I16(std::int16_t Value) { Put(Value); }
  void U32(std::uint32_t Value) { Put(Value); }
  void I32(std::int32_t Value) { Put(Value); }
  void I64(std::int64_t Value) { Put(Value); }
  void U64(std::uint64_t Value) { Put(Value); }
  void F64(double Value) { Put(Value); }
  void Bytes(const void* Data, std::size_t Count) {
    if (Count == 0) return;
    if (std::uint8_t* P = Take(Count)) std::memcpy(P, Data, Count);
  }
  void Zeros(std::size_t Count) {
    if (Count == 0) return;
    if (std::uint8_t* P = Take(Count)) std::memset(P, 0, Count);
  }

 private:
  std::uint8_t* Take(std::size_t Count) {
    if (!FOk) return nullptr;
    if (FVector) {
      const std::size_t At = FVector->size();
      FVector->resize(At + Count);
      return FVector->data() + At;
    }
    if (Count > FSize - FPosition) {
      FOk = false;
      return nullptr;
    }
    std::uint8_t* P = FData + FPosition;
    FPosition += Count;
    return P;
  }

  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FPosition = 0;
  std::vector<std::uint8_t>* FVector = nullptr;
  bool FOk = true;
};

}  // namespace qrn
