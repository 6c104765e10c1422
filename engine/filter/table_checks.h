// TQrnTableChecks: the check constraints of one table, tested on every record before it is
// appended or stored.
//
// Each check is a condition in the SQL syntax (condition.h) over the table's columns, prepared
// once for the life of the object (without jokers or local formats). A record passes a check
// only when the condition is TRUE for it: FALSE and also UNKNOWN (a NULL compared) violate it,
// with 167 "The record violates a constraint: "%s"" naming the condition's text. A check that
// is meant to let NULLs pass says so ("x IS NULL OR x > 0"). An error inside a condition (an
// unknown column, a division by zero) is raised unchanged.
//
// Conditions cannot read memo, wide-memo or blob columns (187 when first tested): before an
// append writes its blob list, the record's memo references are not valid.
//
// A condition in the script syntax (every check below level 5, and one starting with '@') is
// refused with 187 when the checks are set up: a check the engine cannot test would otherwise
// be skipped silently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/storage/table_definition.h"

namespace qrn {

class TQrnTableChecks {
 public:
  // Columns must outlive the object. Raises 187 for a condition in the script syntax.
  TQrnTableChecks(const std::vector<TQrnCheckDef>& Checks, const TQrnColumnDefs& Columns, int Level,
                  std::u16string TableName);
  ~TQrnTableChecks();
  TQrnTableChecks(const TQrnTableChecks&) = delete;
  TQrnTableChecks& operator=(const TQrnTableChecks&) = delete;

  bool Empty() const { return FChecks.empty(); }
  // Prepares every condition not yet prepared (raises its error).
  void Prepare();
  // Raises 167 for the first check that Record does not pass.
  void Check(const std::uint8_t* Record);

 private:
  TQrnFilterTable FTable;
  std::vector<std::unique_ptr<TQrnSqlCondition>> FChecks;
};

}  // namespace qrn
