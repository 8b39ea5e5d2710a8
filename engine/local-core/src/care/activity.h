#pragma once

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

// One entry of the merged activity log.
struct ProjectActivityItemRecord {
    std::string activity_id;    // "{activity type}:{row id}"
    std::string activity_type;  // agent_event, diagnostic, backup, delivery, citation_export, source_policy
    std::string severity;
    std::string title;
    std::string message;
    std::string occurred_at;
    std::optional<std::string> agent_id;
    std::optional<std::string> event_id;
    std::optional<std::string> task_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> source_id;
    std::optional<std::string> package_path;
    std::optional<std::string> locator;
};
void to_json(Json& json, const ProjectActivityItemRecord& record);

struct ProjectActivityWorkspaceRecord {
    std::int64_t item_count = 0;
    std::int64_t agent_event_count = 0;
    std::int64_t diagnostic_count = 0;
    std::int64_t backup_count = 0;
    std::int64_t delivery_count = 0;
    std::int64_t citation_export_count = 0;
    std::int64_t source_policy_audit_count = 0;
    std::int64_t warning_count = 0;
    std::int64_t error_count = 0;
    std::vector<ProjectActivityItemRecord> items;  // newest first
    std::string updated_at;
};
void to_json(Json& json, const ProjectActivityWorkspaceRecord& record);

// The largest number of items a workspace returns.
inline constexpr std::int64_t MAX_ACTIVITY_LIMIT = 500;

// The newest items of six kinds, merged newest first (ties by activity id),
// with repeats dropped and the list cut to `limit` clamped to 1..500. Free
// texts of events, diagnostics and policy changes pass the redaction.
Result<ProjectActivityWorkspaceRecord> build_project_activity_workspace(Connection& connection,
                                                                        std::string_view project_id,
                                                                        std::int64_t limit);

Result<ProjectActivityWorkspaceRecord> get_project_activity_workspace(const OpenedProject& project,
                                                                      std::int64_t limit);

// The items of one kind, newest first, at most `limit` (already clamped).
Result<std::vector<ProjectActivityItemRecord>> query_citation_activity_items(Connection& connection,
                                                                             std::string_view project_id,
                                                                             std::int64_t limit);
Result<std::vector<ProjectActivityItemRecord>> query_source_policy_activity_items(Connection& connection,
                                                                                  std::string_view project_id,
                                                                                  std::int64_t limit);

// The number of items whose type is exactly `activity_type`.
std::int64_t activity_count(const std::vector<ProjectActivityItemRecord>& items, std::string_view activity_type);

}  // namespace folioxen
