// The silent abort: an exception that stops an operation without an error message.
//
// An event handler (BeforeDelete, BeforePost, ...) calls Abort() to abandon the operation it
// was called for. The dataset undoes nothing because nothing has happened yet; the exception
// travels to whoever started the operation, and the application's error box ignores it.
#pragma once

#include <exception>

namespace qrn {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace qrn
