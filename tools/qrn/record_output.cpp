/*
 * Formats selected records as CSV, JSON lines or a framed text table. Write emits CSV and JSON
 * lines at once. The table form instead stores cell strings and marks numeric columns, and Finish
 * measures the widths and prints the frame. The header is written by the first Write or by Finish,
 * and FHeaderDone makes sure it appears only once.
 */
#include "tools/qrn/record_output.h"

#include <algorithm>
#include <utility>

#include "tools/qrn/table_dump.h"

namespace qrn::tool {

namespace {

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
std::size_t Width(const std::string& Text) {
  // Counts the bytes not of the form 10xxxxxx; e.g. "é" is 0xC3 0xA9, which counts as 1.
  return static_cast<std::size_t>(
      std::count_if(Text.begin(), Text.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; }));
}

std::string CellText(const TColumnValue& V) {
  switch (V.Kind) {
    case TColumnValue::Null: return {};
    case TColumnValue::Integer: return std::to_string(V.Int);
    case TColumnValue::Boolean: return V.Int != 0 ? "true" : "false";
    case TColumnValue::Bytes: return Base64(V.Str);
    default: break;
  }
  // Escaping line ends and tabs keeps each record on one table line.
  std::string Out;
  for (char C : V.Str) {
    if (C == '\n') Out += "\\n";
    else if (C == '\r') Out += "\\r";
    else if (C == '\t') Out += "\\t";
    else Out.push_back(C);
  }
  return Out;
}

bool IsNumber(const TColumnValue& V) { return V.Kind == TColumnValue::Integer || V.Kind == TColumnValue::Float; }

}  // namespace

bool ParseOutputFormat(const std::string& Name, TOutputFormat& Format) {
  if (Name == "csv") Format = TOutputFormat::Csv;
  else if (Name == "jsonl") Format = TOutputFormat::JsonLines;
  else if (Name == "table") Format = TOutputFormat::Table;
  else return false;
  return true;
}

TRecordOutput::TRecordOutput(std::vector<std::string> Names, TOutputFormat Format, std::ostream& Out)
    : FNames(std::move(Names)), FFormat(Format), FOut(Out), FRightAligned(FNames.size(), false) {}

void TRecordOutput::WriteHeader() {
  FHeaderDone = true;
  if (FFormat != TOutputFormat::Csv) return;
  for (std::size_t i = 0; i < FNames.size(); ++i) {
    TColumnValue Name;
    Name.Kind = TColumnValue::Text;
    Name.Str = FNames[i];
    FOut << (i ? "," : "") << CsvField(Name);
  }
  FOut << "\r\n";
}

void TRecordOutput::Write(const std::vector<TColumnValue>& Values) {
  if (!FHeaderDone) WriteHeader();
  ++FCount;
  switch (FFormat) {
    case TOutputFormat::Csv:
      for (std::size_t i = 0; i < Values.size(); ++i) FOut << (i ? "," : "") << CsvField(Values[i]);
      FOut << "\r\n";
      return;
    case TOutputFormat::JsonLines: {
      nlohmann::ordered_json Line = nlohmann::ordered_json::object();
      // Values beyond the known names are dropped, since each JSON key needs a name.
      for (std::size_t i = 0; i < Values.size() && i < FNames.size(); ++i) Line[FNames[i]] = JsonValue(Values[i]);
      FOut << Line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      return;
    }
    case TOutputFormat::Table: {
      std::vector<std::string> Cells;
      for (std::size_t i = 0; i < Values.size() && i < FNames.size(); ++i) {
        Cells.push_back(CellText(Values[i]));
        // A column becomes right-aligned once any row has a number in it, and it stays so.
        if (IsNumber(Values[i])) FRightAligned[i] = true;
      }
      // Short rows are padded with empty cells, so Finish can index every column.
      Cells.resize(FNames.size());
      FRows.push_back(std::move(Cells));
      return;
    }
  }
}

void TRecordOutput::Finish() {
  if (!FHeaderDone) WriteHeader();
  if (FFormat != TOutputFormat::Table) {
    FOut.flush();
    return;
  }
  std::vector<std::size_t> Widths;
  for (const auto& Name : FNames) Widths.push_back(Width(Name));
  for (const auto& Row : FRows)
    for (std::size_t i = 0; i < Row.size(); ++i) Widths[i] = std::max(Widths[i], Width(Row[i]));
  std::string Rule = "+";
  // Each cell has one blank on either side, hence W + 2 dashes.
  for (std::size_t W : Widths) Rule += std::string(W + 2, '-') + "+";
  auto Line = [&](const std::vector<std::string>& Cells, bool Header) {
    FOut << "|";
    for (std::size_t i = 0; i < Cells.size(); ++i) {
      const std::string Pad(Widths[i] - Width(Cells[i]), ' ');
      // Header names are always left-aligned, even in numeric columns.
      if (FRightAligned[i] && !Header) FOut << " " << Pad << Cells[i] << " |";
      else FOut << " " << Cells[i] << Pad << " |";
    }
    FOut << "\n";
  };
  FOut << Rule << "\n";
  Line(FNames, true);
  FOut << Rule << "\n";
  for (const auto& Row : FRows) Line(Row, false);
  // With no rows, the rule below the header is the last line.
  if (!FRows.empty()) FOut << Rule << "\n";
  FRows.clear();
  FOut.flush();
}

}  // namespace qrn::tool
