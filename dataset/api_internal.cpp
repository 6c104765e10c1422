// Text results and the interface's exception boundary.
#include "dataset/api_internal.h"

#include <algorithm>

namespace qrn::api_detail {

void CopyText(const std::u16string& Text, char16_t* Buffer, std::int32_t Length) {
  // With a null buffer or Length below 1, nothing is written, not even the terminator.
  if (Buffer == nullptr || Length < 1) return;
  // There is room for Length - 1 characters plus the zero. For example, Length 4 and "abcdef" give
  // "abc".
  const std::size_t Count = std::min(Text.size(), static_cast<std::size_t>(Length - 1));
  std::copy_n(Text.data(), Count, Buffer);
  Buffer[Count] = u'\0';
}

// A MaxLength past the text's size gives the whole text.
std::u16string Cut(const std::u16string& Text, std::size_t MaxLength) { return Text.substr(0, MaxLength); }

void RecordCaught(TQrnLocalSession& Session, const std::exception_ptr& Error, const std::string& Subject) {
  try {
    const EQrnEngine Engine = QrnEngineErrorOf(Error, Subject);
    // Internal errors are not recorded, so the last error stays as it was left.
    if (!QrnIsInternalError(Engine)) Session.Services().SetLastError(Engine.FCode, Engine.what());
  } catch (...) {
    // If converting the exception throws, engine code 99 and its message are recorded instead.
    Session.Services().SetLastError(99, QrnMessageText(99));
  }
}

}  // namespace qrn::api_detail
