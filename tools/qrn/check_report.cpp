/*
 * Builds the JSON of `qrn check` from a table check report: table name, overall result, record
 * count, then one entry per index and one per finding.
 */
#include "tools/qrn/check_report.h"

namespace qrn::tool {

nlohmann::ordered_json CheckReportJson(const std::string& Table, const TQrnTableCheckReport& Report) {
  nlohmann::ordered_json Out;
  Out["table"] = Table;
  Out["ok"] = Report.Ok();
  Out["records"] = Report.Records;
  Out["indexes"] = nlohmann::ordered_json::array();
  // ordered_json keeps keys in insertion order, so the output follows the order set here.
  for (const auto& Index : Report.Indexes) Out["indexes"].push_back({{"name", Index.Name}, {"items", Index.ItemCount}});
  Out["findings"] = nlohmann::ordered_json::array();
  for (const auto& F : Report.Findings)
    Out["findings"].push_back({{"part", F.Part}, {"code", F.Code}, {"message", F.Message}});
  return Out;
}

}  // namespace qrn::tool
