// Conversion of the text of a literal into a value of a column's type.
//
// Used when a literal of a condition meets a column: the literal's text is read by the target's
// column code (numbers in decimal, Booleans as Ja/True/Nein/False, dates, times and time stamps
// in the fixed forms or, with LocalFormats, first in the local forms of date_time_codec.h, GUIDs
// in the registry form, enumerations by number or item name). ANSI targets get the text in the
// collation's code page ('?' for characters it lacks). Failures are engine errors 44, 46, 50, 81,
// 137, 140 and 158 naming the text.
#pragma once

#include <string_view>

#include "engine/types/data_type.h"

namespace qrn {

// The provisional type of a string literal: an ANSI string when every character is below 256,
// otherwise a wide string; nullable, level 6, default collation, with the rounded length of
// GetApproxStringType so that few literal types exist.
const TQrnDataType* QrnLiteralStringType(std::u16string_view Text);

void ConvertLiteral(std::u16string_view Text, const TQrnDataType* Type, TQrnDataValue& Value, bool LocalFormats);

}  // namespace qrn
