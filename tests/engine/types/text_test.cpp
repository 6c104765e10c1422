#include "engine/types/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace qrn {
namespace {

TEST(TextTest, Utf8AndUtf16RoundTrip) {
  const std::string Samples[] = {"", "Győr", "Hódmezővásárhely", "\xF0\x9F\x98\x80 ok", std::string("a\0b", 3)};
  for (const std::string& Sample : Samples) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Sample)), Sample);
  }
  EXPECT_EQ(Utf8ToUtf16("Győr"), u"Győr");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(TextTest, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");       // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");  // never valid in UTF-8
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x\xEF\xBF\xBDy");  // lone surrogate
}

struct TAnsiCase {
  std::u16string Text;
  int CodePage;
  bool Compose;
  std::string Ansi;
};

TEST(TextTest, Utf16ToAnsiUsesExactMappingsOnly) {
  const TAnsiCase Cases[] = {
      {u"Győr", 1252, false, "Gy?r"},         // no 'ő' in 1252, and no look-alike 'o' either
      {u"Győr", 1250, false, "Gy\xF5r"},
      {u"Űr ő Ő ű", 1250, false, "\xDBr \xF5 \xD5 \xFB"},
      {u"Ā−Ａ", 1252, false, "???"},          // letters and signs that only have best-fit forms
      {u"\U0001F600", 1252, false, "?"},     // one '?' for a whole supplementary character
      {u"Straße é €", 1252, false, "Stra\xDF" "e \xE9 \x80"},
      {u"Gyo\u030Br", 1250, true, "Gy\xF5r"},  // composed where the code page has the letter
      {u"Gyo\u030Br", 1250, false, "Gyo?r"},
      {u"e\u0301", 1252, true, "\xE9"},
      {u"Gyo\u030Br", 1252, true, "Gyo?r"},  // 1252 has no 'ő': the mark alone is lost
      {u"x\u0301", 1250, true, "x?"},        // no precomposed letter at all
  };
  for (const TAnsiCase& Case : Cases) {
    EXPECT_EQ(Utf16ToAnsi(Case.Text, Case.CodePage, Case.Compose), Case.Ansi)
        << Utf16ToUtf8(Case.Text) << " in " << Case.CodePage;
  }
}

TEST(TextTest, EveryByteOfWesternAndCentralEuropeanCodePagesRoundTrips) {
  std::string AllBytes;
  for (int Byte = 0; Byte < 256; ++Byte) AllBytes.push_back(static_cast<char>(Byte));
  for (int CodePage : {1250, 1252}) {
    std::u16string Wide = AnsiToUtf16(AllBytes, CodePage);
    ASSERT_EQ(Wide.size(), 256u);
    EXPECT_EQ(Utf16ToAnsi(Wide, CodePage), AllBytes) << CodePage;
  }
  EXPECT_EQ(AnsiToUtf16("\xF5\xFB\xD5\xDB\x8A", 1250), u"őűŐŰŠ");
  EXPECT_EQ(AnsiToUtf16("\xF5\xFB\xD5\xDB\x80", 1252), u"õûÕÛ€");
}

TEST(TextTest, MultiByteCodePage) {
  const std::u16string Japanese = u"日本 abc";
  std::string Ansi = Utf16ToAnsi(Japanese, 932);
  EXPECT_EQ(Ansi.size(), 8u);
  EXPECT_EQ(AnsiToUtf16(Ansi, 932), Japanese);
  EXPECT_EQ(Utf16ToAnsi(u"Győr", 932), "Gy?r");
}

TEST(TextTest, UnknownCodePageIsAnError) {
  EXPECT_THROW(AnsiToUtf16("a", 4242), std::runtime_error);
  EXPECT_THROW(Utf16ToAnsi(u"a", 4242), std::runtime_error);
}

TEST(TextTest, SystemAnsiCodePage) {
  // A fresh process shows the default, whatever other tests did to this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(GetSystemAnsiCodePage() == 1252 ? 0 : 1), testing::ExitedWithCode(0), "");

  const int Saved = GetSystemAnsiCodePage();
  SetSystemAnsiCodePage(1250);
  EXPECT_EQ(GetSystemAnsiCodePage(), 1250);
  EXPECT_THROW(SetSystemAnsiCodePage(4242), std::runtime_error);
  EXPECT_EQ(GetSystemAnsiCodePage(), 1250);  // a refused code page leaves the setting alone
  SetSystemAnsiCodePage(Saved);
}

}  // namespace
}  // namespace qrn
