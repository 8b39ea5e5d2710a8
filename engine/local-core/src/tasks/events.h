#pragma once

// The workbench event stream: rows of `workbench_events`, the only record of
// what the agents did, read back in stream order (occurred_at, then id). The
// row reader is in store/event_rows.h, which the quality gates share.
// The task pipeline is its one writer; the views that fold it (agent cards,
// stages, overview, activity, gates) read it afresh on every call.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/event_rows.h"
#include "store/project.h"
#include "tasks/task_store.h"

namespace folioxen {

// One event. Field order is the column order of `workbench_events`.
struct WorkbenchAgentEvent {
    std::string event_id;
    std::string project_id;  // lowercase hyphenated UUID
    std::optional<std::string> task_id;
    std::string agent_id;  // an agent role text
    std::string event_type;  // dotted lowercase words: "task.created", "artifact.stale", ...
    std::optional<std::string> stage;
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> source_id;
    std::string message;
    std::optional<std::int64_t> completed_units;
    std::optional<std::int64_t> total_units;
    std::optional<std::int64_t> issue_delta;
    std::optional<std::int64_t> charged_points_delta;
    std::string occurred_at;  // RFC 3339 UTC, whole seconds, 20 characters
    Json payload = Json::object();
};
void to_json(Json& json, const WorkbenchAgentEvent& event);

// Writes one row on the caller's connection (inside the caller's
// transaction, when it holds one). A row with the same id already there is
// left untouched and the call still succeeds.
Result<void> insert_workbench_event(Connection& connection, const WorkbenchAgentEvent& event);

// Every event of the project in stream order, without limit. The first row
// that does not convert (a project id that is not a UUID, a payload that is
// not JSON, a NULL in a required column) fails the whole read.
Result<std::vector<WorkbenchAgentEvent>> query_workbench_events(Connection& connection, std::string_view project_id);

// Visits every event of the project in stream order without building
// records, for readers that fold the stream. Every row is checked as
// query_workbench_events checks it, so the same rows fail the same way and a
// failure ends the visit (the folds seen so far are then to be dropped).
Result<void> visit_workbench_events(Connection& connection, std::string_view project_id,
                                    const std::function<void(const WorkbenchEventView&)>& visit);

// The stage of the newest event that has one, or none.
Result<std::optional<std::string>> latest_event_stage(Connection& connection, std::string_view project_id);

// The number of distinct task ids among the project's events of exactly this
// type; events without a task are not counted.
Result<std::int64_t> count_distinct_tasks(Connection& connection, std::string_view project_id,
                                          std::string_view event_type);

// What the project overview takes from the stream, read in one pass over the
// project's events: the sums of the positive issue and charged-point deltas,
// and count_distinct_tasks of task.completed, agent.started and
// task.awaiting_user.
struct EventStreamTotals {
    std::int64_t issue_count = 0;
    std::int64_t charged_points = 0;
    std::int64_t completed_tasks = 0;
    std::int64_t running_tasks = 0;
    std::int64_t waiting_tasks = 0;
};
Result<EventStreamTotals> event_stream_totals(Connection& connection, std::string_view project_id);

// The event type as it appears in generated event ids: every '.' as '-'.
std::string event_type_id_words(std::string_view event_type);

// The event that describes a change of a task: id "evt-{type with '.' as
// '-'}-{random UUID}", the time read now, no source, no counters.
struct SchedulerEventInput {
    std::string project_id;
    std::string task_id;
    std::string agent_id;
    std::string event_type;
    std::string stage;
    std::string message;
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;
    std::optional<std::string> artifact_id;
    Json payload = Json::object();
};
WorkbenchAgentEvent scheduler_event(SchedulerEventInput input);

// The scheduler event of a change of `task`: its id, role, stage, chapter and
// section, with the given type, message, artifact and payload.
WorkbenchAgentEvent task_scheduler_event(std::string_view project_id, const ScheduledTaskRecord& task,
                                         std::string_view event_type, std::string_view message,
                                         std::optional<std::string> artifact_id, Json payload);

// A seeded demo event built in memory: task "task-{stage}", chapter
// "chapter-1", nothing else optional, an empty payload, the given time.
WorkbenchAgentEvent workbench_event(std::string event_id, std::string project_id, std::string agent_id,
                                    std::string event_type, std::string stage, std::string message,
                                    std::string occurred_at);

// Adds a counter of an event (issue delta, charged points) to a total when it
// is present and positive; zero, negative and absent values add nothing. The
// total stops at the greatest 64-bit value instead of overflowing.
void add_positive_delta(std::int64_t& total, const std::optional<std::int64_t>& delta);

// The command list_agent_events: the project's whole stream in order.
Result<std::vector<WorkbenchAgentEvent>> list_agent_events(const OpenedProject& project);

// The project's whole stream as the compact JSON text of the list
// query_workbench_events returns, written straight from the rows: the same
// bytes, the same failures, without a record or a generic value per event.
Result<CompactJsonText> write_workbench_events_json(Connection& connection, std::string_view project_id);

// When a read of the whole stream is split: a stream of at least `min_events`
// events is cut into consecutive runs of rows, read at once on up to
// `max_threads` threads (the caller's among them), each with a connection of
// its own. Shorter streams are read in one pass.
struct EventStreamPartitioning {
    std::int64_t min_events = 8192;
    std::size_t max_threads = 4;
};

// The same text as write_workbench_events_json, read inside one read
// transaction on `connection` (the caller's own, when it holds one; one that
// has written is read in one pass), long streams in partitions (the other
// connections are opened on `database_path`). The bytes and the failures are
// those of the single pass. The threads start and end within the call. A database in WAL
// mode is always read in one pass: there the caller's transaction does not
// keep the other connections on its state.
Result<CompactJsonText> read_workbench_events_json(Connection& connection, const std::filesystem::path& database_path,
                                                   std::string_view project_id,
          const EventStreamPartitioning& partitioning = {});

// Visits the stream as visit_workbench_events does, long streams in
// consecutive parts read at once (as read_workbench_events_json reads them):
// `visit(part, event)` sees part 0's events on the calling thread and every
// other part's on a thread of its own, each part's in stream order, parts
// numbered in stream order. `start(parts)` comes first with the number of
// parts, and again with 1 when the parts read so far are to be dropped and
// the stream is visited in one pass (a part failed or missed rows), so that
// failures are those of the single pass. A fold keeps one state per part and
// merges them in part order: that is the single pass's result only for a
// fold that can be split so. On failure the folds are to be dropped.
Result<void> visit_workbench_events_in_parts(
    Connection& connection, const std::filesystem::path& database_path, std::string_view project_id,
    const std::function<void(std::size_t parts)>& start,
    const std::function<void(std::size_t part, const WorkbenchEventView&)>& visit,
    const EventStreamPartitioning& partitioning = {});

// The reply of the command list_agent_events.
Result<CompactJsonText> list_agent_events_json(const OpenedProject& project);

}  // namespace folioxen
