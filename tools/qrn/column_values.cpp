/*
 * Turns stored record images into TColumnValue items for output. A TRecordReader caches one type
 * object per column from ColumnDataType when it is built. Read then walks the columns in order,
 * and ReadColumn decodes each one from the record bytes at the column's Position. Memo, wide-memo
 * and blob columns bypass the type object and are fetched through the table; every other column is
 * read through its type object and formatted by column type.
 */
#include "tools/qrn/column_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memo_file.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

std::int16_t Level16(int Level) { return static_cast<std::int16_t>(Level); }

std::string FormatDate(std::int32_t Packed) {
  const TQrnDateParts P = QrnUnpackDate(Packed);
  char Out[32];
  std::snprintf(Out, sizeof Out, "%04d-%02d-%02d", P.Year, P.Month, P.Day);
  return Out;
}

// Hours are not wrapped at 24; 45296789 ms gives 12:34:56.789.
std::string FormatMilliseconds(std::int64_t Ms) {
  char Out[32];
  std::snprintf(Out, sizeof Out, "%02d:%02d:%02d.%03d", static_cast<int>(Ms / 3600000), static_cast<int>(Ms / 60000 % 60),
                static_cast<int>(Ms / 1000 % 60), static_cast<int>(Ms % 1000));
  return Out;
}

std::int32_t ReferenceAt(const std::uint8_t* Image) {
  // A little-endian 32-bit reference; the top byte is widened to unsigned before the shift by 24
  // so that a byte of 0x80 or more does not overflow int.
  return static_cast<std::int32_t>(Image[0] | Image[1] << 8 | Image[2] << 16 | static_cast<std::uint32_t>(Image[3]) << 24);
}

}  // namespace

const TQrnDataType* ColumnDataType(const TQrnColumnDef& C, int Level) {
  const bool Nullable = C.GetNullable();
  const std::string Collation = Utf16ToUtf8(C.CollationName);
  switch (C.ColumnType) {
    case qctAnsiString:
    case qctWideString:
      return TQrnDataType::GetStringType(C.ColumnType, Nullable, C.GetMaxLen(), Collation, Level16(Level));
    case qctAnsiMemo:
    case qctWideMemo:
      // Memos pass 0 as their length, where strings pass their column's maximum length.
      return TQrnDataType::GetStringType(C.ColumnType, Nullable, 0, Collation, Level16(Level));
    case qctFloat:
      return TQrnDataType::GetFloatType(C.ColumnType, Nullable, C.Scale, Level16(Level));
    case qctEnum: {
      std::vector<TQrnEnumItem> Items;
      // Enumeration values are numbered from 1 in the order of the definition's names.
      for (std::size_t i = 0; i < C.EnumNames.size(); ++i)
        Items.push_back({C.EnumNames[i], static_cast<std::int64_t>(i + 1)});
      return TQrnDataType::GetEnumType(Nullable, false, Items, Level16(Level));
    }
    case qctDate:
    case qctTime:
    case qctTimeStamp:
      return TQrnDataType::GetDateTimeType(C.ColumnType, Nullable, C.Precision, C.GetHasNullByte(), Level16(Level));
    case qctRelation:
      return nullptr;
    default:
      return TQrnDataType::GetDataType(C.ColumnType, Nullable, C.Size, Level16(Level));
  }
}

std::string ColumnTypeName(const TQrnColumnDef& Column, int Level) {
  const TQrnDataType* Type = ColumnDataType(Column, Level);
  return Type ? Type->SqlName() : std::string("Relation");
}

TRecordReader::TRecordReader(TQrnBaseTable& Table) : FTable(Table) {
  // FTypes is filled in column order, so entry i belongs to field number i + 1 in ReadColumn.
  for (const auto& C : Table.ColumnDefs()) FTypes.push_back(ColumnDataType(C, Table.GetLevel()));
  // Checked here, so a table without a needed memo or blob file fails once at construction rather
  // than on the first such value.
  if (Table.HasMemo() && !Table.HasMemoFile()) throw EQrnEngine(31, {Table.GetMemoFileName()});
  if (Table.HasBlob() && !Table.HasBlobFile()) throw EQrnEngine(111, {Utf16ToUtf8(Table.GetName())});
}

std::vector<TColumnValue> TRecordReader::Read(const std::uint8_t* Record) {
  std::vector<TColumnValue> Values;
  const TQrnColumnDefs& Columns = FTable.ColumnDefs();
  for (int i = 0; i < Columns.Count(); ++i) Values.push_back(ReadColumn(i + 1, FTypes[static_cast<std::size_t>(i)], Record));
  return Values;
}

TColumnValue TRecordReader::ReadColumn(int FieldNo, const TQrnDataType* Type, const std::uint8_t* Record) {
  const TQrnColumnDef& C = FTable.ColumnDefs()[FieldNo - 1];
  const std::uint8_t* Image = Record + C.Position;
  TColumnValue Out;
  if (QrnIsMemoType(C.ColumnType)) {
    const std::int32_t Ref = ReferenceAt(Image);
    // A reference of 0 yields Null only for a nullable column; otherwise the value is still read
    // through the table.
    if (Ref == 0 && C.GetNullable()) return Out;
    std::string Bytes;
    if (C.ColumnType == qctAnsiMemo) {
      QrnRaiseFromResult(FTable.ReadMemoString(FieldNo, Record, Bytes));
      Out.Kind = TColumnValue::Text;
      // ANSI memo bytes go to UTF-16 by the system ANSI code page, then to UTF-8.
      Out.Str = Utf16ToUtf8(AnsiToUtf16(Bytes, GetSystemAnsiCodePage()));
    } else if (C.ColumnType == qctWideMemo) {
      std::u16string Wide;
      QrnRaiseFromResult(FTable.ReadBlobDataWide(FieldNo, Record, Wide));
      Out.Kind = TColumnValue::Text;
      Out.Str = Utf16ToUtf8(Wide);
    } else {
      QrnRaiseFromResult(FTable.ReadBlobData(FieldNo, Record, Bytes));
      Out.Kind = TColumnValue::Bytes;
      Out.Str = std::move(Bytes);
    }
    return Out;
  }
  if (Type == nullptr) return Out;  // relation: no value in the record

  TQrnDataValue V;
  Type->SetReference(V, Image);
  if (Type->IsNull(V)) return Out;
  switch (C.ColumnType) {
    case qctBoolean:
      Out.Kind = TColumnValue::Boolean;
      Out.Int = Type->GetInteger(V);
      break;
    case qctSmallInt:
    case qctByte:
    case qctRecordId:
    case qctLink:
    case qctInteger:
    case qctBigInt:
      Out.Kind = TColumnValue::Integer;
      Out.Int = Type->GetInteger(V);
      break;
    case qctFloat: {
      Out.Kind = TColumnValue::Float;
      Out.Real = Type->GetDouble(V);
      // The shortest text that reads back as the same double; the engine's own text form keeps
      // only 15 digits.
      char Text[64];
      // to_chars without a precision gives the shortest round-trip text, for example 0.1 rather
      // than 0.10000000000000001; infinities and NaN take the engine's text instead.
      const auto Result = std::to_chars(Text, Text + sizeof Text, Out.Real);
      Out.Str = std::isfinite(Out.Real) ? std::string(Text, Result.ptr) : Utf16ToUtf8(Type->ConvertToString(V));
      break;
    }
    case qctDate:
      Out.Kind = TColumnValue::Date;
      Out.Str = FormatDate(Type->GetDate(V));
      break;
    case qctTime:
      Out.Kind = TColumnValue::Time;
      // GetTime is divided by QRN_TICKS_PER_MS before formatting, while a timestamp's time part
      // below goes to FormatMilliseconds as it stands.
      Out.Str = FormatMilliseconds(Type->GetTime(V) / QRN_TICKS_PER_MS);
      break;
    case qctTimeStamp: {
      const TQrnTimeStamp T = Type->GetTimeStamp(V);
      Out.Kind = TColumnValue::TimeStamp;
      Out.Str = FormatDate(T.Date) + "T" + FormatMilliseconds(T.Time);
      break;
    }
    case qctFixedBinary: {
      const std::vector<std::uint8_t> Bytes = Type->GetBytes(V);
      Out.Kind = TColumnValue::Bytes;
      Out.Str.assign(Bytes.begin(), Bytes.end());
      break;
    }
    case qctChar:
      // Byte 0 is the empty character (what an empty text stores), not the character U+0000.
      Out.Kind = TColumnValue::Text;
      // Such a column gives Text with an empty string, not Null.
      if (const std::string_view Char = Type->GetPAnsiChar(V); !Char.empty() && Char[0] != '\0')
        Out.Str = Utf16ToUtf8(Type->ConvertToString(V));
      break;
    default:  // strings, enumerations, GUIDs: their text
      Out.Kind = TColumnValue::Text;
      Out.Str = Utf16ToUtf8(Type->ConvertToString(V));
      break;
  }
  return Out;
}

}  // namespace qrn::tool
