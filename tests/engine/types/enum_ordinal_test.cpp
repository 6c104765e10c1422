// The stored ordinal of an enumeration: an unsigned byte at level 6 (up to 255 values), a signed
// one below (at most 15 values there).
#include <gtest/gtest.h>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"

namespace qrn {
namespace {

std::u16string Names(int Count) {
  std::u16string Text;
  for (int I = 1; I <= Count; ++I) {
    if (I > 1) Text += u',';
    for (char C : "v" + std::to_string(I))
      if (C != 0) Text += static_cast<char16_t>(C);
  }
  return Text;
}

int Code81(const TQrnDataType* T, std::int64_t Value) {
  TQrnDataValue V;
  try {
    T->SetInteger(V, Value);
  } catch (const EQrnEngine& Error) {
    return Error.FCode;
  }
  return 0;
}

TEST(EnumOrdinal, Level6StoresAllOf255ValuesUnsigned) {
  const TQrnDataType* T = TQrnDataType::GetEnumType(true, false, Names(255), u',', 0, 6);
  for (std::int64_t Ordinal : {1, 127, 128, 200, 255}) {
    SCOPED_TRACE(Ordinal);
    TQrnDataValue V;
    T->SetInteger(V, Ordinal);
    EXPECT_EQ(V.Image()[0], static_cast<std::uint8_t>(Ordinal));
    EXPECT_EQ(T->GetInteger(V), Ordinal);
    EXPECT_FALSE(T->IsNull(V));
  }
  TQrnDataValue Named;
  T->ConvertFromString(Named, u"v200");
  EXPECT_EQ(T->GetInteger(Named), 200);
  EXPECT_EQ(T->ConvertToString(Named), u"v200");

  // A byte written by a file reads back as its unsigned value.
  const std::uint8_t Image[1] = {0xC8};
  TQrnDataValue Ref;
  T->SetReference(Ref, Image);
  EXPECT_EQ(T->GetInteger(Ref), 200);

  EXPECT_EQ(Code81(T, 256), 81);
  EXPECT_EQ(Code81(T, -1), 81);
}

TEST(EnumOrdinal, LowerLevelsKeepTheSignedByte) {
  const TQrnDataType* T = TQrnDataType::GetEnumType(true, false, Names(15), u',', 0, 5);
  const std::uint8_t Image[1] = {0xFF};
  TQrnDataValue Ref;
  T->SetReference(Ref, Image);
  EXPECT_EQ(T->GetInteger(Ref), -1);
  EXPECT_EQ(Code81(T, 127), 0);
  EXPECT_EQ(Code81(T, 128), 81);
  EXPECT_EQ(Code81(T, -128), 0);
}

}  // namespace
}  // namespace qrn
