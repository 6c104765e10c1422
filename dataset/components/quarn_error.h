// EQuarnError: an engine failure reported by the dataset components, and the one place where a
// negative result of the handle interface (qrn_api.h) becomes an exception.
//
// The text is the context of the failed step (already formatted, e.g. "Opening table "Irsz"")
// followed by what the engine says:
//   -203, -108..-104, -102, -101  EDatabaseError     "<context>: <message>"
//   a reason, code not -100       EQuarnError        "<context>: <message>. <reason text>"
//   -100 with a reason            EQuarnError        "<context>: <reason text>"
//   otherwise                     EQuarnError        "<context>: <message>"
// where <message> is QrnGetErrorMsg's text of the result and the reason is the session's last
// error (QrnSessGetLastError; none is read for a session handle of 0 or less). -100 without a
// reason shows its own message, "Error in Quarn Engine".
#pragma once

#include <cstdint>
#include <string>

#include "dataset/framework/database_error.h"

namespace qrn {

class EQuarnError : public EDatabaseError {
 public:
  EQuarnError(const std::string& Message, std::int16_t ErrorCode, std::int16_t ReasonCode)
      : EDatabaseError(Message), FErrorCode(ErrorCode), FReasonCode(ReasonCode) {}

  // The handle interface's result (negative).
  std::int16_t ErrorCode() const { return FErrorCode; }
  // The engine's own code behind it (positive), 0 when the session had none.
  std::int16_t ReasonCode() const { return FReasonCode; }

 private:
  std::int16_t FErrorCode;
  std::int16_t FReasonCode;
};

// Raises the error of a failed engine call as described above.
[[noreturn]] void QrnRaiseError(std::int16_t Result, std::int16_t SessionHandle, const std::string& Context);

// Raises when Result < 0; results of 0 and above pass.
inline void QrnCheck(std::int16_t Result, std::int16_t SessionHandle, const std::string& Context) {
  if (Result < 0) QrnRaiseError(Result, SessionHandle, Context);
}

}  // namespace qrn
