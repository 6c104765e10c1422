// Field definitions and values of every column type through the table component.
#include "dataset/components/qrn_fields.h"
#include "engine/storage/base_table.h"
#include "engine/storage/little_endian.h"
#include "tests/dataset/component_table_fixture.h"

namespace qrn::component_test {
namespace {

// Builds the "Types" storage with one nullable column of each scalar type next to an
// auto-increment ID, so every test below opens the same column layout through a fresh table
// component.
class TypesTest : public TableTest {
 protected:
  void MakeTypes() {
    WithSession([&](std::int16_t S) {
      TQrnCreateTableArgs A;
      A.StoragePath = "Types";
      // The enum column lists its allowed names in order, and a name not in EnumNames is refused
      // when written, as the refusal test below checks.
      TQrnNewColumn Enum = QrnNewColumn(u"E", qctEnum, 0, qcoNullable);
      Enum.EnumNames = {u"piros", u"zöld", u"kék"};
      A.Columns = {QrnNewColumn(u"ID", qctRecordId, 1),
                   QrnNewColumn(u"A", qctAnsiString, 10, qcoNullable),
                   QrnNewColumn(u"W", qctWideString, 10, qcoNullable, u"Hungarian"),
                   QrnNewColumn(u"SI", qctSmallInt, 0, qcoNullable),
                   QrnNewColumn(u"BY", qctByte, 0, qcoNullable),
                   QrnNewColumn(u"I", qctInteger, 0, qcoNullable),
                   QrnNewColumn(u"BI", qctBigInt, 0, qcoNullable),
                   QrnNewColumn(u"F", qctFloat, 2, qcoNullable),
                   QrnNewColumn(u"B", qctBoolean, 0, qcoNullable),
                   QrnNewColumn(u"D", qctDate, 0, qcoNullable),
                   QrnNewColumn(u"T", qctTime, 4, qcoNullable),
                   QrnNewColumn(u"TS", qctTimeStamp, 0, qcoNullable),
                   QrnNewColumn(u"G", qctGuid, 0, qcoNullable),
                   Enum};
      // CreateTable returns 0 on success; on any other result the session's last error is printed
      // with the failure.
      ASSERT_EQ(TQrnSessionList::Instance().Get(S)->Catalog().CreateTable(A), 0) << dataset_test::LastError(S);
    });
  }
};

TEST_F(TypesTest, FieldDefinitionsFollowTheColumnTypes) {
  MakeTypes();
  TQrnTable& T = MakeTable("Types1", "Types");
  T.Open();
  struct TCase {
    std::u16string Name;
    TFieldType Type;
    int Size;
  };
  // Expected field type and size per column: BY, a byte column, surfaces as a smallint field, F
  // keeps its two decimals in Precision rather than Size, and G's size of 38 is the length of a
  // braced GUID text such as the one written in the next test.
  const std::vector<TCase> Cases = {
      {u"ID", TFieldType::ftAutoInc, 0},  {u"A", TFieldType::ftString, 10},    {u"W", TFieldType::ftWideString, 10},
      {u"SI", TFieldType::ftSmallint, 0}, {u"BY", TFieldType::ftSmallint, 0},  {u"I", TFieldType::ftInteger, 0},
      {u"BI", TFieldType::ftLargeint, 0}, {u"F", TFieldType::ftFloat, 0},      {u"B", TFieldType::ftBoolean, 0},
      {u"D", TFieldType::ftDate, 0},      {u"T", TFieldType::ftTime, 0},       {u"TS", TFieldType::ftDateTime, 0},
      {u"G", TFieldType::ftGuid, 38},     {u"E", TFieldType::ftWideString, 40}};
  // Matching the count first means a field beyond these 14 fails here instead of going unchecked.
  ASSERT_EQ(T.FieldCount(), static_cast<int>(Cases.size()));
  for (const TCase& C : Cases) {
    const TField& F = T.FieldByName(C.Name);
    EXPECT_EQ(F.DataType(), C.Type) << Utf16ToUtf8(C.Name);
    EXPECT_EQ(F.Size(), C.Size) << Utf16ToUtf8(C.Name);
  }
  // The engine fills the auto-increment ID, so it is read-only yet not required at post time.
  EXPECT_TRUE(T.FieldByName(u"ID").ReadOnly());
  EXPECT_FALSE(T.FieldByName(u"ID").Required());
  EXPECT_EQ(T.FieldByName(u"F").Precision(), 2);
  // The dynamic casts pin the concrete field classes, not only the reported DataType.
  EXPECT_NE(dynamic_cast<TQrnStringField*>(&T.FieldByName(u"A")), nullptr);
  EXPECT_NE(dynamic_cast<TQrnWideStringField*>(&T.FieldByName(u"W")), nullptr);
  EXPECT_NE(dynamic_cast<TQrnLargeIntField*>(&T.FieldByName(u"BI")), nullptr);
}

TEST_F(TypesTest, ValuesOfEveryTypeRoundTripThroughPost) {
  MakeTypes();
  TQrnTable& T = MakeTable("Types1", "Types");
  T.Open();
  // Values sit at or near the ends of their ranges: -32768 is the smallint minimum, 255 the byte
  // maximum, and 9007199254740993 is 2^53+1, which a double cannot hold exactly, so BI compares
  // equal only if it stays a 64-bit integer. T's date part is 1899-12-30, day zero, so only the
  // time of day is stored.
  const std::vector<std::pair<std::u16string, TFieldValue>> Values = {
      {u"A", std::u16string(u"Café Ár")},  // in the column's ANSI code page
      {u"W", std::u16string(u"tükörfúró")},
      {u"SI", std::int64_t{-32768}},
      {u"BY", std::int64_t{255}},
      {u"I", std::int64_t{-2147483647}},
      {u"BI", std::int64_t{9007199254740993}},
      {u"F", 1234.5},
      {u"B", true},
      {u"D", EncodeDateTime(2024, 2, 29)},
      {u"T", EncodeDateTime(1899, 12, 30, 13, 45, 30, 250)},
      {u"TS", EncodeDateTime(1999, 12, 31, 23, 59, 59)},
      {u"G", std::u16string(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {u"E", std::u16string(u"zöld")}};
  T.Append();
  for (const auto& [Name, Value] : Values) T.FieldByName(Name).SetValue(Value);
  T.Post();
  T.Append();  // a second record with every nullable value null
  T.Post();
  // Closing and reopening makes the values come back from storage rather than from the buffer of
  // the post.
  T.Close();
  T.Open();
  T.First();
  // The first appended record gets auto-increment value 1 and the second gets 2.
  EXPECT_EQ(T.FieldByName(u"ID").AsInteger(), 1);
  for (const auto& [Name, Value] : Values) {
    EXPECT_EQ(T.FieldByName(Name).Value(), Value) << Utf16ToUtf8(Name);
  }
  T.Next();
  EXPECT_EQ(T.FieldByName(u"ID").AsInteger(), 2);
  for (const auto& [Name, Value] : Values) EXPECT_TRUE(T.FieldByName(Name).IsNull()) << Utf16ToUtf8(Name);
}

TEST_F(TypesTest, ValuesTheColumnCannotHoldAreRefused) {
  MakeTypes();
  TQrnTable& T = MakeTable("Types1", "Types");
  T.Open();
  T.Append();
  // 40000 exceeds the smallint maximum of 32767, so the field refuses it.
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"SI").SetAsInteger(40000); }), "Value out of range for field 'SI'");
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"ID").SetAsInteger(5); }), "Field 'ID' cannot be modified");
  // For an enum name outside EnumNames only the fact of an error is checked, not its wording.
  EXPECT_NE(ErrorOf([&] { T.FieldByName(u"E").SetAsString(u"lila"); }), "");
  // The text has 13 characters against a width of 10; this refusal carries the "Writing Data:"
  // prefix, unlike the field-level range message for SI.
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"W").SetAsString(u"tizenegy betű"); }),
            "Writing Data: The value is outside the allowed range: \"tizenegy betű\"");
  T.FieldByName(u"W").SetAsString(u"tíz betű !");  // exactly the width
  // Cancel drops the appended record, so nothing is stored.
  T.Cancel();
}

// Memo, wide memo and blob contents live in the memo and blob files; the fields read them there.
TEST_F(TypesTest, MemoAndBlobFieldsReadTheirFiles) {
  // Rows are written through the catalog's storage table directly, with blob contents passed apart
  // from the fixed-size record, before any component opens the table.
  WithSession([&](std::int16_t S) {
    TQrnCatalog& Catalog = TQrnSessionList::Instance().Get(S)->Catalog();
    TQrnCreateTableArgs A;
    A.StoragePath = "Notes";
    A.Columns = {QrnNewColumn(u"N", qctInteger), QrnNewColumn(u"M", qctAnsiMemo, 0, qcoNullable),
                 QrnNewColumn(u"W", qctWideMemo, 0, qcoNullable), QrnNewColumn(u"B", qctBlob, 0, qcoNullable)};
    ASSERT_EQ(Catalog.CreateTable(A), 0) << dataset_test::LastError(S);
    // A positive slot number means the table opened; GetTable then yields the storage table for
    // that slot.
    const std::int16_t Slot = Catalog.OpenTable("Notes", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0);
    TQrnBaseTable& Notes = *Catalog.GetTable(Slot);
    for (int I = 1; I <= 2; ++I) {
      // The record buffer is sized from the table and initialised before N is stored little-endian
      // at column 0's byte position.
      std::vector<std::uint8_t> R(static_cast<std::size_t>(Notes.GetRecordSize()));
      ASSERT_EQ(Notes.InitRecord(R.data()), 0);
      QrnStoreLE<std::int32_t>(R.data() + Notes.ColumnDefs()[0].Position, I);
      TQrnBlobList Blobs;
      // Each blob entry gives the column (2 to 4 for M, W and B) and either narrow bytes or wide
      // text; the byte string's length is passed explicitly because it starts with a NUL. Record 2
      // gets no entries, so its memo and blob columns stay null.
      if (I == 1) Blobs = {{2, "caf\xe9 au lait", {}}, {3, {}, u"tükörfúró"}, {4, std::string("\0\x01\xff", 3), {}}};
      // AppendRecord returns the number of the new record, 1 and then 2.
      ASSERT_EQ(Notes.AppendRecord(R.data(), Blobs), I);
    }
  });
  TQrnTable& T = MakeTable("Notes1", "Notes");
  T.Open();
  EXPECT_EQ(T.FieldByName(u"M").DataType(), TFieldType::ftMemo);
  EXPECT_EQ(T.FieldByName(u"W").DataType(), TFieldType::ftWideMemo);
  EXPECT_EQ(T.FieldByName(u"B").DataType(), TFieldType::ftBlob);
  EXPECT_NE(dynamic_cast<TQrnBlobField*>(&T.FieldByName(u"W")), nullptr);
  EXPECT_EQ(Utf16ToUtf8(T.FieldByName(u"M").AsString()), "café au lait");
  EXPECT_EQ(Utf16ToUtf8(T.FieldByName(u"W").AsString()), "tükörfúró");
  // Each blob byte comes back as one char16_t, so bytes 0, 1 and 255 equal this three-unit string.
  EXPECT_EQ(T.FieldByName(u"B").Value(), TFieldValue(std::u16string(u"\u0000\u0001\u00ff", 3)));
  T.Next();
  for (const char16_t* Name : {u"M", u"W", u"B"}) EXPECT_TRUE(T.FieldByName(Name).IsNull()) << Utf16ToUtf8(Name);
  T.Edit();
  // Writing a memo field through the component is refused; rfind at position 0 tests only that the
  // message starts with "Writing Data: ".
  EXPECT_EQ(ErrorOf([&] { T.FieldByName(u"M").SetAsString(u"new"); }).rfind("Writing Data: ", 0), 0u);
  T.Cancel();
}

}  // namespace
}  // namespace qrn::component_test
