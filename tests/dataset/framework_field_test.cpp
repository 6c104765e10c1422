// Typed field values: conversions between kinds, the calculated-field slot encoding, and the
// checks a field assignment goes through.
#include <gtest/gtest.h>

#include "tests/dataset/framework_memory_dataset.h"

namespace qrn::framework_test {
namespace {

// Returns the message of an EDatabaseError, or "(no error)" when the action throws nothing.
std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EDatabaseError& E) {
    return E.what();
  }
  return "(no error)";
}

TEST(FrameworkFieldValueTest, ConversionsBetweenKinds) {
  // Text is trimmed before parsing; 2.5 becomes 3, so halves do not round to even; true converts
  // to 1 and null to 0.
  EXPECT_EQ(ValueAsInteger(std::u16string(u" 42 ")), 42);
  EXPECT_EQ(ValueAsInteger(std::u16string(u"-7")), -7);
  EXPECT_EQ(ValueAsInteger(2.5), 3);
  EXPECT_EQ(ValueAsInteger(true), 1);
  EXPECT_EQ(ValueAsInteger(TFieldValue{}), 0);
  EXPECT_DOUBLE_EQ(ValueAsFloat(std::u16string(u"1.25")), 1.25);
  // Boolean text is read without regard to case, as "true" and "FALSE" show.
  EXPECT_TRUE(ValueAsBoolean(std::u16string(u"true")));
  EXPECT_FALSE(ValueAsBoolean(std::u16string(u"FALSE")));
  EXPECT_EQ(ValueAsString(std::int64_t{-12}), u"-12");
  EXPECT_EQ(ValueAsString(0.1), u"0.1");
  EXPECT_EQ(ValueAsString(false), u"False");
  EXPECT_EQ(ValueAsString(TFieldValue{}), u"");
}

TEST(FrameworkFieldValueTest, DateTimesRoundTripThroughText) {
  // Day zero is 1899-12-30; a value with no time part prints as a date only, milliseconds appear
  // only when nonzero, as ".250" in the last case, and 1850 lies before day zero.
  struct Case {
    TDateTime Value;
    std::u16string Text;
  } Cases[] = {
      {EncodeDateTime(1899, 12, 30), u"1899-12-30"},
      {EncodeDateTime(2026, 2, 28), u"2026-02-28"},
      {EncodeDateTime(2000, 2, 29, 13, 5, 9), u"2000-02-29 13:05:09"},
      {EncodeDateTime(1850, 1, 1, 23, 59, 59, 250), u"1850-01-01 23:59:59.250"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ValueAsString(C.Value), C.Text);
    EXPECT_NEAR(ValueAsDateTime(C.Text).Days, C.Value.Days, 1e-9) << Utf16ToUtf8(C.Text);
  }
  // 1900-01-01 is two days after day zero, so its Days is 2; a bare time parses onto day zero,
  // 12:00 giving half a day.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1).Days, 2);
  EXPECT_NEAR(ValueAsDateTime(std::u16string(u"12:00:00")).Days, 0.5, 1e-12);
}

TEST(FrameworkFieldValueTest, BadTextsAndRangesRaiseWithTheValueNamed) {
  // Each message names the offending text or field: a comma, letters or an empty text are refused,
  // dates must exist (no 30 February, no hour 24), and coercion refuses 40000 for a smallint
  // (maximum 32767), 2^40 for a 32-bit integer, and kinds that do not match the field type.
  struct Case {
    std::function<void()> Action;
    std::string Error;
  } Cases[] = {
      {[] { ValueAsInteger(std::u16string(u"12a")); }, "'12a' is not a valid integer value"},
      {[] { ValueAsInteger(std::u16string(u"")); }, "'' is not a valid integer value"},
      {[] { ValueAsFloat(std::u16string(u"1,5")); }, "'1,5' is not a valid floating point value"},
      {[] { ValueAsBoolean(std::u16string(u"yes")); }, "'yes' is not a valid boolean value"},
      {[] { ValueAsDateTime(std::u16string(u"2026-02-30")); }, "'2026-02-30' is not a valid date and time"},
      {[] { ValueAsDateTime(std::u16string(u"2026-01-01 24:00:00")); }, "'2026-01-01 24:00:00' is not a valid date and time"},
      {[] { CoerceFieldValue(std::int64_t{40000}, TFieldType::ftSmallint, "S"); }, "Value out of range for field 'S'"},
      {[] { CoerceFieldValue(std::int64_t{1} << 40, TFieldType::ftInteger, "I"); }, "Value out of range for field 'I'"},
      {[] { CoerceFieldValue(TDateTime{1}, TFieldType::ftInteger, "I"); }, "Type mismatch for field 'I'"},
      {[] { CoerceFieldValue(true, TFieldType::ftDate, "D"); }, "Type mismatch for field 'D'"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ErrorOf(C.Action), C.Error);
  // The same 2^40 fits a largeint, and a null value stays null whatever the target type.
  EXPECT_EQ(CoerceFieldValue(std::int64_t{1} << 40, TFieldType::ftLargeint, "L"), TFieldValue{std::int64_t{1} << 40});
  EXPECT_TRUE(IsNullValue(CoerceFieldValue({}, TFieldType::ftInteger, "I")));
}

TEST(FrameworkFieldValueTest, CalculatedSlotsKeepEachKindAndNull) {
  struct Case {
    TFieldType Type;
    int Size;
    TFieldValue Value;
  } Cases[] = {
      {TFieldType::ftString, 4, std::u16string(u"Győr")},
      {TFieldType::ftInteger, 0, std::int64_t{-123456}},
      {TFieldType::ftFloat, 0, 3.75},
      {TFieldType::ftBoolean, 0, true},
      {TFieldType::ftDateTime, 0, EncodeDateTime(2026, 12, 14, 16, 15)},
      {TFieldType::ftInteger, 0, TFieldValue{}},
  };
  for (const Case& C : Cases) {
    TField Field(u"C", C.Type, C.Size, TFieldKind::fkCalculated);
    // The slot is prefilled with 0xEE so a read cannot rely on zeroed bytes; the null case must
    // also come back as null from such a slot.
    std::vector<std::uint8_t> Slot(static_cast<std::size_t>(CalcSlotSize(Field)), 0xEE);
    WriteCalcValue(Field, Slot.data(), C.Value);
    EXPECT_EQ(ReadCalcValue(Field, Slot.data()), C.Value) << static_cast<int>(C.Type);
  }
  TField Blob(u"B", TFieldType::ftBlob, 0, TFieldKind::fkCalculated);
  // Blob fields get no calculated slot, and CalcSlotSize throws for them.
  EXPECT_THROW(CalcSlotSize(Blob), EDatabaseError);
}

// Each test starts in edit on the first of three rows, with a link on the data source recording
// what it hears; Heard is declared before Link and Data before Source, so each pointer refers to a
// member already constructed.
class FrameworkFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.Rows = NumberedRows(3);
    Source.SetDataSet(&Data);
    Link.SetDataSource(&Source);
    Data.Open();
    Data.Edit();
    Heard.clear();
  }
  std::vector<std::string> Heard;
  TMemoryDataSet Data;
  TDataSource Source;
  TLoggingLink Link{&Heard};
};

TEST_F(FrameworkFieldTest, AssignmentsAreCheckedBeforeTheBufferChanges) {
  TField& Id = Data.FieldByName(u"ID");
  TField& Flag = Data.FieldByName(u"FLAG");
  // ID is required, so clearing it is refused; FLAG is read-only, so any write is refused.
  EXPECT_EQ(ErrorOf([&] { Id.Clear(); }), "Field 'ID' must have a value");
  EXPECT_EQ(ErrorOf([&] { Flag.SetAsBoolean(true); }), "Field 'FLAG' cannot be modified");
  Id.SetDisplayLabel(u"Azonosító");
  // A parse failure names the text, while the required-field message uses the display label once
  // one is set.
  EXPECT_EQ(ErrorOf([&] { Id.SetAsString(u"x1"); }), "'x1' is not a valid integer value");
  EXPECT_EQ(ErrorOf([&] { Id.Clear(); }), "Field 'Azonosító' must have a value") << "messages use the display name";
  TField& Amount = Data.FieldByName(u"AMOUNT");
  // OnValidate sees the converted value before it is stored and refuses it by raising.
  Amount.OnValidate = [](TField&, const TFieldValue& V) {
    if (ValueAsFloat(V) < 0) DatabaseError("Amount must not be negative");
  };
  EXPECT_EQ(ErrorOf([&] { Amount.SetAsFloat(-1); }), "Amount must not be negative");
  // Every refused assignment left the buffer as it was: AMOUNT still 1.5, ID still 1 and the
  // record unmodified.
  EXPECT_DOUBLE_EQ(Amount.AsFloat(), 1.5);
  EXPECT_EQ(Id.AsInteger(), 1);
  EXPECT_FALSE(Data.Modified());
  EXPECT_TRUE(Heard.empty()) << "refused values are not announced";
}

TEST_F(FrameworkFieldTest, AcceptedValuesAreConvertedStoredAndAnnounced) {
  TField& Amount = Data.FieldByName(u"AMOUNT");
  int Changes = 0;
  // OnChange counts AMOUNT's three accepted assignments only, while the link hears every field
  // change, five in all.
  Amount.OnChange = [&](TField&) { ++Changes; };
  Amount.SetAsString(u"2.5");
  EXPECT_DOUBLE_EQ(Amount.AsFloat(), 2.5);
  EXPECT_EQ(Amount.AsString(), u"2.5");
  Data.FieldByName(u"DAY").SetAsString(u"2026-03-15");
  EXPECT_EQ(Data.FieldByName(u"DAY").AsDateTime(), EncodeDateTime(2026, 3, 15));
  // 5e9 fits a largeint, but reading it as a 32-bit integer raises instead of truncating.
  Amount.SetAsFloat(5e9);
  EXPECT_EQ(Amount.AsLargeInt(), 5000000000);
  EXPECT_EQ(ErrorOf([&] { Amount.AsInteger(); }), "Value out of range for field 'AMOUNT'") << "no silent wrap-around";
  Amount.SetAsString(u"2.5");
  // Field names are looked up without regard to case.
  Data.FieldByName(u"name").Clear();
  EXPECT_TRUE(Data.FieldByName(u"NAME").IsNull());
  EXPECT_EQ(Changes, 3);
  EXPECT_TRUE(Data.Modified());
  EXPECT_EQ(Heard, (std::vector<std::string>{"RecordChanged AMOUNT", "RecordChanged DAY", "RecordChanged AMOUNT",
                                             "RecordChanged AMOUNT", "RecordChanged NAME"}));
  Data.Post();
  // Post writes the buffer back: column 2 is AMOUNT, 3 is DAY and 1 is NAME, now null.
  EXPECT_EQ(Data.Rows[0][2], TFieldValue{2.5});
  EXPECT_EQ(Data.Rows[0][3], TFieldValue{EncodeDateTime(2026, 3, 15)});
  EXPECT_TRUE(IsNullValue(Data.Rows[0][1]));
}

}  // namespace
}  // namespace qrn::framework_test
