/*
 * Turns table records into CSV or JSON lines. DumpTable reads each record number in turn under a
 * read lock and has the record reader decode it into column values. It then formats each value
 * with CsvField or JsonValue, and binary values go through Base64 in both formats. A failed read
 * surfaces as EDumpReadError after the lock is released.
 */
#include "tools/qrn/table_dump.h"

#include <cmath>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

std::string CsvQuoted(std::string_view Text) {
  // An empty text is quoted so that it differs from null, which CsvField writes as an empty
  // unquoted field; a"b becomes "a""b".
  const bool Quote = Text.empty() || Text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!Quote) return std::string(Text);
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"') Out.push_back('"');
    Out.push_back(C);
  }
  Out.push_back('"');
  return Out;
}

}  // namespace

nlohmann::ordered_json JsonValue(const TColumnValue& V) {
  switch (V.Kind) {
    case TColumnValue::Null: return nullptr;
    case TColumnValue::Integer: return V.Int;
    case TColumnValue::Boolean: return V.Int != 0;
    // JSON has no NaN or infinity, so a non-finite float is written as null.
    case TColumnValue::Float: return std::isfinite(V.Real) ? nlohmann::ordered_json(V.Real) : nlohmann::ordered_json(nullptr);
    case TColumnValue::Bytes: return Base64(V.Str);
    default: return V.Str;
  }
}

std::string Base64(std::string_view Bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  Out.reserve((Bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < Bytes.size(); i += 3) {
    const std::size_t N = std::min<std::size_t>(3, Bytes.size() - i);
    std::uint32_t Group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      Group = Group << 8 | (k < N ? static_cast<std::uint8_t>(Bytes[i + k]) : 0u);
    // Digit k is written only while k <= N, so two input bytes (N = 2) give three digits and one
    // '=', and one byte gives two digits and '=='.
    for (std::size_t k = 0; k < 4; ++k) Out.push_back(k <= N ? kDigits[(Group >> (18 - 6 * k)) & 63] : '=');
  }
  return Out;
}

std::string CsvField(const TColumnValue& V) {
  switch (V.Kind) {
    case TColumnValue::Null: return {};
    case TColumnValue::Integer: return std::to_string(V.Int);
    case TColumnValue::Boolean: return V.Int != 0 ? "true" : "false";
    case TColumnValue::Bytes: return CsvQuoted(Base64(V.Str));
    // Floats also land here and are written from their text form.
    default: return CsvQuoted(V.Str);
  }
}

void DumpTable(TQrnBaseTable& Table, TRecordReader& Reader, TDumpFormat Format, std::ostream& Out) {
  const TQrnColumnDefs& Columns = Table.ColumnDefs();
  std::vector<std::string> Names;
  for (const auto& C : Columns) Names.push_back(Utf16ToUtf8(C.Name));
  if (Format == TDumpFormat::Csv) {
    for (std::size_t i = 0; i < Names.size(); ++i) Out << (i ? "," : "") << CsvQuoted(Names[i]);
    Out << "\r\n";
  }
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  const std::int32_t Count = Table.GetRecordCount();
  // The count is read once before the loop, and record numbers run from 1 up to it.
  for (std::int32_t RecNo = 1; RecNo <= Count; ++RecNo) {
    // One read lock across the record and its memo and blob values: a writer in between could
    // free the chains the record names.
    if (const std::int16_t Result = Table.BeginRead(true); Result < 0) throw EDumpReadError(Result);
    std::vector<TColumnValue> Values;
    try {
      if (const std::int16_t Result = Table.ReadRecord(RecNo, Record.data()); Result < 0) throw EDumpReadError(Result);
      Values = Reader.Read(Record.data());
    } catch (const EQrnEngine& Error) {
      // The table recorded the failure of a memo or blob value as the session's last error.
      Table.EndRead();
      // The code is negated so that FResult stays a negative engine result, like the one
      // ReadRecord returns.
      throw EDumpReadError(static_cast<std::int16_t>(-Error.FCode));
    } catch (...) {
      // This also catches the EDumpReadError thrown above, so the lock is released before it
      // propagates.
      Table.EndRead();
      throw;
    }
    Table.EndRead();
    if (Format == TDumpFormat::Csv) {
      for (std::size_t i = 0; i < Values.size(); ++i) Out << (i ? "," : "") << CsvField(Values[i]);
      Out << "\r\n";
    } else {
      nlohmann::ordered_json Line = nlohmann::ordered_json::object();
      for (std::size_t i = 0; i < Values.size(); ++i) Line[Names[i]] = JsonValue(Values[i]);
      // The output is compact on one line, keeps non-ASCII as UTF-8, and replaces invalid UTF-8
      // rather than raising.
      Out << Line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
  }
}

}  // namespace qrn::tool
