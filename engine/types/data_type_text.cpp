/*
 * Reads and writes the plain text forms of numbers used by the types. Input text is UTF-16; it is
 * trimmed of spaces and tabs, narrowed to ASCII and handed to std::from_chars, which does not
 * depend on the C locale. Floats are written through snprintf with up to 15 significant digits.
 * Two small helpers compare ASCII text case-insensitively and widen ASCII to UTF-16.
 */
#include "engine/types/data_type_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qrn {

static std::u16string_view TrimBlanks(std::u16string_view T) {
  while (!T.empty() && (T.front() == u' ' || T.front() == u'\t')) T.remove_prefix(1);
  while (!T.empty() && (T.back() == u' ' || T.back() == u'\t')) T.remove_suffix(1);
  return T;
}

// Copies an ASCII text into Out; false when a character is not ASCII.
static bool ToAscii(std::u16string_view T, std::string& Out) {
  Out.clear();
  for (char16_t C : T) {
    if (C >= 128) return false;
    Out.push_back(static_cast<char>(C));
  }
  return true;
}

std::optional<std::int64_t> QrnParseIntegerText(std::u16string_view Text) {
  std::string S;
  // An empty or all-blank text, or one holding any character at 128 or above, gives nullopt.
  if (!ToAscii(TrimBlanks(Text), S) || S.empty()) return std::nullopt;
  const char* First = S.data();
  const char* Last = S.data() + S.size();
  // A leading '+' is skipped by hand because from_chars accepts only '-'. "+-5" is refused so that
  // two signs cannot get through. A value beyond the int64 range makes from_chars report an error,
  // and any trailing character leaves Ptr short of Last; both give nullopt.
  if (*First == '+') {
    ++First;
    if (First == Last || *First == '-') return std::nullopt;
  }
  std::int64_t V = 0;
  auto [Ptr, Ec] = std::from_chars(First, Last, V);
  if (Ec != std::errc() || Ptr != Last) return std::nullopt;
  return V;
}

std::optional<double> QrnParseFloatText(std::u16string_view Text, char16_t DecimalSeparator) {
  std::string S;
  // With DecimalSeparator ',' the text "3,5" becomes "3.5" before parsing. A '.' already in the
  // text stays as it is, so both forms are read.
  std::u16string Copy(TrimBlanks(Text));
  for (char16_t& C : Copy)
    if (C == DecimalSeparator) C = u'.';
  if (!ToAscii(Copy, S) || S.empty()) return std::nullopt;
  const char* First = S.data();
  const char* Last = S.data() + S.size();
  bool Negative = false;
  // The sign is taken off first so that the digit check below sees the first digit. The parsed
  // magnitude is negated at the end.
  if (*First == '+' || *First == '-') {
    Negative = *First == '-';
    ++First;
  }
  // Digits or a leading '.' must follow; this keeps out "inf", "nan" and hexadecimal forms.
  if (First == Last || !((*First >= '0' && *First <= '9') || *First == '.')) return std::nullopt;
  double V = 0;
  auto [Ptr, Ec] = std::from_chars(First, Last, V, std::chars_format::general);
  if (Ec != std::errc() || Ptr != Last) return std::nullopt;
  return Negative ? -V : V;
}

std::string QrnFormatFloat(double Value) {
  // Zero, including -0.0, is written as "0"; %.15g would write -0.0 as "-0".
  if (Value == 0) return "0";
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.15g", Value);
  return Buf;
}

bool QrnSameTextAscii(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char16_t X = A[I], Y = B[I];
    // Only a to z are folded, so letters outside ASCII must match exactly.
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// Each byte widens to one char16_t, which gives the right text only for ASCII input.
std::u16string QrnAsciiToUtf16(std::string_view Text) { return std::u16string(Text.begin(), Text.end()); }

}  // namespace qrn
