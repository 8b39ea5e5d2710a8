#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

// One health check; `remediation` only where the author can act.
struct ProjectHealthCheckRecord {
    std::string check_id;
    std::string category;  // diagnostics, artifacts, delivery, backup, privacy
    std::string status;    // passed, warning, failed
    std::string message;
    std::optional<std::string> remediation;
};
void to_json(Json& json, const ProjectHealthCheckRecord& record);

struct ProjectHealthWorkspaceRecord {
    std::string overall_status;
    std::int64_t check_count = 0;
    std::int64_t passed_count = 0;
    std::int64_t warning_count = 0;
    std::int64_t failed_count = 0;
    std::int64_t stale_artifact_count = 0;
    std::int64_t missing_artifact_count = 0;
    std::int64_t restricted_source_count = 0;
    std::optional<std::string> latest_backup_at;
    std::vector<ProjectHealthCheckRecord> checks;  // failed first, then warnings, by category and id
    std::string updated_at;
};
void to_json(Json& json, const ProjectHealthWorkspaceRecord& record);

// The figures the eight checks are built from.
struct ProjectHealthFacts {
    std::int64_t stale_artifact_count = 0;
    std::int64_t missing_artifact_count = 0;
    std::int64_t restricted_source_count = 0;
    std::optional<std::string> latest_backup_at;
    bool delivery_ready = false;
};

// Sorts the checks, counts them by status and fills the record.
ProjectHealthWorkspaceRecord summarize_project_health(std::vector<ProjectHealthCheckRecord> checks,
                                                      const ProjectHealthFacts& facts);

Result<ProjectHealthWorkspaceRecord> get_project_health_workspace(const OpenedProject& project);

}  // namespace folioxen
