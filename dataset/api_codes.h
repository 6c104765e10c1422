// Result codes of the engine handle interface.
//
// Every function of qrn_api.h returns a signed result: 0 or a positive value (a handle, a count,
// a record number) for success, one of the negative codes below for a failure. The message of
// each code is QrnGetErrorMsg's (api_messages.cpp). The engine's own error behind a failure, its
// positive engine code and message, is the session's last error (QrnSessGetLastError).
#pragma once

#include <cstdint>

namespace qrn {

constexpr std::int16_t QRN_OK = 0;
constexpr std::int16_t QRN_ERR_CANNOT_OPEN_TABLE = -1;
constexpr std::int16_t QRN_ERR_OUT_OF_MEMORY = -2;
constexpr std::int16_t QRN_ERR_CANNOT_OPEN_MODULE = -3;
constexpr std::int16_t QRN_ERR_RECORD_INVALID = -5;
constexpr std::int16_t QRN_ERR_INVALID_EXPRESSION = -7;
constexpr std::int16_t QRN_ERR_UNKNOWN_COLUMN = -10;
constexpr std::int16_t QRN_ERR_NO_RECORD = -11;
constexpr std::int16_t QRN_ERR_WRONG_PASSWORD = -12;
constexpr std::int16_t QRN_ERR_CREATE_TABLE = -14;
constexpr std::int16_t QRN_ERR_INVALID_ACCESS = -15;
constexpr std::int16_t QRN_ERR_NO_INDEX = -16;
constexpr std::int16_t QRN_ERR_RELATION_HANDLE = -17;
constexpr std::int16_t QRN_ERR_INDEX_DEFINITION = -18;
constexpr std::int16_t QRN_ERR_CONTEXT = -19;
constexpr std::int16_t QRN_ERR_DELETE_RECORD = -20;
constexpr std::int16_t QRN_ERR_RESTRUCTURE = -21;
constexpr std::int16_t QRN_ERR_NO_RECORD_ID = -22;
constexpr std::int16_t QRN_ERR_COLUMN_TYPE = -23;
constexpr std::int16_t QRN_ERR_WRITE_RECORD = -25;
constexpr std::int16_t QRN_ERR_UNIQUE = -26;
constexpr std::int16_t QRN_ERR_INDEX_IN_USE = -27;
constexpr std::int16_t QRN_ERR_READ_ONLY = -30;
constexpr std::int16_t QRN_ERR_TABLE_BUSY = -31;
constexpr std::int16_t QRN_ERR_INDEX_UNAVAILABLE = -32;
constexpr std::int16_t QRN_ERR_RECORD_NULL = -33;
constexpr std::int16_t QRN_ERR_RECORD_UNCHANGED = -38;
constexpr std::int16_t QRN_ERR_SEARCH_CONDITION = -44;
constexpr std::int16_t QRN_ERR_RELATION_OPEN = -45;
constexpr std::int16_t QRN_ERR_TABLE_LOCKED = -47;
constexpr std::int16_t QRN_ERR_CLOSE_RELATION = -49;
constexpr std::int16_t QRN_ERR_CREATE_SESSION = -53;
constexpr std::int16_t QRN_ERR_NOT_EDITING = -57;
constexpr std::int16_t QRN_ERR_DATABASE_NOT_FOUND = -58;
constexpr std::int16_t QRN_ERR_ENGINE = -100;
constexpr std::int16_t QRN_ERR_TABLE_HANDLE = -101;
constexpr std::int16_t QRN_ERR_ENGINE_FATAL = -102;
constexpr std::int16_t QRN_ERR_BUFFER_TOO_SMALL = -103;
constexpr std::int16_t QRN_ERR_STATEMENT_HANDLE = -104;
constexpr std::int16_t QRN_ERR_SESSION_HANDLE = -105;
constexpr std::int16_t QRN_ERR_REMOTE_TIMEOUT = -106;
constexpr std::int16_t QRN_ERR_NOT_SUPPORTED_REMOTE = -107;
constexpr std::int16_t QRN_ERR_REMOTE_COMMUNICATION = -108;
constexpr std::int16_t QRN_ERR_READ_TABLE = -201;
constexpr std::int16_t QRN_ERR_UNSPECIFIED = -203;

}  // namespace qrn
