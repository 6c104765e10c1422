// Test helper: another process that changes the stress table on command.
//
//   table_editor DIR TABLE
//
// Opens the table and answers "ready" (or "err CODE MESSAGE"). Each line "delete RECNO" deletes
// that record (the last record moves into its place), "append ID" appends the row with that id
// (note version 0) and flushes; each answers "ok" or "err CODE MESSAGE".
// It closes the table when its standard input ends.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/stress/stress_table.h"

int main(int argc, char** argv) {
  using namespace qrn::stress;
  if (argc != 3) {
    std::cerr << "usage: table_editor DIR TABLE\n";
    return 2;
  }
  TOpenTable Open = OpenTable(argv[1], argv[2], 1, 20000);
  if (Open.Table == nullptr) {
    std::cout << "err " << Open.Error << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Command;
    std::int32_t RecNo = 0;
    In >> Command >> RecNo;
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(Open.Table->GetRecordSize()));
    std::int32_t Result = -1;
    if (Command == "append") {
      Record = Image(*Open.Table, RecNo, Names()[static_cast<std::size_t>(RecNo) % Names().size()]);
      Result = Open.Table->AppendRecord(Record.data(), NoteBlobs(Note(RecNo, 0)));
      if (Result > 0) Result = Open.Table->Flush();
    } else if (Command == "delete") {
      Result = Open.Table->ReadRecord(RecNo, Record.data());
      if (Result == 0) Result = Open.Table->DeleteRecord(Record.data(), RecNo);
    }
    std::cout << (Result == 0 ? "ok" : "err " + Open.LastError()) << std::endl;
  }
  Open.Session.reset();
  return 0;
}
