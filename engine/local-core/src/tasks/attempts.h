#pragma once

// The task attempt audit: one append-only row of `task_execution_attempts`
// per status transition and per committed task artifact, written inside the
// writer's own transaction so it commits or rolls back with the change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"
#include "tasks/task_status.h"
#include "tasks/task_store.h"

namespace folioxen {

// What a writer hands to insert_task_attempt_audit. The task's own values
// (id, role, stage, section, retry origin, key) come from `task` as the
// writer read it before its change.
struct TaskAttemptAuditInput {
    const ScheduledTaskRecord* task = nullptr;  // required
    std::string project_id;
    std::string action;  // queue_task, start_task, ..., submit_artifact
    std::string status;  // running, succeeded, blocked, cancelled, failed
    std::string message;
    std::string started_at;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_version_id;
    std::optional<std::string> error_code;
    std::optional<std::string> finished_at;  // given: duration_ms is 0; absent: NULL
    Json payload = Json::object();
};

// Inserts one row on the writer's connection; opens no transaction.
Result<void> insert_task_attempt_audit(Connection& connection, const TaskAttemptAuditInput& input);

// The action of a transition: the event type decides first (task.paused,
// task.failed, agent.started, task.completed, task.cancelled, task.recovered,
// artifact.stale, task.resumed), then the target status.
std::string_view task_attempt_action_for_transition(std::string_view event_type, ScheduledTaskStatus target);

// The attempt status of a transition, by its target only.
std::string_view task_attempt_status_for_transition(ScheduledTaskStatus target);

// One attempt row for the page.
struct TaskAttemptAuditItemRecord {
    std::string attempt_id;
    std::string task_id;
    std::string action;
    std::string status;
    std::string agent_role;
    std::string stage;
    std::optional<std::string> section_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_version_id;
    std::optional<std::string> retry_of_task_id;
    std::optional<std::string> idempotency_key;
    std::optional<std::string> error_code;
    std::string message;
    std::string started_at;
    std::optional<std::string> finished_at;
    std::optional<std::int64_t> duration_ms;
};
void to_json(Json& json, const TaskAttemptAuditItemRecord& item);

// The most rows the audit reads.
inline constexpr std::int64_t TASK_ATTEMPT_AUDIT_LIMIT = 200;

// The project's newest attempt rows, newest first (started_at, then id,
// both descending), at most TASK_ATTEMPT_AUDIT_LIMIT.
Result<std::vector<TaskAttemptAuditItemRecord>> query_task_attempt_audit_items(Connection& connection,
                                                                               std::string_view project_id);

// The read-only audit view: the newest rows with counts by status. `blocked`
// and unknown statuses count only in attempt_count.
struct TaskAttemptAuditWorkspaceRecord {
    std::string project_id;
    std::int64_t attempt_count = 0;
    std::int64_t running_count = 0;
    std::int64_t succeeded_count = 0;
    std::int64_t failed_count = 0;
    std::int64_t cancelled_count = 0;
    std::int64_t artifact_linked_count = 0;
    std::int64_t retry_linked_count = 0;
    std::vector<TaskAttemptAuditItemRecord> items;
    std::string updated_at;  // greatest finishedAt-or-startedAt; empty without items
};
void to_json(Json& json, const TaskAttemptAuditWorkspaceRecord& workspace);

// The counts and updated_at of a list of items.
TaskAttemptAuditWorkspaceRecord task_attempt_audit_workspace(std::string project_id,
                                                             std::vector<TaskAttemptAuditItemRecord> items);

// The command get_task_attempt_audit_workspace.
Result<TaskAttemptAuditWorkspaceRecord> get_task_attempt_audit_workspace(const OpenedProject& project);

}  // namespace folioxen
