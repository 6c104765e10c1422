/*
 * Turns a negative engine result into an exception: interface errors raise a plain EDatabaseError
 * carrying the result's message, and every other result raises EQuarnError, adding the session's
 * last-error reason when one can be read.
 */
#include "dataset/components/quarn_error.h"

#include "dataset/qrn_api.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

constexpr std::int32_t kTextLength = 1024;

std::string ErrorMessage(std::int16_t Code) {
  char16_t Text[kTextLength] = {};
  QrnGetErrorMsg(Code, Text, kTextLength);
  return Utf16ToUtf8(Text);
}

// Errors of the interface itself rather than of an engine operation: no reason belongs to them.
bool IsInterfaceError(std::int16_t Code) {
  return Code == QRN_ERR_UNSPECIFIED || (Code >= -108 && Code <= -104) || Code == QRN_ERR_ENGINE_FATAL ||
         Code == QRN_ERR_TABLE_HANDLE;
}

}  // namespace

void QrnRaiseError(std::int16_t Result, std::int16_t SessionHandle, const std::string& Context) {
  if (IsInterfaceError(Result)) throw EDatabaseError(Context + ": " + ErrorMessage(Result));
  std::int16_t ReasonCode = 0;
  char16_t ReasonText[kTextLength] = {};
  // A failed read of the last error counts as no reason, so the message falls back to the result's
  // own text.
  if (SessionHandle > 0 && QrnSessGetLastError(SessionHandle, ReasonCode, ReasonText, kTextLength) < 0) ReasonCode = 0;
  if (ReasonCode != 0) {
    // For QRN_ERR_ENGINE the reason text stands alone instead of following the result's message.
    if (Result == QRN_ERR_ENGINE) throw EQuarnError(Context + ": " + Utf16ToUtf8(ReasonText), Result, ReasonCode);
    throw EQuarnError(Context + ": " + ErrorMessage(Result) + ". " + Utf16ToUtf8(ReasonText), Result, ReasonCode);
  }
  throw EQuarnError(Context + ": " + ErrorMessage(Result), Result, 0);
}

}  // namespace qrn
