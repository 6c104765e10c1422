// Fuzz target: filter condition texts parsed, prepared against a fixed table and evaluated.
//
// Input: an option byte, then the condition text in UTF-8 (malformed sequences read as U+FFFD).
// Option bits 0-3 are the prepare options (local formats, case-insensitive, jokers, native
// jokers). The table has the postal-code columns and one column of each other kind (a memo read
// through the table's callback); each prepared condition is evaluated against three records:
// all null, filled with ordinary values, and filled with extreme values.
// The text of each parsed tree must read back into the same tree.
// Engine errors and the plain type errors are the expected outcome for bad texts; anything else,
// a crash or a hang is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/filter/sql_parser.h"
#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tests/engine/filter/filter_test_columns.h"

using namespace qrn;

namespace {

using qrn::filter_test::Column;

struct TFixture {
  TQrnColumnDefs Columns;
  TQrnFilterTable Table;
  std::vector<std::vector<std::uint8_t>> Records;

  TFixture() {
    Columns.Add(Column(u"IRSZ", qctAnsiString, false, 4));
    Columns.Add(Column(u"TELEP", qctWideString, false, 38, u"Hungarian"));
    Columns.Add(Column(u"TELK", qctAnsiString, true, 2));
    Columns.Add(Column(u"NUM", qctInteger, true));
    Columns.Add(Column(u"BIG", qctBigInt, true));
    Columns.Add(Column(u"SMALL", qctSmallInt, true));
    Columns.Add(Column(u"F", qctFloat, true));
    Columns.Add(Column(u"D", qctDate, true));
    Columns.Add(Column(u"T", qctTime, true));
    Columns.Add(Column(u"TS", qctTimeStamp, true));
    Columns.Add(Column(u"B", qctBoolean, true));
    Columns.Add(Column(u"NOTE", qctAnsiMemo, true));
    Table.Columns = &Columns;
    Table.Name = u"Irsz";
    Table.ReadMemo = [](int, const std::uint8_t* Record, const TQrnDataType* Type, TQrnDataValue& Value) {
      if (Record[0] == 0) return Type->SetNull(Value);
      Type->SetWideString(Value, u"memo text \u0151");
    };
    const std::size_t Size = static_cast<std::size_t>(Columns.RecordSize());
    Records.emplace_back(Size, 0);  // every nullable column null, the others empty or zero
    Records.push_back(Filled(u"1011", u"Budapest", 1011, 2.5, 1));
    Records.push_back(Filled(u"9999", u"\u0150rs\u00e9g", INT64_MIN, -1e300, 0));
  }

  std::vector<std::uint8_t> Filled(const char16_t* Irsz, const char16_t* Telep, std::int64_t Number, double Real,
                                   int Bool) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Columns.RecordSize()), 0);
    for (int I = 0; I < Columns.Count(); ++I) {
      const TQrnColumnDef& C = Columns[I];
      const TQrnDataType* T = QrnColumnDataType(C, 6);
      TQrnDataValue V;
      T->SetReference(V, R.data() + C.Position);
      switch (C.ColumnType) {
        case qctAnsiString: T->SetWideString(V, I == 0 ? Irsz : u"1"); break;
        case qctWideString: T->SetWideString(V, Telep); break;
        case qctInteger: T->SetInteger(V, static_cast<std::int32_t>(Number)); break;
        case qctBigInt: T->SetInteger(V, Number); break;
        case qctSmallInt: T->SetInteger(V, static_cast<std::int16_t>(Number)); break;
        case qctFloat: T->SetDouble(V, Real); break;
        case qctDate: T->SetDate(V, QRN_MAX_PACKED_DATE); break;
        case qctTime: T->SetTime(V, 0); break;
        case qctTimeStamp: T->SetTimeStamp(V, {QRN_MIN_PACKED_DATE, 0}); break;
        case qctBoolean: T->SetInteger(V, Bool); break;
        default: break;
      }
    }
    R[0] = 1;  // the memo callback reads the first byte: not null
    return R;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TFixture Fixture;
  if (Size < 1) return 0;
  const TQrnPrepareOptions Options = Data[0] & 0x0F;
  const std::u16string Text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1));
  // The text of a parsed tree reads back into the same tree.
  try {
    TSqlParser Parser;
    Parser.AllowLocalFormats = (Options & tpoLocalFormats) != 0;
    Parser.SetStatementText(Text);
    const std::u16string Once = QrnSqlText(*Parser.ParseCondition(), true);
    TSqlParser Again;
    Again.AllowLocalFormats = Parser.AllowLocalFormats;
    Again.SetStatementText(QrnSqlText(*Parser.ParseCondition()));
    if (QrnSqlText(*Again.ParseCondition(), true) != Once) __builtin_trap();
  } catch (const EQrnEngine&) {
  }
  TQrnSqlCondition Condition(Text);
  try {
    Condition.Prepare(Fixture.Table, Options);
  } catch (const EQrnEngine&) {
    return 0;
  } catch (const EQrnTypeError&) {
    return 0;
  }
  for (const auto& Record : Fixture.Records) {
    try {
      (void)Condition.EvaluateTruth(Record.data());
    } catch (const EQrnEngine&) {
    } catch (const EQrnTypeError&) {
    }
  }
  return 0;
}
