// Ordering of dotted version texts ("2.0.0.10").
//
// Versions are compared part by part; blanks (spaces and tabs) around each part are not part
// of it, so "2.0.0.10 " is "2.0.0.10". Two parts made only of digits compare as numbers of any
// length; otherwise the two parts compare as texts, character code by character code. A part
// missing from the shorter version counts as "0", so "2.0" equals "2.0.0".
#pragma once

#include <string_view>

namespace upd {

// Negative when `a` is older than `b`, 0 when they are the same version, positive when newer.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace upd
