// Base behaviour of TQrnDataType: record image layout of fixed-size types, value life, null
// handling and the accessors that a type does not support.
#include "engine/types/data_type.h"

#include <cstring>

#include "engine/storage/engine_error.h"

namespace qrn {

bool QrnIsStringCode(std::int16_t Code) {
  // The ANSI and wide string codes and the ANSI and wide memo codes.
  return Code == ctAnsiString || Code == ctAnsiMemo || Code == ctWideString || Code == ctWideMemo;
}

bool QrnIsIntegerCode(std::int16_t Code) {
  // Boolean, AutoInc and Link count as integers too.
  switch (Code) {
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctAutoInc:
    case ctLink:
    case ctInteger:
    case ctBigInt: return true;
    default: return false;
  }
}

bool TQrnDataType::IsString() const { return QrnIsStringCode(FColumnType); }
bool TQrnDataType::IsInteger() const { return QrnIsIntegerCode(FColumnType); }

// -1 when there is no flag. Level 6 puts the flag first; other levels put it after the value, for
// example at 4 for a 4-byte value.
int TQrnDataType::FlagOffset() const {
  if (!HasNullByte()) return -1;
  return FLevel == 6 ? 0 : static_cast<int>(ValueBytes());
}

// 1 only when the flag comes first.
int TQrnDataType::ValueOffset() const { return HasNullByte() && FLevel == 6 ? 1 : 0; }

std::uint8_t* TQrnDataType::BeginWrite(TQrnDataValue& This) const {
  std::uint8_t* Img;
  // A reference to an image of the same code is written in place, so the write lands in the
  // referenced buffer; anything else becomes a zeroed inline value.
  if (This.IsReference() && This.Code() == FColumnType) {
    Img = This.DataPtr;
  } else {
    This.Release();
    This.ColumnType = QrnValueCode(FColumnType);
    std::memset(This.Data, 0, sizeof This.Data);
    Img = This.Data;
  }
  int Flag = FlagOffset();
  // Every write marks the value as assigned; SetNull clears the flag afterwards.
  if (Flag >= 0) Img[Flag] = 1;
  return Img + ValueOffset();
}

void TQrnDataType::RaiseNotA(const char* What) const { throw EQrnTypeError(std::string("Is not ") + What + "."); }

// ---- value life -----------------------------------------------------------------------------

void TQrnDataType::GetDefault(TQrnDataValue& This) const { SetNull(This); }
// Like the default, these call SetNull, so a non-nullable type that does not override them raises
// error 47.
void TQrnDataType::GetMaximum(TQrnDataValue& This) const { SetNull(This); }
void TQrnDataType::GetMinimum(TQrnDataValue& This) const { SetNull(This); }

std::uint32_t TQrnDataType::GetSize(const TQrnDataValue&) const { return DataSize(); }

void TQrnDataType::CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const {
  // Copying an inline value onto itself does nothing; a reference copied onto itself becomes an
  // inline copy.
  if (&This == &Other) {
    if (!This.IsReference()) return;
  }
  if (This.IsEmpty()) {
    Other.Release();
    return;
  }
  // The image goes through a local buffer because Release on Other may end the storage that This
  // points at when both are the same value.
  std::uint8_t Copy[QRN_VALUE_INLINE_SIZE] = {};
  std::uint32_t Size = DataSize();
  // Images larger than the inline buffer are cut to the buffer's size.
  if (Size > sizeof Copy) Size = sizeof Copy;
  std::memcpy(Copy, This.Image(), Size);
  Other.Release();
  Other.ColumnType = QrnValueCode(FColumnType);
  // The whole buffer is copied, so the bytes past Size are zero.
  std::memcpy(Other.Data, Copy, sizeof Copy);
}

void TQrnDataType::SetReference(TQrnDataValue& This, const void* Ref) const {
  This.Release();
  // Keeps the code and marks it as a reference; no bytes are copied, so Ref must outlive the
  // value.
  This.ColumnType = static_cast<std::uint16_t>(QrnValueCode(FColumnType) | QRN_VALUE_REFERENCE);
  // Setters write through a reference; the caller hands a writable buffer when it uses them.
  This.DataPtr = static_cast<std::uint8_t*>(const_cast<void*>(Ref));
}

void TQrnDataType::SetReference(TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType*) const {
  if (Other.IsEmpty()) {
    This.Release();
    return;
  }
  // Other's image is shared rather than copied, and the type argument is not used.
  SetReference(This, Other.Image());
}

void TQrnDataType::Assign(TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType) const {
  if (Other.IsEmpty()) {
    This.Release();
    return;
  }
  // Converts Other from OtherType into this type and stores the result in This.
  Convert(Other, This, OtherType, this, true);
}

bool TQrnDataType::IsNull(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return true;
  int Flag = FlagOffset();
  // Without a null byte, only an empty value is null.
  return Flag >= 0 && This.Image()[Flag] == 0;
}

void TQrnDataType::SetNull(TQrnDataValue& This) const {
  if (!FNullable) throw EQrnEngine(47, {SqlName()});
  std::uint8_t* V = BeginWrite(This);
  // The value bytes are zeroed along with clearing the flag.
  std::memset(V, 0, ValueBytes());
  int Flag = FlagOffset();
  // MutableImage is read after BeginWrite because BeginWrite may have moved This to its inline
  // buffer.
  if (Flag >= 0) This.MutableImage()[Flag] = 0;
}

void TQrnDataType::SetNullOrDefault(TQrnDataValue& This) const {
  if (FNullable)
    SetNull(This);
  else
    GetDefault(This);
}

// ---- accessors a type does not support --------------------------------------------------------

void TQrnDataType::SetInteger(TQrnDataValue&, std::int64_t) const { RaiseNotA("an integer"); }
// The getters below have no return statement; RaiseNotA always throws, with messages such as "Is
// not an integer."
std::int64_t TQrnDataType::GetInteger(const TQrnDataValue&) const { RaiseNotA("an integer"); }
void TQrnDataType::SetDouble(TQrnDataValue&, double) const { RaiseNotA("a float"); }
double TQrnDataType::GetDouble(const TQrnDataValue&) const { RaiseNotA("a float"); }
void TQrnDataType::SetGuid(TQrnDataValue&, const TQrnGuid&) const { RaiseNotA("a GUID"); }
TQrnGuid TQrnDataType::GetGuid(const TQrnDataValue&) const { RaiseNotA("a GUID"); }
void TQrnDataType::SetTime(TQrnDataValue&, std::int64_t) const { RaiseNotA("a time"); }
std::int64_t TQrnDataType::GetTime(const TQrnDataValue&) const { RaiseNotA("a time"); }
void TQrnDataType::SetDate(TQrnDataValue&, std::int32_t) const { RaiseNotA("a date"); }
std::int32_t TQrnDataType::GetDate(const TQrnDataValue&) const { RaiseNotA("a date"); }
void TQrnDataType::SetTimeStamp(TQrnDataValue&, const TQrnTimeStamp&) const { RaiseNotA("a time stamp"); }
TQrnTimeStamp TQrnDataType::GetTimeStamp(const TQrnDataValue&) const { RaiseNotA("a time stamp"); }
void TQrnDataType::SetAnsiString(TQrnDataValue&, std::string_view) const { RaiseNotA("an ANSI string"); }
std::string TQrnDataType::GetAnsiString(const TQrnDataValue&) const { RaiseNotA("an ANSI string"); }
std::string_view TQrnDataType::GetPAnsiChar(const TQrnDataValue&) const { RaiseNotA("an ANSI string"); }
void TQrnDataType::SetWideString(TQrnDataValue&, std::u16string_view) const { RaiseNotA("a wide string"); }
std::u16string TQrnDataType::GetWideString(const TQrnDataValue&) const { RaiseNotA("a wide string"); }
void TQrnDataType::SetObject(TQrnDataValue&, void*) const { RaiseNotA("an object"); }
void* TQrnDataType::GetObject(const TQrnDataValue&) const { RaiseNotA("an object"); }
void TQrnDataType::SetBytes(TQrnDataValue&, const std::vector<std::uint8_t>&) const { RaiseNotA("a binary"); }
std::vector<std::uint8_t> TQrnDataType::GetBytes(const TQrnDataValue&) const { RaiseNotA("a binary"); }

}  // namespace qrn
