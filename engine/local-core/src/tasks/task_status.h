#pragma once

#include <array>
#include <string_view>

#include "base/error.h"

namespace folioxen {

// The status of a scheduled task, stored as its text in `tasks.status`. The
// system itself writes only queued, running, paused, completed, cancelled and
// stale; the others are full members of the vocabulary and of the transition
// table all the same.
enum class ScheduledTaskStatus {
    Queued,
    PreparingContext,
    Running,
    Streaming,
    WritingArtifact,
    GateChecking,
    AwaitingUser,
    Blocked,
    Paused,
    Retrying,
    Completed,
    Cancelled,
    Failed,
    Stale,
};

inline constexpr int scheduled_task_status_count = 14;

// Every status in declaration order.
inline constexpr std::array<ScheduledTaskStatus, scheduled_task_status_count> ALL_TASK_STATUSES = {
    ScheduledTaskStatus::Queued,       ScheduledTaskStatus::PreparingContext, ScheduledTaskStatus::Running,
    ScheduledTaskStatus::Streaming,    ScheduledTaskStatus::WritingArtifact,  ScheduledTaskStatus::GateChecking,
    ScheduledTaskStatus::AwaitingUser, ScheduledTaskStatus::Blocked,          ScheduledTaskStatus::Paused,
    ScheduledTaskStatus::Retrying,     ScheduledTaskStatus::Completed,        ScheduledTaskStatus::Cancelled,
    ScheduledTaskStatus::Failed,       ScheduledTaskStatus::Stale,
};

// The stored text ("queued", "preparing_context", ...).
std::string_view to_string(ScheduledTaskStatus status);

// Byte-for-byte match; anything else is InvalidTaskRequest
// "unknown task status {text}".
Result<ScheduledTaskStatus> parse_task_status(std::string_view text);

// How every reader takes a stored status: a text outside the vocabulary
// counts as failed.
ScheduledTaskStatus stored_task_status(std::string_view text);

// Whether the state machine lets a task move from `from` to `to`. A move to
// the same status is always allowed; completed and cancelled are final; no
// status but stale itself moves to stale.
bool task_transition_allowed(ScheduledTaskStatus from, ScheduledTaskStatus to);

}  // namespace folioxen
