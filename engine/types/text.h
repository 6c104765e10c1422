// Text helpers shared by the whole engine.
//
// Names and texts stored in files and string values are UTF-16 (std::u16string); file paths and
// messages are UTF-8 (std::string). ANSI text (single-byte strings in tables of levels 1 to 5 and
// ANSI columns) is converted with a Windows code page through ICU's converters.
//
// The "system ANSI code page" is a process-wide setting (default 1252). Kodvar sets 1250.
//
// Malformed UTF-8 or UTF-16 (truncated sequences, lone surrogates) converts to U+FFFD. A code page
// that ICU cannot convert raises std::runtime_error "Code page %d is not supported".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

int GetSystemAnsiCodePage();
// Raises (and keeps the old setting) when the code page cannot be converted.
void SetSystemAnsiCodePage(int CodePage);

// ANSI bytes -> UTF-16 with the given Windows code page.
std::u16string AnsiToUtf16(std::string_view Ansi, int CodePage);
// UTF-16 -> ANSI bytes with the given Windows code page. When Compose is set, a letter followed by
// combining marks is first composed (NFC) where the code page has the composed letter. Characters
// the code page cannot represent become '?' (no best-fit mapping: 'ő' in 1252 is '?', not 'o').
std::string Utf16ToAnsi(std::u16string_view Text, int CodePage, bool Compose = false);

}  // namespace qrn
