// TQrnSortDef: the definition of an index (or of a sort order), and its specification text.
//
// A definition is a list of levels, each naming a column (from 1), the column's type code, the
// bytes its key part takes and whether it sorts descending; plus the flags Unique, VarSize and
// Calculated and FSize, the bytes of a whole key (the int32 record number included):
//   column index:     FSize = 4 + sum of the levels' Size
//   calculated index: one level (result type code, ColumnNo 0, result data size);
//                     FSize = 4 + result data size at level 6, 4 + 256 at levels 1-5
// IsVarSize marks a level-6 column index with a string level (type 1 or 18), and every
// definition read from a B+ tree file: its string key parts take only the bytes in use.
//
// Specification text: column references separated by commas (a comma inside (), [], {} or
// quotes does not separate; blanks, tabs and line ends before a reference are skipped). A
// reference is a column name or a column number from 1; a leading "-" makes the level
// descending; a suffix ":<number>" is accepted and ignored; a leading "$" is dropped; a
// reference beginning with "{" loses its first and last character. "(<expression>)" is a
// calculated index. TQrnSpecReference is one parsed reference; resolving names against a
// table's columns is index_definition.h.
//
// Levels carry a second part, filled when a definition is bound to a table's columns
// (QrnBindSortDef in index_definition.h): where the column sits in a record and what the key
// order needs (Assigned flag, prefix width, collation). Keys are built and compared only with a
// bound definition (index_key.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrn {

class TQrnCollation;
struct TQrnCalculation;  // calculated_key.h

// A level code that stores the record id of a linked record instead of a column value.
constexpr std::uint8_t QRN_LINKED_RECORD_ID_TYPE = 25;

struct TQrnSortLevel {
  // ---- Stored in the index file
  std::uint8_t ColumnType = 0;  // the column's type code, or QRN_LINKED_RECORD_ID_TYPE
  std::int16_t ColumnNo = 0;    // from 1 (0 for a calculated index)
  std::uint16_t Size = 0;       // bytes of the key part (shorter than the column: a string prefix)
  bool Descending = false;

  // ---- Bound to the table (QrnBindSortDef)
  std::int32_t Position = 0;         // byte offset of the column in a record
  std::int16_t ColumnSize = 0;       // the column's bytes in a record
  bool HasAssigned = false;          // the column's image carries an Assigned flag
  int PrefixWidth = 0;               // string levels: bytes of the length prefix
  int CharSize = 0;                  // string levels: 1 (ANSI) or 2 (wide); 0 otherwise
  std::int32_t MaxChars = 0;         // string levels: characters the key part holds
  const TQrnCollation* Collation = nullptr;  // string levels: the column's collation

  bool IsString() const { return ColumnType == 1 || ColumnType == 18; }
  bool IsPrefix() const { return Size != static_cast<std::uint16_t>(ColumnSize); }
};

struct TQrnSortDef {
  std::u16string FName;        // the index name ("" when none)
  std::u16string FSource;      // the specification text it was made from ("" when read from a file)
  bool IsUnique = false;
  bool IsVarSize = false;
  bool IsCalculated = false;
  std::vector<TQrnSortLevel> Items;  // LevelCount entries, at most 256
  std::u16string FExpression;  // calculated: the expression text as stored
  // Calculated and bound: the prepared expression (shared by the copies of a definition).
  std::shared_ptr<TQrnCalculation> FCalculation;
  std::uint32_t FSize = 4;     // key bytes, record number included

  // The table level the definition is bound to; 0 = not bound.
  int BoundLevel = 0;

  std::int16_t LevelCount() const { return static_cast<std::int16_t>(Items.size()); }
  bool IsBound() const { return BoundLevel != 0; }
};

// One column reference of a specification text.
struct TQrnSpecReference {
  std::u16string Name;     // the name or number as written, without "-", "$", "{}" and ":n"
  bool Descending = false;
};

// The parsed form of a specification text.
struct TQrnParsedSpec {
  bool IsCalculated = false;
  std::u16string Expression;                // calculated: the text between "(" and ")"
  std::vector<TQrnSpecReference> References;  // column index: the references in order
};

// Parses a specification text. Raises EQrnEngine 98 "Invalid index specification "%s"" (with
// the text) for an empty reference or a "(" without its closing ")".
TQrnParsedSpec QrnParseIndexSpecification(const std::u16string& Spec);

}  // namespace qrn
