#pragma once

// The local runner: the program runs no agent, so running a task means moving
// the oldest waiting one to `running` and either completing it at once (its
// contract owes no artifact) or leaving it until an artifact is submitted.
// Every move goes through transition_scheduled_task; these operations only
// choose the move and shape the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"
#include "tasks/task_store.h"

namespace folioxen {

inline constexpr std::string_view RECOVERED_AFTER_RESTART = "recovered_after_restart";

// The answer of run_next_local_task: status no_task, waiting_for_artifact or
// completed, with the task concerned (none for no_task).
struct TaskExecutionRunResultRecord {
    std::string status;
    std::optional<std::string> task_id;
    bool requires_artifact = false;
    std::string message;
};
void to_json(Json& json, const TaskExecutionRunResultRecord& result);

// The answer of pause, resume and cancel: the task as read after its move.
struct TaskExecutionControlResultRecord {
    std::string task_id;
    std::string status;
};
void to_json(Json& json, const TaskExecutionControlResultRecord& result);

struct TaskExecutionRecoverResultRecord {
    std::vector<std::string> recovered_task_ids;  // in the order they were moved
    std::int64_t recovered_count = 0;
};
void to_json(Json& json, const TaskExecutionRecoverResultRecord& result);

// Starts the oldest task stored as queued or retrying (created_at, then id);
// none when there is no such task, and then nothing is written. The task is
// chosen inside the write transaction that starts it, so each waiting task is
// started once however many runners ask at the same time, and a task already
// running or final is never started again here.
Result<std::optional<ScheduledTaskRecord>> start_next_queued_task(const OpenedProject& project);

// Completes the task; a task whose contract requires an artifact and has no
// committed output fails with TaskWithoutValidArtifact and is left as it was.
Result<ScheduledTaskRecord> complete_scheduled_task(const OpenedProject& project, std::string_view task_id);

// The same check and move inside a write transaction the caller holds on
// `connection` (see transition_task_in_transaction); its refusals come before
// anything is written.
Result<void> complete_task_in_transaction(Connection& connection, std::string_view project_id,
                                          std::string_view task_id);

// Starts the next task, then completes it when it owes no artifact. Two
// separate commits: a failure after the start leaves the task running, for
// recovery to put back.
Result<TaskExecutionRunResultRecord> run_next_local_task(const OpenedProject& project);

Result<TaskExecutionControlResultRecord> pause_local_task(const OpenedProject& project, const std::string& task_id);
Result<TaskExecutionControlResultRecord> resume_local_task(const OpenedProject& project, const std::string& task_id);
Result<TaskExecutionControlResultRecord> cancel_local_task(const OpenedProject& project, const std::string& task_id);

// Puts every in-flight task back in the queue with the error code
// recovered_after_restart, one transaction per task, in task order. All ids
// are read before the first move; the first failing move ends the call and
// the tasks moved before it stay moved.
Result<std::vector<ScheduledTaskRecord>> recover_incomplete_tasks(const OpenedProject& project);

Result<TaskExecutionRecoverResultRecord> recover_local_tasks(const OpenedProject& project);

}  // namespace folioxen
