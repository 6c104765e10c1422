// SQLite as the yardstick of the filter conditions: an in-memory database with the collation
// "QRN", the engine default collation's order for the characters the differential test uses
// (ASCII without '^' and 127, and wide characters from 256 up): 'a' to 'z' compare as upper
// case, everything else by its UTF-16 code unit, a proper prefix first.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrn::filter_test {

class TSqliteOracle {
 public:
  TSqliteOracle() {
    if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    sqlite3_create_collation_v2(FDb, "QRN", SQLITE_UTF16, nullptr, &Compare, nullptr);
  }
  ~TSqliteOracle() { sqlite3_close(FDb); }
  TSqliteOracle(const TSqliteOracle&) = delete;
  TSqliteOracle& operator=(const TSqliteOracle&) = delete;

  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Message = Error ? Error : "?";
      sqlite3_free(Error);
      throw std::runtime_error(Message + " in: " + Sql);
    }
  }

  // The integers of the first column of Sql's rows, in ascending order.
  std::vector<std::int32_t> Integers(const std::string& Sql) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &Statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in: " + Sql);
    std::vector<std::int32_t> Result;
    int Step;
    while ((Step = sqlite3_step(Statement)) == SQLITE_ROW) Result.push_back(sqlite3_column_int(Statement, 0));
    sqlite3_finalize(Statement);
    if (Step != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in: " + Sql);
    std::sort(Result.begin(), Result.end());
    return Result;
  }

 private:
  static int Compare(void*, int LengthA, const void* A, int LengthB, const void* B) {
    const auto* X = static_cast<const char16_t*>(A);
    const auto* Y = static_cast<const char16_t*>(B);
    const int N = std::min(LengthA, LengthB) / 2;
    for (int I = 0; I < N; ++I) {
      const char16_t P = Fold(X[I]), Q = Fold(Y[I]);
      if (P != Q) return P < Q ? -1 : 1;
    }
    return LengthA == LengthB ? 0 : (LengthA < LengthB ? -1 : 1);
  }
  static char16_t Fold(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }

  sqlite3* FDb = nullptr;
};

}  // namespace qrn::filter_test
