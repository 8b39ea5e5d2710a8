/*
 * Tests `transition_scheduled_task`, covering which status moves it allows, the event and attempt
 * audit row each allowed move writes, how unit statuses follow the target, which timestamps and
 * error codes are stamped, and rollback when an event insert is refused. The fixture helpers move
 * a task with a fixed message, either returning the Result or asserting success. They also
 * overwrite unit statuses by their 1-based unit_order and read the attempt audit items. Tests seed
 * a task, sometimes force its stored status or unit rows with raw SQL, then move it and read the
 * rows back.
 */
#include "tasks/state_machine.h"

#include <gtest/gtest.h>

#include "support/test_clock.h"
#include "tasks/attempts.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

using enum ScheduledTaskStatus;

class StateMachineTest : public TaskPipelineTest {
protected:
    Result<ScheduledTaskRecord> move(std::string_view task_id, ScheduledTaskStatus target,
                                     std::string_view event_type = "task.transition",
                                     std::optional<std::string> error_code = std::nullopt) {
        // Every move passes the same fixed message, so tests tell events apart by `event_type` and
        // payload.
        return transition_scheduled_task(project_, task_id, target, std::move(error_code), event_type, "消息");
    }

    ScheduledTaskRecord moved(std::string_view task_id, ScheduledTaskStatus target,
                              std::string_view event_type = "task.transition",
                              std::optional<std::string> error_code = std::nullopt) {
        auto record = move(task_id, target, event_type, std::move(error_code));
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(ScheduledTaskRecord{});
    }

    // `unit_order` starts at 1, so list entry `index` updates unit `index + 1`. An entry beyond
    // the task's units matches no row and changes nothing.
    void set_units(std::string_view task_id, const std::vector<std::string>& statuses) {
        for (std::size_t index = 0; index < statuses.size(); ++index) {
            execute("UPDATE task_units SET status = ?1 WHERE task_id = ?2 AND unit_order = ?3",
                    {statuses[index], task_id, static_cast<std::int64_t>(index + 1)});
        }
    }

    // Returns an empty list if the audit workspace cannot be built.
    std::vector<TaskAttemptAuditItemRecord> attempts() {
        auto record = get_task_attempt_audit_workspace(project_);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record ? record->items : std::vector<TaskAttemptAuditItemRecord>{};
    }

    ScheduledTaskRecord four_unit_task() {
        CreateScheduledTaskInput input = task_input("four-units");
        input.units = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
        return seed(input);
    }
};

// Pausing an already paused task is allowed. Each pause writes its own event and its own attempt
// row.
TEST_F(StateMachineTest, PauseWritesOneEventAndOneAttemptEachTime) {
    const ScheduledTaskRecord task = seed("pause-task");
    {
        ScopedTestClock clock("2026-07-11T08:00:00Z");
        EXPECT_EQ(moved(task.id, Paused, "task.paused").status, "paused");
    }
    {
        ScopedTestClock clock("2026-07-11T08:00:05Z");
        EXPECT_EQ(moved(task.id, Paused, "task.paused").status, "paused");
    }

    std::vector<WorkbenchAgentEvent> paused;
    for (const WorkbenchAgentEvent& event : events()) {
        if (event.event_type == "task.paused") paused.push_back(event);
    }
    ASSERT_EQ(paused.size(), 2U);
    // Four events exist in all, and the two pauses are among them.
    EXPECT_EQ(event_types().size(), 4U);
    // The pinned clock puts the first pause before the second.
    EXPECT_EQ(paused[0].payload, Json::parse(R"({"errorCode":null,"from":"queued","to":"paused"})"));
    EXPECT_EQ(paused[0].section_id, "section-1");
    EXPECT_EQ(paused[0].occurred_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(paused[1].payload["from"], "paused");

    // Audit items come newest first, so `items[1]` is the 08:00:00 pause. A pause attempt is
    // recorded as blocked, finishes when it starts, and so lasts 0 ms.
    const std::vector<TaskAttemptAuditItemRecord> items = attempts();
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[1].action, "pause_task");
    EXPECT_EQ(items[1].status, "blocked");
    EXPECT_EQ(items[1].started_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(items[1].finished_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(items[1].duration_ms, 0);
    EXPECT_EQ(read_task(task.id).completed_at, std::nullopt);
}

// Moving from paused to completed is refused. The error names the task and both statuses, and no
// event or attempt is written. The single attempt is the earlier pause.
TEST_F(StateMachineTest, RefusedMoveNamesBothStatusesAndWritesNothing) {
    const ScheduledTaskRecord task = seed("refused-task");
    moved(task.id, Paused, "task.paused");
    const std::size_t events_before = events().size();

    auto refused = move(task.id, Completed, "task.completed");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "task status transition " + task.id + ": paused -> completed is not allowed");
    EXPECT_EQ(events().size(), events_before);
    EXPECT_EQ(attempts().size(), 1U);
    // `task` is the record returned at seeding and does not change; only `read_task` shows the
    // stored status.
    EXPECT_EQ(task.status, "queued");
    EXPECT_EQ(read_task(task.id).status, "paused");

    auto missing = move("no-such-task", Paused);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "task not found: no-such-task");
}

// Each case forces the stored status and unit statuses, then moves the task. Resuming resets
// running and context_ready units to queued. Cancelling turns every unit not yet written or
// passed, stale included, into cancelled. Starting runs only the lowest queued unit. Completing
// passes written and context_ready units but keeps cancelled and stale ones.
TEST_F(StateMachineTest, UnitsFollowTheTarget) {
    struct Case {
        const char* name;
        std::string from;  // stored task status before the move
        std::vector<std::string> before;
        ScheduledTaskStatus target;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"resume from paused", "paused", {"running", "context_ready", "artifact_written", "queued"}, Queued,
         {"queued", "queued", "artifact_written", "queued"}},
        {"recover a running task", "running", {"running", "context_ready", "queued", "queued"}, Queued,
         {"running", "context_ready", "queued", "queued"}},
        {"cancel", "running", {"artifact_written", "gate_passed", "running", "stale"}, Cancelled,
         {"artifact_written", "gate_passed", "cancelled", "cancelled"}},
        {"start takes the lowest queued", "queued", {"artifact_written", "queued", "queued", "running"}, Running,
         {"artifact_written", "running", "queued", "running"}},
        {"start with nothing queued", "queued", {"artifact_written", "gate_passed", "running", "stale"}, Running,
         {"artifact_written", "gate_passed", "running", "stale"}},
        {"complete", "running", {"artifact_written", "cancelled", "context_ready", "stale"}, Completed,
         {"gate_passed", "cancelled", "gate_passed", "stale"}},
        {"other targets leave units", "running", {"running", "queued", "queued", "queued"}, AwaitingUser,
         {"running", "queued", "queued", "queued"}},
    };
    const ScheduledTaskRecord task = four_unit_task();
    for (const Case& item : cases) {
        // Forcing the status directly lets each case start from its own status, whatever the
        // previous case moved the task to.
        execute("UPDATE tasks SET status = ?1 WHERE id = ?2", {item.from, task.id});
        set_units(task.id, item.before);
        moved(task.id, item.target);
        EXPECT_EQ(unit_statuses(task.id), item.after) << item.name;
    }
}

// started_at is set on the first start only: the 09:00 restart keeps 08:00. The recovery's error
// code survives completion, because a move without a code does not clear it.
TEST_F(StateMachineTest, TimesAndErrorCodesAreStampedButNeverCleared) {
    const ScheduledTaskRecord task = seed("timed-task");
    {
        ScopedTestClock clock("2026-07-11T08:00:00Z");
        moved(task.id, Running, "agent.started");
        moved(task.id, Queued, "task.recovered", "recovered_after_restart");
    }
    ScopedTestClock clock("2026-07-11T09:00:00Z");
    const ScheduledTaskRecord restarted = moved(task.id, Running, "agent.started");
    EXPECT_EQ(restarted.started_at, "2026-07-11T08:00:00Z");
    const ScheduledTaskRecord completed = moved(task.id, Completed, "task.completed");
    EXPECT_EQ(completed.completed_at, "2026-07-11T09:00:00Z");
    EXPECT_EQ(completed.error_code, "recovered_after_restart");

    const std::vector<TaskAttemptAuditItemRecord> items = attempts();
    // There are four attempts, one per move: start, recover, restart and complete. Newest first,
    // `find` returns the 09:00 restart for start_task.
    ASSERT_EQ(items.size(), 4U);
    // Newest first; equal times order by random id, so find by action.
    auto find = [&](std::string_view action) {
        for (const auto& item : items) {
            if (item.action == action) return item;
        }
        ADD_FAILURE() << action;
        return TaskAttemptAuditItemRecord{};
    };
    EXPECT_EQ(find("start_task").finished_at, std::nullopt);
    EXPECT_EQ(find("recover_task").error_code, "recovered_after_restart");
    EXPECT_EQ(find("complete_task").status, "succeeded");
}

// A stored status that is not recognised, here "Running" with a capital letter, is treated as
// failed. Failed to queued is refused, failed to retrying is allowed, and the event records
// "failed" as the source status.
TEST_F(StateMachineTest, UnknownStoredStatusMovesLikeFailed) {
    const ScheduledTaskRecord task = seed("odd-status");
    execute("UPDATE tasks SET status = 'Running' WHERE id = ?1", {task.id});
    auto to_queue = move(task.id, Queued);
    ASSERT_FALSE(to_queue.has_value());
    EXPECT_EQ(to_queue.error().message(), "task status transition " + task.id + ": failed -> queued is not allowed");
    EXPECT_EQ(moved(task.id, Retrying).status, "retrying");
    EXPECT_EQ(events().back().payload["from"], "failed");
}

// A stale task cannot be resumed, only cancelled, and once cancelled it still cannot return to
// queued.
TEST_F(StateMachineTest, StaleTaskCanBeCancelledButNotResumed) {
    const ScheduledTaskRecord task = seed("stale-task");
    execute("UPDATE tasks SET status = 'stale' WHERE id = ?1", {task.id});
    EXPECT_FALSE(move(task.id, Queued, "task.resumed").has_value());
    EXPECT_EQ(moved(task.id, Cancelled, "task.cancelled").status, "cancelled");
    EXPECT_FALSE(move(task.id, Queued, "task.resumed").has_value());
}

// An event insert that the database refuses rolls back everything the
// transition or the creation wrote before it.
TEST_F(StateMachineTest, RefusedEventInsertLeavesNothingBehind) {
    // The task is seeded before the trigger exists, so its creation events succeed.
    const ScheduledTaskRecord task = four_unit_task();
    execute("CREATE TRIGGER refuse_events BEFORE INSERT ON workbench_events BEGIN "
            "SELECT RAISE(ABORT, 'events refused'); END");
    const std::int64_t events_before = count_rows("workbench_events");

    // The refused event undoes the whole start: the status, started_at, unit statuses and attempt
    // row all stay as they were before the move.
    auto started = move(task.id, Running, "agent.started");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind(), ErrorKind::DatabaseFailure);
    const ScheduledTaskRecord after = read_task(task.id);
    EXPECT_EQ(after.status, "queued");
    EXPECT_EQ(after.started_at, std::nullopt);
    EXPECT_EQ(unit_statuses(task.id), (std::vector<std::string>(4, "queued")));
    EXPECT_EQ(count_rows("task_execution_attempts"), 0);

    // Creation also rolls back whole. Only the one seeded task remains, with its single metadata
    // row and four units.
    auto created = create_scheduled_task(project_, task_input("never-created"));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(count_rows("tasks"), 1);
    EXPECT_EQ(count_rows("scheduled_task_metadata"), 1);
    EXPECT_EQ(count_rows("task_units"), 4);
    EXPECT_EQ(count_rows("workbench_events"), events_before);
}

}  // namespace
}  // namespace folioxen::testing
