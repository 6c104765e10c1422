// TQrnDataValue life: empty, owned, reference; copies are independent; references write through.
#include <gtest/gtest.h>

#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

TEST(DataValue, EmptyOwnedAndReference) {
  TQrnDataValue V;
  EXPECT_TRUE(TQrnDataType::IsEmpty(V));
  EXPECT_TRUE(Type(ctInteger)->IsNull(V));
  Type(ctInteger)->SetInteger(V, 5);
  EXPECT_FALSE(V.IsEmpty());
  EXPECT_EQ(V.Code(), ctInteger);
  Type(ctInteger)->DoneValue(V);
  EXPECT_TRUE(V.IsEmpty());
}

TEST(DataValue, ReferenceReadsAndWritesTheRecordBuffer) {
  // A level-6 record: nullable SmallInt at 0 (3 bytes), VARCHAR(4) not null at 3 (5 bytes).
  std::vector<std::uint8_t> Record = {1, 0x39, 0x30, 2, 'h', 'i', 0, 0};
  const TQrnDataType* Num = Type(ctSmallInt);
  const TQrnDataType* Text = Ansi(4, "", false);
  TQrnDataValue N, S;
  Num->SetReference(N, Record.data());
  Text->SetReference(S, Record.data() + 3);
  // Byte 0 is the null byte; 0x39, 0x30 read little-endian give 0x3039 = 12345; byte 3 holds the
  // string length 2.
  EXPECT_EQ(Num->GetInteger(N), 12345);
  EXPECT_EQ(Text->GetAnsiString(S), "hi");

  Num->SetInteger(N, -1);
  Text->SetAnsiString(S, "abcdef");  // truncated to the column
  // -1 is stored as 0xFFFF, and only four of the six letters fit, so the length byte becomes 4.
  EXPECT_EQ(Record, (std::vector<std::uint8_t>{1, 0xFF, 0xFF, 4, 'a', 'b', 'c', 'd'}));
  EXPECT_TRUE(N.IsReference());

  // A failed store leaves the record alone.
  EXPECT_ANY_THROW(Num->SetInteger(N, 70000));
  // 70000 exceeds the SmallInt range, so the store throws before it touches the buffer; the bytes
  // still read 0xFF from the earlier -1.
  EXPECT_EQ(Record[1], 0xFF);
}

TEST(DataValue, CopiesAreIndependent) {
  const TQrnDataType* T = Wide(20);
  // The buffer is sized with DataSize so that the reference covers the whole value of this type.
  std::vector<std::uint8_t> Record(T->DataSize());
  TQrnDataValue Ref;
  T->SetReference(Ref, Record.data());
  T->SetWideString(Ref, u"eredeti");

  TQrnDataValue Copy;
  // CopyTo yields an owned value, so later writes through Ref do not reach Copy.
  T->CopyTo(Ref, Copy);
  EXPECT_FALSE(Copy.IsReference());
  T->SetWideString(Ref, u"m\u00e1s");
  EXPECT_EQ(T->GetWideString(Copy), u"eredeti");

  TQrnDataValue Owned = WideValue(T, u"egy");
  TQrnDataValue Second = Owned;  // copy constructor copies the buffer
  T->SetWideString(Owned, u"kett\u0151");
  EXPECT_EQ(T->GetWideString(Second), u"egy");
  TQrnDataValue Moved = std::move(Second);
  EXPECT_EQ(T->GetWideString(Moved), u"egy");
  // Moving leaves the source empty rather than sharing its buffer.
  EXPECT_TRUE(Second.IsEmpty());
}

TEST(DataValue, SetterOfAnotherTypeDetachesAReference) {
  std::vector<std::uint8_t> Record = {1, 7, 0};
  TQrnDataValue V;
  Type(ctSmallInt)->SetReference(V, Record.data());
  Type(ctInteger)->SetInteger(V, 9);  // another code: the value becomes owned
  EXPECT_FALSE(V.IsReference());
  // Once detached, the value no longer writes into the record, so its bytes keep 7.
  EXPECT_EQ(Record, (std::vector<std::uint8_t>{1, 7, 0}));
  EXPECT_EQ(Type(ctInteger)->GetInteger(V), 9);
}

TEST(DataValue, ReferenceIntoAnotherValue) {
  const TQrnDataType* T = Type(ctBigInt);
  TQrnDataValue Source = IntValue(T, 77), Ref, Empty;
  T->SetReference(Ref, Source, T);
  EXPECT_EQ(T->GetInteger(Ref), 77);
  // Referencing an empty source makes the reference itself empty.
  T->SetReference(Ref, Empty, T);
  EXPECT_TRUE(Ref.IsEmpty());
}

}  // namespace
}  // namespace qrn
