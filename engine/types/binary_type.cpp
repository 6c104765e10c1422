/*
 * Stores, reads, compares and converts blob and fixed-binary values in an image made of an
 * optional Assigned flag, a 4-byte length and the bytes. BinFlagOffset and LengthOffset fix where
 * the flag and the length sit. The defaults, SetNull and SetBytes all write through
 * BeginWriteBytes, which sizes the buffer, sets the flag and stores the length before any bytes
 * are copied behind it. Readers go through Length, IsNull and GetBytes. Comparison and conversion
 * between the two binary kinds work on byte copies taken with GetBytes.
 */
#include "engine/types/binary_type.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/engine_error.h"

namespace qrn {

// A blob ignores the MaxSize argument and is unbounded; a fixed binary keeps the given size.
TQrnBinaryType::TQrnBinaryType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int32_t MaxSize)
    : TQrnDataType(Level, ColumnType, Nullable), FMaxSize(ColumnType == ctBlob ? QRN_UNBOUNDED_LENGTH : MaxSize) {}

// Record bytes: a blob stores only its 4-byte reference, while a nullable fixed binary of MaxSize
// 10 takes 1 + 4 + 10 = 15.
std::uint32_t TQrnBinaryType::DataSize() const {
  if (IsBlob()) return 4;
  return (FNullable ? 1 : 0) + 4 + static_cast<std::uint32_t>(FMaxSize);
}

// -1 when there is no flag. Blobs and level 6 put the flag first; other levels put it after the
// length and bytes, at 14 for MaxSize 10.
int TQrnBinaryType::BinFlagOffset() const {
  if (!FNullable) return -1;
  if (IsBlob() || FLevel == 6) return 0;
  return 4 + FMaxSize;
}

std::uint32_t TQrnBinaryType::Length(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return 0;
  std::uint32_t Len = image::Load32(This.Image() + LengthOffset());
  // A fixed binary never holds more than MaxSize bytes, whatever a damaged record says.
  return IsBlob() ? Len : std::min(Len, static_cast<std::uint32_t>(FMaxSize));
}

// Writes in place only into a referenced fixed-binary image of this code, which already holds
// DataSize bytes. Otherwise, and always for a blob, it reserves an owned buffer; a nullable blob
// of 5 bytes needs 1 + 4 + 5 = 10. Returns where the Len bytes go, and the caller fills them.
std::uint8_t* TQrnBinaryType::BeginWriteBytes(TQrnDataValue& This, std::uint32_t Len) const {
  if (!(This.IsReference() && This.Code() == FColumnType && !IsBlob())) {
    std::uint32_t Size = IsBlob() ? LengthOffset() + 4 + Len : DataSize();
    This.ReserveOwned(Size);
    This.ColumnType = QrnValueCode(FColumnType);
  }
  std::uint8_t* Img = This.MutableImage();
  int Flag = BinFlagOffset();
  if (Flag >= 0) Img[Flag] = 1;
  image::Store32(Img + LengthOffset(), Len);
  return Img + LengthOffset() + 4;
}

// An empty value with its flag set; IsNull still reports a fixed binary in this state as null
// because its length is 0.
void TQrnBinaryType::GetDefault(TQrnDataValue& This) const { BeginWriteBytes(This, 0); }

void TQrnBinaryType::GetMaximum(TQrnDataValue& This) const {
  if (IsBlob()) return GetDefault(This);
  // MaxSize bytes of 0xFF sort above every other fixed binary of this size.
  std::memset(BeginWriteBytes(This, static_cast<std::uint32_t>(FMaxSize)), 0xFF, static_cast<std::size_t>(FMaxSize));
}

void TQrnBinaryType::GetMinimum(TQrnDataValue& This) const {
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    GetDefault(This);
}

std::uint32_t TQrnBinaryType::GetSize(const TQrnDataValue& This) const {
  if (IsBlob()) return LengthOffset() + 4 + Length(This);
  return DataSize();
}

void TQrnBinaryType::CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const {
  if (&This == &Other && !This.IsReference()) return;
  if (This.IsEmpty()) {
    Other.Release();
    return;
  }
  std::uint32_t Size = IsBlob() ? LengthOffset() + 4 + Length(This) : DataSize();
  // The bytes are copied out first because This and Other may be the same value, and releasing or
  // reserving Other could drop the image This points at.
  std::vector<std::uint8_t> Copy(This.Image(), This.Image() + Size);
  if (Other.IsReference()) Other.Release();
  Other.ReserveOwned(Size);
  Other.ColumnType = QrnValueCode(FColumnType);
  std::memcpy(Other.DataPtr, Copy.data(), Size);
}

bool TQrnBinaryType::IsNull(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return true;
  int Flag = BinFlagOffset();
  if (Flag >= 0 && This.Image()[Flag] == 0) return true;
  // A fixed binary of length 0 is null, with or without its Assigned byte.
  return !IsBlob() && Length(This) == 0;
}

void TQrnBinaryType::SetNull(TQrnDataValue& This) const {
  if (!FNullable) throw EQrnEngine(47, {SqlName()});
  BeginWriteBytes(This, 0);
  // BeginWriteBytes set the flag to 1, so it is cleared here; the offset is not -1 because the
  // nullable check passed.
  This.MutableImage()[BinFlagOffset()] = 0;
}

void TQrnBinaryType::SetBytes(TQrnDataValue& This, const std::vector<std::uint8_t>& Value) const {
  // Input longer than MaxSize is cut to MaxSize bytes.
  std::uint32_t Len = static_cast<std::uint32_t>(std::min<std::size_t>(Value.size(), static_cast<std::size_t>(FMaxSize)));
  std::vector<std::uint8_t> Copy(Value.begin(), Value.begin() + Len);  // Value may live in This
  // The copy is taken before this call because the call may reserve a new buffer for This.
  std::uint8_t* P = BeginWriteBytes(This, Len);
  if (Len) std::memcpy(P, Copy.data(), Len);
}

std::vector<std::uint8_t> TQrnBinaryType::GetBytes(const TQrnDataValue& This) const {
  if (IsNull(This)) return {};
  const std::uint8_t* P = This.Image() + LengthOffset() + 4;
  return std::vector<std::uint8_t>(P, P + Length(This));
}

bool TQrnBinaryType::CanCompareTo(const TQrnDataType* OtherType) const {
  return OtherType->ColumnType() == ctBlob || OtherType->ColumnType() == ctFixedBinary;
}

int TQrnBinaryType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                              TStrCmpOptions) const {
  // A null on either side gives QRN_CMP_NULL before any bytes are read.
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  std::vector<std::uint8_t> A = GetBytes(This), B = OtherType->GetBytes(Other);
  return QrnCompareOrdered(A, B);
}

bool TQrnBinaryType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  return TQrnDataType::CanConvertFrom(OtherType, Explicitly) || CanCompareTo(OtherType);
}

void TQrnBinaryType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  // Another binary type that is not null goes through its bytes, so a longer blob stored in a
  // fixed binary is cut to MaxSize; everything else uses the base conversion.
  if (FromType != this && CanCompareTo(FromType) && !FromType->IsNull(From))
    return SetBytes(This, FromType->GetBytes(From));
  TQrnDataType::ConvertFrom(This, From, FromType);
}

void TQrnBinaryType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  // Two bytes per UTF-16 unit: "AB" gives 4 bytes, and with MaxSize 3 SetBytes keeps only 3 of
  // them.
  std::vector<std::uint8_t> Bytes(Text.size() * 2);
  for (std::size_t I = 0; I < Text.size(); ++I) image::Store16(Bytes.data() + 2 * I, Text[I]);
  SetBytes(This, Bytes);
}

}  // namespace qrn
