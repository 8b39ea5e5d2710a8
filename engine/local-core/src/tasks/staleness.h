#pragma once

// Staleness propagation: when a source changes, every artifact that depends
// on it gets a stale mark, and the tasks that read those artifacts or are
// bound to the source move to `stale` with one event each. These functions
// work on the caller's connection inside the caller's transaction and never
// begin, commit or roll back: the source import owns that transaction and
// drops it, with everything written here, when any step fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"

namespace folioxen {

inline constexpr std::string_view STALE_MARK_REASON = "source_changed";
inline constexpr std::string_view UPSTREAM_ARTIFACT_REASON = "upstream_source_artifact_changed";
inline constexpr std::string_view UPSTREAM_CHANGED_ERROR = "upstream_changed";

// Marks every artifact depending on `source_id` stale (one new mark each, even
// when marked before), then stales the tasks reading them (`artifact.stale`)
// and the tasks bound to the source as allowed (`task.stale`); a task gets at
// most one event per call. Returns the number of dependent artifacts, which
// is the number of marks written. A source without a `local_sources` row
// stales no task.
Result<std::int64_t> mark_source_dependents_stale(Connection& connection, std::string_view source_id);

// Stales the project's tasks reading any of `artifact_ids`, in that order; a
// task reading several is moved once and its event names the first. Returns
// the moved task ids ascending, without repeats.
Result<std::vector<std::string>> mark_tasks_stale_for_artifacts(Connection& connection, std::string_view project_id,
                                                                const std::vector<std::string>& artifact_ids,
                                                                std::string_view reason);

// Moves one task to `stale` outside the state machine: its error code becomes
// upstream_changed when it had none, its units not yet written or passed turn
// stale, and one event is written. A task already cancelled, failed or stale,
// or with a status text outside the vocabulary, is left alone (false).
// TaskNotFound when the project has no such task.
Result<bool> set_task_stale(Connection& connection, std::string_view project_id, std::string_view task_id,
                            std::string_view event_type, std::string_view message, Json payload);

}  // namespace folioxen
