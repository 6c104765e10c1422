/*
 * Turns rows of text values into raw record images for import. The constructor caches each
 * column's data type and a blank image from the table's InitRecord. Add copies that image and lets
 * SetValue parse each given value into it, collecting memo and blob values aside. It then appends
 * the image, its input line and whether it still needs a record id to a batch. Local helpers parse
 * the dump's date and time forms, check UTF-8 and code page round trips, and decode base64; a
 * failure inside a value is rethrown naming its column.
 */
#include "tools/qrn/record_builder.h"

#include <charconv>
#include <cstring>

#include "engine/storage/engine_error.h"
#include "engine/types/binary_type.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tools/qrn/column_values.h"

namespace qrn::tool {

namespace {

// Digits at Text[From, From + Count) as a number; -1 when they are not all digits.
int Digits(const std::string& Text, std::size_t From, std::size_t Count) {
  // Callers pass at most 4 digits, so the value stays within 9999.
  int Value = 0;
  for (std::size_t i = From; i < From + Count; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return -1;
    Value = Value * 10 + (Text[i] - '0');
  }
  return Value;
}

// "YYYY-MM-DD" at Text[From]: the packed date, or 0 when it is not one.
std::int32_t DumpDate(const std::string& Text, std::size_t From) {
  // The length and separator checks come before Digits so no index runs past Text. Because 0 is
  // the failure value, callers treat a packed date of 0 as not a date.
  if (Text.size() < From + 10 || Text[From + 4] != '-' || Text[From + 7] != '-') return 0;
  const int Y = Digits(Text, From, 4), M = Digits(Text, From + 5, 2), D = Digits(Text, From + 8, 2);
  return QrnIsValidDate(Y, M, D) ? QrnPackDate(Y, M, D) : 0;
}

// "HH:MM:SS.mmm" at Text[From]: milliseconds of the day, or -1.
std::int64_t DumpTime(const std::string& Text, std::size_t From) {
  // The text must end right after the milliseconds, so extra characters fail. Example:
  // "12:30:05.250" gives ((12*60+30)*60+5)*1000+250 = 45005250.
  if (Text.size() != From + 12 || Text[From + 2] != ':' || Text[From + 5] != ':' || Text[From + 8] != '.') return -1;
  const int H = Digits(Text, From, 2), M = Digits(Text, From + 3, 2), S = Digits(Text, From + 6, 2),
            F = Digits(Text, From + 9, 3);
  if (H < 0 || M < 0 || S < 0 || F < 0 || H > 23 || M > 59 || S > 59) return -1;
  return ((H * 60 + M) * 60 + S) * 1000LL + F;
}

// Accepts the text only when converting the decoded form back reproduces the input bytes exactly.
bool ValidUtf8(const std::string& Text, const std::u16string& Wide) { return Utf16ToUtf8(Wide) == Text; }

// The ANSI bytes of Wide in the system code page; raises when a character has no byte there.
std::string StrictAnsi(const std::u16string& Wide) {
  const int CodePage = GetSystemAnsiCodePage();
  // A character is accepted only if converting the ANSI bytes back yields the same UTF-16 text.
  std::string Ansi = Utf16ToAnsi(Wide, CodePage);
  if (AnsiToUtf16(Ansi, CodePage) != Wide)
    throw std::runtime_error("the text has characters that code page " + std::to_string(CodePage) +
                             " cannot hold (use --code-page)");
  return Ansi;
}

}  // namespace

bool DecodeBase64(const std::string& Text, std::string& Bytes) {
  // Padding is required, so valid input is whole 4-character groups, each giving at most 3 bytes;
  // hence the reserve.
  if (Text.size() % 4 != 0) return false;
  Bytes.clear();
  Bytes.reserve(Text.size() / 4 * 3);
  auto Value = [](char C) -> int {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
  };
  for (std::size_t i = 0; i < Text.size(); i += 4) {
    const bool Last = i + 4 == Text.size();
    int Pad = 0;
    std::uint32_t Group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char C = Text[i + k];
      // '=' is padding only in the last group, in the third or fourth place, and in the third only
      // when the fourth is '=' too. A letter after a pad then fails through Pad > 0.
      if (C == '=' && Last && k >= 2 && (k == 3 || Text[i + 3] == '=')) {
        ++Pad;
        // A pad still shifts, so Group always holds 24 bits and the byte extraction below stays
        // aligned.
        Group <<= 6;
        continue;
      }
      const int V = Value(C);
      if (V < 0 || Pad > 0) return false;
      Group = Group << 6 | static_cast<std::uint32_t>(V);
    }
    // Bytes are taken from bit 16 down; with Pad 2 (e.g. "TQ==") only Group >> 16 is kept.
    for (int k = 0; k < 3 - Pad; ++k) Bytes.push_back(static_cast<char>((Group >> (16 - 8 * k)) & 0xFF));
  }
  return true;
}

TRecordBuilder::TRecordBuilder(TQrnBaseTable& Table) : FTable(Table) {
  // FTypes is indexed like the column definitions, which SetValue relies on.
  for (const auto& C : Table.ColumnDefs()) FTypes.push_back(ColumnDataType(C, Table.GetLevel()));
  FEmpty.resize(static_cast<std::size_t>(Table.GetRecordSize()));
  // Every record starts from FEmpty, so columns that no input names keep what InitRecord put
  // there.
  QrnRaiseFromResult(Table.InitRecord(FEmpty.data(), false));
}

int TRecordBuilder::ColumnOf(const std::string& Name) const {
  const int Index = FTable.ColumnDefs().Find(Utf8ToUtf16(Name));
  if (Index < 0) throw EQrnEngine(83, {Name});
  return Index;
}

void TRecordBuilder::Add(const std::vector<std::pair<int, TFieldText>>& Values, int Line, TRecordBatch& Batch) const {
  Batch.RecordSize = FTable.GetRecordSize();
  std::vector<std::uint8_t> Record(FEmpty);
  TQrnBlobList Blobs;
  bool HasRecordId = false;
  std::uint32_t RecordId = 0;
  for (const auto& [Column, Value] : Values) {
    try {
      SetValue(Column, Value, Record.data(), Blobs, HasRecordId, RecordId);
    } catch (const std::exception& Error) {
      // The column name is attached here so callers can report which field failed; the original
      // message is kept.
      throw EColumnValueError(Utf16ToUtf8(FTable.ColumnDefs()[Column].Name), Error.what());
    }
  }
  // Index is taken before appending, so it is this record's position and the key for its blobs.
  const std::size_t Index = Batch.Count();
  Batch.Images.insert(Batch.Images.end(), Record.begin(), Record.end());
  Batch.Lines.push_back(Line);
  const bool TableHasId = FTable.GetRecordIdFieldNo() > 0;
  // A record needs an id only when the table has an id field and the input gave none; a null id
  // leaves HasRecordId false.
  Batch.NeedsRecordId.push_back(TableHasId && !HasRecordId);
  if (HasRecordId && RecordId > Batch.LargestRecordId) Batch.LargestRecordId = RecordId;
  if (!Blobs.empty()) Batch.Blobs.emplace(Index, std::move(Blobs));
}

void TRecordBuilder::SetValue(int Column, const TFieldText& Value, std::uint8_t* Record, TQrnBlobList& Blobs,
                              bool& HasRecordId, std::uint32_t& RecordId) const {
  const TQrnColumnDef& C = FTable.ColumnDefs()[Column];
  const TQrnDataType* Type = FTypes[static_cast<std::size_t>(Column)];
  const std::string& Text = Value.Text;

  if (C.ColumnType == qctRelation) {
    if (!Value.Null && !Text.empty()) throw EQrnEngine(14, {Utf16ToUtf8(C.Name)});
    return;
  }
  const bool IsText = C.ColumnType == qctChar || QrnIsStringType(C.ColumnType) || C.ColumnType == qctAnsiMemo ||
                      C.ColumnType == qctWideMemo;
  // A null in a non-nullable text column falls through to the normal text path instead of being
  // rejected.
  if (Value.Null && !(IsText && !C.GetNullable())) {
    // Memo-type columns: reference 0 (null when nullable, else empty) is what a new record has.
    if (QrnIsMemoType(C.ColumnType)) return;
    if (C.ColumnType == qctRecordId) return;  // a new id when appended
    if (!C.GetNullable()) throw EQrnEngine(47, {Utf16ToUtf8(C.Name)});
    TQrnDataValue V;
    Type->SetReference(V, Record + C.Position);
    Type->SetNull(V);
    return;
  }

  std::u16string Wide;
  if (IsText) {
    Wide = Utf8ToUtf16(Text);
    if (!ValidUtf8(Text, Wide)) throw std::runtime_error("the text is not valid UTF-8");
  }
  switch (C.ColumnType) {
    case qctAnsiMemo:
      // Memo and blob values are kept aside with the column number counted from 1, not written
      // into the image.
      Blobs.push_back({Column + 1, StrictAnsi(Wide), {}});
      return;
    case qctWideMemo:
      Blobs.push_back({Column + 1, {}, std::move(Wide)});
      return;
    case qctBlob: {
      TQrnBlobEntry Entry{Column + 1, {}, {}};
      if (!DecodeBase64(Text, Entry.AnsiData)) throw std::runtime_error("the value is not base64");
      Blobs.push_back(std::move(Entry));
      return;
    }
    default:
      break;
  }

  TQrnDataValue V;
  Type->SetReference(V, Record + C.Position);
  switch (C.ColumnType) {
    case qctChar:
    case qctAnsiString:
    case qctWideString: {
      const std::size_t Max = C.ColumnType == qctChar ? 1 : static_cast<std::size_t>(C.GetMaxLen());
      std::size_t Length = Wide.size();
      // Non-wide columns are measured in code page bytes through StrictAnsi, which also rejects
      // characters the code page lacks; wide columns are measured in UTF-16 units.
      if (C.ColumnType != qctWideString) Length = StrictAnsi(Wide).size();
      if (Length > Max) throw EQrnEngine(43, {Text});
      Type->SetWideString(V, Wide);
      return;
    }
    case qctFloat: {
      double D = 0;
      const char* End = Text.data() + Text.size();
      const auto Parsed = std::from_chars(Text.data(), End, D);
      // from_chars must consume the whole text: "1.5x" stops before the x and fails. The empty
      // text is rejected explicitly.
      if (Text.empty() || Parsed.ec != std::errc() || Parsed.ptr != End) throw EQrnEngine(46, {Text});
      Type->SetDouble(V, D);
      return;
    }
    case qctDate:
      // The exact length check rejects trailing text; other date forms fall through to
      // ConvertFromString below.
      if (const std::int32_t D = DumpDate(Text, 0); D != 0 && Text.size() == 10) return Type->SetDate(V, D);
      break;
    case qctTime:
      // If the dump form fails, break hands the text to ConvertFromString for the engine's other
      // time forms.
      if (const std::int64_t Ms = DumpTime(Text, 0); Ms >= 0) return Type->SetTime(V, Ms * QRN_TICKS_PER_MS);
      break;
    case qctTimeStamp:
      // The 'T' at index 10 separates the date from a time that must end the text, because
      // DumpTime needs exactly 12 characters from index 11.
      if (Text.size() > 10 && Text[10] == 'T') {
        const std::int32_t D = DumpDate(Text, 0);
        const std::int64_t Ms = DumpTime(Text, 11);
        if (D != 0 && Ms >= 0) return Type->SetTimeStamp(V, {D, static_cast<std::int32_t>(Ms)});
      }
      break;
    case qctFixedBinary: {
      std::string Bytes;
      if (!DecodeBase64(Text, Bytes)) throw std::runtime_error("the value is not base64");
      // The size check applies only if the type is a TQrnBinaryType; otherwise the bytes go
      // straight to SetBytes.
      const auto* Binary = dynamic_cast<const TQrnBinaryType*>(Type);
      if (Binary && Bytes.size() > static_cast<std::size_t>(Binary->MaxSize()))
        throw std::runtime_error("the value has " + std::to_string(Bytes.size()) + " bytes, the column holds " +
                                 std::to_string(Binary->MaxSize()));
      Type->SetBytes(V, std::vector<std::uint8_t>(Bytes.begin(), Bytes.end()));
      return;
    }
    default:
      break;
  }
  // Integers, booleans, enumerations, GUIDs and the engine's own date and time forms.
  Type->ConvertFromString(V, Utf8ToUtf16(Text));
  // A given record id is read back from V after parsing, so the batch can tell it from records
  // that need a new one.
  if (C.ColumnType == qctRecordId) {
    HasRecordId = true;
    RecordId = static_cast<std::uint32_t>(Type->GetInteger(V));
  }
}

}  // namespace qrn::tool
