// TQrnTableFormulas: the formula columns of one table and their computation (BerechneFormeln).
//
// A column with a formula has calculation purposes (TQrnColumnDef::GetCalculationPurposes):
// 1 default value (no option 0x01), 2 computed when the record is stored (0x01 with 0x04), 4
// computed whenever the record changes (0x01 alone). Formulas are in the SQL syntax
// (value_expression.h); a formula in the script syntax (every formula below level 5, and one
// starting with '@' at levels 5 and 6) is refused with 187 when the formulas are set up, so
// that a table whose values the engine cannot compute is never written as if it could.
//
// Calculate (buffer, purposes):
//  1. each formula of the purposes is prepared against the table's columns, once for the life
//     of the object; a result type that does not convert into the column's type (explicitly)
//     is 44 "<result SQL type>-><column SQL type>"; the NULL literal converts into every column;
//  2. rounds: each formula in column order is computed on the current buffer and stored into
//     it (a NULL for a column that is not nullable is 47 naming the column; a value that does
//     not convert raises the type's error). When a round changed any computed column's image,
//     another round follows, up to as many rounds as the table has columns; so a formula that
//     reads a later formula column gets its final value, and a cycle ends after that many.
// The image stands for the column's text form: an image the type writes is canonical, so two
// images are equal exactly when the values are.
//
// Formulas cannot target or read memo, wide-memo and blob columns (187): a record being
// appended holds no valid memo references until its blob list is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/storage/table_definition.h"

namespace qrn {

class TQrnValueExpression;

// Whether a formula or check condition of a table of Level is written in the script syntax.
bool QrnIsScriptFormula(const std::u16string& Text, int Level);

class TQrnTableFormulas {
 public:
  // Columns and TableName describe the table; Columns must outlive the object. Raises 187
  // naming the first column whose formula is in the script syntax.
  TQrnTableFormulas(const TQrnColumnDefs& Columns, int Level, std::u16string TableName);
  ~TQrnTableFormulas();
  TQrnTableFormulas(const TQrnTableFormulas&) = delete;
  TQrnTableFormulas& operator=(const TQrnTableFormulas&) = delete;

  // Whether any column has a formula of one of Purposes.
  bool Has(int Purposes) const;
  // Step 1 for the formulas of Purposes (raises their errors).
  void Prepare(int Purposes);
  // Steps 1 and 2 on a record image of the table's record size.
  void Calculate(std::uint8_t* Buffer, int Purposes);

 private:
  struct TFormula;
  void PrepareOne(TFormula& Formula);

  const TQrnColumnDefs& FColumns;
  TQrnFilterTable FTable;
  std::vector<std::unique_ptr<TFormula>> FFormulas;  // in column order
};

}  // namespace qrn
