// TQrnDataValue: a value of any column type, interpreted by a type object (data_type.h).
//
// A value is a small fixed-size record in one of three states:
//  - empty: ColumnType 0, never assigned;
//  - owned: ColumnType is the type code (QrnValueCode: codes 0 and -1 use reserved values); the value's record image (Assigned flag included, placed
//    as the type's level demands) lives inline in Data for fixed-size types, or in an owned heap
//    buffer DataPtr of XSize bytes for strings and binaries. The buffer only grows;
//  - reference: bit 15 of ColumnType is set and DataPtr points at an image that lives elsewhere
//    (normally inside a record buffer) and is not owned. A reference must not outlive that buffer.
//    Setters of a bounded type write through a reference into the buffer it points at.
// The destructor releases an owned buffer (DoneValue); copying a value copies an owned buffer and
// keeps a reference a reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace qrn {

constexpr std::uint16_t QRN_VALUE_REFERENCE = 0x8000;
// Codes kept in a value for the column type codes 0 (single character) and -1 (null type), so
// that 0 can mean "empty".
constexpr std::uint16_t QRN_VALUE_CHAR_CODE = 0x7FFE;
constexpr std::uint16_t QRN_VALUE_NULL_CODE = 0x7FFF;

// The code a value of a column type code carries.
constexpr std::uint16_t QrnValueCode(std::int16_t ColumnType) {
  return ColumnType == 0 ? QRN_VALUE_CHAR_CODE
                         : (ColumnType == -1 ? QRN_VALUE_NULL_CODE : static_cast<std::uint16_t>(ColumnType));
}
// Largest inline image: a nullable Guid (16 bytes and the Assigned flag).
constexpr std::size_t QRN_VALUE_INLINE_SIZE = 24;

struct TQrnDataValue {
  std::uint16_t ColumnType = 0;
  alignas(8) std::uint8_t Data[QRN_VALUE_INLINE_SIZE] = {};
  std::uint8_t* DataPtr = nullptr;
  std::uint32_t XSize = 0;  // capacity of an owned buffer

  TQrnDataValue() = default;
  ~TQrnDataValue() { Release(); }
  TQrnDataValue(const TQrnDataValue& Other) { CopyFrom(Other); }
  TQrnDataValue& operator=(const TQrnDataValue& Other) {
    if (this != &Other) {
      Release();
      CopyFrom(Other);
    }
    return *this;
  }
  TQrnDataValue(TQrnDataValue&& Other) noexcept { MoveFrom(Other); }
  TQrnDataValue& operator=(TQrnDataValue&& Other) noexcept {
    if (this != &Other) {
      Release();
      MoveFrom(Other);
    }
    return *this;
  }

  bool IsEmpty() const { return ColumnType == 0; }
  bool IsReference() const { return (ColumnType & QRN_VALUE_REFERENCE) != 0; }
  bool OwnsBuffer() const { return DataPtr != nullptr && !IsReference(); }
  // The column type code of the value (0 also for an empty value).
  std::int16_t Code() const {
    std::uint16_t C = ColumnType & static_cast<std::uint16_t>(~QRN_VALUE_REFERENCE);
    return C == QRN_VALUE_CHAR_CODE ? 0 : (C == QRN_VALUE_NULL_CODE ? -1 : static_cast<std::int16_t>(C));
  }

  // The value's record image.
  const std::uint8_t* Image() const { return DataPtr ? DataPtr : Data; }
  std::uint8_t* MutableImage() { return DataPtr ? DataPtr : Data; }

  // Frees an owned buffer and makes the value empty.
  void Release() {
    if (OwnsBuffer()) delete[] DataPtr;
    DataPtr = nullptr;
    XSize = 0;
    ColumnType = 0;
  }

  // Makes sure an owned buffer of at least Size bytes exists (drops a reference first); keeps the
  // first KeepBytes bytes when it grows.
  void ReserveOwned(std::uint32_t Size, std::uint32_t KeepBytes = 0) {
    if (IsReference()) {
      DataPtr = nullptr;
      XSize = 0;
      ColumnType = 0;
    }
    if (DataPtr && XSize >= Size) return;
    std::uint8_t* Buffer = new std::uint8_t[Size]();
    if (DataPtr) {
      std::memcpy(Buffer, DataPtr, KeepBytes < XSize ? KeepBytes : XSize);
      delete[] DataPtr;
    }
    DataPtr = Buffer;
    XSize = Size;
  }

 private:
  void CopyFrom(const TQrnDataValue& Other) {
    ColumnType = Other.ColumnType;
    std::memcpy(Data, Other.Data, sizeof Data);
    if (Other.OwnsBuffer()) {
      DataPtr = new std::uint8_t[Other.XSize];
      std::memcpy(DataPtr, Other.DataPtr, Other.XSize);
      XSize = Other.XSize;
    } else {
      DataPtr = Other.DataPtr;
      XSize = 0;
    }
  }
  void MoveFrom(TQrnDataValue& Other) {
    ColumnType = Other.ColumnType;
    std::memcpy(Data, Other.Data, sizeof Data);
    DataPtr = Other.DataPtr;
    XSize = Other.XSize;
    Other.DataPtr = nullptr;
    Other.XSize = 0;
    Other.ColumnType = 0;
  }
};

// Little-endian loads and stores for record images.
namespace image {
inline std::uint16_t Load16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }
inline std::uint32_t Load32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}
inline std::uint64_t Load64(const std::uint8_t* P) {
  return static_cast<std::uint64_t>(Load32(P)) | (static_cast<std::uint64_t>(Load32(P + 4)) << 32);
}
inline void Store16(std::uint8_t* P, std::uint16_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}
inline void Store32(std::uint8_t* P, std::uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<std::uint8_t>(V >> (8 * I));
}
inline void Store64(std::uint8_t* P, std::uint64_t V) {
  Store32(P, static_cast<std::uint32_t>(V));
  Store32(P + 4, static_cast<std::uint32_t>(V >> 32));
}
}  // namespace image

}  // namespace qrn
