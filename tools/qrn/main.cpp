// qrn: the command-line tool on the Quarn engine. This file only wires the commands to their
// modules; each command's work lives in its own file.
#include <filesystem>
#include <memory>
#include <fstream>
#include <unistd.h>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/index/table_check.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"
#include "tools/qrn/address_lookup.h"
#include "tools/qrn/batch_append.h"
#include "tools/qrn/check_report.h"
#include "tools/qrn/column_definition_parser.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/cursor_view.h"
#include "tools/qrn/import_reader.h"
#include "tools/qrn/index_option.h"
#include "tools/qrn/progress_bar.h"
#include "tools/qrn/record_output.h"
#include "tools/qrn/shell_commands.h"
#include "tools/qrn/shell_database.h"
#include "tools/qrn/shell_input.h"
#include "tools/qrn/table_dump.h"
#include "tools/qrn/table_filter.h"
#include "tools/qrn/table_find.h"
#include "tools/qrn/table_info.h"
#include "tools/qrn/table_reindex.h"
#include "tools/qrn/table_session.h"

namespace {

using namespace qrn;
using namespace qrn::tool;

// Parses every column and index option before the session is constructed, so a malformed
// definition raises its error (exit 2 in main) before CreateTable runs. Columns keep the order
// they were given in.
int RunCreate(const std::string& TablePath, int Level, const std::vector<std::string>& Definitions,
              const std::vector<std::string>& Indexes, std::int32_t Capacity) {
  TQrnCreateTableArgs Args;
  Args.Level = Level;
  Args.Capacity = Capacity;
  for (const auto& Definition : Definitions) Args.Columns.push_back(ParseColumnDefinition(Definition, Level));
  // Index options are checked only for form here; ParseIndexOption throws EIndexOptionError, which
  // main turns into exit 2.
  for (const auto& Index : Indexes) Args.Indexes.push_back(ParseIndexOption(Index));
  TTableSession Session(TablePath);
  Session.CreateTable(std::move(Args));
  return 0;
}

int RunInfo(const std::string& TablePath) {
  TTableSession Session(TablePath);
  // dump(2, ' ', false, replace) indents by two, leaves non-ASCII text unescaped and replaces
  // invalid UTF-8 sequences instead of throwing.
  std::cout << TableInfo(Session.OpenTable()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

int RunDump(const std::string& TablePath, const std::string& Format) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable();
  TRecordReader Reader(Table);
  try {
    // Any format name other than jsonl dumps as CSV; the option check lets only csv and jsonl
    // through.
    DumpTable(Table, Reader, Format == "jsonl" ? TDumpFormat::JsonLines : TDumpFormat::Csv, std::cout);
  } catch (const EDumpReadError& Error) {
    // A read failure becomes ETableSessionError with the session's last engine message, or "Engine
    // error N" with N the negated result when none was recorded: an FResult of -12 gives "Engine
    // error 12".
    const std::string& Message = Session.Session().Services().FLastErrorMsg;
    throw ETableSessionError(Message.empty() ? "Engine error " + std::to_string(-Error.FResult) : Message);
  }
  std::cout.flush();
  return 0;
}

TOutputFormat OutputFormat(const std::string& Name) {
  // Starts from Csv and lets ParseOutputFormat overwrite it; each command's IsMember check limits
  // the names that reach here to csv, jsonl or table.
  TOutputFormat Format = TOutputFormat::Csv;
  ParseOutputFormat(Name, Format);
  return Format;
}

int RunFind(const std::string& TablePath, const TFindRequest& Request, const std::string& Format) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable();
  TCursorView View(Session.Session(), Table);
  // Out takes its header from the table's column names, and Finish runs once, after FindRecords
  // has written the last record.
  TRecordOutput Out(ColumnNames(Table), OutputFormat(Format), std::cout);
  FindRecords(View, Request, Out);
  Out.Finish();
  return 0;
}

// Which of the filter's alternative outputs was asked for; when both are false, the records
// themselves are written.
struct TFilterOutput {
  bool Count = false;
  bool Explain = false;
};

int RunFilter(const std::string& TablePath, const TFilterRequest& Request, const TFilterOutput& What,
              const std::string& Format) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable();
  TCursorView View(Session.Session(), Table);
  // The condition is applied before any output, so --explain, --count and the record listing all
  // describe the same filtered view.
  ApplyFilter(View, Request);
  // Explain and count may both be given: the explanation comes first, then the count line.
  if (What.Explain) std::cout << ExplainFilter(View);
  if (What.Count) std::cout << View.CountAll() << "\n";
  if (!What.Explain && !What.Count) {
    TRecordOutput Out(ColumnNames(Table), OutputFormat(Format), std::cout);
    View.WriteAll(Out);
    Out.Finish();
  }
  std::cout.flush();
  return 0;
}

int RunShell(const std::string& Directory) {
  // The database is constructed before any input is read; a failure there reaches main, which
  // names Directory as the path.
  TShellDatabase Database(Directory);
  // Interactive means standard input is a terminal; it decides the banner and whether failures
  // change the exit code.
  TShellInput Input(std::cin, ::isatty(STDIN_FILENO) != 0);
  TShell Shell(Database, std::cout, std::cerr);
  if (Input.Interactive()) std::cout << "qrn shell on " << Database.Directory() << "; .help lists the commands\n";
  // The loop stops at the end of input or as soon as Execute returns false.
  for (std::string Line; Input.ReadLine(Line);)
    if (!Shell.Execute(Line)) break;
  // A script that met a failing command says so, as a batch of commands should.
  return !Input.Interactive() && Shell.Failures() > 0 ? 1 : 0;
}

// The session's last error (the engine's message for Result when none was recorded).
[[noreturn]] void RaiseLastError(TTableSession& Session, std::int16_t Result) {
  // Result is negative, so its negation is the engine code: a Result of -5 gives EQrnEngine(5)'s
  // message.
  const std::string& Message = Session.Session().Services().FLastErrorMsg;
  throw ETableSessionError(Message.empty() ? EQrnEngine(static_cast<std::int16_t>(-Result)).what() : Message);
}

// An input row the import refused: where, and the engine's message.
class EImportRowError : public std::runtime_error {
 public:
  // Builds "FILE:LINE: column COL: message", leaving out ":LINE" when Line is 0 or less and the
  // column part when Column is empty, for example "in.csv:7: column AGE: ...".
  EImportRowError(const std::string& File, int Line, const std::string& Column, const std::string& Message)
      : std::runtime_error(File + (Line > 0 ? ":" + std::to_string(Line) : std::string()) +
                           (Column.empty() ? std::string() : ": column " + Column) + ": " + Message) {}
};

// Checks the separator and opens the input file before the table session is created, so a bad
// separator or an unreadable file fails first.
int RunImport(const std::string& TablePath, const std::string& InputPath, const std::string& Format,
              const std::string& Separator) {
  // The separator must be exactly one character, since only Separator[0] reaches the CSV reader.
  if (Separator.size() != 1) throw std::runtime_error("--separator takes one character, not \"" + Separator + "\"");
  // Binary mode keeps tellg positions as byte offsets comparable with file_size, and leaves
  // carriage returns for the readers to handle.
  std::ifstream In(InputPath, std::ios::binary);
  if (!In) throw std::runtime_error(EQrnEngine(37, {InputPath}).what());
  std::error_code SizeError;
  // The error_code overload does not throw; when the size is unknown, 0 goes to the bar as the
  // total.
  const auto Size = static_cast<std::int64_t>(std::filesystem::file_size(InputPath, SizeError));

  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable(true);
  TImportInput Input;
  Input.Format = Format == "jsonl" ? TImportFormat::JsonLines : TImportFormat::Csv;
  Input.Separator = Separator[0];
  // The whole file is read and checked into Batch before AppendBatch runs, so a bad row stops the
  // import with nothing appended.
  TRecordBatch Batch;
  {
    // Each progress bar lives in its own block, so the reading bar is destroyed before the
    // importing bar is created.
    TProgressBar Bar("reading");
    Input.Progress = [&](std::int64_t Bytes) { Bar.Update(Bytes, SizeError ? 0 : Size); };
    try {
      Batch = ReadImport(Table, In, Input);
    } catch (const EImportError& Error) {
      // The line and column of EImportError are rewritten into a message that also names the input
      // file.
      throw EImportRowError(InputPath, Error.FLine, Error.FColumn, Error.what());
    }
  }
  {
    TProgressBar Bar("importing");
    try {
      AppendBatch(Table, Batch, [&](std::int64_t Done, std::int64_t Total) { Bar.Update(Done, Total); });
    } catch (const EBatchAppendError& Error) {
      // Batch.Lines maps a record's index in the batch to its input line, so an append failure
      // names that row's line in the file.
      throw EImportRowError(InputPath, Batch.Lines[Error.FRecord], "", Error.what());
    }
  }
  // Flush runs only after every record has been appended; a negative result raises the session's
  // last error.
  if (const std::int16_t Result = Table.Flush(); Result < 0) RaiseLastError(Session, Result);
  return 0;
}

int RunReindex(const std::string& TablePath, const std::vector<std::string>& Names) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable(true);
  std::unique_ptr<TProgressBar> Bar;
  // The factory is called once per rebuilt index. It replaces the previous bar, which destroys it,
  // and returns a progress lambda that reaches the current bar through the captured unique_ptr.
  ReindexTable(Table, Names, [&](const std::string& Name) {
    Bar = std::make_unique<TProgressBar>("reindex " + Name);
    return [&](std::int64_t Done, std::int64_t Total) { Bar->Update(Done, Total); };
  });
  // Destroys the last bar before the table is flushed.
  Bar.reset();
  if (const std::int16_t Result = Table.Flush(); Result < 0) RaiseLastError(Session, Result);
  return 0;
}

// Exit code of a check that found damage (1 stays "could not run").
constexpr int kCheckFoundDamage = 3;

int RunCheck(const std::string& TablePath) {
  TTableSession Session(TablePath);
  TQrnBaseTable& Table = Session.OpenTable();
  TQrnTableCheckReport Report;
  // A negative result means the check could not run and becomes exit 1 through main; any damage
  // found is only recorded in Report.
  if (const std::int16_t Result = QrnCheckTable(Table, Report); Result < 0) RaiseLastError(Session, Result);
  std::cout << CheckReportJson(Table.GetFullName(), Report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
  // The report is printed in both cases; a report that is not Ok gives exit 3 rather than 1.
  return Report.Ok() ? 0 : kCheckFoundDamage;
}

// Every failure of a command names the table, since many engine messages (a corrupt header, a
// read error) do not.
int RunAddress(const TAddressRequest& Request, const std::string& Format) {
  // Needs no table session: WriteAddressCandidates gets the whole request, including its table
  // path, and writes rows under the address column names.
  TRecordOutput Out(AddressColumnNames(), OutputFormat(Format), std::cout);
  WriteAddressCandidates(Request, Out);
  Out.Finish();
  std::cout.flush();
  return 0;
}

// Prints "qrn: PATH: message" on standard error and returns the exit code for main to pass on.
int Fail(const std::string& TablePath, const std::string& Message, int ExitCode) {
  std::cerr << "qrn: " << TablePath << ": " << Message << "\n";
  return ExitCode;
}

}  // namespace

// All subcommands bind their options to shared locals such as TablePath and Format. Exactly one
// subcommand is required, so only that one's values come from the command line, and only those are
// read afterwards.
int main(int argc, char** argv) {
  CLI::App App{"qrn - create, fill, inspect, check and export Quarn tables"};
  App.require_subcommand(1);
  App.footer(
      "Commands:\n"
      "  qrn create TABLEPATH --level N --column DEFINITION... [--index NAME=SPEC...] [--capacity N]\n"
      "  qrn info TABLEPATH\n"
      "  qrn dump TABLEPATH [--format csv|jsonl]\n"
      "  qrn import TABLEPATH FILE [--format csv|jsonl] [--separator C]\n"
      "  qrn reindex TABLEPATH [INDEX...]\n"
      "  qrn check TABLEPATH\n"
      "  qrn find TABLEPATH --index NAME KEY... [--nearest] [--limit N] [--format csv|jsonl|table]\n"
      "  qrn filter TABLEPATH CONDITION [--index NAME] [--static|--incremental] [--format csv|jsonl|table] "
      "[--count] [--explain]\n"
      "  qrn shell [DIRECTORY]\n"
      "  qrn address CITY STREET [NUMBER] [--district D] [--table PATH] [--format csv|jsonl|table]\n"
      "Run qrn COMMAND --help for the details of a command. A failing command prints the table and the "
      "engine's message on standard error and exits with 1 (2 for a malformed column or index definition, "
      "3 when check finds damage).");
  // The code page defaults to the system's and is applied only at the start of the try block,
  // after parsing.
  int CodePage = GetSystemAnsiCodePage();
  App.add_option("--code-page", CodePage, "Windows code page of ANSI texts (tables of levels 1-5, VARCHAR and LONGVARCHAR columns)")
      ->capture_default_str();

  std::string TablePath;
  // Level 6 and a capacity of 10000 are what create uses when those options are left out.
  int Level = 6;
  std::vector<std::string> Columns;
  std::int32_t Capacity = 10000;
  CLI::App* Create = App.add_subcommand("create", "Create an empty table");
  Create->footer(
      "TABLEPATH names the table file (directory and extension optional: level 6 tables "
      "get .qrnt, levels 1-5 .dat). Each --column is NAME TYPE [NOT NULL|NULL] [COLLATE name] with TYPE one of "
      "VARCHAR(n), VARWCHAR(n), CHAR, SMALLINT, INTEGER, BIGINT, BYTE, BOOLEAN, DOUBLE[(scale)], DATE, "
      "TIME[(precision)], TIMESTAMP, LONGVARCHAR, LONGVARWCHAR, LONGVARBINARY, BINARY(n), GUID, RECORDID[(start)], "
      "LINK(table), ENUM(a,b,...). Without NULL/NOT NULL a column is nullable where its type allows it. Each "
      "--index is NAME=SPEC [UNIQUE], SPEC the columns separated by commas, - before a column for descending "
      "order (\"BYPLACE=IRSZ,-TELEP UNIQUE\"); the index files are created empty with the table.");
  Create->add_option("TABLEPATH", TablePath, "Table to create")->required();
  Create->add_option("--level", Level, "Table level 1-6")->capture_default_str()->check(CLI::Range(1, 6));
  Create->add_option("--column", Columns, "Column definition, in column order (repeat for each column)")->required();
  Create->add_option("--capacity", Capacity, "Number of records the table is planned for")->capture_default_str();
  std::vector<std::string> Indexes;
  Create->add_option("--index", Indexes,
                     "Index NAME=SPEC [UNIQUE]: SPEC lists columns separated by commas, - before a column sorts it "
                     "descending (repeat for each index)");

  CLI::App* Info = App.add_subcommand("info", "Print a table's header and columns as JSON");
  Info->footer(
      "The JSON object holds file, level, record count, record size, capacity, collation, next "
      "record id, index names, and per column name, type code, type name, size, position, nullable, options, "
      "collation.");
  Info->add_option("TABLEPATH", TablePath, "Table to describe")->required();

  // Format is shared by dump, import, find, filter and address, and each of them restricts it to
  // its own set of names.
  std::string Format = "csv";
  CLI::App* Dump = App.add_subcommand("dump", "Write every record as CSV or JSON lines");
  Dump->footer(
      "Records come in record-number order. CSV (UTF-8, header row, RFC 4180 quoting, null as an empty "
      "field, an empty text as \"\") or JSON lines (typed values; dates YYYY-MM-DD, times HH:MM:SS.mmm, time "
      "stamps YYYY-MM-DDTHH:MM:SS.mmm, binary values base64). Memo and blob values are read from their files.");
  Dump->add_option("TABLEPATH", TablePath, "Table to write out")->required();
  Dump->add_option("--format", Format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl"}));

  std::string InputPath;
  std::string Separator = ",";
  CLI::App* Import = App.add_subcommand("import", "Append the records of a CSV or JSON-lines file");
  Import->footer(
      "CSV: a header row names the columns in any order (columns not named start as in a new record: null, or "
      "the type's empty value); the value forms are those qrn dump writes, an empty unquoted field is null, \"\" "
      "an empty text. JSON lines: one object per line. Every row is checked before anything is appended; the "
      "first bad row is reported with its line, column and the engine's message and nothing is appended. All "
      "rows are appended under one write lock; every index of the table is kept up to date.");
  Import->add_option("TABLEPATH", TablePath, "Table to fill")->required();
  Import->add_option("FILE", InputPath, "Input file")->required();
  Import->add_option("--format", Format, "Input format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl"}));
  Import->add_option("--separator", Separator, "CSV field separator")->capture_default_str();

  std::vector<std::string> IndexNames;
  CLI::App* Reindex = App.add_subcommand("reindex", "Rebuild indexes from the records");
  Reindex->footer("Without index names every index of the table is rebuilt. An unknown name changes nothing.");
  Reindex->add_option("TABLEPATH", TablePath, "Table whose indexes to rebuild")->required();
  Reindex->add_option("INDEX", IndexNames, "Index names");

  CLI::App* Check = App.add_subcommand("check", "Check a table's files and indexes, report as JSON");
  Check->footer(
      "Prints {table, ok, records, indexes: [{name, items}], findings: [{part, code, message}]}. Exits with 0 "
      "when the table is sound, 3 when something is wrong (each problem is a finding), 1 when it cannot be "
      "checked.");
  Check->add_option("TABLEPATH", TablePath, "Table to check")->required();

  TFindRequest FindRequest;
  CLI::App* Find = App.add_subcommand("find", "Write the records from a key onward, in an index's order");
  Find->footer(
      "KEY gives one value per leading level of the index (fewer search on the leading levels only), each "
      "read in its column's type as a filter reads a literal: numbers in decimal, True/False, dates "
      "31.12.2020, times 12:30:15.250, texts as they are. Without --nearest the first record whose key "
      "equals KEY and the ones after it are written, or nothing (exit 0) when no key equals it; with "
      "--nearest the output starts at the first key not less than KEY (a prefix of a text finds the first "
      "text beginning with it) and is empty past the last key. A KEY that does not convert, or more KEYs "
      "than the index has levels, is the engine's error (exit 1). Output as qrn dump writes it, or an "
      "aligned table.");
  Find->add_option("TABLEPATH", TablePath, "Table to search")->required();
  Find->add_option("--index", FindRequest.IndexName, "Index to search in")->required();
  Find->add_option("KEY", FindRequest.Key, "Key values, one per leading index level")->required();
  Find->add_flag("--nearest", FindRequest.Nearest, "Start at the first key not less than KEY");
  Find->add_option("--limit", FindRequest.Limit, "Write at most N records")->check(CLI::NonNegativeNumber);
  Find->add_option("--format", Format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl", "table"}));

  TFilterRequest FilterRequest;
  TFilterOutput FilterOutput;
  // --static sets only StaticFilter. The request stays static as long as --incremental leaves
  // FilterRequest.Incremental false, and the two flags exclude each other.
  bool StaticFilter = false;
  CLI::App* Filter = App.add_subcommand("filter", "Write the records that satisfy a condition");
  Filter->footer(
      "CONDITION is written in the engine's filter language, for example \"IRSZ >= '1000' And TELEP = 'Buda*'\": "
      "columns, literals ('text', 12, 1.5, 31.12.2020, TRUE, NULL), = <> < <= > >= LIKE BETWEEN IN IS NULL, "
      "And, Or, Not, parentheses, arithmetic and functions. Jokers are on, as in the finder's filter window: "
      "column = 'Buda*' compares like LIKE 'Buda%'. Records come in the order of --index, else in "
      "record-number order. --static (the default) evaluates the condition once into a list of records, "
      "--incremental while moving; both give the same records. The condition picks an index and key range "
      "where one fits: a static filter reads only that range, an incremental one when --index names that "
      "index. --count writes the number of records instead, --explain the index and key range picked (or "
      "\"no index\"). A condition the engine refuses is its error with code "
      "and message (25 for a text the parser rejects), exit 1.");
  Filter->add_option("TABLEPATH", TablePath, "Table to filter")->required();
  Filter->add_option("CONDITION", FilterRequest.Condition, "Filter condition")->required();
  Filter->add_option("--index", FilterRequest.IndexName, "Index whose order the records come in");
  auto* StaticFlag = Filter->add_flag("--static", StaticFilter, "Evaluate once into a record list (default)");
  Filter->add_flag("--incremental", FilterRequest.Incremental, "Evaluate while moving")->excludes(StaticFlag);
  Filter->add_flag("--count", FilterOutput.Count, "Write the number of records only");
  Filter->add_flag("--explain", FilterOutput.Explain, "Write the index and key range the condition picks");
  Filter->add_option("--format", Format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl", "table"}));

  std::string Directory = ".";
  CLI::App* Shell = App.add_subcommand("shell", "Look around a database directory at a prompt");
  Shell->footer(
      "Commands: .tables, .schema TABLE, .index TABLE [NAME], .filter TABLE CONDITION, .find TABLE INDEX KEY..., "
      ".count TABLE [CONDITION], .mode csv|jsonl|table, .help, .quit. Tables are opened read-only and stay open "
      "until the end. On a terminal the line can be edited and earlier lines recalled (history in "
      "~/.qrn_history); otherwise the commands are read line by line without a prompt, and the exit code is 1 "
      "when any of them failed. A failing command prints the engine's message and the next one runs.");
  Shell->add_option("DIRECTORY", Directory, "Database directory")->capture_default_str();

  TAddressRequest AddressRequest;
  CLI::App* Address = App.add_subcommand("address", "Write the postal code(s) of a street address in a big city");
  Address->footer(
      "Looks the address up in the street-level table (Utca in the current directory unless --table names "
      "another). STREET is the start of the street's name and type, case and accents ignored (\"andrassy ut\"); "
      "D a Budapest district, I..XXIII or 1..23. With NUMBER (22, 73/a, 5/B) one line per street, district "
      "and city part that gives the number a code; several lines when the list gives it several (every "
      "district without --district), none when no row holds it. Without NUMBER every row of the matching "
      "streets. Columns: IRSZ, KERULET, UTCA, JELLEG, HAZSZAM (the row's range), VAROSRESZ. An unknown "
      "city, a bad district or number is an error (exit 1).");
  Address->add_option("CITY", AddressRequest.City, "Budapest, Debrecen, Győr, Miskolc, Pécs or Szeged")->required();
  Address->add_option("STREET", AddressRequest.Street, "Street name and type, or their start")->required();
  Address->add_option("NUMBER", AddressRequest.Number, "House number");
  Address->add_option("--district", AddressRequest.District, "Budapest district");
  Address->add_option("--table", AddressRequest.TablePath, "The street table")->capture_default_str();
  Address->add_option("--format", Format, "Output format")->capture_default_str()->check(CLI::IsMember({"csv", "jsonl", "table"}));

  // On a parse error or --help, the macro returns from main with CLI11's exit code, so nothing
  // below runs.
  CLI11_PARSE(App, argc, argv);

  try {
    // It is set inside the try block, so anything it throws reaches Fail like a command error.
    SetSystemAnsiCodePage(CodePage);
    // Each subcommand object converts to true only when it was given, so the first match runs its
    // command.
    if (*Create) return RunCreate(TablePath, Level, Columns, Indexes, Capacity);
    if (*Info) return RunInfo(TablePath);
    if (*Dump) return RunDump(TablePath, Format);
    if (*Import) return RunImport(TablePath, InputPath, Format, Separator);
    if (*Reindex) return RunReindex(TablePath, IndexNames);
    if (*Check) return RunCheck(TablePath);
    if (*Find) return RunFind(TablePath, FindRequest, Format);
    if (*Filter) return RunFilter(TablePath, FilterRequest, FilterOutput, Format);
    if (*Address) {
      TablePath = AddressRequest.TablePath;  // names the table in an error
      return RunAddress(AddressRequest, Format);
    }
    if (*Shell) {
      TablePath = Directory;  // names the directory when it cannot be opened
      return RunShell(Directory);
    }
  } catch (const EColumnDefinitionError& Error) {
    return Fail(TablePath, Error.what(), 2);
  } catch (const EIndexOptionError& Error) {
    return Fail(TablePath, Error.what(), 2);
  } catch (const std::exception& Error) {
    return Fail(TablePath, Error.what(), 1);
  }
  // Reached only when none of the branches above matched.
  return 0;
}
