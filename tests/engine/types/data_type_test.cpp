// Type registry, record images (Assigned flag placement per level), sizes, defaults and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/enum_type.h"
#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;
using Bytes = std::vector<std::uint8_t>;

// Runs F and returns the FCode of an EQrnEngine it throws, or 0 when it returns normally. Other
// exception types are not caught here.
int ErrorCode(const std::function<void()>& F) {
  try {
    F();
  } catch (const EQrnEngine& E) {
    return E.FCode;
  }
  return 0;
}

// Type objects are interned. The same parameters return the same pointer, so pointer equality
// stands for type equality. Any differing parameter gives a distinct object: nullability, level,
// length, collation, precision or size.
TEST(TypeRegistry, SameParametersGiveTheSameObject) {
  EXPECT_EQ(Type(ctInteger), Type(ctInteger));
  EXPECT_NE(Type(ctInteger, true), Type(ctInteger, false));
  EXPECT_NE(Type(ctInteger, true, 6), Type(ctInteger, true, 5));
  EXPECT_EQ(Ansi(20), Ansi(20));
  EXPECT_NE(Ansi(20), Ansi(21));
  EXPECT_EQ(Wide(38, "Hungarian"), Wide(38, "Hungarian"));
  EXPECT_EQ(TQrnDataType::GetDateTimeType(ctTime, true, 2, 6), TQrnDataType::GetDateTimeType(ctTime, true, 2, 6));
  EXPECT_NE(TQrnDataType::GetDateTimeType(ctTime, true, 2, 6), TQrnDataType::GetDateTimeType(ctTime, true, 4, 6));
  EXPECT_NE(TQrnDataType::GetFloatType(ctFloat, true, 2, 6), TQrnDataType::GetFloatType(ctFloat, true, 3, 6));
  EXPECT_NE(TQrnDataType::GetBinaryType(ctFixedBinary, true, 8, 6), TQrnDataType::GetBinaryType(ctFixedBinary, true, 9, 6));
}

TEST(TypeRegistry, CollationNamesAreMatchedExactly) {
  // The same collation under different names still gives different type objects.
  const TQrnDataType* Default = Ansi(20, "");
  EXPECT_NE(Default, Ansi(20, "Quarn"));
  // Collation names are compared with case, so capitalisation alone separates two types.
  EXPECT_NE(Wide(20, "Hungarian"), Wide(20, "hungarian"));
  // An explicit collation name is not the same as the empty default name.
  EXPECT_NE(Wide(20, "Hungarian"), Wide(20, ""));
  // A named collation exposes its locale id; this one reports 512.
  EXPECT_EQ(AsString(Ansi(20, "Quarn"))->LocaleId(), 512u);
  EXPECT_NE(TQrnDataType::GetStringType(ctWideMemo, true, 0, "Hungarian", 6),
            TQrnDataType::GetStringType(ctWideMemo, true, 0, "", 6));
}

// GetNullableType and GetLevelType return registry objects. Switching nullability there and back
// ends at the starting pointer, and a changed level equals a direct lookup with that level.
TEST(TypeRegistry, VariantsStayInTheRegistry) {
  const TQrnDataType* T = Wide(38, "Hungarian", false, 5);
  EXPECT_EQ(T->GetNullableType(true), Wide(38, "Hungarian", true, 5));
  EXPECT_EQ(T->GetLevelType(6), Wide(38, "Hungarian", false, 6));
  EXPECT_EQ(T->GetNullableType(true)->GetNullableType(false), T);
  EXPECT_EQ(Type(ctSmallInt)->GetLevelType(3), Type(ctSmallInt, true, 3));
}

// Type() alone cannot build string or enum types, which need a length, collation or item list, so
// it yields nullptr for those codes. A length above the maximum raises 189: 32764 for ANSI, and
// 16383 is already too long for wide. An unknown collation name raises 138, while length 0 gives
// an unbounded string.
TEST(TypeRegistry, LookupsThatNeedMoreParametersOrFail) {
  for (std::int16_t Code : std::vector<std::int16_t>{ctAnsiString, ctEnum, ctWideString, 14, 15, 23})
    EXPECT_EQ(Type(Code), nullptr) << Code;
  EXPECT_EQ(ErrorCode([] { Ansi(32765); }), 189);
  EXPECT_EQ(ErrorCode([] { Wide(16383); }), 189);
  EXPECT_EQ(ErrorCode([] { Wide(10, "Klingon"); }), 138);
  // The error code was checked above; this block only pins the message text.
  try {
    Ansi(32765);
  } catch (const EQrnEngine& E) {
    EXPECT_STREQ(E.what(), "String type has a length of 32765, which is outside the allowed range of 1 to 32764");
  }
  EXPECT_EQ(AsString(Ansi(32764))->MaxLength(), 32764);
  EXPECT_TRUE(AsString(Ansi(0))->IsUnbounded());
}

// GetDataType derives the length from the byte size of a record field. The field holds one flag
// byte when nullable, then a length prefix, then the characters. The prefix is one byte up to 255
// characters and two bytes from 256. So non-nullable 21 gives 20, nullable 259 gives 259 - 1 - 2 =
// 256, and 300 gives 298. Wide strings use two bytes per character and a two-byte prefix, so 42
// gives (42 - 2) / 2 = 20.
TEST(TypeRegistry, StringLengthFromByteSize) {
  struct Case {
    std::int16_t Code;
    bool Nullable;
    std::int32_t Size;
    std::int32_t MaxLength;
  };
  for (const Case& C : std::vector<Case>{{ctAnsiString, false, 21, 20},
                                         {ctAnsiString, true, 22, 20},
                                         {ctAnsiString, false, 256, 255},
                                         {ctAnsiString, true, 257, 255},
                                         {ctAnsiString, false, 258, 256},
                                         {ctAnsiString, true, 259, 256},
                                         {ctAnsiString, false, 300, 298},
                                         {ctWideString, false, 42, 20},
                                         {ctWideString, true, 43, 20}}) {
    // DataSize must come back as exactly the byte size the type was built from.
    const TQrnDataType* T = TQrnDataType::GetDataType(C.Code, C.Nullable, C.Size, 6);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(AsString(T)->MaxLength(), C.MaxLength) << C.Size;
    EXPECT_EQ(T->DataSize(), static_cast<std::uint32_t>(C.Size)) << C.Size;
  }
}

// GetApproxStringType rounds a requested length up to a value with one leading digit. So 11
// becomes 20, 101 becomes 200, 1001 becomes 2000 and 9500 becomes 10000. It clamps at the largest
// length: 32764 for ANSI and 16382 for wide.
TEST(TypeRegistry, ApproximateStringLengths) {
  struct Case {
    std::int16_t Code;
    std::int32_t Length;
    std::int32_t Rounded;
  };
  for (const Case& C : std::vector<Case>{{ctAnsiString, 1, 10},
                                         {ctAnsiString, 10, 10},
                                         {ctAnsiString, 11, 20},
                                         {ctAnsiString, 100, 100},
                                         {ctAnsiString, 101, 200},
                                         {ctAnsiString, 1001, 2000},
                                         {ctAnsiString, 10001, 32764},
                                         {ctWideString, 9500, 10000},
                                         {ctWideString, 10001, 16382}}) {
    auto* T = AsString(TQrnDataType::GetApproxStringType(C.Code, true, C.Length, "", 6));
    EXPECT_EQ(T->MaxLength(), C.Rounded) << C.Length;
  }
}

// GetVariableType maps a memo to an unbounded ANSI string that keeps the memo's collation, and
// leaves Integer as it is. The script types widen SmallInt to a nullable level-6 BigInt, hold an
// enum as a non-nullable Byte, and give wide strings the largest wide length.
TEST(TypeRegistry, VariableAndScriptTypes) {
  auto* Memo = TQrnDataType::GetStringType(ctAnsiMemo, true, 0, "Hungarian", 6);
  auto* Var = AsString(TQrnDataType::GetVariableType(Memo));
  EXPECT_EQ(Var->ColumnType(), ctAnsiString);
  EXPECT_TRUE(Var->IsUnbounded());
  EXPECT_EQ(Var->CollationName(), "Hungarian");
  EXPECT_EQ(TQrnDataType::GetVariableType(Type(ctInteger)), Type(ctInteger));
  EXPECT_EQ(TQrnDataType::GetQuarnScriptDataType(ctSmallInt), Type(ctBigInt, true, 6));
  EXPECT_EQ(TQrnDataType::GetQuarnScriptDataType(ctEnum), Type(ctByte, false, 6));
  EXPECT_EQ(TQrnDataType::GetQuarnScriptDataType(ctWideString), Wide(16382));
}

// Every image below is the nullable level-6 form; at level 5 the Assigned flag (the first byte)
// moves to the end when the type has one.
struct ImageCase {
  const char* Name;
  // Builds the type for a given level, so one row can be checked at both level 6 and level 5.
  std::function<const TQrnDataType*(std::int16_t Level)> MakeType;
  // Writes the row's value into a fresh TQrnDataValue through the given type.
  std::function<void(const TQrnDataType*, TQrnDataValue&)> Set;
  Bytes Level6;
  // Whether the image has an Assigned byte; Link, AutoInc, Date, TimeStamp and Enum have none.
  bool HasFlag;
};

// Strings store the flag, a length prefix, the characters and zero padding up to the declared
// length. ANSI(3) "ab" is 1, 2, 'a', 'b', 0. The wide "ő" (U+0151) is 1, a two-byte length 1, the
// bytes 0x51 0x01, then two padding bytes. Fixed binary of length 2 has a four-byte length before
// its two data bytes.
std::vector<ImageCase> ImageCases() {
  auto Int = [](std::int64_t V) {
    return [V](const TQrnDataType* T, TQrnDataValue& X) { T->SetInteger(X, V); };
  };
  auto Plain = [](std::int16_t Code) { return [Code](std::int16_t L) { return Type(Code, true, L); }; };
  std::int32_t Date = QrnPackDate(2021, 3, 15);  // 0x000FCA6F
  // Numbers follow the flag in little-endian order. SmallInt 0x1234 is 1, 0x34, 0x12, and Float
  // 1.0 is the IEEE pattern 3FF0000000000000 reversed. Time's 3600500 ms is 0x0036F074, written 74
  // F0 36 00. The precision-2 Time stores whole minutes, so 630 min plus 59999 ms becomes 630 =
  // 0x0276 and the extra seconds are dropped. TimeStamp puts the date first, then 1000 ms as E8 03
  // 00 00.
  return {
      {"SmallInt", Plain(ctSmallInt), Int(0x1234), {1, 0x34, 0x12}, true},
      {"Byte", Plain(ctByte), Int(200), {1, 200}, true},
      {"Boolean", Plain(ctBoolean), Int(1), {1, 1}, true},
      {"Integer", Plain(ctInteger), Int(-2), {1, 0xFE, 0xFF, 0xFF, 0xFF}, true},
      {"BigInt", Plain(ctBigInt), Int(0x0102030405060708), {1, 8, 7, 6, 5, 4, 3, 2, 1}, true},
      {"Link", Plain(ctLink), Int(7), {7, 0, 0, 0}, false},
      {"AutoInc", [](std::int16_t L) { return Type(ctAutoInc, false, L); }, Int(7), {7, 0, 0, 0}, false},
      {"Float", Plain(ctFloat), [](const TQrnDataType* T, TQrnDataValue& X) { T->SetDouble(X, 1.0); },
       {1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, true},
      {"Guid", Plain(ctGuid),
       [](const TQrnDataType* T, TQrnDataValue& X) {
         // Data1, Data2 and Data3 are each stored byte-reversed, while the eight Data4 bytes keep
         // their order, as the expected image shows.
         T->SetGuid(X, TQrnGuid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}});
       },
       {1, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}, true},
      {"Char", Plain(ctChar), [](const TQrnDataType* T, TQrnDataValue& X) { T->SetAnsiString(X, "A"); }, {1, 'A'}, true},
      {"Date", Plain(ctDate), [Date](const TQrnDataType* T, TQrnDataValue& X) { T->SetDate(X, Date); },
       {0x6F, 0xCA, 0x0F, 0}, false},
      {"Time", Plain(ctTime),
       [](const TQrnDataType* T, TQrnDataValue& X) { T->SetTime(X, 3600500 * QRN_TICKS_PER_MS); },
       {1, 0x74, 0xF0, 0x36, 0}, true},
      {"Time of minutes", [](std::int16_t L) { return TQrnDataType::GetDateTimeType(ctTime, true, 2, L); },
       [](const TQrnDataType* T, TQrnDataValue& X) { T->SetTime(X, (630 * 60000 + 59999) * QRN_TICKS_PER_MS); },
       {1, 0x76, 0x02}, true},
      {"TimeStamp", Plain(ctTimeStamp),
       [Date](const TQrnDataType* T, TQrnDataValue& X) { T->SetTimeStamp(X, {Date, 1000}); },
       {0x6F, 0xCA, 0x0F, 0, 0xE8, 3, 0, 0}, false},
      {"Enum",
       [](std::int16_t L) { return TQrnDataType::GetEnumType(true, false, u"alpha,beta", u',', u'"', L); },
       Int(2), {2}, false},
      {"ANSI string", [](std::int16_t L) { return Ansi(3, "", true, L); },
       [](const TQrnDataType* T, TQrnDataValue& X) { T->SetAnsiString(X, "ab"); }, {1, 2, 'a', 'b', 0}, true},
      {"wide string", [](std::int16_t L) { return Wide(2, "", true, L); },
       [](const TQrnDataType* T, TQrnDataValue& X) { T->SetWideString(X, u"\u0151"); }, {1, 1, 0, 0x51, 1, 0, 0},
       true},
      {"fixed binary", [](std::int16_t L) { return TQrnDataType::GetBinaryType(ctFixedBinary, true, 2, L); },
       [](const TQrnDataType* T, TQrnDataValue& X) { T->SetBytes(X, {0xAA}); }, {1, 1, 0, 0, 0, 0xAA, 0}, true},
  };
}

// For each row and level, the test checks HasNullByte, DataSize and the written image. It then
// reads the image back by reference and clears it through that reference.
TEST(DataTypeImage, FlagFirstAtLevel6AndLastAtLevel5) {
  for (const ImageCase& C : ImageCases()) {
    for (std::int16_t Level : {6, 5}) {
      SCOPED_TRACE(std::string(C.Name) + " level " + std::to_string(Level));
      const TQrnDataType* T = C.MakeType(Level);
      Bytes Expected = C.Level6;
      // At level 5 the flag moves from front to back: rotating by one turns 1, 0x34, 0x12 into
      // 0x34, 0x12, 1. Rows without a flag keep the same bytes at both levels.
      if (Level == 5 && C.HasFlag) std::rotate(Expected.begin(), Expected.begin() + 1, Expected.end());
      TQrnDataValue V;
      C.Set(T, V);
      EXPECT_EQ(T->HasNullByte(), C.HasFlag);
      EXPECT_EQ(T->DataSize(), Expected.size());
      EXPECT_EQ(ImageOf(T, V), Expected);
      EXPECT_FALSE(T->IsNull(V));

      // A record buffer read by reference gives the same value back.
      Bytes Record = Expected;
      TQrnDataValue Ref;
      // The reference points into Record's bytes, which is why the later SetNull shows up in
      // Record itself.
      T->SetReference(Ref, Record.data());
      EXPECT_TRUE(Ref.IsReference());
      // An owned value and a reference to its image must compare equal, so both read the same
      // bytes the same way.
      EXPECT_EQ(TQrnDataType::Compare(V, Ref, T, T), QRN_CMP_EQUAL);

      // The AutoInc row is non-nullable and skips the null check.
      if (T->Nullable()) {
        T->SetNull(Ref);  // written through into the record
        EXPECT_TRUE(T->IsNull(Ref));
        if (C.HasFlag) {
          // The cleared flag is the first byte at level 6 and the last at level 5.
          EXPECT_EQ(Record[Level == 6 ? 0 : Record.size() - 1], 0);
        }
      }
    }
  }
}

// GetSize measures the current value, while DataSize is the fixed field. ANSI "abc" needs a flag,
// one length byte and three characters, 5 bytes, against 12 for Ansi(10). Dropping nullability
// removes the flag, giving 11. From length 256 the prefix is two bytes, so Ansi(300) is 303. Wide
// "abc" is 1 + 2 + 6.
TEST(DataTypeImage, SizesOfStringValues) {
  TQrnDataValue V = AnsiValue(Ansi(10), "abc");
  EXPECT_EQ(Ansi(10)->GetSize(V), 1u + 1 + 3);
  EXPECT_EQ(Ansi(10)->DataSize(), 12u);
  EXPECT_EQ(Ansi(10, "", false)->DataSize(), 11u);
  EXPECT_EQ(Ansi(300)->DataSize(), 1u + 2 + 300);
  V = WideValue(Wide(10), u"abc");
  EXPECT_EQ(Wide(10)->GetSize(V), 1u + 2 + 6);
  EXPECT_EQ(Wide(10)->DataSize(), 1u + 2 + 20);
  // Relation and the null type occupy no bytes in a record.
  EXPECT_EQ(Type(ctRelation)->DataSize(), 0u);
  EXPECT_EQ(TQrnDataType::GetNullType(6)->DataSize(), 0u);
}

// A nullable fixed binary whose stored length is zero reads as null, even though its flag says
// assigned and data bytes follow. Compare then answers QRN_CMP_NULL. At level 5 the flag is the
// last byte.
TEST(DataTypeImage, FixedBinaryOfLengthZeroIsNull) {
  for (std::int16_t Level : {6, 5}) {
    const TQrnDataType* T = TQrnDataType::GetBinaryType(ctFixedBinary, true, 2, Level);
    Bytes Record = Level == 6 ? Bytes{1, 0, 0, 0, 0, 0xAA, 0xBB} : Bytes{0, 0, 0, 0, 0xAA, 0xBB, 1};
    TQrnDataValue Ref;
    T->SetReference(Ref, Record.data());
    EXPECT_TRUE(T->IsNull(Ref)) << Level;
    EXPECT_EQ(TQrnDataType::Compare(Ref, Ref, T, T), QRN_CMP_NULL) << Level;
  }
  // Without nullability there is no flag: the image is the four-byte length 1, the byte 7 and one
  // padding byte.
  const TQrnDataType* NotNull = TQrnDataType::GetBinaryType(ctFixedBinary, false, 2, 6);
  TQrnDataValue V;
  NotNull->SetBytes(V, {7});
  EXPECT_FALSE(NotNull->IsNull(V));
  EXPECT_EQ(ImageOf(NotNull, V), (Bytes{1, 0, 0, 0, 7, 0}));
}

// The memo value's own image keeps its flag first, at level 4 as at level 6, followed by a
// four-byte length and the characters. Fixed-size types instead move the flag at level 5.
TEST(DataTypeImage, MemoValueKeepsItsFlagFirstAtEveryLevel) {
  for (std::int16_t Level : {6, 4}) {
    const TQrnDataType* T = TQrnDataType::GetStringType(ctAnsiMemo, true, 0, "", Level);
    EXPECT_EQ(T->DataSize(), 4u);  // the record holds only the memo reference
    EXPECT_FALSE(T->HasNullByte());
    TQrnDataValue V = AnsiValue(T, "abc");
    EXPECT_EQ(ImageOf(T, V, 8), (Bytes{1, 3, 0, 0, 0, 'a', 'b', 'c'}));
    T->SetNull(V);
    // SetNull clears that leading flag byte in the value's own image.
    EXPECT_EQ(V.Image()[0], 0);
    EXPECT_TRUE(T->IsNull(V));
  }
}

// GetDefault, GetMinimum and GetMaximum each write into V, which is checked by its text. Nullable
// SmallInt at level 6 has null as its minimum, while level 3 gives -32768. Date and TimeStamp
// report a null minimum even when non-nullable. Float is bounded at plus or minus 1e16, and the
// precision-2 Time stops at 23:59.
TEST(DataTypeLimits, DefaultsMinimaAndMaxima) {
  struct Case {
    const TQrnDataType* T;
    const char* Default;
    const char* Minimum;  // nullptr: null
    const char* Maximum;
  };
  // Items of a name list are numbered 1, 2, 3, 4 also as flags; the maximum is their OR, 7.
  auto* Enum = TQrnDataType::GetEnumType(false, true, u"a,b,c,d", u',', 0, 6);
  for (const Case& C : std::vector<Case>{
           {Type(ctSmallInt, false), "0", "-32768", "32767"},
           {Type(ctSmallInt, true, 6), "0", nullptr, "32767"},
           {Type(ctSmallInt, true, 3), "0", "-32768", "32767"},
           {Type(ctByte, false), "0", "0", "255"},
           {Type(ctBoolean, false), "False", "False", "True"},
           {Type(ctInteger, false), "0", "-2147483648", "2147483647"},
           {Type(ctBigInt, false), "0", "-9223372036854775808", "9223372036854775807"},
           {Type(ctFloat, false), "0", "-1e+16", "1e+16"},
           {Type(ctDate, false), "01.01.0001", nullptr, "31.12.9999"},
           {Type(ctTime, false), "00:00:00", "00:00:00", "23:59:59.999"},
           {TQrnDataType::GetDateTimeType(ctTime, false, 2, 6), "00:00", "00:00", "23:59"},
           {Type(ctTimeStamp, false), "01.01.0001 00:00:00", nullptr, "31.12.9999 23:59:59.999"},
           {Type(ctGuid, false), "{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000000}",
            "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
           {Enum, "a", "a", "7"},
       }) {
    SCOPED_TRACE(C.T->SqlName());
    TQrnDataValue V;
    C.T->GetDefault(V);
    EXPECT_EQ(Utf16ToUtf8(C.T->ConvertToString(V)), C.Default);
    C.T->GetMinimum(V);
    if (C.Minimum)
      EXPECT_EQ(Utf16ToUtf8(C.T->ConvertToString(V)), C.Minimum);
    else
      EXPECT_TRUE(C.T->IsNull(V));
    C.T->GetMaximum(V);
    EXPECT_EQ(Utf16ToUtf8(C.T->ConvertToString(V)), C.Maximum);
  }
  // A nullable Char defaults to null, and the largest non-nullable Char holds the code 254.
  TQrnDataValue V;
  Type(ctChar, true)->GetDefault(V);
  EXPECT_TRUE(Type(ctChar, true)->IsNull(V));
  Type(ctChar, false)->GetMaximum(V);
  EXPECT_EQ(Type(ctChar, false)->GetInteger(V), 254);
}

// SetNull on a non-nullable type raises 47 with a message naming the type. SetNullOrDefault writes
// the default instead, which is 0 for Integer.
TEST(DataTypeLimits, SetNullOnANonNullableTypeFails) {
  TQrnDataValue V;
  try {
    Type(ctInteger, false)->SetNull(V);
    FAIL();
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 47);
    EXPECT_STREQ(E.what(), "\"Integer\" does not accept NULL values");
  }
  Type(ctInteger, false)->SetNullOrDefault(V);
  EXPECT_EQ(Type(ctInteger, false)->GetInteger(V), 0);
  Type(ctRelation)->SetNull(V);  // does nothing, never fails
  EXPECT_FALSE(Type(ctRelation)->IsNull(V));
}

// An accessor for a storage kind the type lacks raises EQrnTypeError with a fixed message and no
// code. Time has no SetDate, even though it is a date-time type.
TEST(DataTypeAccessors, UnsupportedAccessorsRaisePlainErrors) {
  TQrnDataValue V = IntValue(Type(ctInteger), 5);
  struct Case {
    std::function<void()> Call;
    const char* Message;
  };
  for (const Case& C : std::vector<Case>{
           {[&] { Type(ctInteger)->GetDate(V); }, "Is not a date."},
           {[&] { Type(ctInteger)->GetAnsiString(V); }, "Is not an ANSI string."},
           {[&] { Type(ctInteger)->SetWideString(V, u"x"); }, "Is not a wide string."},
           {[&] { Type(ctInteger)->GetBytes(V); }, "Is not a binary."},
           {[&] { Type(ctTime)->SetDate(V, 545); }, "Is not a date."},
       }) {
    try {
      C.Call();
      ADD_FAILURE() << C.Message;
    } catch (const EQrnTypeError& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  EXPECT_EQ(Type(ctInteger)->GetInteger(V), 5);  // a failed accessor leaves the value alone
}

}  // namespace
}  // namespace qrn
