// The --index option of `qrn create`: "NAME=SPEC [UNIQUE]".
//
// NAME is the index name, SPEC the index specification text ("TELEP", "IRSZ,-TELEP"; see
// engine/index/sort_def.h) and a last blank-separated word UNIQUE (any case) makes the index
// unique. Blanks around NAME and SPEC are dropped. Only the form is checked here; the engine
// checks the name, resolves the specification against the columns (QrnCalcIndexDefinition) and
// reports its own errors when the table is created.
#pragma once

#include <stdexcept>
#include <string_view>

#include "engine/storage/table_definition.h"

namespace qrn::tool {

class EIndexOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EIndexOptionError naming the option when NAME or SPEC is missing.
TQrnIndexDefinition ParseIndexOption(std::string_view Option);

}  // namespace qrn::tool
