// The table component's columns: field definitions from the cursor's column descriptions, the
// field classes made for them, and the readers and writers of column values in a record image.
//
// Column type → field type (size, attributes):
//   ANSI string, single character   ftString      size = characters
//   wide string                     ftWideString  size = characters
//   Integer                         ftInteger
//   SmallInt, Byte                  ftSmallint
//   Float                           ftFloat       precision = the column's scale
//   Time                            ftTime        precision = the column's
//   Boolean                         ftBoolean
//   Date / TimeStamp                ftDate / ftDateTime
//   ANSI memo / wide memo / blob    ftMemo / ftWideMemo / ftBlob
//   Enum                            ftWideString  size 40 (the value's name)
//   Link                            ftWideString  size 255
//   Relation                        ftWideString  size 8192
//   record id                       ftAutoInc     always read-only
//   BigInt                          ftLargeint
//   Guid                            ftGuid        size 38 ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}")
//   anything else                   ftUnknown
// A calculated column is read-only. A column is required when it is not nullable; a record-id
// column never is (the engine numbers it).
//
// Values: texts are read and written through the column's type object (the ANSI code page of
// its collation), dates as TDateTime (days since 30.12.1899). Memo and blob columns hold a
// reference into the memo or blob file: their contents come from the cursor
// (QrnTableReadBlob) and become values with QrnBlobValue. A blob's value is a text of one
// character (0..255) per byte. Memo and blob values cannot be written.
#pragma once

#include <memory>
#include <string>

#include "dataset/components/qrn_dataset.h"
#include "dataset/framework/field.h"

namespace qrn {

// The field definition (name, type, size, attributes) of a column; FieldNo from 1.
TFieldDef QrnFieldDefOf(const TQrnFieldSpec& Spec, int FieldNo);
// The column with its field type and its type object (nullptr for relation and fixed-binary
// columns).
TQrnColumn QrnColumnOf(const TQrnFieldSpec& Spec, int TableLevel);

// The value of Column in the engine record Record; null when the column is null. Engine
// failures raise EQuarnError "Reading Data: <message>".
TFieldValue QrnReadColumn(const TQrnColumn& Column, const std::uint8_t* Record);
// Writes Value (of the field type's kind, or null) into Record. Raises EQuarnError
// "Writing Data: <message>" when the column refuses it (too long, null in a non-null column).
void QrnWriteColumn(const TQrnColumn& Column, std::uint8_t* Record, const TFieldValue& Value);

// The value of a memo (ANSI bytes), wide memo (UTF-16LE bytes) or blob column's contents.
TFieldValue QrnBlobValue(const TQrnColumn& Column, const std::string& Bytes);

// Field classes of the component. They read and write like the framework's own fields.
class TQrnStringField : public TField {
 public:
  TQrnStringField(std::u16string Name, int Size) : TField(std::move(Name), TFieldType::ftString, Size) {}
};

class TQrnWideStringField : public TField {
 public:
  TQrnWideStringField(std::u16string Name, int Size) : TField(std::move(Name), TFieldType::ftWideString, Size) {}
};

// Memo, wide memo and blob columns.
class TQrnBlobField : public TField {
 public:
  TQrnBlobField(std::u16string Name, TFieldType Type) : TField(std::move(Name), Type) {}
};

class TQrnLargeIntField : public TField {
 public:
  explicit TQrnLargeIntField(std::u16string Name) : TField(std::move(Name), TFieldType::ftLargeint) {}
};

// The component's field object for a definition.
std::unique_ptr<TField> QrnCreateField(const TFieldDef& Def);

}  // namespace qrn
