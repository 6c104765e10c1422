/*
 * Keeps one local engine session open on a directory and serves the shell's table lookups from it.
 * The constructor checks the directory, initializes the session and opens the database, and the
 * destructor closes it, so tables returned by Table are usable only while the object lives.
 * TableNames reads the directory listing itself rather than asking the engine. Table opens files
 * through the session's catalog and caches each pointer by name.
 */
#include "tools/qrn/shell_database.h"

#include <algorithm>
#include <filesystem>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

constexpr std::int16_t kSessionHdl = 1;

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C); });
  return Text;
}

[[noreturn]] void RaiseLastError(TQrnLocalSession& Session, std::int16_t Result) {
  const TQrnServices& S = Session.Services();
  // Engine results are negative codes, so -25 becomes error 25; when the session holds a message,
  // its recorded code is used instead if it is positive.
  const auto Code = static_cast<std::int16_t>(-Result);
  if (!S.FLastErrorMsg.empty()) throw ECommandError(S.FLastErrorCode > 0 ? S.FLastErrorCode : Code, S.FLastErrorMsg);
  throw ECommandError(EQrnEngine(Code));
}

}  // namespace

TShellDatabase::TShellDatabase(const std::string& Directory)
    : FDirectory(Directory.empty() ? "." : Directory), FSession(std::make_unique<TQrnLocalSession>()) {
  std::error_code Error;
  // The database would take a location that is not a directory for a single-file database.
  if (!std::filesystem::is_directory(FDirectory, Error)) throw ECommandError(EQrnEngine(37, {FDirectory}));
  FSession->Initialize(kSessionHdl);
  FSession->Database().FLocation = FDirectory;
  if (const std::int16_t Result = FSession->OpenDb(); Result < 0) RaiseLastError(*FSession, Result);
}

TShellDatabase::~TShellDatabase() { FSession->CloseDb(); }

std::vector<std::string> TShellDatabase::TableNames() const {
  std::vector<std::string> Names;
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(FDirectory, Error)) {
    const std::string Extension = Lower(Entry.path().extension().string());
    if ((Extension == ".qrnt" || Extension == ".dat") && Entry.is_regular_file(Error))
      Names.push_back(Entry.path().stem().string());
  }
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) { return Lower(A) < Lower(B); });
  return Names;
}

TQrnBaseTable& TShellDatabase::Table(const std::string& Name) {
  // The cache is keyed by the name exactly as given, so a different spelling of the same table
  // misses it and opens the table again.
  if (auto It = FTables.find(Name); It != FTables.end()) return *It->second;
  if (Name.empty() || Name.find_first_of("/\\") != std::string::npos)
    throw ECommandError(EQrnEngine(37, {Name}));
  FSession->Services().ClearLastError();
  const std::uint16_t Rights = QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK;
  const std::int16_t Result = FSession->Catalog().OpenTable(Name, u"", true, false, false, Rights);
  if (Result < 0) RaiseLastError(*FSession, Result);
  TQrnBaseTable* Table = FSession->Catalog().GetTable(Result);
  FTables.emplace(Name, Table);
  return *Table;
}

}  // namespace qrn::tool
