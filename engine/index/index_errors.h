// Engine error codes the index layer raises, and the refusal of calculated indexes in the script
// syntax.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

constexpr std::int16_t QRN_INDEX_DATA_TOO_LARGE = 11;
constexpr std::int16_t QRN_INCONSISTENT_INDEX_DEFINITION = 28;
constexpr std::int16_t QRN_TOO_MANY_INDEX_LEVELS = 61;
constexpr std::int16_t QRN_INVALID_INDEX_SPECIFICATION = 98;
constexpr std::int16_t QRN_NOT_SUPPORTED_BY_LEVEL = 117;
constexpr std::int16_t QRN_FEATURE_NOT_SUPPORTED = 187;

// The argument of error 187 for a calculated index whose expression is in the script syntax:
// the engine computes only SQL expressions, and such an index is never read as something else.
inline std::string QrnCalculatedIndexText(const std::u16string& IndexName) {
  return "script expression of calculated index \"" + Utf16ToUtf8(IndexName) + "\"";
}

[[noreturn]] inline void QrnRefuseCalculatedIndex(const std::u16string& IndexName) {
  throw EQrnEngine(QRN_FEATURE_NOT_SUPPORTED, {QrnCalculatedIndexText(IndexName)});
}

}  // namespace qrn
