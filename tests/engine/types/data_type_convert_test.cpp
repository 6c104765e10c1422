// Conversion between types: which conversions exist implicitly and explicitly, what they do, and
// the errors of range and mismatch.
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/engine_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

// Renders a value through its type's own string conversion and turns the UTF-16 result into UTF-8,
// so it can be compared with the narrow literals in the tables below.
std::string Text(const TQrnDataType* T, const TQrnDataValue& V) { return Utf16ToUtf8(T->ConvertToString(V)); }

// Each row fixes one ordered pair of types, and CanConvert is asked twice: false asks about
// implicit conversion, true about an explicit cast. A row such as Integer to SmallInt (false,
// true) means only a cast may narrow. Widening integers, Date and TimeStamp in either direction,
// and a longer ANSI string of the same collation are implicit. Changing the collation, going from
// wide to ANSI, or from Float to Date needs a cast. Time to Date, SmallInt to Date and Guid to
// BigInt have no conversion at all.
TEST(DataTypeConvert, ImplicitAndExplicitRules) {
  struct Case {
    const TQrnDataType* From;
    const TQrnDataType* To;
    bool Implicit;
    bool Explicit;
  };
  // The null type at level 6 converts into a nullable Integer in both modes, but into a
  // non-nullable Integer in neither, as the two rows that use it check.
  const TQrnDataType* NullT = TQrnDataType::GetNullType(6);
  for (const Case& C : std::vector<Case>{
           {Type(ctSmallInt), Type(ctInteger), true, true},
           {Type(ctInteger), Type(ctSmallInt), false, true},
           {Type(ctBoolean), Type(ctByte), true, true},
           {Type(ctByte), Type(ctBoolean), false, true},
           {Type(ctLink), Type(ctInteger), true, true},
           {Type(ctBigInt), Type(ctInteger), false, true},
           {Type(ctInteger), Type(ctBigInt), true, true},
           {Type(ctInteger), Type(ctFloat), true, true},
           {Type(ctFloat), Type(ctInteger), false, true},
           {Type(ctInteger), Ansi(10), false, true},
           {Ansi(10), Type(ctInteger), false, true},
           {Type(ctDate), Type(ctTimeStamp), true, true},
           {Type(ctTimeStamp), Type(ctDate), true, true},
           {Type(ctTime), Type(ctTimeStamp), true, true},
           {Type(ctTime), Type(ctDate), false, false},
           {Type(ctFloat), Type(ctDate), false, true},
           {Type(ctSmallInt), Type(ctDate), false, false},
           {Type(ctInteger), Type(ctTime), false, true},
           {Ansi(10), Ansi(20), true, true},
           {Ansi(10), Ansi(20, "Hungarian"), false, true},
           {Ansi(10), Wide(10), true, true},
           {Wide(10), Ansi(10), false, true},
           {Wide(10, "Hungarian"), Wide(10), false, true},
           {Ansi(10), Type(ctChar), true, true},
           {NullT, Type(ctInteger, true), true, true},
           {NullT, Type(ctInteger, false), false, false},
           {Type(ctGuid), Type(ctGuid, false), true, true},
           {Type(ctGuid), Type(ctBigInt), false, false},
       }) {
    // Puts both SQL names into every failure message, so a broken row can be found without
    // counting table entries.
    SCOPED_TRACE(C.From->SqlName() + " -> " + C.To->SqlName());
    EXPECT_EQ(TQrnDataType::CanConvert(C.From, C.To, false), C.Implicit);
    EXPECT_EQ(TQrnDataType::CanConvert(C.From, C.To, true), C.Explicit);
  }
}

// 40000 is above the SmallInt maximum of 32767, so the explicit BigInt to SmallInt cast must raise
// code 81 with a message that quotes the value, the target type and both bounds.
TEST(DataTypeConvert, RangeErrorNamesTheTypeAndItsRange) {
  // To holds 7 before the call, so the check after the catch can see that the failed conversion
  // left it unchanged.
  TQrnDataValue From = IntValue(Type(ctBigInt), 40000), To = IntValue(Type(ctSmallInt), 7);
  try {
    TQrnDataType::Convert(From, To, Type(ctBigInt), Type(ctSmallInt), true);
    FAIL();
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 81);
    EXPECT_STREQ(E.what(), "Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767");
  }
  EXPECT_EQ(Type(ctSmallInt)->GetInteger(To), 7);  // nothing half-written

  struct Case {
    std::int16_t Code;
    std::int64_t Value;
    const char* Message;
  };
  // SetInteger checks the range of the type it is called on, so these rows need no conversion. 256
  // and -1 fall outside Byte's 0 to 255. -1 falls outside the 0 to 2147483647 of the
  // auto-increment type, which the text names RecordId. 2147483648 is one past the Integer
  // maximum.
  for (const Case& C : std::vector<Case>{
           {ctByte, 256, "Value 256 of type Byte exceeds the allowed range from 0 to 255"},
           {ctByte, -1, "Value -1 of type Byte exceeds the allowed range from 0 to 255"},
           {ctAutoInc, -1, "Value -1 of type RecordId exceeds the allowed range from 0 to 2147483647"},
           {ctInteger, 2147483648LL,
            "Value 2147483648 of type Integer exceeds the allowed range from -2147483648 to 2147483647"},
       }) {
    TQrnDataValue V;
    try {
      Type(C.Code)->SetInteger(V, C.Value);
      // Reached only if SetInteger accepted the value; printing the expected message identifies
      // the row. ADD_FAILURE lets the remaining rows still run.
      ADD_FAILURE() << C.Message;
    } catch (const EQrnEngine& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

// Each row converts with the explicit flag set and compares the target's text form. Rows marked
// "null" check IsNull instead, because a null has no text to compare.
TEST(DataTypeConvert, ValuesAfterConversion) {
  struct Case {
    const char* Name;
    // A factory rather than a value, so every row builds its source freshly when the loop reaches
    // it.
    std::function<TQrnDataValue()> Source;
    const TQrnDataType* From;
    const TQrnDataType* To;
    const char* Expected;  // text form of the result; "null" for null
  };
  auto Int = [](std::int16_t Code, std::int64_t V) { return [=] { return IntValue(Type(Code), V); }; };
  auto Dbl = [](double V) { return [=] { return FloatValue(V); }; };
  // Builds a time stamp on 5 March 2021, with Ms milliseconds after midnight.
  auto Stamp = [](std::int32_t Ms) {
    return [=] {
      TQrnDataValue V;
      Type(ctTimeStamp)->SetTimeStamp(V, {QrnPackDate(2021, 3, 5), Ms});
      return V;
    };
  };
  // Float to Integer rounds halves to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Float to
  // Boolean rounds first, so 0.4 becomes 0 and False, while -3.0 is True. 0.1 + 0.2 is held as
  // 0.30000000000000004, but the text keeps 15 significant digits and reads 0.3; 1e16 switches to
  // exponent form. 45296789 ms is 43200000 (12 h) + 2040000 (34 min) + 56000 (56 s) + 789, hence
  // 12:34:56.789.
  for (const Case& C : std::vector<Case>{
           {"2.5 rounds to even", Dbl(2.5), Type(ctFloat), Type(ctInteger), "2"},
           {"3.5 rounds to even", Dbl(3.5), Type(ctFloat), Type(ctInteger), "4"},
           {"-2.5 rounds to even", Dbl(-2.5), Type(ctFloat), Type(ctInteger), "-2"},
           {"non-zero becomes True", Int(ctInteger, 5), Type(ctInteger), Type(ctBoolean), "True"},
           {"non-zero float becomes True", Dbl(-3.0), Type(ctFloat), Type(ctBoolean), "True"},
           {"float rounding to 0 is False", Dbl(0.4), Type(ctFloat), Type(ctBoolean), "False"},
           {"integer to text", Int(ctInteger, -42), Type(ctInteger), Ansi(10), "-42"},
           {"Boolean to text", Int(ctBoolean, 0), Type(ctBoolean), Wide(10), "False"},
           {"float text", Dbl(0.1 + 0.2), Type(ctFloat), Ansi(20), "0.3"},
           {"float text keeps 15 digits", Dbl(1.0 / 3), Type(ctFloat), Ansi(30), "0.333333333333333"},
           {"large float text", Dbl(1e16), Type(ctFloat), Ansi(30), "1e+16"},
           {"date text", Stamp(0), Type(ctTimeStamp), Type(ctDate), "05.03.2021"},
           {"time of a time stamp", Stamp(45296789), Type(ctTimeStamp), Type(ctTime), "12:34:56.789"},
           {"time stamp text", Stamp(45296000), Type(ctTimeStamp), Ansi(30), "05.03.2021 12:34:56"},
           {"text truncates", [] { return WideValue(Wide(10), u"Budapest"); }, Wide(10), Ansi(4), "Buda"},
           {"null stays null", [] { return NullValue(Type(ctInteger)); }, Type(ctInteger), Type(ctBigInt), "null"},
           {"null into non-nullable gives the default", [] { return NullValue(Type(ctInteger)); }, Type(ctInteger),
            Type(ctBigInt, false), "0"},
           {"text to integer", [] { return AnsiValue(Ansi(10), " 17 "); }, Ansi(10), Type(ctInteger), "17"},
           {"text to date", [] { return AnsiValue(Ansi(10), "29.2.2024"); }, Ansi(10), Type(ctDate), "29.02.2024"},
           {"Float days to a time stamp", Dbl(QrnDayNumber(2021, 3, 5) + 0.5), Type(ctFloat), Type(ctTimeStamp),
            "05.03.2021 12:00:00"},
       }) {
    TQrnDataValue From = C.Source(), To;
    // The later rows show that " 17 " is trimmed before parsing, and that the wide "Budapest" is
    // cut to the four characters of Ansi(4). A null into a non-nullable BigInt takes its default
    // 0, "29.2.2024" is accepted because 2024 is a leap year, and a Float of QrnDayNumber plus 0.5
    // lands at noon.
    TQrnDataType::Convert(From, To, C.From, C.To, true);
    // Expected is a char pointer, so it is wrapped in std::string to compare the text rather than
    // the pointer.
    if (std::string(C.Expected) == "null")
      EXPECT_TRUE(C.To->IsNull(To)) << C.Name;
    else
      EXPECT_EQ(Text(C.To, To), C.Expected) << C.Name;
  }
}

// Each row runs one call that must throw. EQrnEngine carries a code that is compared with Code.
// EQrnTypeError has no code, and is accepted only for rows that declare 0.
TEST(DataTypeConvert, Failures) {
  struct Case {
    const char* Name;
    std::function<void()> Call;
    int Code;  // 0: a plain error
    const char* Message;
  };
  TQrnDataValue Time, Out;
  // Time holds midnight as the source of the first row; Out is the one target shared by every row.
  Type(ctTime)->SetTime(Time, 0);
  // "29.2.2021" fails because 2021 has no 29 February. "1,5" is rejected by the double parser, and
  // its message has its own wording. 1e300 days lies far beyond the date range, and the message
  // shows the number in exponent form.
  for (const Case& C : std::vector<Case>{
           {"no conversion", [&] { TQrnDataType::Convert(Time, Out, Type(ctTime), Type(ctDate), true); }, 44,
            "Type mismatch: Time->Date"},
           {"implicit only", [&] { TQrnDataType::Convert(IntValue(Type(ctInteger), 1), Out, Type(ctInteger), Ansi(5), false); },
            44, "Type mismatch: Integer->String"},
           {"not a number",
            [&] { TQrnDataType::Convert(AnsiValue(Ansi(5), "abc"), Out, Ansi(5), Type(ctInteger), true); }, 46,
            "\"abc\" is not a valid number"},
           {"not a date",
            [&] { TQrnDataType::Convert(AnsiValue(Ansi(10), "29.2.2021"), Out, Ansi(10), Type(ctDate), true); }, 0,
            "\"29.2.2021\" is not a valid date"},
           {"not a double",
            [&] { TQrnDataType::Convert(AnsiValue(Ansi(10), "1,5"), Out, Ansi(10), Type(ctFloat), true); }, 0,
            "Invalid double: \"1,5\""},
           {"float days outside the date range",
            [&] { TQrnDataType::Convert(FloatValue(1e300), Out, Type(ctFloat), Type(ctDate), true); }, 0,
            "\"1e+300\" is not a valid date"},
           {"no text form",
            [&] {
              // A nullable fixed binary of length 4 holding one byte; fixed binary has no text
              // form, so the cast to ANSI fails with code 52.
              const TQrnDataType* Blob = TQrnDataType::GetBinaryType(ctFixedBinary, true, 4, 6);
              TQrnDataValue B;
              Blob->SetBytes(B, {1});
              TQrnDataType::Convert(B, Out, Blob, Ansi(5), true);
            },
            52, "Unknown error: Cannot convert to string"},
           {"no text reader",
            [&] { TQrnDataType::Convert(AnsiValue(Ansi(5), "x"), Out, Ansi(5), Type(ctRelation), true); }, 44,
            "Type mismatch: String->Relation"},
           {"Boolean text", [&] { Type(ctBoolean)->ConvertFromString(Out, u"yes"); }, 81,
            "Value \"yes\" of type Boolean exceeds the allowed range from False to True"},
           {"too long for a character", [&] { Type(ctChar)->SetAnsiString(Out, "ab"); }, 0, "String too long"},
       }) {
    // ADD_FAILURE rather than FAIL, so that one row that does not throw still lets the remaining
    // rows run.
    try {
      C.Call();
      ADD_FAILURE() << C.Name;
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, C.Code) << C.Name;
      EXPECT_STREQ(E.what(), C.Message) << C.Name;
    } catch (const EQrnTypeError& E) {
      // A type error has no code, so the row must have declared 0.
      EXPECT_EQ(C.Code, 0) << C.Name;
      EXPECT_STREQ(E.what(), C.Message) << C.Name;
    }
  }
}

// Assign converts from SmallInt into Integer. An empty source makes the target empty rather than
// writing a null or a 0. A null source gives a null that is not empty. A value is widened, so -9
// stays -9.
TEST(DataTypeConvert, AssignKeepsEmptyAndNull) {
  TQrnDataValue Empty, Target = IntValue(Type(ctInteger), 3);
  Type(ctInteger)->Assign(Target, Empty, Type(ctSmallInt));
  EXPECT_TRUE(Target.IsEmpty());
  Type(ctInteger)->Assign(Target, NullValue(Type(ctSmallInt)), Type(ctSmallInt));
  EXPECT_FALSE(Target.IsEmpty());
  EXPECT_TRUE(Type(ctInteger)->IsNull(Target));
  Type(ctInteger)->Assign(Target, IntValue(Type(ctSmallInt), -9), Type(ctSmallInt));
  EXPECT_EQ(Type(ctInteger)->GetInteger(Target), -9);
}

// Braced text is parsed into a GUID. The first group fills Data1 and the second Data2, and the
// fourth and fifth groups together fill the eight bytes of Data4. So Data4[0] is 0x01 and Data4[7]
// is 0xEF, and converting back gives the same uppercase braced text.
TEST(DataTypeConvert, GuidTextRoundTrip) {
  const TQrnDataType* T = Type(ctGuid);
  TQrnDataValue V, Back;
  T->ConvertFromString(V, u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  TQrnGuid G = T->GetGuid(V);
  EXPECT_EQ(G.Data1, 0x01234567u);
  EXPECT_EQ(G.Data2, 0x89ABu);
  EXPECT_EQ(G.Data4[0], 0x01);
  EXPECT_EQ(G.Data4[7], 0xEF);
  EXPECT_EQ(Text(T, V), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

}  // namespace
}  // namespace qrn
