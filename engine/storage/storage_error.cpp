#include "engine/storage/storage_error.h"

#include <utility>

namespace qrn {

namespace {

std::string JoinContext(const std::string& Context, const std::string& Detail) {
  return Detail.empty() ? Context : Context + ": " + Detail;
}

}  // namespace

EQrnPageManager::EQrnPageManager(std::string Context, std::string Detail)
    : std::runtime_error(JoinContext(Context, Detail)), FContext(std::move(Context)), FDetail(std::move(Detail)) {}

}  // namespace qrn
