// Text helpers shared by the whole engine.
//
// Names and texts stored in files and string values are UTF-16 (std::u16string); file paths and
// messages are UTF-8 (std::string). ANSI text (single-byte strings in tables of levels 1 to 5 and
// ANSI columns) is converted with a Windows code page through ICU's converters.
//
// The "system ANSI code page" is a process-wide setting (default 1252). Kodvar sets 1250.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

int GetSystemAnsiCodePage();
void SetSystemAnsiCodePage(int CodePage);

// ANSI bytes -> UTF-16 with the given Windows code page.
std::u16string AnsiToUtf16(std::string_view Ansi, int CodePage);
// UTF-16 -> ANSI bytes with the given Windows code page. When Compose is set, a letter followed by
// a combining mark is first composed (NFC). Characters the code page cannot represent become '?'
// (no best-fit mapping).
std::string Utf16ToAnsi(std::u16string_view Text, int CodePage, bool Compose = false);

}  // namespace qrn
