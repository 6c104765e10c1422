/*
 * Opens a local engine session on the directory holding one table file, so that a command can open
 * or create that table. The constructor splits the path into directory and file name, and the
 * catalog calls use the file name. Raise turns every negative engine result into
 * ETableSessionError.
 */
#include "tools/qrn/table_session.h"

#include <filesystem>

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"

namespace qrn::tool {

TTableSession::TTableSession(const std::string& TablePath) : FSession(std::make_unique<TQrnLocalSession>()) {
  const std::filesystem::path Path(TablePath);
  FTableFile = Path.filename().string();
  // A path ending in a separator has no file name, so there is nothing to open.
  if (FTableFile.empty()) throw ETableSessionError("No table named in \"" + TablePath + "\"");
  // The database would take a location that is not a directory for a single-file database.
  const std::filesystem::path Dir = Path.parent_path();
  std::error_code Error;
  // A bare file name has an empty parent and skips this check.
  if (!Dir.empty() && !std::filesystem::is_directory(Dir, Error)) throw ETableSessionError(EQrnEngine(37, {Dir.string()}).what());
  FSession->Initialize(kSessionHdl);
  FSession->Database().FLocation = Path.parent_path().string();
  if (const std::int16_t Result = FSession->OpenDb(); Result < 0) Raise(Result);
}

TTableSession::~TTableSession() { FSession->CloseDb(); }

void TTableSession::Raise(std::int16_t Result) const {
  const std::string& Message = FSession->Services().FLastErrorMsg;
  // Without a recorded message, the text is built from the negated result, so -25 reads Engine
  // error 25.
  throw ETableSessionError(Message.empty() ? "Engine error " + std::to_string(-Result) : Message);
}

TQrnBaseTable& TTableSession::OpenTable(bool Writable) {
  const std::uint16_t Rights = Writable ? QRN_RIGHTS_DEFAULT : (QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK);
  const std::int16_t Result = FSession->Catalog().OpenTable(FTableFile, u"", true, false, false, Rights);
  if (Result < 0) Raise(Result);
  return *FSession->Catalog().GetTable(Result);
}

void TTableSession::CreateTable(TQrnCreateTableArgs Args) {
  Args.StoragePath = FTableFile;
  if (const std::int16_t Result = FSession->Catalog().CreateTable(Args); Result < 0) Raise(Result);
}

}  // namespace qrn::tool
