// Station numbers of sessions.
#include "engine/storage/services.h"

#include <random>

namespace qrn {

std::uint32_t QrnNewStationNumber() {
  thread_local std::mt19937 Random{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>(1, 0x7FFFFFFFu)(Random);
}

}  // namespace qrn
