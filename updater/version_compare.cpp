/*
 * Splits each version at dots, trims every part, and walks both part lists side by side, padding
 * the shorter one with "0". The first pair of parts that differs decides the result. A pair
 * compares as numbers only when both parts are all digits.
 */
#include "updater/version_compare.h"

#include <algorithm>
#include <vector>

namespace upd {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Always returns at least one part, and empty parts are kept: "2." gives "2" and "", and "2..1"
// has an empty middle part.
std::vector<std::string_view> SplitParts(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    parts.push_back(TrimBlanks(version.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// An empty part is not a number, so it compares as text; against a padded "0" the empty prefix
// sorts first, which makes "2." older than "2".
bool IsNumber(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Digits only, any length: leading zeros dropped, then longer is larger, then text order.
int CompareNumbers(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  // An all-zero part is stripped to empty, so "000" equals "0"; "007" against "10" becomes "7"
  // against "10", and the shorter one is the smaller.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

int CompareTexts(std::string_view a, std::string_view b) {
  // Character codes as unsigned bytes, a prefix sorting first.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> pa = SplitParts(a);
  const std::vector<std::string_view> pb = SplitParts(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view x = i < pa.size() ? pa[i] : std::string_view("0");
    const std::string_view y = i < pb.size() ? pb[i] : std::string_view("0");
    // Mixed parts fall back to text order: "10" against "9a" compares '1' with '9' and is older.
    const int order = IsNumber(x) && IsNumber(y) ? CompareNumbers(x, y) : CompareTexts(x, y);
    if (order != 0) return order;
  }
  return 0;
}

}  // namespace upd
