#pragma once

// The local task executor panel: every task with its status, whether it
// still owes an artifact, which controls the panel offers, a hint of what
// happens next, and counters for the project. Read-only; the controls are the
// panel's rule for which buttons to show, the state machine decides what a
// command may really do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"
#include "tasks/task_store.h"

namespace folioxen {

struct TaskExecutionItemRecord {
    std::string task_id;
    std::string stage;
    std::string agent_role;
    std::string status;  // the parsed status word; unknown text reads failed
    std::optional<std::string> section_id;
    std::optional<std::string> retry_of_task_id;
    bool requires_artifact = false;
    std::int64_t output_artifact_count = 0;
    bool can_run = false;
    bool can_pause = false;
    bool can_resume = false;
    bool can_cancel = false;
    std::string next_action;
    std::optional<std::string> error_code;
    std::string updated_at;
};
void to_json(Json& json, const TaskExecutionItemRecord& item);

struct TaskExecutionWorkspaceRecord {
    std::string project_id;
    std::int64_t item_count = 0;
    std::int64_t queued_count = 0;
    std::int64_t running_count = 0;
    std::int64_t paused_count = 0;
    std::int64_t recoverable_count = 0;
    std::int64_t failed_count = 0;
    std::int64_t stale_count = 0;
    std::int64_t completed_count = 0;
    std::int64_t retry_link_count = 0;
    std::optional<std::string> next_runnable_task_id;
    std::vector<TaskExecutionItemRecord> items;  // task order: created_at, then id
    std::string updated_at;                      // newest item time; empty without items
};
void to_json(Json& json, const TaskExecutionWorkspaceRecord& workspace);

// A task's last change as the views show it: completed_at, else started_at,
// else created_at.
const std::string& task_updated_at(const ScheduledTaskRecord& task);

// The command get_task_execution_workspace.
Result<TaskExecutionWorkspaceRecord> get_task_execution_workspace(const OpenedProject& project);

}  // namespace folioxen
