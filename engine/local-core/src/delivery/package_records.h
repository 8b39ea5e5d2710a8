#pragma once

// The rows that record each delivery package, and their reading.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One package as the workbench sees it; every path is project-relative.
struct DeliveryPackageRecord {
    std::string package_id;
    Uuid project_id;
    std::string package_path;
    std::string manifest_path;
    std::string markdown_path;
    std::string docx_path;
    std::string verification_report_path;  // empty on rows older than the verification columns
    std::string manifest_sha256;
    std::string markdown_sha256;
    std::string docx_sha256;
    std::string verification_report_sha256;
    std::string sha256;  // of the package ZIP
    std::int64_t chapter_count = 0;
    std::int64_t artifact_count = 0;
    std::int64_t total_words = 0;
    std::string status;
    std::string created_at;
};
void to_json(Json& json, const DeliveryPackageRecord& record);

// The project's packages, newest first (created_at, then id, descending).
Result<std::vector<DeliveryPackageRecord>> list_delivery_packages(const OpenedProject& project);

// One package of the project on the caller's connection; no such package is
// DatabaseFailure ("query returned no rows").
Result<DeliveryPackageRecord> get_delivery_package(Connection& connection, const Uuid& project_id,
                                                   std::string_view package_id);

}  // namespace folioxen
