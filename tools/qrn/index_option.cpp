/*
 * Parses one NAME=SPEC [UNIQUE] option into an index definition. The text is split at its first
 * "=" and both halves are trimmed. A final UNIQUE word is then peeled off the specification, and
 * both texts are converted to UTF-16.
 */
#include "tools/qrn/index_option.h"

#include <cctype>
#include <string>

#include "engine/types/text.h"

namespace qrn::tool {

namespace {

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
  return Text;
}

// Compares case-insensitively with UNIQUE, so "unique" and "Unique" both match.
bool IsUniqueWord(std::string_view Word) {
  static constexpr std::string_view kUnique = "UNIQUE";
  if (Word.size() != kUnique.size()) return false;
  for (std::size_t i = 0; i < Word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Word[i])) != kUnique[i]) return false;
  return true;
}

}  // namespace

TQrnIndexDefinition ParseIndexOption(std::string_view Option) {
  const auto Fail = [&](const std::string& What) -> EIndexOptionError {
    return EIndexOptionError("Index \"" + std::string(Option) + "\": " + What + " (expected NAME=SPEC [UNIQUE])");
  };
  const std::size_t Equal = Option.find('=');
  if (Equal == std::string_view::npos) throw Fail("no \"=\"");
  const std::string_view Name = Trim(Option.substr(0, Equal));
  std::string_view Spec = Trim(Option.substr(Equal + 1));
  if (Name.empty()) throw Fail("the index name is missing");
  TQrnIndexDefinition Def;
  // Spec is already trimmed, so the text after its last blank is its last word. "IRSZ,-TELEP
  // unique" gives Unique and the spec "IRSZ,-TELEP", while a spec of just "UNIQUE" has no blank
  // and stays the specification.
  const std::size_t Blank = Spec.find_last_of(" \t");
  if (Blank != std::string_view::npos && IsUniqueWord(Spec.substr(Blank + 1))) {
    Def.Unique = true;
    Spec = Trim(Spec.substr(0, Blank));
  }
  if (Spec.empty()) throw Fail("the specification is missing");
  Def.Name = Utf8ToUtf16(Name);
  Def.Specification = Utf8ToUtf16(Spec);
  return Def;
}

}  // namespace qrn::tool
