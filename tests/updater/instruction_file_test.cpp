/*
 * Tests the UUE codec and the update instruction file built on it. UueEncode splits bytes into
 * lines of at most kUueMaxLineBytes, and UueDecodeLine returns an empty optional for a line it
 * cannot read. An instruction file holds twelve lines, each a label padded to 16 characters, then
 * ": ", then a value. Each line is converted to Latin-1, encoded as one UUE line and ended with
 * CRLF. Decoding takes each value from character 18 on and accepts seven lines when no proxy is
 * used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "updater/instruction_file.h"
#include "updater/uue_codec.h"

namespace upd {
namespace {

// Sets only the seven non-proxy fields; the proxy fields keep their defaults, which
// InstructionLines writes as "0" for PROXY USING and "Nil" for the others.
TUpdateInstructions Written() {
  TUpdateInstructions in;
  in.ProgramName = "Kodvar";
  in.ProgramVersion = "2.0.0.0";
  in.ProgramType = "Alap";
  in.ServerDir = "anon_ftp/updatesb";
  in.ServerInfFile = "736ipo-kodvard.cfg";
  in.AfterRun = "Kodvar";
  return in;
}

// Builds a file straight from raw text lines, without EncodeInstructionFile, so tests can produce
// files it would refuse; only the first encoded line is kept, so each text line has to fit in one
// UUE line.
std::string EncodeLines(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += UueEncode(Latin1FromUtf8(line)).front() + "\r\n";
  return file;
}

TEST(UueCodec, EncodesKnownLines) {
  // Reference encodings (standard UUE with backquotes for 0).
  struct Case { std::string text, encoded; } cases[] = {
      {"PROGRAM NAME    : Kodvar", "84%)/1U)!32!.04U%(\"`@(#H@2V]D=F%R"},
      {"PROXY USING     : 0", "34%)/6%D@55-)3D<@(\"`@(#H@,```"},
      {"Cat", "#0V%T"},
      {std::string("\0\0\0", 3), "#````"},
      {"a", "!80``"},
      {"ab", "\"86(`"},
      {"PROGRAM TYPE    : Alap\xe9rt", "94%)/1U)!32!465!%(\"`@(#H@06QA<.ER=```"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    const std::vector<std::string> lines = UueEncode(c.text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), c.encoded);
    EXPECT_EQ(UueDecodeLine(c.encoded), c.text);
  }
}

// A space is read wherever a backquote may stand, and characters missing from the end of a line
// decode as if they were there.
TEST(UueCodec, BlankReadsAsBackquote) {
  EXPECT_EQ(UueDecodeLine("84%)/1U)!32!.04U%(\" @(#H@2V]D=F%R"), "PROGRAM NAME    : Kodvar");
  EXPECT_EQ(UueDecodeLine("34%)/6%D@55-)3D<@(\" @(#H@,   "), "PROXY USING     : 0");
  // Trailing blanks trimmed away still decode to the same bytes.
  EXPECT_EQ(UueDecodeLine("34%)/6%D@55-)3D<@(\" @(#H@,"), "PROXY USING     : 0");
}

// The first character gives the byte count; characters beyond the groups those bytes need are
// never checked, so "`" followed by anything decodes to an empty string.
TEST(UueCodec, TrustsLengthAndIgnoresFillers) {
  struct Case { const char* line; const char* text; } cases[] = {
      // Length 1 ("!"): whatever fills the group is dropped.
      {"!80__", "a"},
      {"!80``XXXX", "a"},
      {"`", ""},
      // Fillers are not read at all, so characters outside the alphabet are fine there.
      {"!80zz", "a"},
      {"!80`~", "a"},
      {"\"86(~", "ab"},
      {"#0V%Tabc", "Cat"},
      {"`xyz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(UueDecodeLine(c.line), c.text);
  }
}

// Lowercase letters, '~' and 0x7f lie outside the '!'..'`' alphabet; they are rejected in any
// position that carries counted bits and in the length character. An empty line has no length
// character at all.
TEST(UueCodec, RejectsCharactersOutsideTheAlphabet) {
  // Characters that carry bits of the counted bytes, and the length character itself.
  for (const char* line : {"#0V%t", "#0V%\x7f", "", "#0V~T", "!8z``", "\"86z`", "a80``"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(UueDecodeLine(line).has_value());
  }
}

TEST(UueCodec, RoundTripsEveryByteAndLongInput) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::vector<std::string> lines = UueEncode(all);
  // This is the ceiling of 256 / kUueMaxLineBytes, so only the last line is shorter than the
  // maximum.
  ASSERT_EQ(lines.size(), (all.size() + kUueMaxLineBytes - 1) / kUueMaxLineBytes);
  std::string decoded;
  for (const std::string& line : lines) {
    // The encoder itself never writes a space; it only uses characters from '!' to '`'.
    ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= '!' && c <= '`'; }));
    decoded += UueDecodeLine(line).value();
  }
  EXPECT_EQ(decoded, all);
}

// Characters above 255 and malformed UTF-8 both become '?', one per character or per bad byte.
TEST(UueCodec, MapsTextToOneBytePerCharacter) {
  EXPECT_EQ(Latin1FromUtf8("Alap\xc3\xa9rt"), "Alap\xe9rt");  // é is within 255
  EXPECT_EQ(Latin1FromUtf8("\xc5\x91r"), "?r");               // ő is not
  EXPECT_EQ(Latin1FromUtf8("a\xff" "b"), "a?b");              // malformed UTF-8
  EXPECT_EQ(Utf8FromLatin1("Alap\xe9rt"), "Alap\xc3\xa9rt");
}

TEST(InstructionFile, WritesTheTwelveLabelledLines) {
  const std::array<std::string, 12> lines = InstructionLines(Written());
  EXPECT_EQ(lines[0], "PROGRAM NAME    : Kodvar");
  EXPECT_EQ(lines[6], "PROXY USING     : 0");
  EXPECT_EQ(lines[11], "PROXY TYPE      : Nil");
  // Characters 16 and 17 are ": ", so values begin at character 18.
  for (const std::string& line : lines) EXPECT_EQ(line.substr(16, 2), ": ");

  const std::string file = EncodeInstructionFile(Written());
  EXPECT_EQ(file.rfind("84%)/1U)!32!.04U%(\"`@(#H@2V]D=F%R\r\n", 0), 0u);
  // Twelve '\n' and twelve '\r' mean every line, the last one included, ends in CRLF.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 12);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 12);
}

// The whole file the finder writes, byte for byte (reference lines from an independent UUE
// encoder).
TEST(InstructionFile, FinderFileByteForByte) {
  const std::string expected =
      "84%)/1U)!32!.04U%(\"`@(#H@2V]D=F%R\r\n"
      "94%)/1U)!32!615)324].(#H@,BXP+C`N,```\r\n"
      "64%)/1U)!32!465!%(\"`@(#H@06QA<```\r\n"
      "C4T525D52($1)4B`@(\"`@(#H@86YO;E]F='`O=7!D871E<V(`\r\n"
      "D4T525D52($E.1B!&24Q%(#H@-S,V:7!O+6MO9'9A<F0N8V9G\r\n"
      "8049415(@4E5.(\"`@(\"`@(#H@2V]D=F%R\r\n"
      "34%)/6%D@55-)3D<@(\"`@(#H@,```\r\n"
      "54%)/6%D@2$]35\"`@(\"`@(#H@3FEL\r\n"
      "54%)/6%D@55-%4B`@(\"`@(#H@3FEL\r\n"
      "54%)/6%D@4$%34U=/4D0@(#H@3FEL\r\n"
      "54%)/6%D@4$]25\"`@(\"`@(#H@3FEL\r\n"
      "54%)/6%D@5%E012`@(\"`@(#H@3FEL\r\n";
  EXPECT_EQ(EncodeInstructionFile(FinderUpdateInstructions("2.0.0.0", "Alap")), expected);
}

// Leading and trailing blanks and an accented edition must survive the Latin-1 round trip
// unchanged.
TEST(InstructionFile, RoundTripsEveryLine) {
  TUpdateInstructions in = Written();
  in.ProgramType = "Alap\xc3\xa9rt";        // an accented edition survives
  in.AfterRun = "  ";                        // blanks are kept
  in.ProgramVersion = "2.0.0.1 ";            // so is a trailing blank
  in.ProxyUsing = "1";
  in.ProxyHost = "proxy.example";
  in.ProxyUser = "u";
  in.ProxyPassword = "p";
  in.ProxyPort = "8080";
  in.ProxyType = "HTTP";
  EXPECT_EQ(DecodeInstructionFile(EncodeInstructionFile(in)), in);
}

TEST(InstructionFile, SevenLinesWithoutProxyAreComplete) {
  const std::array<std::string, 12> lines = InstructionLines(Written());
  const std::optional<TUpdateInstructions> read =
      DecodeInstructionFile(EncodeLines({lines.begin(), lines.begin() + 7}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ProgramName, "Kodvar");
  EXPECT_EQ(read->ProxyUsing, "0");
  EXPECT_EQ(read->ProxyHost, "");
}

// Each reason names the 1-based line and its label. A line of exactly 18 characters has no value,
// and setting PROXY USING to "1" makes all twelve lines required.
TEST(InstructionFile, BadFiles) {
  TUpdateInstructions proxied = Written();
  proxied.ProxyUsing = "1";
  const std::array<std::string, 12> plain = InstructionLines(Written());
  const std::array<std::string, 12> proxy = InstructionLines(proxied);
  auto replaced = [&](std::size_t index, const std::string& text) {
    std::vector<std::string> lines(plain.begin(), plain.end());
    lines[index] = text;
    return EncodeLines(lines);
  };
  struct Case { const char* name; std::string file; const char* reason; } cases[] = {
      {"proxy with eleven lines", EncodeLines({proxy.begin(), proxy.begin() + 11}),
       "line 12 (PROXY TYPE) is missing"},
      {"proxy with seven lines", EncodeLines({proxy.begin(), proxy.begin() + 7}),
       "line 8 (PROXY HOST) is missing"},
      {"six lines", EncodeLines({plain.begin(), plain.begin() + 6}), "line 7 (PROXY USING) is missing"},
      {"empty file", "", "line 1 (PROGRAM NAME) is missing"},
      {"18 characters", replaced(2, "PROGRAM TYPE    : "),
       "line 3 (PROGRAM TYPE) has no value (18 characters)"},
      {"shorter line", replaced(3, "SERVER DIR"), "line 4 (SERVER DIR) has no value (10 characters)"},
      {"empty value in a proxy line",
       [&] {
         std::vector<std::string> lines(proxy.begin(), proxy.end());
         lines[9] = "PROXY PASSWORD  : ";
         return EncodeLines(lines);
       }(),
       "line 10 (PROXY PASSWORD) has no value (18 characters)"},
      {"line not encoded",
       [&] {
         std::string file = EncodeLines({plain.begin(), plain.end()});
         // Only the first encoded line, up to its '\r', is replaced with plain text; the CRLF and
         // the later lines stay encoded.
         return file.replace(0, file.find('\r'), "PROGRAM NAME    : Kodvar");
       }(),
       "line 1 (PROGRAM NAME) is not a valid UUE line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(DecodeInstructionFile(c.file, nullptr, &reason).has_value());
    EXPECT_EQ(reason, c.reason);
  }
}

// The 19th character is a value even when it is a blank, so values are not trimmed.
TEST(InstructionFile, NineteenCharactersGiveAOneCharacterValue) {
  const std::array<std::string, 12> lines = InstructionLines(Written());
  std::vector<std::string> file(lines.begin(), lines.end());
  file[5] = "AFTER RUN       : ";
  file[5] += ' ';
  const std::optional<TUpdateInstructions> read = DecodeInstructionFile(EncodeLines(file));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->AfterRun, " ");
}

// The labels are overwritten with X's yet still decode by position; LF-only endings and any text
// after the twelfth line are also accepted.
TEST(InstructionFile, IgnoresLabelsLineEndsAndWhatFollows) {
  std::vector<std::string> lines;
  for (const std::string& line : InstructionLines(Written()))
    lines.push_back("XXXXXXXXXXXXXXXXXX" + line.substr(18));
  std::string file;
  for (const std::string& line : lines) file += UueEncode(line).front() + "\n";  // LF only
  file += "garbage that is never read\n";
  const std::optional<TUpdateInstructions> read = DecodeInstructionFile(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ServerInfFile, "736ipo-kodvard.cfg");
}

// With the 18-character prefix, a 60-character value gives a 78-byte line; the encoder throws
// rather than write it.
TEST(InstructionFile, RefusesToWriteALineItCouldNotReadBack) {
  TUpdateInstructions in = Written();
  in.AfterRun = std::string(60, 'x');
  EXPECT_THROW(EncodeInstructionFile(in), std::invalid_argument);
}

// A file that cannot be opened makes ReadInstructionFile throw std::system_error instead of
// returning an empty result.
TEST(InstructionFile, FileThatCannotBeOpenedThrows) {
  EXPECT_THROW(ReadInstructionFile("/nonexistent/update.nfo"), std::system_error);
}

}  // namespace
}  // namespace upd
