// EDatabaseError: the error the dataset framework raises, and the base of the components'
// engine errors. The message is UTF-8 and is what the error box shows.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qrn {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& Message) : std::runtime_error(Message) {}
};

// Messages of the framework itself; "%s" is replaced by the argument of DatabaseErrorFmt.
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s'";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SNoKeyBuffer = "Dataset has no key buffer";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SInvalidBoolean = "'%s' is not a valid boolean value";
inline constexpr const char* SInvalidDateTime = "'%s' is not a valid date and time";

// The message with its one "%s" replaced by Argument.
inline std::string DatabaseErrorText(std::string_view Format, std::string_view Argument) {
  std::string Text(Format);
  if (auto At = Text.find("%s"); At != std::string::npos) Text.replace(At, 2, Argument);
  return Text;
}

[[noreturn]] inline void DatabaseError(std::string_view Message) { throw EDatabaseError(std::string(Message)); }
[[noreturn]] inline void DatabaseErrorFmt(std::string_view Format, std::string_view Argument) {
  throw EDatabaseError(DatabaseErrorText(Format, Argument));
}

}  // namespace qrn
