// Literal texts converted into a column's type, with and without local formats.
#include <gtest/gtest.h>

#include "engine/storage/engine_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/literal.h"
#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

// The precision decides how much of a time survives conversion. In the cases below, 4 keeps
// milliseconds, 3 stops at seconds and 2 stops at minutes.
const TQrnDataType* TimeType(std::int16_t Precision) {
  return TQrnDataType::GetDateTimeType(ctTime, true, Precision, 6);
}

// An Error of 0 means the literal must convert and its text form must equal Expected. Any other
// Error means ConvertLiteral must throw an EQrnEngine with that code and with Expected as its
// message.
struct Case {
  std::u16string Text;
  const TQrnDataType* T;
  bool Local;
  const char* Expected;  // text form of the value, or the error message
  int Error = 0;
};

// Local formats are process-wide state. SetUp saves them and TearDown puts them back, so a test
// that changes the date order cannot pass it on to the tests run after it.
class LiteralTest : public ::testing::Test {
 protected:
  void SetUp() override { Saved = QrnGetLocalFormats(); }
  void TearDown() override { QrnSetLocalFormats(Saved); }
  TQrnLocalFormats Saved;

  // Run checks every case even after one fails, and tags each message with the literal, the type's
  // SQL name and whether local formats were asked for. An exception of any type other than
  // EQrnEngine is not caught and ends the test.
  static void Run(const std::vector<Case>& Cases) {
    for (const Case& C : Cases) {
      std::string Name = Utf16ToUtf8(C.Text) + " as " + C.T->SqlName() + (C.Local ? " (local)" : "");
      TQrnDataValue V;
      try {
        ConvertLiteral(C.Text, C.T, V, C.Local);
        // This is reached only when nothing was thrown, so a case that should have failed but
        // converted is reported here.
        EXPECT_EQ(C.Error, 0) << Name;
        EXPECT_EQ(Utf16ToUtf8(C.T->ConvertToString(V)), C.Expected) << Name;
      } catch (const EQrnEngine& E) {
        EXPECT_EQ(E.FCode, C.Error) << Name;
        EXPECT_STREQ(E.what(), C.Expected) << Name;
      }
    }
  }
};

TEST_F(LiteralTest, Dates) {
  const TQrnDataType* D = Type(ctDate);
  // Two-digit years follow a pivot: 29 becomes 2029, 30 becomes 1930 and 0 becomes 2000, while a
  // three-digit year such as 100 is kept as it is. Impossible days and months, five-digit years
  // and the empty text all fail with the same code. The form with a trailing dot is read only when
  // local formats are on.
  Run({
      {u"29.2.2024", D, false, "29.02.2024"},
      {u"29.2.2021", D, false, "\"29.2.2021\" is not a valid date", 137},
      {u"31.4.2020", D, false, "\"31.4.2020\" is not a valid date", 137},
      {u"29.2.1900", D, false, "\"29.2.1900\" is not a valid date", 137},
      {u"29.2.2000", D, false, "29.02.2000"},
      {u"1.1.29", D, false, "01.01.2029"},
      {u"1.1.30", D, false, "01.01.1930"},
      {u"1.1.0", D, false, "01.01.2000"},
      {u"1.1.100", D, false, "01.01.0100"},
      {u"3/15/2021", D, false, "15.03.2021"},
      {u"2021-03-15", D, false, "15.03.2021"},
      {u"15.13.2021", D, false, "\"15.13.2021\" is not a valid date", 137},
      {u"1.1.12345", D, false, "\"1.1.12345\" is not a valid date", 137},
      {u"2021.03.15.", D, false, "\"2021.03.15.\" is not a valid date", 137},
      {u"", D, false, "\"\" is not a valid date", 137},
      // The Hungarian local form, with and without the blanks Windows writes.
      {u"2021.03.15.", D, true, "15.03.2021"},
      {u"2021. 03. 15.", D, true, "15.03.2021"},
      // A text that is not in the local form is read in the fixed forms.
      {u"15.3.2021", D, true, "15.03.2021"},
  });
}

TEST_F(LiteralTest, DatesInAnotherLocalOrder) {
  // QrnSetLocalFormats replaces the whole set, here with month-day-year order, so 3/4/2021 read
  // locally means 4 March. A two-digit year still follows the same pivot.
  QrnSetLocalFormats({TQrnDateOrder::MonthDayYear, u'/', u':', u'.'});
  Run({
      {u"3/4/2021", Type(ctDate), true, "04.03.2021"},
      {u"1.1.29", Type(ctDate), true, "01.01.2029"},
  });
}

TEST_F(LiteralTest, TimesAndPrecision) {
  // Digits beyond the precision are dropped rather than rounded or rejected. Exactly 24:00:00 is
  // accepted, but nothing past it is. 12 AM becomes 00 and 12 PM stays 12, while an hour above 12
  // followed by PM is refused.
  const TQrnDataType* T = TimeType(4);
  Run({
      {u"12", T, false, "12:00:00"},
      {u"12:30", T, false, "12:30:00"},
      {u"10:20:30.5", T, false, "10:20:30.500"},
      {u"10:20:30.1234567", T, false, "10:20:30.123"},
      {u"10:20:30.5", TimeType(3), false, "10:20:30"},
      {u"10:20:30.5", TimeType(2), false, "10:20"},
      {u"24:00:00", T, false, "24:00:00"},
      {u"24:00:01", T, false, "\"24:00:01\" is not a valid time", 140},
      {u"23:60", T, false, "\"23:60\" is not a valid time", 140},
      {u"1:05 PM", T, false, "13:05:00"},
      {u"12:00 am", T, false, "00:00:00"},
      {u"12:00 PM", T, false, "12:00:00"},
      {u"13:00 PM", T, false, "\"13:00 PM\" is not a valid time", 140},
      {u"noon", T, false, "\"noon\" is not a valid time", 140},
      {u"10:20:30,5", T, true, "10:20:30.500"},
  });
}

TEST_F(LiteralTest, TimeStamps) {
  const TQrnDataType* T = Type(ctTimeStamp);
  // The date and the time may be joined by an underscore or a blank, and either part may be left
  // out. A missing time gives midnight and a missing date gives 01.01.0001, but an underscore
  // alone is rejected.
  Run({
      {u"15.03.2021_12:30", T, false, "15.03.2021 12:30:00"},
      {u"15.03.2021 12:30:15", T, false, "15.03.2021 12:30:15"},
      {u"15.03.2021", T, false, "15.03.2021 00:00:00"},
      {u"15.03.2021_", T, false, "15.03.2021 00:00:00"},
      {u"_12:30", T, false, "01.01.0001 12:30:00"},
      {u"12:30", T, false, "01.01.0001 12:30:00"},
      {u"_", T, false, "\"_\" is not a valid timestamp", 158},
      {u"3/15/2021 1:00 PM", T, false, "15.03.2021 13:00:00"},
      {u"2021. 03. 15. 8:05", T, true, "15.03.2021 08:05:00"},
      {u"15.03.2021_25:00", T, false, "\"15.03.2021_25:00\" is not a valid timestamp", 158},
      {u"x", T, false, "\"x\" is not a valid timestamp", 158},
  });
}

TEST_F(LiteralTest, NumbersAndBooleans) {
  // A number that parses but does not fit the type gets the range message with the type's bounds.
  // Text that is not an integer, including 1.5 for Integer and one past the largest BigInt, gets
  // the number syntax error. A decimal comma is read only with local formats, and inf is refused.
  // ja, nein, true and false are accepted in either letter case, and yes is not.
  Run({
      {u"40000", Type(ctSmallInt), false, "Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767",
       81},
      {u"-32768", Type(ctSmallInt), false, "-32768"},
      {u" +17 ", Type(ctInteger), false, "17"},
      {u"12a", Type(ctInteger), false, "\"12a\" is not a valid number", 46},
      {u"1.5", Type(ctInteger), false, "\"1.5\" is not a valid number", 46},
      {u"9223372036854775808", Type(ctBigInt), false, "\"9223372036854775808\" is not a valid number", 46},
      {u"1.5", Type(ctFloat), false, "1.5"},
      {u"-2.5e3", Type(ctFloat), false, "-2500"},
      {u"1,5", Type(ctFloat), true, "1.5"},
      {u"1,5", Type(ctFloat), false, "\"1,5\" is not a valid number", 46},
      {u"inf", Type(ctFloat), false, "\"inf\" is not a valid number", 46},
      {u"ja", Type(ctBoolean), false, "True"},
      {u"TRUE", Type(ctBoolean), false, "True"},
      {u"nein", Type(ctBoolean), false, "False"},
      {u"false", Type(ctBoolean), false, "False"},
      {u"yes", Type(ctBoolean), false, "Type mismatch: \"yes\"->Boolean", 44},
  });
}

TEST_F(LiteralTest, EnumerationsAndGuids) {
  // The double quote is the quoting character, so the third name is ga,mma with its comma kept.
  // Names are matched regardless of letter case, a number selects the value at that ordinal, and a
  // GUID literal must keep its braces.
  const TQrnDataType* E = TQrnDataType::GetEnumType(true, false, u"alpha,beta,\"ga,mma\"", u',', u'"', 6);
  Run({
      {u"BETA", E, false, "beta"},
      {u"3", E, false, "ga,mma"},
      {u"delta", E, false, "Unknown identifier \"delta\"", 50},
      {u"{01234567-89AB-CDEF-0123-456789ABCDEF}", Type(ctGuid), false, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {u"01234567-89AB-CDEF-0123-456789ABCDEF", Type(ctGuid), false,
       "\"01234567-89AB-CDEF-0123-456789ABCDEF\" is not a valid number", 46},
  });
}

TEST_F(LiteralTest, TextsInAnsiColumnsUseTheCollationsCodePage) {
  struct Case {
    std::u16string Text;
    const TQrnDataType* T;
    std::string Bytes;
  };
  // Each text is converted with local formats on and read back as raw bytes. Budapest into Ansi(4)
  // shows that an over-long literal is cut to the maximum length instead of being rejected.
  for (const Case& C : std::vector<Case>{
           {u"Gy\u0151r", Ansi(10), "Gy?r"},                 // 1252 has no o with double acute
           {u"Gy\u0151r", Ansi(10, "Hungarian"), "Gy\xF5r"},  // 1250 has it
           {u"Go\u0301r", Ansi(10), "G\xF3r"},               // o + combining acute composes
           {u"\u00e9", Type(ctChar), "\xE9"},
           {u"Budapest", Ansi(4), "Buda"},
       }) {
    TQrnDataValue V;
    ConvertLiteral(C.Text, C.T, V, true);
    EXPECT_EQ(C.T->GetAnsiString(V), C.Bytes) << Utf16ToUtf8(C.Text);
  }
  // A wide column keeps ő as it is, because no code page is involved.
  TQrnDataValue W;
  ConvertLiteral(u"Gy\u0151r", Wide(10), W, true);
  EXPECT_EQ(Wide(10)->GetWideString(W), u"Gy\u0151r");
  TQrnDataValue B;
  // For a blob, the single character A yields the two bytes 'A' and 0.
  ConvertLiteral(u"A", TQrnDataType::GetBinaryType(ctBlob, true, 0, 6), B, true);
  EXPECT_EQ(TQrnDataType::GetBinaryType(ctBlob, true, 0, 6)->GetBytes(B), (std::vector<std::uint8_t>{'A', 0}));
}

// Ansi is chosen when every character fits the default code page (á and Á do), and Wide when one
// does not (ő). The lengths come out larger than the texts: 5 characters give 10, 23 give 30, 4
// give 10 and 150 give 200. Because pointers are compared, equal parameters must return the same
// type object.
TEST_F(LiteralTest, ProvisionalStringTypes) {
  EXPECT_EQ(QrnLiteralStringType(u"Buda*"), Ansi(10));
  EXPECT_EQ(QrnLiteralStringType(u"\u00c1rp\u00e1d utca 12, Budapest"), Ansi(30));
  EXPECT_EQ(QrnLiteralStringType(u"Gy\u0151r"), Wide(10));
  EXPECT_EQ(QrnLiteralStringType(std::u16string(150, u'x')), Ansi(200));
}

}  // namespace
}  // namespace qrn
