// The engine default collation ("Quarn", locale id 512): fixed tables, no platform service.
//
// Strings are compared character by character after mapping each character:
//  - '^' compares as a space;
//  - 'ß' compares as "ss" unless scoLigatureSensitive is set (then it is an accented 's');
//  - character 127 compares as the highest character (255 for ANSI, 65535 for wide);
//  - characters 128 to 255 (code page 1252 positions for ANSI bytes, the same code points for
//    wide text) are replaced by their base letter ('é' -> 'e'); with scoAccentSensitive the
//    position of the first replaced character of each string is remembered;
//  - unless scoCaseSensitive is set, 'a' to 'z' are upper-cased; nothing else changes case and
//    wide characters from 256 upward compare unchanged (so 'ő' and 'Ő' differ).
// The first differing mapped character decides, a proper prefix is less, and among strings with
// equal mapped content the accent positions decide: equal positions are forgotten and tracking
// goes on; at the end the string with the smaller remembered position (an accented letter where
// the other has a plain one) is greater.
//
// ANSI bytes are always read as code page 1252 positions, whatever the ANSI code page in use; so
// code page 1250's ő, ű, Ő, Ű (0xF5, 0xFB, 0xD5, 0xDB) fold to o, u, O, U.
//
// Case mapping: 'a'-'z', 0xE0-0xF6 and 0xF8-0xFE against their upper-case partners 32 lower, and
// 0xFF against 0x9F (wide: U+0178). Nothing else changes.
#pragma once

#include "engine/types/collation.h"

namespace qrn {

class TQrnDefaultCollation final : public TQrnCollation {
 public:
  explicit TQrnDefaultCollation(TStrCmpOptions Options);

  int CompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions ExtraOptions = 0) const override;
  int CompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions ExtraOptions = 0) const override;

  std::u16string UpperWide(std::u16string_view Text) const override;
  std::u16string LowerWide(std::u16string_view Text) const override;
  std::string UpperAnsi(std::string_view Text) const override;
  std::string LowerAnsi(std::string_view Text) const override;
};

// Comparison without the prefix-maximum rule, with exactly the options given.
int QrnDefaultCompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions Options);
int QrnDefaultCompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions Options);

}  // namespace qrn
