#pragma once

// The stale remediation view: one item per artifact that carries a stale
// mark, with the section it feeds, the sources and reasons that staled it,
// the path the staleness travelled, the section's latest task and any rerun
// of it, and what the author should do next. Read-only, computed per call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

struct StaleRemediationItemRecord {
    std::string remediation_id;  // "stale-{artifact id}"
    std::string artifact_id;
    std::string artifact_type;
    std::string artifact_path;
    std::int64_t artifact_version = 0;
    std::optional<std::string> chapter_id;
    std::optional<std::string> chapter_title;
    std::optional<std::string> section_id;
    std::optional<std::string> section_title;
    std::vector<std::string> source_ids;     // ascending, distinct
    std::vector<std::string> stale_reasons;  // ascending, distinct
    std::vector<std::string> propagation_path;
    std::optional<std::string> latest_task_id;
    std::optional<std::string> retry_task_id;  // only for retry_created
    bool can_rerun_section = false;
    std::string status;  // needs_rerun, retry_created or blocked
    std::string next_action;
    std::string updated_at;  // newest mark of the artifact
};
void to_json(Json& json, const StaleRemediationItemRecord& item);

struct StaleRemediationWorkspaceRecord {
    std::int64_t item_count = 0;
    std::int64_t stale_artifact_count = 0;
    std::int64_t stale_section_count = 0;
    std::int64_t retry_created_count = 0;
    std::int64_t blocked_count = 0;
    std::vector<StaleRemediationItemRecord> items;  // needs_rerun, retry_created, blocked; each by path
    std::string updated_at;  // newest item time; the current time without items
};
void to_json(Json& json, const StaleRemediationWorkspaceRecord& workspace);

// The section's latest task and the rerun made of it, if any.
struct SectionRetryContext {
    std::string latest_task_id;
    std::optional<std::string> retry_task_id;
};

// The newest task of the section (created_at, then id): when it is a retry,
// the task it retries and itself; otherwise itself and its newest retry link.
// None when the section has no task.
Result<std::optional<SectionRetryContext>> latest_section_retry_context(Connection& connection,
                                                                        std::string_view project_id,
                                                                        std::string_view section_id);

// "source:{id}" per source, "section:{id}" when there is a section, then
// "artifact:{id}".
std::vector<std::string> stale_remediation_path(const std::vector<std::string>& source_ids,
                                                const std::optional<std::string>& section_id,
                                                std::string_view artifact_id);

// Builds the view on the caller's connection; opens no transaction.
Result<StaleRemediationWorkspaceRecord> build_stale_remediation_workspace(Connection& connection,
                                                                          std::string_view project_id);

// The command get_stale_remediation_workspace.
Result<StaleRemediationWorkspaceRecord> get_stale_remediation_workspace(const OpenedProject& project);

}  // namespace folioxen
