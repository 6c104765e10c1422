// Engine errors.
//
// Every failure inside the engine is an EQrnEngine: a positive 16-bit engine error code and an
// English message taken from the fixed table of 190 engine messages (codes 1 to 190; a few codes
// have no text). A message is formatted from the table text by filling its "%s" and "%d"
// placeholders in order; when the arguments do not fit, the unformatted table text is the message.
// A code without a text gives an empty message: the code alone then identifies the error.
//
// At operation boundaries an error travels as a negative 16-bit result (-FCode); RaiseFromResult
// turns such a result back into an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qrn {

// One argument of a message: a text for "%s" or a number for "%d".
using TQrnErrorArg = std::variant<std::string, std::int64_t>;

// Code of the internal exception that only carries an error already recorded elsewhere.
constexpr std::int16_t QRN_INTERNAL_ERROR_CODE = 9999;

class EQrnEngine : public std::runtime_error {
 public:
  // Message = table text of Code formatted with Args (unformatted text if they do not fit).
  explicit EQrnEngine(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args = {});
  EQrnEngine(std::int16_t Code, const std::vector<TQrnErrorArg>& Args);

  // Message taken unchanged; the table is not consulted.
  static EQrnEngine WithMessage(std::int16_t Code, const std::string& Message);

  std::int16_t FCode;

 protected:
  struct ReadyMessage {};
  EQrnEngine(ReadyMessage, std::int16_t Code, const std::string& Message);
};

// An error found while compiling an expression or a condition text.
class EQrnCompilerError : public EQrnEngine {
 public:
  EQrnCompilerError(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args, std::uint32_t ErrorLineNo,
                    std::uint32_t ErrorCharNo, std::string ErrorLine, std::string ErrorUnitName);

  std::uint32_t FErrorLineNo;
  std::uint32_t FErrorCharNo;
  std::string FErrorLine;
  std::string FErrorUnitName;
};

// The table text of a code ("" for codes without a text or out of range); for
// QRN_INTERNAL_ERROR_CODE the fixed text of the internal exception.
const std::string& QrnMessageText(int Code);

// Fills "%s"/"%d" of Format with Args in order ("%%" is a literal percent sign; other "%"
// sequences are copied as they stand). Returns false (and leaves Out alone) when there are fewer
// arguments than placeholders or an argument is of the wrong kind ("%s" takes a text, "%d" a
// number). Arguments beyond the last placeholder are ignored.
bool QrnFormatMessage(const std::string& Format, const std::vector<TQrnErrorArg>& Args, std::string& Out);

// A result >= 0 is returned unchanged; a negative result raises EQrnEngine(-Result, Args).
std::int16_t QrnRaiseFromResult(std::int16_t Result, std::initializer_list<TQrnErrorArg> Args = {});

// The internal exception carrying an error already recorded elsewhere (code 9999). Handlers
// that catch it pass it on without recording a new last error.
EQrnEngine QrnInternalError();
bool QrnIsInternalError(const EQrnEngine& Error);

// The engine error for an exception caught at a public boundary: an EQrnEngine as it stands,
// std::bad_alloc as 99 "Not enough memory", anything else (file-system and page-manager errors,
// std::length_error, ...) as 52 "Unknown error: <what> (<Subject>)". Subject names the file or
// table involved; it may be empty.
EQrnEngine QrnEngineErrorOf(const std::exception_ptr& Error, const std::string& Subject = {});

// Runs Body at a public engine boundary: no exception escapes. A failure is handed to Record
// (code, message) unless it is the internal exception, and its negative code is returned in
// Body's result type (an int16 code, or an int32 record number).
template <class TBody, class TRecord>
auto QrnEngineBoundary(const std::string& Subject, TRecord&& Record, TBody&& Body) noexcept -> decltype(Body()) {
  using TResult = decltype(Body());
  try {
    return Body();
  } catch (...) {
    try {
      const EQrnEngine Error = QrnEngineErrorOf(std::current_exception(), Subject);
      if (!QrnIsInternalError(Error)) Record(Error.FCode, std::string(Error.what()));
      return static_cast<TResult>(-Error.FCode);
    } catch (...) {
      return static_cast<TResult>(-99);  // not even the message could be built
    }
  }
}

}  // namespace qrn
