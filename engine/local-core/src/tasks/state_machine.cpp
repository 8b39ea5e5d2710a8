/*
 * Carries out a task's status change. transition_scheduled_task opens its own connection and
 * immediate transaction, then hands the work to transition_task_in_transaction, which callers
 * holding their own transaction also use. The shared step reads the task and checks the move with
 * task_transition_allowed. It then writes, in this order and on the same connection, the task row,
 * the metadata time, the units, a workbench event and an attempt audit row. Every refusal happens
 * before the first write.
 */
#include "tasks/state_machine.h"

#include "base/ids.h"
#include "tasks/attempts.h"
#include "tasks/events.h"

namespace folioxen {

namespace {

using enum ScheduledTaskStatus;

// These targets end the task's run, and a move to any of them sets completed_at to the current
// time. An earlier stamp is overwritten, because the update's COALESCE keeps the old value only
// when no stamp is passed.
bool stamps_completion(ScheduledTaskStatus target) {
    return target == Completed || target == Cancelled || target == Failed || target == Stale;
}

// Brings the task's units in line with the new status. Targets that fall to the default branch,
// such as paused, failed, stale and blocked, leave the units as they are.
Result<void> update_units(Connection& connection, std::string_view task_id, ScheduledTaskStatus from,
                          ScheduledTaskStatus target) {
    switch (target) {
    case Queued:
        // Only a resume from paused sends units back to the queue. Reaching queued from any other
        // status, such as blocked, leaves unit statuses unchanged.
        if (from != Paused) return {};
        TRY(connection.execute("UPDATE task_units SET status = 'queued' "
                               "WHERE task_id = ?1 AND status IN ('running', 'context_ready')",
                               {task_id}));
        return {};
    // Units that already produced output keep their status. Every other unit becomes cancelled,
    // including ones still queued.
    case Cancelled:
        TRY(connection.execute("UPDATE task_units SET status = 'cancelled' "
                               "WHERE task_id = ?1 AND status NOT IN ('artifact_written', 'gate_passed')",
                               {task_id}));
        return {};
    case Running:
        // Only the queued unit with the lowest unit_order advances. With units 1 and 2 queued,
        // only unit 1 becomes running. When no unit is queued, the subquery yields NULL, no row
        // matches and nothing changes.
        TRY(connection.execute("UPDATE task_units SET status = 'running' WHERE id = ("
                               "SELECT id FROM task_units WHERE task_id = ?1 AND status = 'queued' "
                               "ORDER BY unit_order LIMIT 1)",
                               {task_id}));
        return {};
    case Completed:
        // On completion every unfinished unit counts as passed, even one that never started.
        // Cancelled and stale units are not in the list and stay as they are.
        TRY(connection.execute("UPDATE task_units SET status = 'gate_passed' WHERE task_id = ?1 AND status IN "
                               "('queued', 'context_ready', 'running', 'artifact_written')",
                               {task_id}));
        return {};
    default: return {};
    }
}

}  // namespace

Result<ScheduledTaskRecord> transition_scheduled_task(const OpenedProject& project, std::string_view task_id,
                                                      ScheduledTaskStatus target,
                                                      std::optional<std::string> error_code,
                                                      std::string_view event_type, std::string_view message) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // The status that decides the move is read inside the write transaction,
    // so the move written is the one that was checked. It does not stop a
    // repeated move: the rules allow a move to the current status.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    TRY(transition_task_in_transaction(connection, project_id, task_id, target, std::move(error_code), event_type,
                                       message));
    TRY(transaction.commit());
    return get_scheduled_task(connection, project_id, task_id);
}

Result<void> transition_task_in_transaction(Connection& connection, std::string_view project_id,
                                            std::string_view task_id, ScheduledTaskStatus target,
                                            std::optional<std::string> error_code, std::string_view event_type,
                                            std::string_view message) {
    // A stored status outside the vocabulary is read as failed here. Such a task can still be
    // paused, cancelled or sent to retrying, but not queued.
    const ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project_id, task_id));
    const ScheduledTaskStatus from = stored_task_status(task.status);
    if (!task_transition_allowed(from, target)) {
        return fail(LocalCoreError::task_status_transition_not_allowed(
            std::string(task_id), std::string(to_string(from)), std::string(to_string(target))));
    }

    const std::string now = utc_now();
    // started_at is stamped only on the first entry to running. A task that goes from running to
    // awaiting_user and back to running keeps its first start time.
    const std::optional<std::string> started_at =
        target == Running && !task.started_at ? std::optional<std::string>(now) : std::nullopt;
    const std::optional<std::string> completed_at =
        stamps_completion(target) ? std::optional<std::string>(now) : std::nullopt;
    // error_code is replaced but never cleared: a move that passes no code keeps the stored one,
    // so a resumed task still carries its earlier code.
    TRY(connection.execute("UPDATE tasks SET status = ?1, error_code = COALESCE(?2, error_code), "
                           "started_at = COALESCE(?3, started_at), completed_at = COALESCE(?4, completed_at) "
                           "WHERE id = ?5 AND project_id = ?6",
                           {to_string(target), error_code, started_at, completed_at, task.id, project_id}));
    // updated_at records every move, including a move to the current status.
    TRY(connection.execute("UPDATE scheduled_task_metadata SET updated_at = ?1 WHERE task_id = ?2", {now, task.id}));
    TRY(update_units(connection, task.id, from, target));

    const std::string_view from_text = to_string(from);
    const std::string_view to_text = to_string(target);
    // The event's errorCode is the code passed to this move, or JSON null when none was passed. It
    // is not the code left on the task row.
    TRY(insert_workbench_event(connection, task_scheduler_event(project_id, task, event_type, message, std::nullopt,
                                                                {{"from", from_text},
                                                                 {"to", to_text},
                                                                 {"errorCode", json_or_null(error_code)}})));
    // The attempt's action and status come from the event type and the target. Its started_at is
    // the time of this move, even when the task itself started earlier.
    TRY(insert_task_attempt_audit(
        connection, {
                        .task = &task,
                        .project_id = std::string(project_id),
                        .action = std::string(task_attempt_action_for_transition(event_type, target)),
                        .status = std::string(task_attempt_status_for_transition(target)),
                        .message = std::string(message),
                        .started_at = now,
                        .artifact_id = std::nullopt,
                        .artifact_version_id = std::nullopt,
                        .error_code = error_code,
                        // An attempt still under way gets no finish time.
                        .finished_at = task_status_in_flight(target) ? std::nullopt : std::optional<std::string>(now),
                        .payload = {{"from", from_text}, {"to", to_text}, {"eventType", event_type}},
                    }));
    return {};
}

}  // namespace folioxen
