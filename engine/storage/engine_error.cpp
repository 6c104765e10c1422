// Engine errors: construction, message formatting and result conversion.
#include "engine/storage/engine_error.h"

#include <new>

namespace qrn {

namespace {

// When the arguments do not fit, the raw table text is used. For example, a "%s" text with no
// arguments keeps its "%s".
std::string FormatOrPlain(std::int16_t Code, const std::vector<TQrnErrorArg>& Args) {
  const std::string& Text = QrnMessageText(Code);
  std::string Out;
  if (QrnFormatMessage(Text, Args, Out)) return Out;
  return Text;
}

}  // namespace

// A lone '%' at the end, or one followed by another letter, is copied as it stands. Example: "File
// %s at %d%%" with {"a.dat", 7} gives "File a.dat at 7%".
bool QrnFormatMessage(const std::string& Format, const std::vector<TQrnErrorArg>& Args, std::string& Out) {
  std::string Result;
  Result.reserve(Format.size() + 32);
  std::size_t Next = 0;
  for (std::size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if (C != '%' || I + 1 >= Format.size()) {
      Result += C;
      continue;
    }
    const char Kind = Format[I + 1];
    if (Kind == '%') {
      Result += '%';
      ++I;
    } else if (Kind == 's' || Kind == 'd') {
      if (Next >= Args.size()) return false;
      const TQrnErrorArg& Arg = Args[Next++];
      if (Kind == 's') {
        const auto* Text = std::get_if<std::string>(&Arg);
        if (Text == nullptr) return false;
        Result += *Text;
      } else {
        const auto* Number = std::get_if<std::int64_t>(&Arg);
        if (Number == nullptr) return false;
        Result += std::to_string(*Number);
      }
      ++I;
    } else {
      Result += C;
    }
  }
  Out = std::move(Result);
  return true;
}

EQrnEngine::EQrnEngine(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args)
    : EQrnEngine(Code, std::vector<TQrnErrorArg>(Args)) {}

// The message is built before the base class is constructed and is then fixed, because
// std::runtime_error keeps it.
EQrnEngine::EQrnEngine(std::int16_t Code, const std::vector<TQrnErrorArg>& Args)
    : std::runtime_error(FormatOrPlain(Code, Args)), FCode(Code) {}

EQrnEngine::EQrnEngine(ReadyMessage, std::int16_t Code, const std::string& Message)
    : std::runtime_error(Message), FCode(Code) {}

EQrnEngine EQrnEngine::WithMessage(std::int16_t Code, const std::string& Message) {
  return EQrnEngine(ReadyMessage{}, Code, Message);
}

EQrnCompilerError::EQrnCompilerError(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args,
                                     std::uint32_t ErrorLineNo, std::uint32_t ErrorCharNo, std::string ErrorLine,
                                     std::string ErrorUnitName)
    : EQrnEngine(Code, Args),
      FErrorLineNo(ErrorLineNo),
      FErrorCharNo(ErrorCharNo),
      FErrorLine(std::move(ErrorLine)),
      FErrorUnitName(std::move(ErrorUnitName)) {}

// Example: -19 raises code 19, while 5 is returned as 5.
std::int16_t QrnRaiseFromResult(std::int16_t Result, std::initializer_list<TQrnErrorArg> Args) {
  if (Result >= 0) return Result;
  // -32768 has no positive counterpart in 16 bits; it cannot be an engine code, so it is
  // carried as it stands rather than overflowing.
  const std::int16_t Code = Result == INT16_MIN ? Result : static_cast<std::int16_t>(-Result);
  throw EQrnEngine(Code, Args);
}

EQrnEngine QrnInternalError() { return EQrnEngine(QRN_INTERNAL_ERROR_CODE); }

bool QrnIsInternalError(const EQrnEngine& Error) { return Error.FCode == QRN_INTERNAL_ERROR_CODE; }

// Rethrowing lets the handlers sort by type, and their order matters. EQrnEngine derives from
// std::runtime_error, and std::bad_alloc from std::exception, so both must be caught before
// std::exception or they would become error 52.
EQrnEngine QrnEngineErrorOf(const std::exception_ptr& Error, const std::string& Subject) {
  try {
    std::rethrow_exception(Error);
  } catch (const EQrnEngine& Engine) {
    return Engine;
  } catch (const std::bad_alloc&) {
    return EQrnEngine(99);
  } catch (const std::exception& Other) {
    const std::string What = Other.what();
    // Example: what "disk full" with Subject "t.dat" gives the argument "disk full (t.dat)".
    return EQrnEngine(52, {Subject.empty() ? What : What + " (" + Subject + ")"});
  } catch (...) {
    return EQrnEngine(52, {Subject.empty() ? std::string("unexpected exception") : Subject});
  }
}

}  // namespace qrn
