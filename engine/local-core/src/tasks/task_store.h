#pragma once

// The read side of the local task queue: tasks with their metadata, input
// artifacts, source bindings and units, retry links and output counts. Every
// function here takes the caller's connection and works inside whatever
// transaction the caller holds; none opens a connection or a transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"

namespace folioxen {

// One `task_units` row.
struct TaskUnitRecord {
    std::string id;
    std::string task_id;
    std::string unit_type;
    std::int64_t unit_order = 0;
    std::string label;
    std::string status;  // a unit status text: queued, context_ready, running, ...
    std::optional<std::string> artifact_version_id;
};

// One task as the engine works with it; internal, never sent to the page.
// Stage, role and status are the stored texts, unparsed.
struct ScheduledTaskRecord {
    std::string id;
    std::string project_id;
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;  // none when the task has no metadata row
    std::string stage;
    std::string agent_role;
    std::string status;
    std::string idempotency_key;
    std::optional<std::string> retry_of_task_id;
    Json output_contract = Json::object();  // an empty object without a metadata row
    std::optional<std::int64_t> estimated_points;
    std::optional<std::int64_t> authorized_points;
    std::optional<std::int64_t> charged_points;
    std::string created_at;
    std::optional<std::string> started_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> error_code;
    std::vector<std::string> input_artifact_ids;    // ascending
    std::vector<std::string> allowed_source_ids;    // ascending
    std::vector<std::string> forbidden_source_ids;  // ascending
    std::vector<TaskUnitRecord> units;              // ascending unit_order
};

// One `task_retry_links` row.
struct TaskRetryLinkRecord {
    std::string original_task_id;
    std::string retry_task_id;
    std::string reason;
    std::string created_at;
};

// The project's tasks, oldest first (created_at, then id), or only the task
// whose id equals `task_id` exactly (an empty list when none). A stored
// contract that is not JSON, or a NULL where the record holds plain text,
// fails the whole read with DatabaseFailure.
Result<std::vector<ScheduledTaskRecord>> query_scheduled_tasks(Connection& connection, std::string_view project_id,
                                                               std::optional<std::string_view> task_id = {});

// The one task, or TaskNotFound naming `task_id` as passed in.
Result<ScheduledTaskRecord> get_scheduled_task(Connection& connection, std::string_view project_id,
                                               std::string_view task_id);

// The first column (text) of every row of `sql`, whose one parameter is the
// task id, in the statement's order.
Result<std::vector<std::string>> query_task_string_values(Connection& connection, std::string_view sql,
                                                          std::string_view task_id);

// The retry links whose retry task belongs to the project, by created_at,
// then retry_task_id.
Result<std::vector<TaskRetryLinkRecord>> list_task_retry_links(Connection& connection, std::string_view project_id);

// The number of artifact versions the task has committed (its project is not
// checked).
Result<std::int64_t> task_output_artifact_count(Connection& connection, std::string_view task_id);

// The number of committed artifact versions of every task that has any, by
// task id: the per-task count of task_output_artifact_count for a whole list.
Result<std::map<std::string, std::int64_t>> task_output_artifact_counts(Connection& connection);

// The reproducible unit id: stable UUID of "{task id}:unit:{order}".
std::string stable_task_unit_id(std::string_view task_id, std::int64_t unit_order);

// The reproducible task id: stable UUID of "{project id}:task:{key}", the key
// exactly as passed in.
std::string stable_task_id(std::string_view project_id, std::string_view idempotency_key);

// The ids of the records, in the same order.
std::vector<std::string> task_ids(const std::vector<ScheduledTaskRecord>& tasks);

}  // namespace folioxen
