#include "engine/types/string_type.h"

#include <bit>
#include <cstring>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

// Unbounded values start with room for this many characters.
constexpr std::int32_t QRN_MIN_UNBOUNDED_CAPACITY = 80;

const TQrnStringType* QrnAsStringType(const TQrnDataType* Type) {
  return Type && Type->IsString() ? static_cast<const TQrnStringType*>(Type) : nullptr;
}

TQrnStringType::TQrnStringType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                               std::string CollationName)
    : TQrnDataType(Level, ColumnType, Nullable),
      FMaxLength(MaxLength),
      FCollationName(std::move(CollationName)),
      FCollation(&QrnFindCollation(FCollationName)) {}

std::uint32_t TQrnStringType::PrefixSize() const {
  if (IsUnbounded()) return 4;
  if (CharSize() == 1) return FMaxLength < 256 ? 1 : (FMaxLength <= 65535 ? 2 : 4);
  return FMaxLength < 65536 ? 2 : 4;
}

bool TQrnStringType::HasNullByte() const { return FNullable && !IsMemo(); }

std::uint32_t TQrnStringType::DataSize() const {
  if (IsMemo()) return 4;
  std::uint32_t Flag = FNullable ? 1 : 0;
  if (IsUnbounded()) return Flag + 4;
  return Flag + PrefixSize() + static_cast<std::uint32_t>(FMaxLength) * CharSize();
}

int TQrnStringType::StringFlagOffset() const {
  if (!FNullable) return -1;
  if (IsUnbounded() || FLevel == 6) return 0;
  return static_cast<int>(PrefixSize() + static_cast<std::uint32_t>(FMaxLength) * CharSize());
}

std::uint32_t TQrnStringType::PrefixOffset() const { return StringFlagOffset() == 0 ? 1 : 0; }

std::int32_t TQrnStringType::Truncated(std::size_t Length) const {
  return Length > static_cast<std::size_t>(FMaxLength) ? FMaxLength : static_cast<std::int32_t>(Length);
}

std::int32_t TQrnStringType::GetLength(const std::uint8_t* Image) const {
  const std::uint8_t* P = Image + PrefixOffset();
  std::uint32_t Length;
  switch (PrefixSize()) {
    case 1: Length = P[0]; break;
    case 2: Length = image::Load16(P); break;
    default: Length = image::Load32(P); break;
  }
  // A bounded value never uses more than MaxLength characters, whatever a damaged record says:
  // reading on would leave the column.
  if (!IsUnbounded() && Length > static_cast<std::uint32_t>(FMaxLength)) return FMaxLength;
  return static_cast<std::int32_t>(Length);
}

std::int32_t TQrnStringType::GetLength(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return 0;
  return GetLength(This.Image());
}

void TQrnStringType::SetLength(TQrnDataValue& This, std::int32_t Length) const {
  std::uint8_t* P = This.MutableImage() + PrefixOffset();
  switch (PrefixSize()) {
    case 1: P[0] = static_cast<std::uint8_t>(Length); break;
    case 2: image::Store16(P, static_cast<std::uint16_t>(Length)); break;
    default: image::Store32(P, static_cast<std::uint32_t>(Length)); break;
  }
}

std::uint8_t* TQrnStringType::BeginWriteChars(TQrnDataValue& This, std::int32_t Length, std::int32_t KeepChars) const {
  bool InPlace = This.IsReference() && This.Code() == FColumnType && !IsUnbounded();
  if (!InPlace) {
    std::uint32_t Size;
    if (IsUnbounded()) {
      std::int32_t Capacity = Length < QRN_MIN_UNBOUNDED_CAPACITY ? QRN_MIN_UNBOUNDED_CAPACITY : Length;
      Size = CharsOffset() + static_cast<std::uint32_t>(Capacity) * CharSize();
    } else {
      Size = DataSize();
    }
    bool Keep = This.OwnsBuffer() && This.Code() == FColumnType;
    This.ReserveOwned(Size, Keep ? CharsOffset() + static_cast<std::uint32_t>(KeepChars) * CharSize() : 0);
    This.ColumnType = QrnValueCode(FColumnType);
  }
  int Flag = StringFlagOffset();
  if (Flag >= 0) This.MutableImage()[Flag] = 1;
  SetLength(This, Length);
  return This.MutableImage() + CharsOffset();
}

void TQrnStringType::GetDefault(TQrnDataValue& This) const { BeginWriteChars(This, 0); }

void TQrnStringType::GetMaximum(TQrnDataValue& This) const {
  std::uint8_t* P = BeginWriteChars(This, 1);
  std::memset(P, 0, CharSize());
}

void TQrnStringType::GetMinimum(TQrnDataValue& This) const {
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    BeginWriteChars(This, 0);
}

void TQrnStringType::GetMaximumFill(TQrnDataValue& This) const {
  if (IsNull(This)) return;
  std::int32_t Length = GetLength(This);
  if (Length >= FMaxLength) return;
  // An unbounded reference cannot grow in place: take an owned copy first.
  if (This.IsReference() && IsUnbounded()) CopyTo(This, This);
  std::uint8_t* P = BeginWriteChars(This, Length + 1, Length);
  std::memset(P + static_cast<std::size_t>(Length) * CharSize(), 0, CharSize());
}

std::uint32_t TQrnStringType::GetSize(const TQrnDataValue& This) const {
  return (FNullable ? 1 : 0) + PrefixSize() + static_cast<std::uint32_t>(GetLength(This)) * CharSize();
}

void TQrnStringType::CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const {
  if (&This == &Other && !This.IsReference()) return;
  if (This.IsEmpty()) {
    Other.Release();
    return;
  }
  std::uint32_t Size =
      IsUnbounded() ? CharsOffset() + static_cast<std::uint32_t>(GetLength(This)) * CharSize() : DataSize();
  std::vector<std::uint8_t> Copy(This.Image(), This.Image() + Size);
  if (Other.IsReference()) Other.Release();
  Other.ReserveOwned(IsUnbounded() ? std::max<std::uint32_t>(Size, CharsOffset() + 80 * CharSize()) : Size);
  Other.ColumnType = QrnValueCode(FColumnType);
  std::memcpy(Other.DataPtr, Copy.data(), Size);
}

bool TQrnStringType::IsNull(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return true;
  int Flag = StringFlagOffset();
  return Flag >= 0 && This.Image()[Flag] == 0;
}

void TQrnStringType::SetNull(TQrnDataValue& This) const {
  if (!FNullable) throw EQrnEngine(47, {SqlName()});
  BeginWriteChars(This, 0);
  This.MutableImage()[StringFlagOffset()] = 0;
}

std::u16string_view TQrnStringType::WideChars(const TQrnDataValue& This, std::u16string& Buffer) const {
  if (CharSize() != 2) {
    Buffer = GetWideString(This);
    return Buffer;
  }
  if (IsNull(This)) return {};
  const auto Length = static_cast<std::size_t>(GetLength(This));
  Buffer.resize(Length);
  const std::uint8_t* P = Chars(This);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Buffer.data(), P, 2 * Length);
  } else {
    for (std::size_t I = 0; I < Length; ++I) Buffer[I] = image::Load16(P + 2 * I);
  }
  return Buffer;
}

void TQrnStringType::ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const {
  if (!IsNull(This) && ToType->IsString() && ToType != this) {
    if (CharSize() == 1 && QrnAsStringType(ToType)->CharSize() == 1)
      return ToType->SetAnsiString(To, GetPAnsiChar(This));
    return ToType->SetWideString(To, GetWideString(This));
  }
  TQrnDataType::ConvertTo(This, To, ToType);
}

std::u16string TQrnStringType::ConvertToString(const TQrnDataValue& This) const { return GetWideString(This); }

void TQrnStringType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  SetWideString(This, Text);
}

// ---- LIKE -----------------------------------------------------------------------------------

namespace {

// The pattern is read as tokens: a MultiJoker (a row of them counts as one), a SingleJoker, or a
// run of ordinary characters (a character after Escape is ordinary). A run compares with the
// value over its whole length in one collation call.
template <typename CharT>
struct TLikeToken {
  enum Kind { Multi, Single, Run } K;
  std::basic_string_view<CharT> Text;  // the run's characters, escapes removed
  std::size_t Next;                    // pattern position after the token
};

// Matching walks value and pattern once and backtracks only to the latest MultiJoker: every
// token other than MultiJoker covers a fixed number of characters, so when the rest of the
// pattern cannot match from any start after that joker, no earlier joker can help either. Time
// is at most value length x pattern length; memory is one run's characters, whatever the sizes.
template <typename CharT, typename RunEqual>
class TLikeMatcher {
 public:
  TLikeMatcher(std::basic_string_view<CharT> Value, std::basic_string_view<CharT> Pattern, CharT MultiJoker,
               CharT SingleJoker, CharT Escape, bool HasEscape, RunEqual Equal)
      : FValue(Value),
        FPattern(Pattern),
        FMulti(MultiJoker),
        FSingle(SingleJoker),
        FEscape(Escape),
        FHasEscape(HasEscape),
        FEqual(Equal) {}

  bool Match() {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t N = FValue.size();
    std::size_t T = 0, V = 0;
    std::size_t StarT = kNone, StarV = 0;  // pattern after the latest MultiJoker, its value start
    for (;;) {
      if (T < FPattern.size()) {
        const TLikeToken<CharT> Token = Read(T);
        if (Token.K == TLikeToken<CharT>::Multi) {
          if (Token.Next == FPattern.size()) return true;  // matches the rest of the value
          StarT = T = Token.Next;
          StarV = V;
          continue;
        }
        const std::size_t Width = Token.K == TLikeToken<CharT>::Single ? 1 : Token.Text.size();
        if (V + Width <= N && (Token.K == TLikeToken<CharT>::Single || FEqual(Token.Text, FValue.substr(V, Width)))) {
          V += Width;
          T = Token.Next;
          continue;
        }
      } else if (V == N) {
        return true;
      }
      // The rest after a MultiJoker starts with a token of at least one character, so starts up
      // to the value's last character are all there is to try.
      if (StarT == kNone || ++StarV >= N) return false;
      T = StarT;
      V = StarV;
    }
  }

 private:
  // Whether the character at I is ordinary; Width is 2 for an escaped character.
  bool Ordinary(std::size_t I, std::size_t& Width) const {
    if (FHasEscape && FPattern[I] == FEscape && I + 1 < FPattern.size()) {
      Width = 2;
      return true;
    }
    Width = 1;
    return FPattern[I] != FMulti && FPattern[I] != FSingle;
  }

  TLikeToken<CharT> Read(std::size_t At) {
    std::size_t Width;
    if (!Ordinary(At, Width)) {
      if (FPattern[At] != FMulti) return {TLikeToken<CharT>::Single, {}, At + 1};
      std::size_t I = At + 1;
      while (I < FPattern.size() && !Ordinary(I, Width) && FPattern[I] == FMulti) ++I;
      return {TLikeToken<CharT>::Multi, {}, I};
    }
    // A run without escapes is a piece of the pattern; with escapes it is copied without them.
    std::size_t I = At;
    bool Escaped = false;
    while (I < FPattern.size() && Ordinary(I, Width)) {
      Escaped = Escaped || Width == 2;
      I += Width;
    }
    if (!Escaped) return {TLikeToken<CharT>::Run, FPattern.substr(At, I - At), I};
    FRun.clear();
    for (std::size_t J = At; J < I; J += Width) {
      Ordinary(J, Width);
      FRun.push_back(FPattern[J + Width - 1]);
    }
    return {TLikeToken<CharT>::Run, FRun, I};
  }

  std::basic_string_view<CharT> FValue;
  std::basic_string_view<CharT> FPattern;
  CharT FMulti, FSingle, FEscape;
  bool FHasEscape;
  RunEqual FEqual;
  std::basic_string<CharT> FRun;
};

template <typename CharT, typename RunEqual>
bool LikeMatch(std::basic_string_view<CharT> Value, std::basic_string_view<CharT> Pattern, char16_t Multi,
               char16_t Single, char16_t Escape, RunEqual Equal) {
  TLikeMatcher<CharT, RunEqual> M(Value, Pattern, static_cast<CharT>(Multi), static_cast<CharT>(Single),
                                  static_cast<CharT>(Escape), Escape != 0, Equal);
  return M.Match();
}

}  // namespace

bool TQrnStringType::Matches(const TQrnDataValue& Value, const TQrnDataValue& Pattern, const TQrnDataType* OtherType,
                             char16_t MultiJoker, char16_t SingleJoker, char16_t Escape) const {
  if (IsNull(Value) || OtherType->IsNull(Pattern)) return false;
  const TQrnCollation& C = *FCollation;
  const TQrnStringType* PatternType = QrnAsStringType(OtherType);
  if (CharSize() == 1) {
    std::string Converted;
    std::string_view P;
    if (PatternType && PatternType->CharSize() == 1) {
      P = OtherType->GetPAnsiChar(Pattern);
    } else {
      Converted = Utf16ToAnsi(OtherType->GetWideString(Pattern), GetSystemAnsiCodePage());
      P = Converted;
    }
    return LikeMatch<char>(GetPAnsiChar(Value), P, MultiJoker, SingleJoker, Escape,
                           [&C](std::string_view A, std::string_view B) {
                             return C.CompareAnsi(A, B, scoLigatureSensitive) == 0;
                           });
  }
  // Filters match every record: the characters go to buffers of the thread, not new strings.
  thread_local std::u16string ValueBuffer;
  thread_local std::u16string PatternBuffer;
  const std::u16string_view V = WideChars(Value, ValueBuffer);
  std::u16string_view P;
  if (PatternType) {
    P = PatternType->WideChars(Pattern, PatternBuffer);
  } else {
    PatternBuffer = OtherType->GetWideString(Pattern);
    P = PatternBuffer;
  }
  return LikeMatch<char16_t>(V, P, MultiJoker, SingleJoker, Escape,
                             [&C](std::u16string_view A, std::u16string_view B) {
                               return C.CompareWide(A, B, scoLigatureSensitive) == 0;
                             });
}

}  // namespace qrn
