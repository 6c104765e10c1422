// `qrn check`: the table check's report as JSON.
//
//   {"table": "<data file>", "ok": true|false, "records": N,
//    "indexes": [{"name": "TELEP", "items": N}, ...],       (items -1: the index is not usable)
//    "findings": [{"part": "index TELEP", "code": "wrong-key", "message": "..."}, ...]}
#pragma once

#include <nlohmann/json.hpp>

#include "engine/index/table_check.h"

namespace qrn::tool {

nlohmann::ordered_json CheckReportJson(const std::string& Table, const TQrnTableCheckReport& Report);

}  // namespace qrn::tool
