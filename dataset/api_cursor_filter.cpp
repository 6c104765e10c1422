// Cursor functions of the handle interface: the filter condition.
#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"

namespace qrn {

using api_detail::Engine;
using api_detail::TCursorRef;
using api_detail::WithCursor;

// The cursor keeps a handed-over condition apart from the one at work, and activating brings
// back the one at work over a newer one. So a filter in force is taken out of work first and
// put back with the new text: a new condition replaces the old one at once, an empty text leaves
// no condition at all, and a text that cannot be prepared leaves the old one in force.
std::int16_t QrnTableSetSQLFilter(std::int16_t TableHdl, const std::u16string& Text, std::int16_t /*Fixed*/,
                                  std::uint8_t Flags) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    const bool WasActive = C.Cursor.ActiveFilterKind() != tfkNone;
    if (WasActive && C.Cursor.DeactivateFilter() < 0) return QRN_ERR_ENGINE;
    std::int16_t Result;
    try {
      Result = Engine(C.Cursor.SetUserSqlFilter(Text, Flags));
    } catch (const EQrnEngine& Error) {  // the text cannot be prepared: the parser's message
      if (WasActive) C.Cursor.ActivateFilter();
      C.Session.Services().SetLastError(Error.FCode, Error.what());
      return QRN_ERR_SEARCH_CONDITION;
    }
    if (WasActive && (Result < 0 || !Text.empty())) {
      const std::int16_t Activated = C.Cursor.ActivateFilter();
      if (Result == QRN_OK && Activated < 0) Result = QRN_ERR_ENGINE;
    }
    return Result;
  });
}

std::int16_t QrnTableActivateFilter(std::int16_t TableHdl, bool Active) {
  return WithCursor(TableHdl, [&](TCursorRef& C) {
    return Engine(Active ? C.Cursor.ActivateFilter() : C.Cursor.DeactivateFilter());
  });
}

}  // namespace qrn
