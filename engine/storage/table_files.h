// Names of the files that make up a table of a directory database.
//
// <dir> is the directory of the data file (with trailing '/'), <name> the data file name
// without extension:
//
//   file               levels 1-5                        level 6
//   data               <dir><name>.dat                   <dir><name>.qrnt
//   memo               <dir><name>.mmo                   <dir><name>.qrnm
//   blob               <dir><name>.blb                   <dir><name>.qrnb
//   user index         4-5: <dir><name>!<index>.ind      <dir><name>!<index>.qrni
//                      1-3: <dir><index>[.ind | .$$i]
//   full-text index    <dir><name>!<index>.ift           <dir><name>!<index>.qrnf
//
// Lock, record-move and redo-log files follow the data file's extension, not the level:
// ".qrnt" -> .qrnl/.qrnv/.qrnr, ".rel" (relation table) -> .rnt/.rmv/.rtr, otherwise
// .net/.mov/.tra (lock and record-move names: QrnLockFileName, QrnRecordMoveFileName in
// lock_file.h). Extensions are compared without regard to case.
#pragma once

#include <string>

namespace qrn {

struct TQrnTablePath {
  std::string Dir;   // "" or ending in '/'
  std::string Name;  // without extension
  std::string Ext;   // "" or starting with '.', as written
};

TQrnTablePath QrnSplitTablePath(const std::string& Path);
// Case-insensitive comparison of an extension (with its dot) with Ext.
bool QrnHasExtension(const std::string& Path, const std::string& Ext);

// ".qrnt" for level 6, ".dat" for the other levels.
std::string QrnDataFileExtension(int Level);

std::string QrnMemoFileName(const std::string& DataFile, int Level);
std::string QrnBlobFileName(const std::string& DataFile, int Level);
std::string QrnIndexFileName(const std::string& DataFile, int Level, const std::string& IndexName);
std::string QrnFullTextIndexFileName(const std::string& DataFile, int Level, const std::string& IndexName);
std::string QrnRedoLogFileName(const std::string& DataFile);
// System index files of levels 1-3: the table name cut to 40 characters with Ext (".inr",
// ".id", ".in1" ... ".in9").
std::string QrnOldSystemIndexFileName(const std::string& DataFile, const std::string& Ext);
// Relation table of a relation column: "<name>.rel" at levels <= 5 (named by the caller),
// "<dir><name>!rel_<column>.qrnt" at level 6.
std::string QrnLevel6RelationTableName(const std::string& DataFile, const std::string& Column);

}  // namespace qrn
