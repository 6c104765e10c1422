/*
 * Derives each file name of a table from its data file path: the path is split into directory,
 * base name and extension, and a suffix chosen by level, or for redo logs by the data file's own
 * extension, is appended to directory plus base name. Extensions are compared after lower-casing
 * ASCII letters.
 */
#include "engine/storage/table_files.h"

#include <algorithm>
#include <cctype>

namespace qrn {

static std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Text;
}

// "db/Cust.dat" gives "db/", "Cust", ".dat"; a dot at position 0 is not an extension, so ".cfg"
// stays the name, and a path without '/' has an empty directory.
TQrnTablePath QrnSplitTablePath(const std::string& Path) {
  TQrnTablePath Result;
  const std::size_t Slash = Path.find_last_of('/');
  std::string File = Path;
  if (Slash != std::string::npos) {
    Result.Dir = Path.substr(0, Slash + 1);
    File = Path.substr(Slash + 1);
  }
  const std::size_t Dot = File.find_last_of('.');
  if (Dot != std::string::npos && Dot > 0) {
    Result.Name = File.substr(0, Dot);
    Result.Ext = File.substr(Dot);
  } else {
    Result.Name = File;
  }
  return Result;
}

bool QrnHasExtension(const std::string& Path, const std::string& Ext) {
  return Lower(QrnSplitTablePath(Path).Ext) == Lower(Ext);
}

std::string QrnDataFileExtension(int Level) { return Level == 6 ? ".qrnt" : ".dat"; }

static std::string Base(const std::string& DataFile) {
  const TQrnTablePath P = QrnSplitTablePath(DataFile);
  return P.Dir + P.Name;
}

std::string QrnMemoFileName(const std::string& DataFile, int Level) {
  return Base(DataFile) + (Level == 6 ? ".qrnm" : ".mmo");
}

std::string QrnBlobFileName(const std::string& DataFile, int Level) {
  return Base(DataFile) + (Level == 6 ? ".qrnb" : ".blb");
}

// Levels 1 to 3 put the index beside the data file under its own name; a name with its own
// extension is used as given, else ".ind" is added, or ".$$i" when the data file name starts with
// '~'.
std::string QrnIndexFileName(const std::string& DataFile, int Level, const std::string& IndexName) {
  if (Level == 6) return Base(DataFile) + "!" + IndexName + ".qrni";
  if (Level >= 4) return Base(DataFile) + "!" + IndexName + ".ind";
  const TQrnTablePath P = QrnSplitTablePath(DataFile);
  if (!QrnSplitTablePath(IndexName).Ext.empty()) return P.Dir + IndexName;
  return P.Dir + IndexName + (!P.Name.empty() && P.Name[0] == '~' ? ".$$i" : ".ind");
}

std::string QrnFullTextIndexFileName(const std::string& DataFile, int Level, const std::string& IndexName) {
  return Base(DataFile) + "!" + IndexName + (Level == 6 ? ".qrnf" : ".ift");
}

static std::string ByDataExtension(const std::string& DataFile, const char* Level6, const char* Relation,
                                   const char* Other) {
  // Level6 is chosen for ".qrnt", Relation for ".rel" and Other for any other extension, compared
  // case-insensitively.
  const std::string Ext = Lower(QrnSplitTablePath(DataFile).Ext);
  return Base(DataFile) + (Ext == ".qrnt" ? Level6 : Ext == ".rel" ? Relation : Other);
}

std::string QrnRedoLogFileName(const std::string& DataFile) { return ByDataExtension(DataFile, ".qrnr", ".rtr", ".tra"); }

std::string QrnOldSystemIndexFileName(const std::string& DataFile, const std::string& Ext) {
  const TQrnTablePath P = QrnSplitTablePath(DataFile);
  // Only the base name is cut to 40 characters; the directory is kept whole.
  return P.Dir + P.Name.substr(0, 40) + Ext;
}

std::string QrnLevel6RelationTableName(const std::string& DataFile, const std::string& Column) {
  return Base(DataFile) + "!rel_" + Column + ".qrnt";
}

}  // namespace qrn
