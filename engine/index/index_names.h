// Index names: the file that holds an index, the kind of an index, the system index names and
// the comparison of names.
//
// File of an index (<dir>: the directory of the table's data file, <table>: its name):
//   level 6       <dir><table>!<index>.qrni
//   levels 4-5    <dir><table>!<index>.ind
//   levels 1-3    <dir><index>, with ".ind" added when <index> has no extension (".$$i" when
//                 the table name begins with "~")
//
// System indexes are found by name. Levels 4-6: "sys_Primary", "sys_Unique<n>", "sys_Inr",
// "sys_Id", "sys_In<1-9>", "sys_FK<constraint>". Levels 1-3: index names with the extension
// ".inr", ".id" or ".in<1-9>" after the table name cut to 40 characters.
//
// Kinds (GetIndexKind):
//   kind                  levels 4-6                                   levels 1-3
//   1 user                a name with an extension; any name not      no extension, ".ind",
//                         beginning with "sys_" or "tmp"              ".$$i"
//   2 temporary           beginning with "tmp" (case-sensitive)       another 4-character
//                                                                     extension ".$xx"
//   3 automatic system    "sys_Id", "sys_Inr", "sys_In<n>", n >= 1    ".inr", ".id", ".in<1-9>"
//   4 other system        any other name beginning with "sys_"        -
//   0                     -                                           any other extension
// "sys_" and the system names compare case-insensitively, extensions too. Kinds 3 and 4 are
// automatic: such an index is rebuilt from the table when its file is missing or unreadable.
#pragma once

#include <string>

namespace qrn {

enum TQrnIndexKind : int {
  ikOther = 0,
  ikUser = 1,
  ikTemporary = 2,
  ikAutomaticSystem = 3,
  ikSystem = 4,
};

// The full file name of index IndexName of the table whose data file is DataFile (a UTF-8 path).
std::string CalcIndexFileName(const std::string& DataFile, int TableLevel, const std::u16string& IndexName);

TQrnIndexKind GetIndexKind(int TableLevel, const std::u16string& IndexName);
inline bool QrnIsAutomaticIndexKind(TQrnIndexKind Kind) { return Kind == ikAutomaticSystem || Kind == ikSystem; }

// System index names. TableName is the table's name (no directory, no extension); it names the
// system indexes of levels 1-3 only.
extern const char16_t* const QRN_SYS_PRIMARY;  // "sys_Primary"
extern const char16_t* const QRN_SYS_INR;      // "sys_Inr"
extern const char16_t* const QRN_SYS_ID;       // "sys_Id"
std::u16string QrnSysUniqueName(int Position);                             // "sys_Unique<n>"
std::u16string QrnSysForeignKeyName(const std::u16string& Constraint);     // "sys_FK<name>"
// The record-id index (record id -> record): "sys_Inr" or "<table>.inr".
std::u16string QrnSysInrName(int TableLevel, const std::u16string& TableName);
// The record-id order index: "sys_Id" or "<table>.id".
std::u16string QrnSysIdName(int TableLevel, const std::u16string& TableName);
// The index of the Number-th indexed link column (1-9): "sys_In<n>" or "<table>.in<n>".
std::u16string QrnSysInName(int TableLevel, const std::u16string& TableName, int Number);

// Whether Name, less an extension ".ind" or ".qrni" (any case), names the index FName: compared
// with the engine default collation without options, that is ignoring case (IsSameName).
bool IsSameName(const std::u16string& FName, const std::u16string& Name);

}  // namespace qrn
