/*
 * EQrnEngine looks up the text for its code in a message table and fills the %s and %d
 * placeholders from typed arguments. When the arguments are too few or of the wrong type, it keeps
 * the raw table text. Further tests pin selected table texts word for word, the formatter's
 * handling of %% and stray percent signs, messages passed in directly, compiler errors that carry
 * a source position, the conversion of negative result codes into exceptions, and the fixed
 * internal error text.
 */
#include "engine/storage/engine_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrn {
namespace {

// One parameter row. Name becomes the test name suffix through the lambda at the end of the
// instantiation.
struct FormatCase {
  const char* Name;
  int Code;
  std::vector<TQrnErrorArg> Args;
  const char* Expected;
};

class EngineErrorMessage : public testing::TestWithParam<FormatCase> {};

// The rows show these rules. %s takes only a string and %d only an int64. Any mismatch or shortage
// leaves the whole text unformatted, and extra arguments are dropped. A percent sign inside an
// argument is copied, not expanded. Codes with no text, or outside the table as 191 is, give an
// empty message.
TEST_P(EngineErrorMessage, IsTableTextFormattedOrPlain) {
  const FormatCase& C = GetParam();
  const EQrnEngine E(static_cast<std::int16_t>(C.Code), C.Args);
  EXPECT_EQ(E.FCode, C.Code);
  EXPECT_EQ(std::string(E.what()), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineErrorMessage,
    testing::Values(
        FormatCase{"FileName", 1, {std::string("Irsz.qrnt")}, "Cannot open file \"Irsz.qrnt\""},
        FormatCase{"NoArgument", 1, {}, "Cannot open file \"%s\""},
        FormatCase{"NumberForText", 1, {std::int64_t{7}}, "Cannot open file \"%s\""},
        FormatCase{"ExtraArgumentIgnored", 88, {std::string("Irsz"), std::string("x")}, "Table \"Irsz\" not found"},
        FormatCase{"TwoTexts", 56, {std::string(")"), std::string("AND")}, "\")\" expected but \"AND\" found"},
        FormatCase{"TooFewOfTwo", 56, {std::string(")")}, "\"%s\" expected but \"%s\" found"},
        FormatCase{"Numbers", 189, {std::int64_t{300}, std::int64_t{1}, std::int64_t{255}},
                   "String type has a length of 300, which is outside the allowed range of 1 to 255"},
        FormatCase{"TextForNumber", 189, {std::string("300"), std::int64_t{1}, std::int64_t{255}},
                   "String type has a length of %d, which is outside the allowed range of %d to %d"},
        FormatCase{"NoPlaceholders", 19, {std::string("ignored")}, "Record not found"},
        FormatCase{"OnlyPlaceholder", 135, {std::string("carried")}, "carried"},
        FormatCase{"PercentInArgumentKept", 7, {std::string("a %s b")}, "The search-condition is invalid: a %s b"},
        FormatCase{"CodeWithoutText", 15, {std::string("x")}, ""},
        FormatCase{"CodeOutOfRange", 191, {}, ""},
        FormatCase{"LastCode", 190, {}, "Ungültige Relationstabelle"}),
    [](const testing::TestParamInfo<FormatCase>& Info) { return std::string(Info.param.Name); });

// Codes 0 and -1 below the table and the listed gaps give empty text. The non-empty checks include
// 1 and 190, so both ends of the table are filled.
TEST(EngineErrorTable, TextsKeptVerbatim) {
  // Spot checks on texts whose oddities callers may match on.
  EXPECT_EQ(QrnMessageText(75), "Expressions and statements must must not exceed 255 characters");
  EXPECT_EQ(QrnMessageText(181), "The record ist not in edit mode (call NewRec or ModfiyRec)");
  EXPECT_EQ(QrnMessageText(14), "\"%s\" is not a data field");
  EXPECT_EQ(QrnMessageText(176),
            "\"%s\" is not a valid index name. Index names must be valid Quarn identifiers and must not start with "
            "\"sys\" or \"tmpIdx\"");
  for (int Code : {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 100, 131, 148, 163, 0, -1})
    EXPECT_EQ(QrnMessageText(Code), "") << Code;
  for (int Code : {1, 16, 38, 64, 99, 130, 147, 162, 190}) EXPECT_NE(QrnMessageText(Code), "") << Code;
}

// %% becomes one percent sign, while an unknown %x and a trailing % are copied unchanged. On a
// shortage the function returns false and leaves Out untouched, so a caller keeps its earlier
// value. %d prints the int16 minimum with its sign.
TEST(EngineErrorFormat, PercentEscapesAndStrayPercent) {
  std::string Out = "untouched";
  EXPECT_TRUE(QrnFormatMessage("100%% of %s, %x and %", {std::string("it")}, Out));
  EXPECT_EQ(Out, "100% of it, %x and %");
  Out = "untouched";
  EXPECT_FALSE(QrnFormatMessage("%s and %s", {std::string("one")}, Out));
  EXPECT_EQ(Out, "untouched");
  EXPECT_TRUE(QrnFormatMessage("%d", {std::int64_t{-32768}}, Out));
  EXPECT_EQ(Out, "-32768");
}

// WithMessage uses its text as given, so "%s" stays in the message.
TEST(EngineError, WithMessageSkipsTable) {
  const EQrnEngine E = EQrnEngine::WithMessage(25, "Unexpected \"%s\" at 3");
  EXPECT_EQ(E.FCode, 25);
  EXPECT_STREQ(E.what(), "Unexpected \"%s\" at 3");
}

// Caught through the base class, the object still casts to EQrnCompilerError, and the line and
// character numbers come back exactly as passed.
TEST(EngineError, CompilerErrorCarriesPosition) {
  try {
    throw EQrnCompilerError(50, {std::string("TELEPX")}, 1, 7, "TELEPX = 'Pécs'", "");
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 50);
    EXPECT_STREQ(E.what(), "Unknown identifier \"TELEPX\"");
    const auto* C = dynamic_cast<const EQrnCompilerError*>(&E);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->FErrorLineNo, 1u);
    EXPECT_EQ(C->FErrorCharNo, 7u);
    EXPECT_EQ(C->FErrorLine, "TELEPX = 'Pécs'");
    EXPECT_EQ(C->FErrorUnitName, "");
  }
}

// Results of zero or more come back unchanged. A negative result throws with its code negated, so
// -30 gives code 30 with "IRSZ" filled into that text. INT16_MIN has no positive int16, and the
// test expects the code to stay INT16_MIN.
TEST(EngineError, RaiseFromResult) {
  EXPECT_EQ(QrnRaiseFromResult(5), 5);
  EXPECT_EQ(QrnRaiseFromResult(0), 0);
  try {
    QrnRaiseFromResult(-30, {std::string("IRSZ")});
    FAIL() << "no exception";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 30);
    EXPECT_STREQ(E.what(), "Records must be unique with respect to \"IRSZ\"");
  }
  try {
    QrnRaiseFromResult(INT16_MIN);
    FAIL() << "no exception";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, INT16_MIN);
  }
}

// An EQrnEngine built directly from QRN_INTERNAL_ERROR_CODE has the same text as QrnInternalError,
// so the text follows the code and not the factory.
TEST(EngineError, InternalErrorIsRecognisedAndHasFixedText) {
  const EQrnEngine E = QrnInternalError();
  EXPECT_EQ(E.FCode, QRN_INTERNAL_ERROR_CODE);
  EXPECT_TRUE(QrnIsInternalError(E));
  EXPECT_FALSE(QrnIsInternalError(EQrnEngine(1)));
  EXPECT_NE(std::string(E.what()).find("can be ignored"), std::string::npos);
  EXPECT_EQ(std::string(EQrnEngine(QRN_INTERNAL_ERROR_CODE).what()), E.what());
}

}  // namespace
}  // namespace qrn
