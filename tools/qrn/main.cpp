// qrn: the command-line tool on the Quarn engine. This file only wires the commands to their
// modules; each command's work lives in its own file.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"
#include "tools/qrn/column_definition_parser.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/table_dump.h"
#include "tools/qrn/table_info.h"
#include "tools/qrn/table_session.h"

namespace {

using namespace qrn;
using namespace qrn::tool;

int RunCreate(const std::string& TablePath, int Level, const std::vector<std::string>& Definitions, std::int32_t Capacity) {
  TQrnCreateTableArgs Args;
  Args.Level = Level;
  Args.Capacity = Capacity;
  for (const auto& Definition : Definitions) Args.Columns.push_back(ParseColumnDefinition(Definition, Level));
  TTableSession Session(TablePath);
  Session.CreateTable(std::move(Args));
  return 0;
}

int RunInfo(const std::string& TablePath) {
  TTableSession Session(TablePath);
  std::cout << TableInfo(Session.OpenTable()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

int RunDump(const std::string& TablePath, const std::string& Format) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable();
  TRecordReader Reader(Table);
  try {
    DumpTable(Table, Reader, Format == "jsonl" ? TDumpFormat::JsonLines : TDumpFormat::Csv, std::cout);
  } catch (const EDumpReadError& Error) {
    const std::string& Message = Session.Session().Services().FLastErrorMsg;
    throw ETableSessionError(Message.empty() ? "Engine error " + std::to_string(-Error.FResult) : Message);
  }
  std::cout.flush();
  return 0;
}

// Every failure of a command names the table, since many engine messages (a corrupt header, a
// read error) do not.
int Fail(const std::string& TablePath, const std::string& Message, int ExitCode) {
  std::cerr << "qrn: " << TablePath << ": " << Message << "\n";
  return ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App App{"qrn - create, inspect and export Quarn tables"};
  App.require_subcommand(1);
  App.footer(
      "Commands:\n"
      "  qrn create TABLEPATH --level N --column DEFINITION... [--capacity N]\n"
      "  qrn info TABLEPATH\n"
      "  qrn dump TABLEPATH [--format csv|jsonl]\n"
      "Run qrn COMMAND --help for the details of a command. A failing command prints the table and the "
      "engine's message on standard error and exits with 1 (2 for a malformed column definition).");
  int CodePage = GetSystemAnsiCodePage();
  App.add_option("--code-page", CodePage, "Windows code page of ANSI texts (tables of levels 1-5, VARCHAR and LONGVARCHAR columns)")
      ->capture_default_str();

  std::string TablePath;
  int Level = 6;
  std::vector<std::string> Columns;
  std::int32_t Capacity = 10000;
  CLI::App* Create = App.add_subcommand("create", "Create an empty table");
  Create->footer(
      "TABLEPATH names the table file (directory and extension optional: level 6 tables "
      "get .qrnt, levels 1-5 .dat). Each --column is NAME TYPE [NOT NULL|NULL] [COLLATE name] with TYPE one of "
      "VARCHAR(n), VARWCHAR(n), CHAR, SMALLINT, INTEGER, BIGINT, BYTE, BOOLEAN, DOUBLE[(scale)], DATE, "
      "TIME[(precision)], TIMESTAMP, LONGVARCHAR, LONGVARWCHAR, LONGVARBINARY, BINARY(n), GUID, RECORDID[(start)], "
      "LINK(table), ENUM(a,b,...). Without NULL/NOT NULL a column is nullable where its type allows it.");
  Create->add_option("TABLEPATH", TablePath, "Table to create")->required();
  Create->add_option("--level", Level, "Table level 1-6")->capture_default_str()->check(CLI::Range(1, 6));
  Create->add_option("--column", Columns, "Column definition, in column order (repeat for each column)")->required();
  Create->add_option("--capacity", Capacity, "Number of records the table is planned for")->capture_default_str();

  CLI::App* Info = App.add_subcommand("info", "Print a table's header and columns as JSON");
  Info->footer(
      "The JSON object holds file, level, record count, record size, capacity, collation, next "
      "record id, index names, and per column name, type code, type name, size, position, nullable, options, "
      "collation.");
  Info->add_option("TABLEPATH", TablePath, "Table to describe")->required();

  std::string Format = "csv";
  CLI::App* Dump = App.add_subcommand("dump", "Write every record as CSV or JSON lines");
  Dump->footer(
      "Records come in record-number order. CSV (UTF-8, header row, RFC 4180 quoting, null as an empty "
      "field, an empty text as \"\") or JSON lines (typed values; dates YYYY-MM-DD, times HH:MM:SS.mmm, time "
      "stamps YYYY-MM-DDTHH:MM:SS.mmm, binary values base64). Memo and blob values are read from their files.");
  Dump->add_option("TABLEPATH", TablePath, "Table to write out")->required();
  Dump->add_option("--format", Format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl"}));

  CLI11_PARSE(App, argc, argv);

  try {
    SetSystemAnsiCodePage(CodePage);
    if (*Create) return RunCreate(TablePath, Level, Columns, Capacity);
    if (*Info) return RunInfo(TablePath);
    if (*Dump) return RunDump(TablePath, Format);
  } catch (const EColumnDefinitionError& Error) {
    return Fail(TablePath, Error.what(), 2);
  } catch (const std::exception& Error) {
    return Fail(TablePath, Error.what(), 1);
  }
  return 0;
}
