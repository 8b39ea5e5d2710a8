/*
 * Moves tasks to stale when something upstream changes. set_task_stale moves one task and its
 * unfinished units and writes one event about it. mark_tasks_stale_for_artifacts applies that to
 * every live task reading the given artifacts. mark_source_dependents_stale first records a stale
 * mark on each artifact built from the source, then stales those artifacts' readers, then the
 * tasks allowed to use the source. Nothing here opens a transaction: all statements run on the
 * caller's connection and its transaction, if any.
 */
#include "tasks/staleness.h"

#include <algorithm>
#include <optional>

#include "base/ids.h"
#include "tasks/events.h"
#include "tasks/task_status.h"
#include "tasks/task_store.h"

namespace folioxen {

namespace {

using enum ScheduledTaskStatus;

constexpr std::string_view ARTIFACT_STALE_MESSAGE = "上游Artifact变更导致任务过期";
constexpr std::string_view SOURCE_STALE_MESSAGE = "来源变更导致任务过期";

// Row reader for queries whose only column is a task or artifact id.
Result<std::string> first_text(const Statement& row) {
    return row.text(0);
}

// Sorting first puts equal ids next to each other, which std::unique needs in order to drop every
// repeat.
void sort_unique(std::vector<std::string>& ids) {
    std::stable_sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

// Answers false and changes nothing for a status that does not parse, or is cancelled, failed or
// already stale. This makes repeated calls for one task write at most one event.
Result<bool> set_task_stale(Connection& connection, std::string_view project_id, std::string_view task_id,
                            std::string_view event_type, std::string_view message, Json payload) {
    const ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project_id, task_id));
    const auto status = parse_task_status(task.status);
    if (!status || *status == Cancelled || *status == Failed || *status == Stale) return false;

    // COALESCE keeps an error code the task already has and only fills an empty one.
    TRY(connection.execute("UPDATE tasks SET status = 'stale', error_code = COALESCE(error_code, ?1) "
                           "WHERE id = ?2 AND project_id = ?3",
                           {UPSTREAM_CHANGED_ERROR, task.id, project_id}));
    // Units that already wrote their artifact or passed their gate keep their status; every other
    // unit becomes stale.
    TRY(connection.execute("UPDATE task_units SET status = 'stale' "
                           "WHERE task_id = ?1 AND status NOT IN ('artifact_written', 'gate_passed')",
                           {task.id}));
    // The event is built from the task as read before the update.
    TRY(insert_workbench_event(connection, task_scheduler_event(project_id, task, event_type, message, std::nullopt,
                                                                std::move(payload))));
    return true;
}

Result<std::vector<std::string>> mark_tasks_stale_for_artifacts(Connection& connection, std::string_view project_id,
                                                                const std::vector<std::string>& artifact_ids,
                                                                std::string_view reason) {
    std::vector<std::string> moved;
    // Returns at once for an empty list, before any statement is prepared.
    if (artifact_ids.empty()) return moved;
    // CROSS JOIN keeps the artifact's index as the outer loop; left to itself
    // the planner walks every task of the project once per artifact.
    Statement readers = TRY(connection.prepare(
        "SELECT DISTINCT t.id FROM task_input_artifacts i CROSS JOIN tasks t ON t.id = i.task_id "
        "WHERE t.project_id = ?1 AND i.artifact_id = ?2 AND t.status NOT IN ('cancelled', 'failed', 'stale')"));
    for (const std::string& artifact_id : artifact_ids) {
        // Read all readers first: the status filter must see the statuses as
        // they were before this artifact's pass moved any of them.
        const std::vector<std::string> task_ids = TRY(query_rows(readers, {project_id, artifact_id}, first_text));
        for (const std::string& task_id : task_ids) {
            const bool changed = TRY(set_task_stale(connection, project_id, task_id, "artifact.stale",
                                                    ARTIFACT_STALE_MESSAGE,
                                                    {{"artifactId", artifact_id}, {"reason", reason}}));
            // A task that reads two of the artifacts is moved on the first artifact's pass only.
            // By the second pass it is stale, so the query no longer lists it.
            if (changed) moved.push_back(task_id);
        }
    }
    sort_unique(moved);
    return moved;
}

// Answers the number of marks written, which is one per dependency row of the source, however many
// tasks then move.
Result<std::int64_t> mark_source_dependents_stale(Connection& connection, std::string_view source_id) {
    const std::vector<std::string> artifact_ids = TRY(query_rows(
        connection, "SELECT artifact_id FROM artifact_source_dependencies WHERE source_id = ?1", {source_id},
        first_text));
    Statement insert_mark = TRY(connection.prepare(
        "INSERT INTO artifact_stale_marks (id, artifact_id, source_id, reason, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (const std::string& artifact_id : artifact_ids) {
        // Each mark gets its own random id and its own current time, so repeating the call adds a
        // fresh set of marks.
        TRY(insert_mark.bind({random_uuid_text(), artifact_id, source_id, STALE_MARK_REASON, utc_now()}));
        TRY(insert_mark.run());
    }
    const auto count = static_cast<std::int64_t>(artifact_ids.size());

    const std::optional<std::string> stored_project_id =
        TRY(query_single_text(connection, "SELECT project_id FROM local_sources WHERE id = ?1", {source_id}));
    // A source with no local_sources row still gets its artifact marks, but no task is touched.
    if (!stored_project_id) return count;
    // The stored project id is parsed and printed again, so it binds in the same text form as
    // other project ids; a value that does not parse fails the call after the marks are already
    // written.
    const std::string project_id = TRY(parse_uuid_for_db(*stored_project_id)).to_string();

    // The bound tasks are read before the artifact pass changes any status.
    std::vector<std::string> task_ids = TRY(query_rows(
        connection,
        "SELECT DISTINCT t.id FROM task_source_bindings b CROSS JOIN tasks t ON t.id = b.task_id "
        "WHERE t.project_id = ?1 AND b.source_id = ?2 AND b.binding = 'allowed' "
        "AND t.status NOT IN ('cancelled', 'failed', 'stale')",
        {project_id, source_id}, first_text));
    const std::vector<std::string> moved =
        TRY(mark_tasks_stale_for_artifacts(connection, project_id, artifact_ids, UPSTREAM_ARTIFACT_REASON));
    // Tasks that are only bound to the source are stale here for the first time in this call, so
    // they get a task.stale event carrying the source id.
    task_ids.insert(task_ids.end(), moved.begin(), moved.end());
    sort_unique(task_ids);
    // A task the artifact pass moved is stale by now and comes back unchanged,
    // so it keeps its one artifact.stale event.
    for (const std::string& task_id : task_ids) {
        TRY(set_task_stale(connection, project_id, task_id, "task.stale", SOURCE_STALE_MESSAGE,
                           {{"sourceId", source_id}}));
    }
    // The marks' count, not the number of tasks moved.
    return count;
}

}  // namespace folioxen
