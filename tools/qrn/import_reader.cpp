/*
 * Turns a CSV or JSON-lines stream into a TRecordBatch for one table, checking every value on the
 * way. ReadImport picks the reader by format. Both readers map column names to column numbers with
 * one TRecordBuilder, collect (column, text) pairs per row and pass them to AddRecord, which turns
 * a builder's value error into EImportError. Each reader reports the stream offset to the caller's
 * progress callback once every kProgressEvery records. The first bad row ends the read with an
 * exception, so a returned batch holds every row of the input.
 */
#include "tools/qrn/import_reader.h"

#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/storage/engine_error.h"
#include "tools/qrn/csv_reader.h"

namespace qrn::tool {

namespace {

constexpr int kProgressEvery = 4096;  // records between progress calls

// Drops only blanks and tabs at both ends, so "  ID\t" gives "ID"; an all-blank text gives an
// empty string.
std::string Trimmed(const std::string& Text) {
  const std::size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

void Report(std::istream& In, const TImportInput& Input) {
  if (!Input.Progress) return;
  // tellg gives -1 once the stream has failed, and that case is skipped rather than reported as a
  // position.
  const std::streamoff At = In.tellg();
  if (At >= 0) Input.Progress(At);
}

// Adds one record; a value error becomes EImportError with the line and column.
void AddRecord(const TRecordBuilder& Builder, const std::vector<std::pair<int, TFieldText>>& Values, int Line,
               TRecordBatch& Batch) {
  try {
    Builder.Add(Values, Line, Batch);
  } catch (const EColumnValueError& Error) {
    throw EImportError(Line, Error.FColumn, Error.what());
  }
}

TRecordBatch ReadCsv(TQrnBaseTable& Table, std::istream& In, const TImportInput& Input) {
  TRecordBuilder Builder(Table);
  TRecordBatch Batch;
  Batch.RecordSize = Table.GetRecordSize();
  TCsvReader Reader(In, Input.Separator);
  TCsvRecord Record;
  try {
    if (!Reader.Next(Record)) throw EImportError(1, "", "the input has no header row");
    std::vector<int> Columns;
    std::set<int> Seen;
    for (TCsvField& Name : Record.Fields) {
      // Only unquoted header names are trimmed, so a quoted name keeps its blanks.
      if (!Name.Quoted) Name.Text = Trimmed(Name.Text);
      int Column = -1;
      try {
        Column = Builder.ColumnOf(Name.Text);
      } catch (const EQrnEngine& Error) {
        throw EImportError(Record.Line, Name.Text, Error.what());
      }
      // Seen catches two header fields that ColumnOf resolves to the same column number.
      if (!Seen.insert(Column).second) throw EImportError(Record.Line, Name.Text, EQrnEngine(71, {Name.Text}).what());
      Columns.push_back(Column);
    }
    // Values is sized once from the header, and each slot is overwritten on every row in header
    // order.
    std::vector<std::pair<int, TFieldText>> Values(Columns.size());
    while (Reader.Next(Record)) {
      if (Record.Fields.size() != Columns.size())
        throw EImportError(Record.Line, "",
                           std::string(EQrnEngine(57).what()) + " (" + std::to_string(Record.Fields.size()) +
                               " fields, the header names " + std::to_string(Columns.size()) + ")");
      for (std::size_t i = 0; i < Columns.size(); ++i) {
        TCsvField& Field = Record.Fields[i];
        // An empty unquoted field is null, while a quoted empty field is an empty text: for a,,""
        // the second value is null and the third is "".
        const bool Null = Field.Text.empty() && !Field.Quoted;
        Values[i] = {Columns[i], TFieldText{std::move(Field.Text), Null}};
      }
      AddRecord(Builder, Values, Record.Line, Batch);
      // Count is checked after each add, so progress goes out after records 4096, 8192 and so on.
      if (Batch.Count() % kProgressEvery == 0) Report(In, Input);
    }
  } catch (const ECsvError& Error) {
    throw EImportError(Error.FLine, "", Error.what());
  }
  return Batch;
}

// The text form of a JSON value; false for arrays and objects.
bool JsonField(const nlohmann::json& Value, TFieldText& Field) {
  Field = {};
  switch (Value.type()) {
    case nlohmann::json::value_t::null: Field.Null = true; return true;
    case nlohmann::json::value_t::string: Field.Text = Value.get<std::string>(); return true;
    case nlohmann::json::value_t::boolean: Field.Text = Value.get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer: Field.Text = std::to_string(Value.get<std::int64_t>()); return true;
    case nlohmann::json::value_t::number_unsigned: Field.Text = std::to_string(Value.get<std::uint64_t>()); return true;
    case nlohmann::json::value_t::number_float: {
      char Text[64];
      // to_chars without a format writes the shortest text that reads back as the same double, so
      // 0.1 gives "0.1".
      const auto Result = std::to_chars(Text, Text + sizeof Text, Value.get<double>());
      Field.Text.assign(Text, Result.ptr);
      return true;
    }
    default: return false;
  }
}

TRecordBatch ReadJsonLines(TQrnBaseTable& Table, std::istream& In, const TImportInput& Input) {
  TRecordBuilder Builder(Table);
  TRecordBatch Batch;
  Batch.RecordSize = Table.GetRecordSize();
  std::string Text;
  std::vector<std::pair<int, TFieldText>> Values;
  // Line counts every physical line, blank ones included, so reported line numbers match the file.
  for (int Line = 1; std::getline(In, Text); ++Line) {
    // A trailing carriage return from CRLF input is dropped before the blank test and parsing.
    if (!Text.empty() && Text.back() == '\r') Text.pop_back();
    if (Text.find_first_not_of(" \t") == std::string::npos) continue;
    nlohmann::json Object;
    try {
      Object = nlohmann::json::parse(Text);
    } catch (const nlohmann::json::parse_error& Error) {
      throw EImportError(Line, "", std::string("not JSON: ") + Error.what());
    }
    if (!Object.is_object()) throw EImportError(Line, "", "not a JSON object");
    Values.clear();
    for (const auto& [Key, Value] : Object.items()) {
      int Column = -1;
      try {
        Column = Builder.ColumnOf(Key);
      } catch (const EQrnEngine& Error) {
        throw EImportError(Line, Key, Error.what());
      }
      // Distinct keys that ColumnOf maps to one column are refused; the scan covers only this
      // row's earlier pairs.
      for (const auto& Earlier : Values)
        if (Earlier.first == Column) throw EImportError(Line, Key, EQrnEngine(71, {Key}).what());
      TFieldText Field;
      if (!JsonField(Value, Field)) throw EImportError(Line, Key, "arrays and objects are not column values");
      Values.emplace_back(Column, std::move(Field));
    }
    AddRecord(Builder, Values, Line, Batch);
    if (Batch.Count() % kProgressEvery == 0) Report(In, Input);
  }
  return Batch;
}

}  // namespace

TRecordBatch ReadImport(TQrnBaseTable& Table, std::istream& In, const TImportInput& Input) {
  // Any format other than Csv is read as JSON lines.
  return Input.Format == TImportFormat::Csv ? ReadCsv(Table, In, Input) : ReadJsonLines(Table, In, Input);
}

}  // namespace qrn::tool
