// Text forms of numbers shared by the types and the literal conversion: reading decimal integers
// and floats without the C locale's influence, and writing floats with at most 15 significant
// digits, '.' as the decimal separator, no digit grouping and no trailing zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

// A decimal integer with an optional sign; surrounding blanks are ignored.
std::optional<std::int64_t> QrnParseIntegerText(std::u16string_view Text);
// A decimal number with '.' (or DecimalSeparator) as separator and an optional exponent.
std::optional<double> QrnParseFloatText(std::u16string_view Text, char16_t DecimalSeparator = u'.');
std::string QrnFormatFloat(double Value);

// ASCII case-insensitive equality.
bool QrnSameTextAscii(std::u16string_view A, std::u16string_view B);

std::u16string QrnAsciiToUtf16(std::string_view Text);

}  // namespace qrn
