// Building record images from text values, for `qrn import`.
//
// The value forms are the ones `qrn dump` writes, so that a dump imports back into a table of
// the same definition exactly:
//   integers, record ids, links  decimal ("-12")
//   booleans                     true / false (also the engine's True, False, Ja, Nein)
//   floats                       the shortest exact text ("0.1", "1e+300", "inf", "nan")
//   dates                        YYYY-MM-DD          (or a form the engine reads: "29.02.2024")
//   times                        HH:MM:SS.mmm        (or HH:MM[:SS[.fff]])
//   time stamps                  YYYY-MM-DDTHH:MM:SS.mmm
//   enumerations                 the value's name or number
//   GUIDs                        {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//   fixed binaries, blobs        base64
//   texts, memos                 UTF-8
// A null field (CSV: an empty unquoted field; JSON: null) is null; in a column that cannot be
// null it is an empty text for texts and an error (47) for every other type. A column the
// input does not name gets its default value, or null, or the value a new record starts with
// (0, the empty text, 1 January 1). A record-id column left null gets a new id when the record
// is appended.
//
// Nothing is cut or replaced silently: a text longer than its column (43), a character that the
// table's ANSI code page cannot hold, a binary value longer than its column, invalid UTF-8 or
// base64 are errors, as is a value for a relation column (14).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/base_table.h"

namespace qrn {
class TQrnDataType;
}

namespace qrn::tool {

// One input value: the text, or null.
struct TFieldText {
  std::string Text;
  bool Null = false;
};

// A value that does not fit its column. Column is the column's name; the message is the
// engine's where it has one.
class EColumnValueError : public std::runtime_error {
 public:
  EColumnValueError(std::string Column, const std::string& Message)
      : std::runtime_error(Message), FColumn(std::move(Column)) {}
  std::string FColumn;
};

// Parsed records waiting to be appended: the images one after the other, the memo and blob
// values of the records that have any, and whether a record still needs a record id.
struct TRecordBatch {
  std::int32_t RecordSize = 0;
  std::vector<std::uint8_t> Images;
  std::vector<int> Lines;                    // input line of each record
  std::vector<bool> NeedsRecordId;
  std::map<std::size_t, TQrnBlobList> Blobs;  // by record index
  std::uint32_t LargestRecordId = 0;         // largest record id given in the input

  std::size_t Count() const { return Lines.size(); }
  std::uint8_t* Image(std::size_t I) { return Images.data() + I * static_cast<std::size_t>(RecordSize); }
};

class TRecordBuilder {
 public:
  // Table must be open; its definitions must outlive the builder.
  explicit TRecordBuilder(TQrnBaseTable& Table);

  // The column (from 0) of an input name, compared without regard to case; raises EQrnEngine
  // 83 "Data field not found" for an unknown name.
  int ColumnOf(const std::string& Name) const;

  // Appends one record to Batch: Values pairs a column (from 0) with its value, each column
  // at most once. Raises EColumnValueError.
  void Add(const std::vector<std::pair<int, TFieldText>>& Values, int Line, TRecordBatch& Batch) const;

 private:
  void SetValue(int Column, const TFieldText& Value, std::uint8_t* Record, TQrnBlobList& Blobs,
                bool& HasRecordId, std::uint32_t& RecordId) const;
  void SetDefaults(std::uint8_t* Record, const std::vector<bool>& Given) const;

  TQrnBaseTable& FTable;
  std::vector<const TQrnDataType*> FTypes;
  std::vector<std::uint8_t> FEmpty;  // the image a new record starts with
};

// Base64 (RFC 4648, with padding) to bytes; false when Text is not base64.
bool DecodeBase64(const std::string& Text, std::string& Bytes);

}  // namespace qrn::tool
