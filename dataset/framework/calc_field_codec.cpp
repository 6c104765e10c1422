/*
 * Stores calculated-field values in fixed-size slots. CalcSlotSize sets the slot length from the
 * field's value kind, WriteCalcValue clears the whole slot and then stores the value, and
 * ReadCalcValue decodes it. The field's Size caps the text length on both sides, so a slot is
 * never overrun.
 */
#include "dataset/framework/calc_field_codec.h"

#include <algorithm>
#include <cstring>

#include "dataset/framework/database_error.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn {

int CalcSlotSize(const TField& Field) {
  switch (FieldValueKind(Field.DataType())) {
    case 1:
      // A text slot holds the flag, the count, then Size code units; for example, Size 10 gives 1
      // + 2 + 20 = 23 bytes, and a negative Size counts as 0.
      return 1 + 2 + 2 * std::max(Field.Size(), 0);
    case 2:
    case 3:
    case 5:
      return 1 + 8;
    case 4:
      return 1 + 1;
  }
  DatabaseErrorFmt("Field '%s' cannot be a calculated field of this type", Utf16ToUtf8(Field.FieldName()));
}

TFieldValue ReadCalcValue(const TField& Field, const std::uint8_t* Slot) {
  if (Slot[0] == 0) return {};
  const std::uint8_t* Data = Slot + 1;
  switch (FieldValueKind(Field.DataType())) {
    case 1: {
      // The stored count is capped by Size again, so a count larger than the slot holds is never
      // read past.
      int Count = std::min<int>(QrnLoadLE<std::uint16_t>(Data), std::max(Field.Size(), 0));
      std::u16string Text(static_cast<std::size_t>(Count), u'\0');
      for (int I = 0; I < Count; ++I) Text[static_cast<std::size_t>(I)] = QrnLoadLE<char16_t>(Data + 2 + 2 * I);
      return Text;
    }
    case 2:
      return QrnLoadLE<std::int64_t>(Data);
    case 3:
      return QrnLoadLE<double>(Data);
    case 4:
      return Data[0] != 0;
    case 5:
      return TDateTime{QrnLoadLE<double>(Data)};
  }
  return {};
}

void WriteCalcValue(const TField& Field, std::uint8_t* Slot, const TFieldValue& Value) {
  // Clearing first leaves the flag at 0 for a null value and zeroes the text units beyond the
  // count.
  std::memset(Slot, 0, static_cast<std::size_t>(CalcSlotSize(Field)));
  if (IsNullValue(Value)) return;
  Slot[0] = 1;
  std::uint8_t* Data = Slot + 1;
  switch (Value.index()) {
    case 1: {
      const auto& Text = std::get<std::u16string>(Value);
      // Longer texts are cut: writing "Hello" to a field of Size 3 stores the count 3 and "Hel".
      int Count = std::min<int>(static_cast<int>(Text.size()), std::max(Field.Size(), 0));
      QrnStoreLE<std::uint16_t>(Data, static_cast<std::uint16_t>(Count));
      for (int I = 0; I < Count; ++I) QrnStoreLE<char16_t>(Data + 2 + 2 * I, Text[static_cast<std::size_t>(I)]);
      break;
    }
    case 2:
      QrnStoreLE<std::int64_t>(Data, std::get<std::int64_t>(Value));
      break;
    case 3:
      QrnStoreLE<double>(Data, std::get<double>(Value));
      break;
    case 4:
      Data[0] = std::get<bool>(Value) ? 1 : 0;
      break;
    case 5:
      QrnStoreLE<double>(Data, std::get<TDateTime>(Value).Days);
      break;
  }
}

}  // namespace qrn
