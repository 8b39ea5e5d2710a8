#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/project.h"
#include "tasks/task_status.h"
#include "tasks/task_store.h"

namespace folioxen {

// Moves a task to `target` along the allowed transitions: in one immediate
// transaction it reads the task (TaskNotFound), checks the move
// (TaskStatusTransitionNotAllowed "task status transition {id}: {from} -> {to}
// is not allowed"), updates the task row, its metadata and units, and appends
// the event and the attempt row. A refused or failed move leaves everything
// as it was. Returns the task as read after the commit.
//
// A move to the current status is allowed, so the check does not make a move
// happen once: two callers asking for the same move both succeed, each with
// its own event. A caller that must act once chooses its task inside its own
// write transaction and moves it with transition_task_in_transaction.
//
// Callers and what they pass: start (running, agent.started), complete
// (completed, task.completed), pause (paused, task.paused), resume (queued,
// task.resumed), cancel (cancelled, task.cancelled), restart recovery
// (queued, task.recovered, error code recovered_after_restart).
Result<ScheduledTaskRecord> transition_scheduled_task(const OpenedProject& project, std::string_view task_id,
                                                      ScheduledTaskStatus target,
                                                      std::optional<std::string> error_code,
                                                      std::string_view event_type, std::string_view message);

// The same move inside a write transaction (BEGIN IMMEDIATE) that the caller
// holds on `connection` and commits. The refusals (TaskNotFound,
// TaskStatusTransitionNotAllowed) come before anything is written, so the
// caller's transaction stays usable after them.
Result<void> transition_task_in_transaction(Connection& connection, std::string_view project_id,
                                            std::string_view task_id, ScheduledTaskStatus target,
                                            std::optional<std::string> error_code, std::string_view event_type,
                                            std::string_view message);

}  // namespace folioxen
