#include <gtest/gtest.h>

#include "updater/version_compare.h"

namespace upd {
namespace {

TEST(CompareVersions, OrdersDottedVersions) {
  struct Case { const char* a; const char* b; int expected; } cases[] = {
      {"2.0.0.10", "2.0.0.9", 1},     // numbers, not texts
      {"2.0.0.9", "2.0.0.10", -1},
      {"2.0.0.0", "2.0.0.0", 0},
      {"2.0", "2.0.0.0", 0},          // missing parts are 0
      {"2.0", "2.0.0.1", -1},
      {"2.0.0.09", "2.0.0.9", 0},     // leading zeros
      {"10.0", "9.99", 1},
      {"2.0.0.99999999999999999999", "2.0.0.100000000000000000000", -1},  // beyond 64 bits
      {"2.0.0.beta", "2.0.0.alpha", 1},  // not numbers: text order
      {"2.0.0.1a", "2.0.0.10", 1},    // '1a' vs '10' as texts: 'a' > '0'
      {"2.0.0.0", "2.0.0.", 1},       // an empty part is text, "0" sorts after ""
      {"", "", 0},
      {"2.0.0.10 ", "2.0.0.9", 1},    // blanks around the version and its parts do not count
      {" 2.0.0.10\t", "2.0.0.10", 0},
      {"2 . 0 . 0 . 10", "2.0.0.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int order = CompareVersions(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.expected);
  }
}

}  // namespace
}  // namespace upd
