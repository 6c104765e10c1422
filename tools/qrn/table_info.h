// `qrn info`: what a table's header says, as one JSON object.
//
//   {"file", "level", "record_count", "record_size", "capacity", "collation", "next_record_id",
//    "indexes": [names of the header's index-name area],
//    "columns": [{"name", "type_code", "type_name", "size", "position", "nullable", "options",
//                 "collation"}]}
#pragma once

#include <nlohmann/json.hpp>

namespace qrn {
class TQrnBaseTable;
}

namespace qrn::tool {

nlohmann::ordered_json TableInfo(TQrnBaseTable& Table);

}  // namespace qrn::tool
