// TQrnValueExpression: one expression of the SQL syntax (sql_parser.h) computed against the
// record images of one table: a formula column's formula, a calculated index's expression.
//
// Life: created with its text; Prepare parses the whole text as one expression, binds its
// column names and types it (the rules of condition.h: names without regard to case, number
// tokens keep their type, a text literal keeps its own type since no column stands opposite
// it); then Compute runs any number of times. Preparing again starts over.
//
// Memo, wide-memo and blob columns are refused at Prepare (187) unless the table description
// can read them (TQrnFilterTable::ReadMemo).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/filter/condition.h"

namespace qrn {

struct TQrnExpression;

class TQrnValueExpression {
 public:
  explicit TQrnValueExpression(std::u16string Source);
  ~TQrnValueExpression();
  TQrnValueExpression(const TQrnValueExpression&) = delete;
  TQrnValueExpression& operator=(const TQrnValueExpression&) = delete;

  const std::u16string& Source() const { return FSource; }

  // Raises EQrnEngine: 25 with the parser's message (an empty text, text after the expression),
  // and the preparation errors of condition.h (42, 44, 50, 144, 187). The expression is then
  // unprepared. Table.Columns must outlive the prepared expression.
  void Prepare(const TQrnFilterTable& Table, TQrnPrepareOptions Options = 0);
  bool IsPrepared() const { return FTree != nullptr; }
  // The type of the computed values (nullptr while unprepared).
  const TQrnDataType* ResultType() const;

  // The value for the record image Record. It may refer into Record and lives until the next
  // Compute. Raises the errors of computing (43, 81, 161, 178) and 7 while unprepared.
  const TQrnDataValue& Compute(const std::uint8_t* Record);

 private:
  std::u16string FSource;
  TQrnFilterTable FTable;
  std::unique_ptr<TQrnExpression> FTree;
  std::unique_ptr<TQrnConditionContext> FContext;
};

}  // namespace qrn
