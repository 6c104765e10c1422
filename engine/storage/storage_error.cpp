/*
 * Builds the page manager's error text from a context and an optional detail, and keeps both parts
 * for callers.
 */
#include "engine/storage/storage_error.h"

#include <utility>

namespace qrn {

namespace {

// An empty detail leaves the context alone, with no separator.
std::string JoinContext(const std::string& Context, const std::string& Detail) {
  std::string Text = Context;
  if (!Detail.empty()) {
    Text.append(": ", 2);
    Text.append(Detail);
  }
  return Text;
}

}  // namespace

EQrnPageManager::EQrnPageManager(std::string Context, std::string Detail)
    : std::runtime_error(JoinContext(Context, Detail)), FContext(std::move(Context)), FDetail(std::move(Detail)) {}

}  // namespace qrn
