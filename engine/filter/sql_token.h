// Tokens of the SQL condition language: token types, their display texts, the keyword table and
// the character classes of the scanner.
//
// TSqlTokenType lists every token type of the engine's SQL reader in a fixed order; the ordinal
// is the token code. A condition uses only some of them. Keywords are matched on their upper-cased
// text (only 'a'-'z' change case); NUMERIC reads as NULL; there is no XOR keyword.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

enum TSqlTokenType : std::uint8_t {
  sqltAction, sqltAdd, sqltAll, sqltAlter, sqltAnd, sqltAny, sqltAs, sqltAsc, sqltAsterisk, sqltAt,
  sqltBetween, sqltBoth, sqltBy, sqltCascade, sqltCase, sqltCheck, sqltCollate, sqltColumn, sqltComma,
  sqltConstraint, sqltContains, sqltContaining, sqltCorresponding, sqltCreate, sqltCross, sqltDat,
  sqltDataType, sqltDefault, sqltDelete, sqltDesc, sqltDictionary, sqltDistinct, sqltDiv, sqltDivisor,
  sqltDot, sqltDrop, sqltElse, sqltEncryption, sqltEnd, sqltEndOfStatement, sqltEqual, sqltEqualOrGreater,
  sqltEqualOrLess, sqltEscape, sqltExcept, sqltExclamationMark, sqltExists, sqltFalse, sqltFor,
  sqltForeign, sqltFrom, sqltFull, sqltFulltextIndex, sqltGroup, sqltGreater, sqltHas, sqltHaving,
  sqltIdentifier, sqltIn, sqltIndex, sqltInner, sqltInsert, sqltIntersect, sqltInto, sqltIs, sqltJoin,
  sqltKey, sqltLeading, sqltLeftParenthesis, sqltLeft, sqltLess, sqltLevel, sqltLike, sqltMinus, sqltMod,
  sqltModify, sqltNo, sqltNot, sqltNotEqual, sqltNull, sqltNumber, sqltOn, sqltOr, sqltOrder, sqltOuter,
  sqltParameter, sqltPassword, sqltPipe, sqltPlus, sqltPrecision, sqltPrimary, sqltReference,
  sqltReferences, sqltRename, sqltRight, sqltRightParenthesis, sqltSelect, sqltSemicolon, sqltSet,
  sqltSome, sqltString, sqltTable, sqltThen, sqltTo, sqltTop, sqltTrailing, sqltTrue, sqltUnion,
  sqltUnique, sqltUpdate, sqltValues, sqltWhen, sqltWhere,
};
constexpr int QRN_SQL_TOKEN_TYPE_COUNT = sqltWhere + 1;

// The text "expected" messages show for a token type: a keyword's own text, a symbol, or a
// bracketed description ("<string>", "<end of statement>", ...); "" for the rest.
std::string SqlTokenDisplayText(TSqlTokenType Type);

// The keyword token of a word, or sqltIdentifier when the word is no keyword.
TSqlTokenType SqlKeywordOf(std::u16string_view Word);

// Character classes of the scanner.
bool SqlIsWordStart(char16_t C);      // 'A'-'Z', 'a'-'z', 'Ä' 'Ö' 'Ü' 'ä' 'ö' 'ü'
bool SqlIsWordChar(char16_t C);       // word starts, 'ß', digits, '-' and '_'
bool SqlIsDigit(char16_t C);
bool SqlIsBlank(char16_t C);          // blank, tab, line feed, carriage return

// Upper-cases 'a'-'z' only.
std::u16string SqlUpper(std::u16string_view Text);

}  // namespace qrn
