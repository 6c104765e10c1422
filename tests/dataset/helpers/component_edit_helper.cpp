// A table component in a process of its own, driven line by line over standard input:
//   component_edit_helper <database directory> <locking time-out in ms>
// opens Table1 ("Irsz" on the index TELEP, in the database component "QrnDatabase1") and
// prints "ready". Then every command prints one line, "error <code> <message>" when it raised
// (code: the engine's result for an EQuarnError, else 0):
//   find <text>          FindNearest on TELEP, then the current record "<IRSZ> <TELEP> <TELK>"
//   show                 the current record as the dataset's buffer holds it
//   edit | post | cancel | refresh          "ok"
//   set <field> <text>   "ok"
// End of input closes the table and the database and ends the program.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_table.h"
#include "dataset/components/quarn_error.h"
#include "engine/types/text.h"

namespace {

using namespace qrn;

std::string Record(const TQrnTable& Table) {
  std::string Out;
  for (const char16_t* Field : {u"IRSZ", u"TELEP", u"TELK"}) {
    if (!Out.empty()) Out += ' ';
    Out += Utf16ToUtf8(Table.FieldByName(Field).AsString());
  }
  return Out;
}

template <class TBody>
std::string Run(TBody&& Body) {
  try {
    return Body();
  } catch (const EQuarnError& Error) {
    return "error " + std::to_string(Error.ErrorCode()) + " " + Error.what();
  } catch (const std::exception& Error) {
    return std::string("error 0 ") + Error.what();
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: component_edit_helper <directory> <locking time-out ms>\n");
    return 2;
  }
  TQrnDatabase Database("QrnDatabase1");
  Database.SetLocation(Argv[1]);
  Database.SetLockingTimeout(static_cast<std::uint32_t>(std::atoi(Argv[2])));
  TQrnTable Table1;
  Table1.Name = "Table1";
  Table1.SetDatabaseName("QrnDatabase1");
  Table1.SetTableName("Irsz");
  Table1.SetIndexName(u"TELEP");
  std::cout << Run([&] {
    Table1.Open();
    return std::string("ready");
  }) << std::endl;

  std::string Line;
  while (std::getline(std::cin, Line)) {
    const std::string Command = Line.substr(0, Line.find(' '));
    const std::string Rest = Line.size() > Command.size() ? Line.substr(Command.size() + 1) : std::string();
    std::cout << Run([&]() -> std::string {
      if (Command == "find") {
        Table1.FindNearest({TFieldValue{Utf8ToUtf16(Rest)}});
        return Record(Table1);
      }
      if (Command == "show") return Record(Table1);
      if (Command == "edit") Table1.Edit();
      else if (Command == "post") Table1.Post();
      else if (Command == "cancel") Table1.Cancel();
      else if (Command == "refresh") Table1.Refresh();
      else if (Command == "set") {
        const std::size_t Blank = Rest.find(' ');
        Table1.FieldByName(Utf8ToUtf16(Rest.substr(0, Blank)))
            .SetAsString(Utf8ToUtf16(Blank == std::string::npos ? std::string() : Rest.substr(Blank + 1)));
      } else {
        return "error 0 unknown command " + Command;
      }
      return "ok";
    }) << std::endl;
  }
  Table1.Close();
  Database.Close();
  return 0;
}
