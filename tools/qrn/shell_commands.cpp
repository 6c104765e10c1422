/*
 * Runs a line-based command interpreter. Execute trims a line, takes the command word and passes
 * it to Run, which dispatches to one handler per command. Execute catches any exception a handler
 * throws, reports it under the current table and counts it. Handlers open a TCursorView on the
 * named table for each call and print through TRecordOutput in the format chosen by .mode. Between
 * lines only the format, the failure count and the per-table index names set by .index persist.
 */
#include "tools/qrn/shell_commands.h"

#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/cursor_view.h"
#include "tools/qrn/table_filter.h"
#include "tools/qrn/table_find.h"

namespace qrn::tool {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string TrimLeft(const std::string& Text) {
  std::size_t i = 0;
  while (i < Text.size() && IsBlank(Text[i])) ++i;
  return Text.substr(i);
}

std::string Trim(const std::string& Text) {
  std::string Out = TrimLeft(Text);
  while (!Out.empty() && IsBlank(Out.back())) Out.pop_back();
  return Out;
}

// Takes the first word off Rest (see the header for quoting); Rest keeps what follows, without
// its leading blanks.
std::string TakeWord(std::string& Rest) {
  // A leading quote starts a quoted word that ends at the next single quote, and a doubled quote
  // adds one quote: "a ""b"" c" gives a "b" c. An unclosed quote takes the rest of the line.
  std::string Word;
  std::size_t i = 0;
  if (i < Rest.size() && Rest[i] == '"') {
    for (++i; i < Rest.size(); ++i) {
      if (Rest[i] == '"') {
        if (i + 1 < Rest.size() && Rest[i + 1] == '"') {
          Word.push_back('"');
          ++i;
          continue;
        }
        ++i;
        break;
      }
      Word.push_back(Rest[i]);
    }
  } else {
    while (i < Rest.size() && !IsBlank(Rest[i])) Word.push_back(Rest[i++]);
  }
  // Trimming here lets callers test Rest.empty() for the end of the line.
  Rest = TrimLeft(Rest.substr(i));
  return Word;
}

// A name as the filter language and CREATE texts write it: in double quotes unless it is a
// plain word.
std::string SqlName(const std::u16string& Name) {
  const std::string Text = Utf16ToUtf8(Name);
  // A plain name starts with a letter or underscore and has only ASCII letters, digits and
  // underscores. Anything else, including any non-ASCII byte, forces quotes, and inner quotes are
  // doubled.
  bool Plain = !Text.empty() && !(Text[0] >= '0' && Text[0] <= '9');
  for (char C : Text)
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_')) Plain = false;
  if (Plain) return Text;
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"') Out.push_back('"');
    Out.push_back(C);
  }
  return Out + "\"";
}

[[noreturn]] void Usage(const std::string& Text) { throw std::runtime_error("Usage: " + Text); }

}  // namespace

TShell::TShell(TShellDatabase& Database, std::ostream& Out, std::ostream& Err)
    : FDatabase(Database), FOut(Out), FErr(Err) {}

std::vector<std::string> TShell::Words(const std::string& Text) {
  std::vector<std::string> Result;
  // Each TakeWord call removes the word and its trailing blanks, so the loop ends when Rest is
  // empty.
  for (std::string Rest = TrimLeft(Text); !Rest.empty();) Result.push_back(TakeWord(Rest));
  return Result;
}

bool TShell::Execute(const std::string& Line) {
  std::string Rest = Trim(Line);
  if (Rest.empty()) return true;
  const std::string Command = TakeWord(Rest);
  // .quit and .exit are handled before Run because only Execute's result can end the input loop.
  if (Command == ".quit" || Command == ".exit") return false;
  // Cleared on each line so a failure is not reported under a table from an earlier command.
  FContext.clear();
  try {
    Run(Command, Rest);
  } catch (const std::exception& Error) {
    // Flushing Out first puts partial output ahead of the error message when both reach one
    // terminal.
    FOut.flush();
    FErr << "qrn: " << (FContext.empty() ? "" : FContext + ": ") << Error.what() << "\n";
    FErr.flush();
    ++FFailures;
  }
  return true;
}

void TShell::Run(const std::string& Command, const std::string& Rest) {
  std::string Args = Rest;
  if (Command == ".tables") return Tables();
  if (Command == ".help") return Help();
  if (Command == ".mode") return Mode(Args);
  if (Command == ".find") return Find(Words(Args));
  if (Command == ".schema" || Command == ".index" || Command == ".filter" || Command == ".count") {
    const std::string TableName = TakeWord(Args);
    if (TableName.empty()) Usage(Command + " TABLE ...; .help lists the commands");
    // The context is set before the table is opened, so a missing table is reported under its
    // name.
    FContext = TableName;
    if (Command == ".schema") return Schema(TableName);
    if (Command == ".index") return Index(TableName, TakeWord(Args));
    if (Command == ".filter") return Filter(TableName, Args);
    return Count(TableName, Args);
  }
  throw std::runtime_error("Unknown command \"" + Command + "\"; .help lists the commands");
}

void TShell::Tables() {
  for (const auto& Name : FDatabase.TableNames()) FOut << Name << "\n";
  FOut.flush();
}

void TShell::Schema(const std::string& TableName) {
  TQrnBaseTable& Table = FDatabase.Table(TableName);
  const TQrnColumnDefs& Columns = Table.ColumnDefs();
  const std::string Name = SqlName(Table.GetName());
  std::string Text = "CREATE TABLE " + Name + " (";
  for (int i = 0; i < Columns.Count(); ++i) {
    const TQrnColumnDef& C = Columns[i];
    // Each column goes on its own line; the type text comes from ColumnTypeName for the table's
    // level.
    Text += std::string(i ? "," : "") + "\n  " + SqlName(C.Name) + " " + ColumnTypeName(C, Table.GetLevel());
    if (!C.GetNullable()) Text += " NOT NULL";
    if (!C.CollationName.empty()) Text += " COLLATE " + Utf16ToUtf8(C.CollationName);
  }
  Text += "\n);  -- level " + std::to_string(Table.GetLevel()) + ", " + std::to_string(Table.GetRecordCount()) +
          " records\n";
  if (TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(Table)) {
    for (int No = 0; No < Indexes->GetIndexCount(); ++No) {
      const TQrnIndexFile* File = Indexes->GetIndexFile(No);
      const std::u16string& IndexName = Indexes->IndexName(No);
      // Unnamed or absent index slots are skipped, and a lost index gets only a comment line.
      if (File == nullptr || IndexName.empty()) continue;
      if (File->IsLost()) {
        Text += "-- index " + SqlName(IndexName) + " is lost\n";
        continue;
      }
      const TQrnSortDef& Def = File->IndexDef();
      Text += std::string("CREATE ") + (Def.IsUnique ? "UNIQUE " : "") + "INDEX " + SqlName(IndexName) + " ON " + Name +
              " (";
      if (Def.IsCalculated) {
        Text += "(" + Utf16ToUtf8(Def.FExpression) + ")";
      } else {
        for (std::size_t i = 0; i < Def.Items.size(); ++i) {
          const TQrnSortLevel& Level = Def.Items[i];
          Text += i ? ", " : "";
          // ColumnNo counts from 1; a number outside the table prints '?' instead of indexing past
          // the columns.
          Text += Level.ColumnNo > 0 && Level.ColumnNo <= Columns.Count()
                      ? SqlName(Columns[Level.ColumnNo - 1].Name)
                      : std::string("?");
          if (Level.Descending) Text += " DESC";
        }
      }
      Text += ");\n";
    }
  }
  FOut << Text;
  FOut.flush();
}

void TShell::Index(const std::string& TableName, const std::string& IndexName) {
  TCursorView View(FDatabase.Session(), FDatabase.Table(TableName));
  // SetIndex raises for an unknown name before FOrder is changed, so a failed .index keeps the
  // previous order.
  View.SetIndex(IndexName);  // checks the name
  FOrder[TableName] = IndexName;
}

void TShell::Filter(const std::string& TableName, const std::string& Condition) {
  if (Condition.empty()) Usage(".filter TABLE CONDITION");
  TQrnBaseTable& Table = FDatabase.Table(TableName);
  TCursorView View(FDatabase.Session(), Table);
  TFilterRequest Request;
  Request.Condition = Condition;
  // operator[] yields an empty name for a table that .index never set.
  Request.IndexName = FOrder[TableName];
  ApplyFilter(View, Request);
  // Output starts only after the filter is applied, so a bad condition writes nothing.
  TRecordOutput Out(ColumnNames(Table), FFormat, FOut);
  View.WriteAll(Out);
  Out.Finish();
}

void TShell::Find(const std::vector<std::string>& Words) {
  if (Words.size() < 3) Usage(".find TABLE INDEX KEY...");
  // Find receives its words already split, so it sets the context itself.
  FContext = Words[0];
  TQrnBaseTable& Table = FDatabase.Table(Words[0]);
  TCursorView View(FDatabase.Session(), Table);
  TFindRequest Request;
  Request.IndexName = Words[1];
  Request.Key.assign(Words.begin() + 2, Words.end());
  Request.Nearest = true;
  Request.Limit = kShellFindRows;
  TRecordOutput Out(ColumnNames(Table), FFormat, FOut);
  FindRecords(View, Request, Out);
  Out.Finish();
}

void TShell::Count(const std::string& TableName, const std::string& Condition) {
  TQrnBaseTable& Table = FDatabase.Table(TableName);
  TCursorView View(FDatabase.Session(), Table);
  // Count does not use the .index order; an empty condition counts every record.
  if (!Condition.empty()) {
    TFilterRequest Request;
    Request.Condition = Condition;
    ApplyFilter(View, Request);
  }
  FOut << View.CountAll() << "\n";
  FOut.flush();
}

void TShell::Mode(const std::string& Name) {
  // An unknown name raises and leaves FFormat unchanged, because ParseOutputFormat assigns only on
  // a match.
  if (!ParseOutputFormat(Trim(Name), FFormat)) Usage(".mode csv|jsonl|table");
}

void TShell::Help() {
  FOut << ".tables                     the tables of the directory\n"
          ".schema TABLE               the table's columns and indexes as CREATE texts\n"
          ".index TABLE [NAME]         list TABLE in the order of index NAME (none: record order)\n"
          ".filter TABLE CONDITION     the records that satisfy CONDITION, e.g. TELEP = 'Buda*'\n"
          "                            (* and ? are jokers in a text compared with =)\n"
          ".find TABLE INDEX KEY...    the 20 records from the first key not less than KEY\n"
          ".count TABLE [CONDITION]    the number of records (that satisfy CONDITION)\n"
          ".mode csv|jsonl|table       how records are written\n"
          ".help                       this list\n"
          ".quit                       end (also .exit or end of input)\n"
          "Words with blanks go in double quotes: .find Irsz TELEP \"Budapest XI\"\n";
  FOut.flush();
}

}  // namespace qrn::tool
