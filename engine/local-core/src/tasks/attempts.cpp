/*
 * Records task attempts and builds the read-only audit view of them. A writer asks
 * task_attempt_action_for_transition and task_attempt_status_for_transition for the action and
 * status strings, then calls insert_task_attempt_audit on its own connection. The read side
 * fetches the newest rows through item_from_row and folds them into counts in
 * task_attempt_audit_workspace. The RecordSchema specializations turn the item and workspace
 * records into JSON.
 */
#include "tasks/attempts.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"

namespace folioxen {

namespace {

// One row of the table that the action lookup consults before it looks at the target status.
struct EventAction {
    std::string_view event_type;
    std::string_view action;
};

// Searched front to back for an exact, case-sensitive match on the event type. No type appears
// twice, so the order of entries does not change any result.
constexpr EventAction EVENT_ACTIONS[] = {
    {"task.paused", "pause_task"},       {"task.failed", "fail_task"},         {"agent.started", "start_task"},
    {"task.completed", "complete_task"}, {"task.cancelled", "cancel_task"},    {"task.recovered", "recover_task"},
    {"artifact.stale", "mark_stale"},    {"task.resumed", "resume_task"},
};

// The column indexes follow the SELECT list in query_task_attempt_audit_items, so a change to
// either must change both. Column 0 is the row id, stored as attempt_id. TRY returns the error of
// the first column that cannot be read.
Result<TaskAttemptAuditItemRecord> item_from_row(const Statement& row) {
    TaskAttemptAuditItemRecord item;
    item.attempt_id = TRY(row.text(0));
    item.task_id = TRY(row.text(1));
    item.action = TRY(row.text(2));
    item.status = TRY(row.text(3));
    item.agent_role = TRY(row.text(4));
    item.stage = TRY(row.text(5));
    item.section_id = TRY(row.optional_text(6));
    item.artifact_id = TRY(row.optional_text(7));
    item.artifact_version_id = TRY(row.optional_text(8));
    item.retry_of_task_id = TRY(row.optional_text(9));
    item.idempotency_key = TRY(row.optional_text(10));
    item.error_code = TRY(row.optional_text(11));
    item.message = TRY(row.text(12));
    item.started_at = TRY(row.text(13));
    item.finished_at = TRY(row.optional_text(14));
    item.duration_ms = TRY(row.optional_integer(15));
    return item;
}

}  // namespace

// input.task is dereferenced without a check, so the caller must set it.
Result<void> insert_task_attempt_audit(Connection& connection, const TaskAttemptAuditInput& input) {
    const ScheduledTaskRecord& task = *input.task;
    auto payload = to_compact_json(input.payload, "<task-attempt-payload>");
    // A payload that cannot be serialized is reported as a database failure before any SQL runs,
    // so no row is written.
    if (!payload) return fail(LocalCoreError::database_failure(payload.error().message()));
    const std::optional<std::int64_t> duration_ms =
        input.finished_at ? std::optional<std::int64_t>(0) : std::nullopt;
    // The row id is a new random UUID on each call. created_at is the insert time, kept apart from
    // the caller's started_at.
    TRY(connection.execute(
        "INSERT INTO task_execution_attempts (id, project_id, task_id, action, status, agent_role, stage, "
        "section_id, artifact_id, artifact_version_id, retry_of_task_id, idempotency_key, error_code, message, "
        "started_at, finished_at, duration_ms, payload_json, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
        {random_uuid_text(), input.project_id, task.id, input.action, input.status, task.agent_role, task.stage,
         task.section_id, input.artifact_id, input.artifact_version_id, task.retry_of_task_id,
         task.idempotency_key, input.error_code, input.message, input.started_at, input.finished_at, duration_ms,
         *payload, utc_now()}));
    return {};
}

// The event type wins over the target. For example, task.resumed with target Queued gives
// resume_task, not queue_task. Only an event type missing from EVENT_ACTIONS reaches the switch.
std::string_view task_attempt_action_for_transition(std::string_view event_type, ScheduledTaskStatus target) {
    for (const EventAction& entry : EVENT_ACTIONS) {
        if (entry.event_type == event_type) return entry.action;
    }
    using enum ScheduledTaskStatus;
    switch (target) {
    case Queued: return "queue_task";
    case Running: return "start_task";
    case Paused: return "pause_task";
    case Completed: return "complete_task";
    case Cancelled: return "cancel_task";
    case Failed: return "fail_task";
    // Only the staleness marking sets `stale`, outside the state machine; a
    // transition to it would record the marking's own action.
    case Stale: return "mark_stale";
    case PreparingContext:
    case Streaming:
    case WritingArtifact:
    case GateChecking:
    case AwaitingUser:
    case Blocked:
    // The intermediate and waiting statuses all share the generic action.
    case Retrying: return "transition_task";
    }
    // Reached only by a value that matches no enumerator.
    return "transition_task";
}

// Only the target status counts here. Queued and Completed both give succeeded, and AwaitingUser,
// Blocked, Paused and Stale all give blocked.
std::string_view task_attempt_status_for_transition(ScheduledTaskStatus target) {
    using enum ScheduledTaskStatus;
    switch (target) {
    case Queued:
    case Completed: return "succeeded";
    case PreparingContext:
    case Running:
    case Streaming:
    case WritingArtifact:
    case GateChecking:
    case Retrying: return "running";
    // A stale task waits for a rerun, like a blocked one.
    case Stale:
    case AwaitingUser:
    case Blocked:
    case Paused: return "blocked";
    case Cancelled: return "cancelled";
    case Failed: return "failed";
    }
    // Reached only by a value that matches no enumerator.
    return "failed";
}

// Maps each item member to the camelCase JSON key that write_json_record writes for it.
template <>
struct RecordSchema<TaskAttemptAuditItemRecord> {
    using Record = TaskAttemptAuditItemRecord;
    static constexpr auto keys = std::tuple{
        field("attemptId", &Record::attempt_id),
        field("taskId", &Record::task_id),
        field("action", &Record::action),
        field("status", &Record::status),
        field("agentRole", &Record::agent_role),
        field("stage", &Record::stage),
        field("sectionId", &Record::section_id),
        field("artifactId", &Record::artifact_id),
        field("artifactVersionId", &Record::artifact_version_id),
        field("retryOfTaskId", &Record::retry_of_task_id),
        field("idempotencyKey", &Record::idempotency_key),
        field("errorCode", &Record::error_code),
        field("message", &Record::message),
        field("startedAt", &Record::started_at),
        field("finishedAt", &Record::finished_at),
        field("durationMs", &Record::duration_ms),
    };
};

void to_json(Json& json, const TaskAttemptAuditItemRecord& record) {
    write_json_record(json, record);
}

// Maps the workspace members to their JSON keys; the items list is written through the item schema
// above.
template <>
struct RecordSchema<TaskAttemptAuditWorkspaceRecord> {
    using Record = TaskAttemptAuditWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("projectId", &Record::project_id),
        field("attemptCount", &Record::attempt_count),
        field("runningCount", &Record::running_count),
        field("succeededCount", &Record::succeeded_count),
        field("failedCount", &Record::failed_count),
        field("cancelledCount", &Record::cancelled_count),
        field("artifactLinkedCount", &Record::artifact_linked_count),
        field("retryLinkedCount", &Record::retry_linked_count),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskAttemptAuditWorkspaceRecord& record) {
    write_json_record(json, record);
}

Result<std::vector<TaskAttemptAuditItemRecord>> query_task_attempt_audit_items(Connection& connection,
                                                                               std::string_view project_id) {
    // The limit is bound as ?2. Rows with the same started_at are ordered by id, descending, so
    // the order does not depend on how the rows were inserted.
    return query_rows(connection,
                      "SELECT id, task_id, action, status, agent_role, stage, section_id, artifact_id, "
                      "artifact_version_id, retry_of_task_id, idempotency_key, error_code, message, started_at, "
                      "finished_at, duration_ms FROM task_execution_attempts WHERE project_id = ?1 "
                      "ORDER BY started_at DESC, id DESC LIMIT ?2",
                      {project_id, TASK_ATTEMPT_AUDIT_LIMIT}, item_from_row);
}

TaskAttemptAuditWorkspaceRecord task_attempt_audit_workspace(std::string project_id,
                                                             std::vector<TaskAttemptAuditItemRecord> items) {
    TaskAttemptAuditWorkspaceRecord workspace;
    workspace.project_id = std::move(project_id);
    // This is the number of items handed in, so it is at most TASK_ATTEMPT_AUDIT_LIMIT when they
    // come from the query.
    workspace.attempt_count = static_cast<std::int64_t>(items.size());
    for (const TaskAttemptAuditItemRecord& item : items) {
        // Each comparison adds 1 or 0. Each status matches at most one of these four lines.
        workspace.running_count += item.status == "running";
        workspace.succeeded_count += item.status == "succeeded";
        workspace.failed_count += item.status == "failed";
        workspace.cancelled_count += item.status == "cancelled";
        workspace.artifact_linked_count += item.artifact_id.has_value();
        workspace.retry_linked_count += item.retry_of_task_id.has_value();
        // A finished row counts by its finish time. For example, a row started at 10:00 and
        // finished at 10:05 counts as 10:05.
        const std::string& time = item.finished_at ? *item.finished_at : item.started_at;
        // The times are compared as strings, so the latest time wins only when every time uses one
        // sortable text format. Starting from an empty string, the first item always replaces it.
        workspace.updated_at = std::max(workspace.updated_at, time);
    }
    workspace.items = std::move(items);
    return workspace;
}

Result<TaskAttemptAuditWorkspaceRecord> get_task_attempt_audit_workspace(const OpenedProject& project) {
    std::string project_id = project.project_id();
    std::vector<TaskAttemptAuditItemRecord> items;
    {
        Connection connection = TRY(open_connection(project.db_path));
        items = TRY(query_task_attempt_audit_items(connection, project_id));
    }
    return task_attempt_audit_workspace(std::move(project_id), std::move(items));
}

}  // namespace folioxen
