/*
 * Maps words to keyword token types through a sorted constant table, and gives each token type the
 * text shown in error messages. SqlKeywordOf upper-cases a word in ASCII and binary-searches the
 * table. SqlTokenDisplayText names symbol and class types directly and falls back to the table for
 * keyword types. The character classes here decide what the scanner accepts as words, digits and
 * blanks.
 */
#include "engine/filter/sql_token.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qrn {

namespace {

// One table entry pairs an upper-case spelling with the token type it maps to; several spellings
// may share a type, as ASC and ASCENDING do.
struct TKeyword {
  std::u16string_view Text;
  TSqlTokenType Type;
};

// Sorted by text, so that a word is found by binary search.
constexpr std::array<TKeyword, 92> kKeywords = {{
    {u"ACTION", sqltAction},        {u"ADD", sqltAdd},
    {u"ALL", sqltAll},              {u"ALTER", sqltAlter},
    {u"AND", sqltAnd},              {u"ANY", sqltAny},
    {u"AS", sqltAs},                {u"ASC", sqltAsc},
    {u"ASCENDING", sqltAsc},        {u"AT", sqltAt},
    {u"BETWEEN", sqltBetween},      {u"BOTH", sqltBoth},
    {u"BY", sqltBy},                {u"CASCADE", sqltCascade},
    {u"CASE", sqltCase},            {u"CHECK", sqltCheck},
    {u"COLLATE", sqltCollate},      {u"COLUMN", sqltColumn},
    {u"CONSTRAINT", sqltConstraint}, {u"CONTAINING", sqltContaining},
    {u"CONTAINS", sqltContains},    {u"CORRESPONDING", sqltCorresponding},
    {u"CREATE", sqltCreate},        {u"CROSS", sqltCross},
    {u"DAT", sqltDat},              {u"DEFAULT", sqltDefault},
    {u"DELETE", sqltDelete},        {u"DESC", sqltDesc},
    {u"DESCENDING", sqltDesc},      {u"DICTIONARY", sqltDictionary},
    {u"DISTINCT", sqltDistinct},    {u"DIV", sqltDiv},
    {u"DROP", sqltDrop},            {u"ELSE", sqltElse},
    {u"ENCRYPTION", sqltEncryption}, {u"END", sqltEnd},
    {u"ESCAPE", sqltEscape},        {u"EXCEPT", sqltExcept},
    {u"EXISTS", sqltExists},        {u"FALSE", sqltFalse},
    {u"FOR", sqltFor},              {u"FOREIGN", sqltForeign},
    {u"FROM", sqltFrom},            {u"FULL", sqltFull},
    {u"FULLTEXTINDEX", sqltFulltextIndex}, {u"GROUP", sqltGroup},
    {u"HAS", sqltHas},              {u"HAVING", sqltHaving},
    {u"IN", sqltIn},                {u"INDEX", sqltIndex},
    {u"INNER", sqltInner},          {u"INSERT", sqltInsert},
    {u"INTERSECT", sqltIntersect},  {u"INTO", sqltInto},
    {u"IS", sqltIs},                {u"JOIN", sqltJoin},
    {u"KEY", sqltKey},              {u"LEADING", sqltLeading},
    {u"LEFT", sqltLeft},            {u"LEVEL", sqltLevel},
    {u"LIKE", sqltLike},            {u"MOD", sqltMod},
    {u"MODIFY", sqltModify},        {u"NO", sqltNo},
    {u"NOT", sqltNot},              {u"NULL", sqltNull},
    {u"NUMERIC", sqltNull},         {u"ON", sqltOn},
    {u"OR", sqltOr},                {u"ORDER", sqltOrder},
    {u"OUTER", sqltOuter},          {u"PASSWORD", sqltPassword},
    {u"PRECISION", sqltPrecision},  {u"PRIMARY", sqltPrimary},
    {u"REFERENCES", sqltReferences}, {u"RENAME", sqltRename},
    {u"RIGHT", sqltRight},          {u"SELECT", sqltSelect},
    {u"SET", sqltSet},              {u"SOME", sqltSome},
    {u"TABLE", sqltTable},          {u"THEN", sqltThen},
    {u"TO", sqltTo},                {u"TOP", sqltTop},
    {u"TRAILING", sqltTrailing},    {u"TRUE", sqltTrue},
    {u"UNION", sqltUnion},          {u"UNIQUE", sqltUnique},
    {u"UPDATE", sqltUpdate},        {u"VALUES", sqltValues},
    {u"WHEN", sqltWhen},            {u"WHERE", sqltWhere},
}};

// The check demands strictly ascending order, so the static_assert also rejects a duplicate
// spelling; the lower_bound in SqlKeywordOf depends on this order.
constexpr bool KeywordsSorted() {
  for (std::size_t I = 1; I < kKeywords.size(); ++I)
    if (!(kKeywords[I - 1].Text < kKeywords[I].Text)) return false;
  return true;
}
static_assert(KeywordsSorted(), "the keyword table must stay sorted");

// Names of the keyword token types (the text of the first keyword of each type).
std::string KeywordText(TSqlTokenType Type) {
  // Returns the first entry of the type in table order, passing over the spellings NUMERIC,
  // ASCENDING and DESCENDING; a type with no entry yields an empty string.
  for (const TKeyword& K : kKeywords)
    if (K.Type == Type && K.Text != u"NUMERIC" && K.Text != u"ASCENDING" && K.Text != u"DESCENDING")
      return std::string(K.Text.begin(), K.Text.end());
  return {};
}

}  // namespace

std::string SqlTokenDisplayText(TSqlTokenType Type) {
  // Symbols and token classes get a fixed text; sqltNotEqual shows as "!=" even when it was
  // written as "<>" or "<=>".
  switch (Type) {
    case sqltDataType: return "<data type>";
    case sqltEndOfStatement: return "<end of statement>";
    case sqltIdentifier: return "<identifier>";
    case sqltReference: return "<name of table, index, column etc.>";
    case sqltString: return "<string>";
    case sqltNumber: return "<number>";
    case sqltLeftParenthesis: return "(";
    case sqltRightParenthesis: return ")";
    case sqltComma: return ",";
    case sqltSemicolon: return ";";
    case sqltAsterisk: return "*";
    case sqltDot: return ".";
    case sqltEqual: return "=";
    case sqltNotEqual: return "!=";
    case sqltPlus: return "+";
    case sqltMinus: return "-";
    case sqltDivisor: return "/";
    case sqltMod: return "%";
    case sqltExclamationMark: return "!";
    case sqltGreater: return ">";
    case sqltEqualOrGreater: return ">=";
    case sqltLess: return "<";
    case sqltEqualOrLess: return "<=";
    case sqltPipe: return "|";
    case sqltParameter: return ":";
    // Keyword types take their text from the table: sqltBetween, for example, gives "BETWEEN".
    default: return KeywordText(Type);
  }
}

TSqlTokenType SqlKeywordOf(std::u16string_view Word) {
  // FULLTEXTINDEX and CORRESPONDING are the longest entries, at 13 characters each. This early
  // return also skips the upper-cased copy for long names.
  if (Word.size() > 13) return sqltIdentifier;  // longer than every keyword
  // Only ASCII a-z is folded, which is enough because every table text is upper-case ASCII; "and",
  // "And" and "AND" all map to sqltAnd.
  const std::u16string Upper = SqlUpper(Word);
  // lower_bound finds the first entry not less than the word. Example: "ANDX" lands on "ANY", so
  // the equality test below rejects it and the word becomes sqltIdentifier.
  auto It = std::lower_bound(kKeywords.begin(), kKeywords.end(), std::u16string_view(Upper),
                             [](const TKeyword& K, std::u16string_view W) { return K.Text < W; });
  return It != kKeywords.end() && It->Text == Upper ? It->Type : sqltIdentifier;
}

bool SqlIsWordStart(char16_t C) {
  // Only ASCII letters and the umlauts Ä Ö Ü ä ö ü may begin a word; a leading digit, '_' or '-'
  // starts no word.
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'\u00c4' || C == u'\u00d6' ||
         C == u'\u00dc' || C == u'\u00e4' || C == u'\u00f6' || C == u'\u00fc';
}

bool SqlIsWordChar(char16_t C) {
  // Inside a word, ß, digits, '-' and '_' are allowed as well, so "a-b" is one word. The scanner
  // also uses this test to reject a letter glued to a number.
  return SqlIsWordStart(C) || C == u'\u00df' || SqlIsDigit(C) || C == u'-' || C == u'_';
}

// Only ASCII 0-9 count as digits here.
bool SqlIsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Blanks are only space, tab, line feed and carriage return.
bool SqlIsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }

std::u16string SqlUpper(std::u16string_view Text) {
  std::u16string Out(Text);
  for (char16_t& C : Out)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  return Out;
}

}  // namespace qrn
