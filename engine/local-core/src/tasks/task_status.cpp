/*
 * Maps task statuses to their stored text and back, and decides which status moves are allowed.
 * task_transition_allowed applies general rules first (same status, pause, cancel, fail, requeue)
 * and falls back to listed_forward_move for the rest of the graph.
 */
#include "tasks/task_status.h"

#include <cstddef>
#include <string>

namespace folioxen {

namespace {

// to_string indexes this array by the status's numeric value, so the order here must follow the
// enum's order.
constexpr std::array<std::string_view, scheduled_task_status_count> STATUS_TEXTS = {
    "queued",  "preparing_context", "running",   "streaming", "writing_artifact", "gate_checking", "awaiting_user",
    "blocked", "paused",            "retrying",  "completed", "cancelled",        "failed",        "stale",
};

// The forward moves that neither the same-status rule nor the rules for
// paused/cancelled/failed and queued cover.
bool listed_forward_move(ScheduledTaskStatus from, ScheduledTaskStatus to) {
    using enum ScheduledTaskStatus;
    switch (from) {
    case Queued: return to == PreparingContext || to == Running || to == Blocked;
    case PreparingContext: return to == Running || to == Blocked;
    case Running: return to == Streaming || to == WritingArtifact || to == GateChecking || to == AwaitingUser ||
                         to == Completed;
    case Streaming: return to == WritingArtifact || to == AwaitingUser;
    case WritingArtifact: return to == GateChecking || to == Completed;
    case GateChecking: return to == AwaitingUser || to == Blocked || to == Completed;
    case AwaitingUser: return to == Running || to == Completed;
    // No listed move ends in stale, and failed and stale leave only through retrying. A task
    // reaches stale only by a same-status move or through code outside this check.
    case Blocked: return to == Retrying;
    case Retrying: return to == Running;
    case Failed: return to == Retrying;
    case Stale: return to == Retrying;
    case Paused:
    case Completed:
    case Cancelled: return false;
    }
    return false;
}

}  // namespace

std::string_view to_string(ScheduledTaskStatus status) {
    return STATUS_TEXTS[static_cast<std::size_t>(status)];
}

Result<ScheduledTaskStatus> parse_task_status(std::string_view text) {
    for (ScheduledTaskStatus status : ALL_TASK_STATUSES) {
        if (to_string(status) == text) return status;
    }
    return fail(LocalCoreError::invalid_task_request("unknown task status " + std::string(text)));
}

ScheduledTaskStatus stored_task_status(std::string_view text) {
    // Text outside the vocabulary is treated as failed, so such a task can be paused, cancelled or
    // retried but not requeued.
    return parse_task_status(text).value_or(ScheduledTaskStatus::Failed);
}

bool task_transition_allowed(ScheduledTaskStatus from, ScheduledTaskStatus to) {
    using enum ScheduledTaskStatus;
    if (from == to) return true;
    const bool final_status = from == Completed || from == Cancelled;
    if (to == Paused || to == Cancelled || to == Failed) return !final_status;
    // Requeue is refused from failed and stale as well as from final statuses. Paused has no
    // listed forward move and leaves only this way: paused to running is refused, while paused to
    // queued is allowed.
    if (to == Queued) return !final_status && from != Failed && from != Stale;
    return listed_forward_move(from, to);
}

}  // namespace folioxen
