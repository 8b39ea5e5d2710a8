/*
 * Runs and controls the project's local tasks. start_next_queued_task picks the oldest queued or
 * retrying task and moves it to Running in one immediate write transaction. run_next_local_task
 * then either stops to wait for an artifact or completes the task at once through
 * complete_task_in_transaction, which refuses tasks that owe an artifact. Pause, resume and cancel
 * are single transitions whose result is reduced to an id and a status. Recovery sends every
 * in-flight task back to the queue, for example after a restart.
 */
#include "tasks/local_runner.h"

#include <tuple>

#include "base/environment.h"
#include "base/json_record.h"
#include "tasks/output_contract.h"
#include "tasks/state_machine.h"
#include "tasks/task_status.h"

namespace folioxen {

namespace {

using enum ScheduledTaskStatus;

struct StoredTaskStatus {
    std::string id;
    std::string status;
};

// Column 0 is the id and column 1 is the status, in the order of the recovery SELECT.
Result<StoredTaskStatus> read_task_status(const Statement& row) {
    StoredTaskStatus stored;
    stored.id = TRY(row.text(0));
    stored.status = TRY(row.text(1));
    return stored;
}

// A failed transition passes its error through unchanged. On success, only the id and the stored
// status text are kept.
Result<TaskExecutionControlResultRecord> control_result(Result<ScheduledTaskRecord> moved) {
    const ScheduledTaskRecord task = TRY(std::move(moved));
    return TaskExecutionControlResultRecord{task.id, task.status};
}

}  // namespace

template <>
struct RecordSchema<TaskExecutionRunResultRecord> {
    using Record = TaskExecutionRunResultRecord;
    static constexpr auto keys = std::tuple{
        field("status", &Record::status),
        field("taskId", &Record::task_id),
        field("requiresArtifact", &Record::requires_artifact),
        field("message", &Record::message),
    };
};

void to_json(Json& json, const TaskExecutionRunResultRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskExecutionControlResultRecord> {
    using Record = TaskExecutionControlResultRecord;
    static constexpr auto keys = std::tuple{
        field("taskId", &Record::task_id),
        field("status", &Record::status),
    };
};

void to_json(Json& json, const TaskExecutionControlResultRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskExecutionRecoverResultRecord> {
    using Record = TaskExecutionRecoverResultRecord;
    static constexpr auto keys = std::tuple{
        field("recoveredTaskIds", &Record::recovered_task_ids),
        field("recoveredCount", &Record::recovered_count),
    };
};

void to_json(Json& json, const TaskExecutionRecoverResultRecord& record) {
    write_json_record(json, record);
}

Result<std::optional<ScheduledTaskRecord>> start_next_queued_task(const OpenedProject& project) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // The choice and the start are one write transaction: a second runner,
    // in this process or another, waits for the lock and then sees the task
    // running, so it takes the next waiting task or finds none.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // id breaks ties between tasks created at the same time, so the choice is deterministic.
    const std::optional<std::string> task_id = TRY(query_single_text(
        connection,
        "SELECT id FROM tasks WHERE project_id = ?1 AND status IN ('queued', 'retrying') "
        "ORDER BY created_at ASC, id ASC LIMIT 1",
        {project_id}));
    // An empty queue returns none before any transition, so nothing is written.
    if (!task_id) return std::nullopt;
    // The environment hook runs with the chosen id while the write lock is still held and before
    // the task changes.
    environment().after_next_task_chosen(*task_id);
    TRY(transition_task_in_transaction(connection, project_id, *task_id, Running, std::nullopt, "agent.started",
                                       "Agent开始执行任务"));
    TRY(transaction.commit());
    // The task is re-read after the commit on the same connection, so the caller sees its stored
    // state as Running.
    return TRY(get_scheduled_task(connection, project_id, *task_id));
}

// The caller must hold the write transaction, so that the artifact check and the transition see
// the same rows. Example: the contract requires an artifact and there are 0 outputs, so the call
// fails with task_without_valid_artifact and nothing changes. Whether Completed is reachable from
// the current status is left to the transition.
Result<void> complete_task_in_transaction(Connection& connection, std::string_view project_id,
                                          std::string_view task_id) {
    const bool requires_artifact = TRY(task_requires_artifact(connection, task_id));
    const std::int64_t outputs = TRY(task_output_artifact_count(connection, task_id));
    if (requires_artifact && outputs == 0) {
        return fail(LocalCoreError::task_without_valid_artifact(std::string(task_id)));
    }
    return transition_task_in_transaction(connection, project_id, task_id, Completed, std::nullopt, "task.completed",
                                          "任务已完成");
}

Result<ScheduledTaskRecord> complete_scheduled_task(const OpenedProject& project, std::string_view task_id) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // An error before the commit leaves nothing committed.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    TRY(complete_task_in_transaction(connection, project_id, task_id));
    TRY(transaction.commit());
    return get_scheduled_task(connection, project_id, task_id);
}

// Returns one of three outcomes: "no_task", "waiting_for_artifact" or "completed". The start
// commits in its own transaction before completion begins, so a completion that fails leaves the
// task Running.
Result<TaskExecutionRunResultRecord> run_next_local_task(const OpenedProject& project) {
    const std::optional<ScheduledTaskRecord> started = TRY(start_next_queued_task(project));
    if (!started) return TaskExecutionRunResultRecord{"no_task", std::nullopt, false, "没有等待执行的本地任务"};
    bool requires_artifact = false;
    {
        // This connection is closed at the end of the block, before complete_scheduled_task opens
        // its own.
        Connection connection = TRY(open_connection(project.db_path));
        requires_artifact = TRY(task_requires_artifact(connection, started->id));
    }
    if (requires_artifact) {
        return TaskExecutionRunResultRecord{"waiting_for_artifact", started->id, true,
                                            "任务已启动，等待执行器写入Artifact后才能完成"};
    }
    const ScheduledTaskRecord completed = TRY(complete_scheduled_task(project, started->id));
    return TaskExecutionRunResultRecord{"completed", completed.id, false, "本地元数据任务已完成"};
}

// The transition decides whether the current status may be paused, and refuses the call otherwise.
Result<TaskExecutionControlResultRecord> pause_local_task(const OpenedProject& project, const std::string& task_id) {
    return control_result(
        transition_scheduled_task(project, task_id, Paused, std::nullopt, "task.paused", "任务已暂停"));
}

// Resuming puts the task back to Queued, not Running, so it runs again only when the queue picks
// it.
Result<TaskExecutionControlResultRecord> resume_local_task(const OpenedProject& project, const std::string& task_id) {
    return control_result(transition_scheduled_task(project, task_id, Queued, std::nullopt, "task.resumed",
                                                    "任务已恢复并重新进入队列"));
}

Result<TaskExecutionControlResultRecord> cancel_local_task(const OpenedProject& project, const std::string& task_id) {
    return control_result(
        transition_scheduled_task(project, task_id, Cancelled, std::nullopt, "task.cancelled", "任务已取消"));
}

// The ids are collected on one connection, and that connection is closed before the transitions.
// Each task then moves in its own transition_scheduled_task call, in created_at and id order. If
// one call fails, the error is returned, but the tasks moved before it stay queued.
Result<std::vector<ScheduledTaskRecord>> recover_incomplete_tasks(const OpenedProject& project) {
    std::vector<std::string> in_flight;
    {
        Connection connection = TRY(open_connection(project.db_path));
        const std::vector<StoredTaskStatus> rows =
            TRY(query_rows(connection, "SELECT id, status FROM tasks WHERE project_id = ?1 ORDER BY created_at, id",
                           {project.project_id()}, read_task_status));
        // Unlike other readers, recovery skips a status text outside the
        // vocabulary instead of reading it as failed.
        for (const StoredTaskStatus& row : rows) {
            const auto status = parse_task_status(row.status);
            if (status && task_status_in_flight(*status)) in_flight.push_back(row.id);
        }
    }
    std::vector<ScheduledTaskRecord> recovered;
    recovered.reserve(in_flight.size());
    for (const std::string& task_id : in_flight) {
        // RECOVERED_AFTER_RESTART fills the argument that the other transitions pass as none.
        recovered.push_back(TRY(transition_scheduled_task(project, task_id, Queued,
                                                          std::string(RECOVERED_AFTER_RESTART), "task.recovered",
                                                          "应用重启后任务已恢复到队列")));
    }
    return recovered;
}

// The ids keep the recovery order, and the count is their number. It is 0 when no task was in
// flight.
Result<TaskExecutionRecoverResultRecord> recover_local_tasks(const OpenedProject& project) {
    const std::vector<ScheduledTaskRecord> recovered = TRY(recover_incomplete_tasks(project));
    TaskExecutionRecoverResultRecord result;
    result.recovered_task_ids = task_ids(recovered);
    result.recovered_count = static_cast<std::int64_t>(recovered.size());
    return result;
}

}  // namespace folioxen
