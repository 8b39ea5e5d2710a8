// The local runner and its controls, over the state machine.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/runner_choice.h"
#include "tasks/execution_workspace.h"
#include "tasks/local_runner.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

// Adds helpers on top of the pipeline fixture: seeding a task that owes an artifact, running the
// runner once, reading the execution workspace, and forcing a stored status. `set_status` writes
// raw SQL past the state machine, so it can store statuses no transition allows, such as "QUEUED".
class LocalRunnerTest : public TaskPipelineTest {
protected:
    // A contract with requiresArtifact set makes the runner start the task but leave it running
    // until an artifact is written.
    ScheduledTaskRecord seed_owing(std::string key, std::string section_id = "section-1") {
        CreateScheduledTaskInput input = task_input(std::move(key), std::move(section_id));
        input.output_contract = {{"requiresArtifact", true}};
        return seed(input);
    }

    // On error it records the failure and returns an empty result, so later expectations fail
    // rather than the test ending.
    TaskExecutionRunResultRecord run_next() {
        auto result = run_next_local_task(project_);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        return result.value_or(TaskExecutionRunResultRecord{});
    }

    TaskExecutionWorkspaceRecord workspace() {
        auto built = get_task_execution_workspace(project_);
        EXPECT_TRUE(built.has_value()) << built.error().message();
        return built.value_or(TaskExecutionWorkspaceRecord{});
    }

    void set_status(std::string_view task_id, std::string_view status) {
        execute("UPDATE tasks SET status = ?1 WHERE id = ?2", {status, task_id});
    }

    // Rows written for the task's starts: agent.started events and
    // start_task attempt rows.
    std::pair<std::int64_t, std::int64_t> starts_of(std::string_view task_id) {
        // A failed query or a missing row gives −1, so it is never mistaken for a true count of
        // zero.
        Connection connection = connect();
        const auto count = [&](std::string_view sql) {
            return query_single_i64(connection, sql, {task_id}).value_or(std::nullopt).value_or(-1);
        };
        return {count("SELECT COUNT(*) FROM workbench_events WHERE task_id = ?1 AND event_type = 'agent.started'"),
                count("SELECT COUNT(*) FROM task_execution_attempts WHERE task_id = ?1 AND action = 'start_task'")};
    }
};

// owing and plain share the oldest time, and later comes one second after them with status
// retrying. So the runner takes the first two in id order and then later. The owing one stays
// running while waiting for its artifact, and the plain one completes.
TEST_F(LocalRunnerTest, RunsOldestFirstWaitingForArtifactsAndCompletingTheRest) {
    const ScheduledTaskRecord owing = seed_owing("owing-task-0001");
    const ScheduledTaskRecord plain = seed("plain-task-0001", "section-2");
    const ScheduledTaskRecord later = seed("later-task-0001", "section-3");
    execute("UPDATE tasks SET created_at = '2026-01-01T00:00:00Z' WHERE id IN (?1, ?2)", {owing.id, plain.id});
    execute("UPDATE tasks SET created_at = '2026-01-01T00:00:01Z' WHERE id = ?1", {later.id});
    set_status(later.id, "retrying");
    // Equal times: the smaller id first.
    const bool owing_first = owing.id < plain.id;
    const ScheduledTaskRecord& first = owing_first ? owing : plain;
    const ScheduledTaskRecord& second = owing_first ? plain : owing;

    for (const ScheduledTaskRecord* task : {&first, &second}) {
        const TaskExecutionRunResultRecord result = run_next();
        EXPECT_EQ(result.task_id, task->id);
        if (task == &owing) {
            EXPECT_EQ(result.status, "waiting_for_artifact");
            EXPECT_TRUE(result.requires_artifact);
            EXPECT_EQ(result.message, "任务已启动，等待执行器写入Artifact后才能完成");
            EXPECT_EQ(read_task(owing.id).status, "running");
        } else {
            EXPECT_EQ(result.status, "completed");
            EXPECT_FALSE(result.requires_artifact);
            EXPECT_EQ(result.message, "本地元数据任务已完成");
            EXPECT_EQ(read_task(plain.id).status, "completed");
        }
    }
    EXPECT_EQ(run_next().task_id, later.id);  // a retrying task is runnable too
    const std::size_t events_before = events().size();
    // When nothing waits, the runner answers no_task and writes no events.
    const TaskExecutionRunResultRecord none = run_next();
    EXPECT_EQ(none.status, "no_task");
    EXPECT_EQ(none.task_id, std::nullopt);
    EXPECT_EQ(none.message, "没有等待执行的本地任务");
    EXPECT_EQ(events().size(), events_before);
}

// A second runner, here a second connection as another process would hold,
// cannot write between the runner's choice and the start: the choice is made
// under the write lock, so nobody can start the chosen task in between.
TEST_F(LocalRunnerTest, ChoosesTheTaskUnderTheWriteLockThatStartsIt) {
    const ScheduledTaskRecord first = seed("locked-choice-01");
    seed("locked-choice-02", "section-2");
    // Makes this task the oldest, so it is the one the runner chooses.
    execute("UPDATE tasks SET created_at = '2026-01-01T00:00:00Z' WHERE id = ?1", {first.id});
    std::vector<std::string> chosen;
    bool rival_could_write = true;
    std::string rival_saw;
    {
        // The observer runs after the choice but before the start commits. A zero busy timeout
        // makes the rival's immediate transaction fail at once instead of waiting while the runner
        // holds the write lock.
        const ScopedRunnerChoiceObserver observer([&](std::string_view task_id) {
            chosen.emplace_back(task_id);
            Connection rival = connect();
            ASSERT_TRUE(rival.set_busy_timeout(std::chrono::milliseconds(0)).has_value());
            rival_could_write = Transaction::begin(rival, TransactionBehavior::Immediate).has_value();
            rival_saw = query_single_text(rival, "SELECT status FROM tasks WHERE id = ?1", {task_id})
                            .value_or(std::nullopt)
                            .value_or("");
        });
        EXPECT_EQ(run_next().task_id, first.id);
    }
    EXPECT_EQ(chosen, std::vector<std::string>{first.id});
    EXPECT_FALSE(rival_could_write);
    EXPECT_EQ(rival_saw, "queued");  // the start is not committed yet
    // Exactly one agent.started event and one start_task row: the task was started once.
    EXPECT_EQ(starts_of(first.id), std::make_pair(std::int64_t{1}, std::int64_t{1}));
}

// A runner that asks while another is starting a task waits for it and then
// takes the next waiting task, or answers that none waits; it never starts
// the task the other one took, not even once that one has completed it.
TEST_F(LocalRunnerTest, ARunnerThatLosesTheRaceTakesTheNextTaskOrNone) {
    struct Case {
        std::string name;
        bool second_task_waits;
    };
    const std::vector<Case> cases = {{"next task waits", true}, {"nothing else waits", false}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Clearing tasks lets each case choose afresh. The seed keys differ per case ("…-1" or
        // "…-0"), so `starts_of` counts only this case's rows.
        execute("DELETE FROM tasks");
        const ScheduledTaskRecord taken = seed("race-taken-" + std::to_string(entry.second_task_waits));
        execute("UPDATE tasks SET created_at = '2026-01-01T00:00:00Z' WHERE id = ?1", {taken.id});
        std::optional<ScheduledTaskRecord> next;
        // The next task owes an artifact, so the rival's win shows up as waiting_for_artifact
        // rather than completed.
        if (entry.second_task_waits) next = seed_owing("race-next-0001", "section-2");

        std::optional<Result<TaskExecutionRunResultRecord>> rival;
        std::thread rival_runner;
        std::atomic<bool> rival_sent = false;
        {
            // The rival is sent off while this runner holds its choice; it
            // cannot choose before this runner's start is committed. Its own
            // choice comes here too and sends nobody.
            const ScopedRunnerChoiceObserver observer([&](std::string_view) {
                // exchange returns the old value, so only the first choice, this runner's, sends
                // the rival off. The rival's own choice comes back here and returns.
                if (rival_sent.exchange(true)) return;
                rival_runner = std::thread([&] { rival = run_next_local_task(project_); });
            });
            const TaskExecutionRunResultRecord first = run_next();
            EXPECT_EQ(first.task_id, taken.id);
            EXPECT_EQ(first.status, "completed");
            // Joined inside the scope, so the observer stays set while the rival runs, and the
            // captured locals outlive the thread that writes `rival`.
            rival_runner.join();
        }
        ASSERT_TRUE(rival.has_value());
        ASSERT_TRUE(rival->has_value()) << rival->error().message();
        if (next) {
            EXPECT_EQ((*rival)->status, "waiting_for_artifact");
            EXPECT_EQ((*rival)->task_id, next->id);
            EXPECT_EQ(starts_of(next->id), std::make_pair(std::int64_t{1}, std::int64_t{1}));
        } else {
            EXPECT_EQ((*rival)->status, "no_task");
        }
        // The taken task was started once, by this runner only.
        EXPECT_EQ(starts_of(taken.id), std::make_pair(std::int64_t{1}, std::int64_t{1}));
    }
}

// Only queued and retrying tasks are started; a task running, final or in any
// other status is never started again, and nothing is written for it.
TEST_F(LocalRunnerTest, NeverStartsATaskThatIsNotWaiting) {
    // "QUEUED" is here because statuses are matched exactly: only lowercase queued and retrying
    // are runnable.
    const std::vector<std::string> statuses = {
        "running", "streaming", "completed", "cancelled", "paused", "failed",
        "stale",   "blocked",   "awaiting_user", "preparing_context", "QUEUED",
    };
    std::vector<std::string> ids;
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        const std::string id = seed("not-waiting-" + std::to_string(index)).id;
        set_status(id, statuses[index]);
        ids.push_back(id);
    }
    // Counted before, so the test can show that the no_task run wrote no attempt rows and no
    // events.
    const std::int64_t attempts_before = count_rows("task_execution_attempts");
    const std::size_t events_before = events().size();
    EXPECT_EQ(run_next().status, "no_task");
    EXPECT_EQ(count_rows("task_execution_attempts"), attempts_before);
    EXPECT_EQ(events().size(), events_before);
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        EXPECT_EQ(read_task(ids[index]).status, statuses[index]);
        EXPECT_EQ(starts_of(ids[index]), std::make_pair(std::int64_t{0}, std::int64_t{0})) << statuses[index];
    }
}

TEST_F(LocalRunnerTest, CompletionOfAnOwingTaskNeedsAnOutput) {
    const ScheduledTaskRecord owing = seed_owing("owing-task-0001");
    // Starting the owing task leaves it running, still without an artifact.
    run_next();
    auto completed = complete_scheduled_task(project_, owing.id);
    ASSERT_FALSE(completed.has_value());
    EXPECT_EQ(completed.error().message(),
              "task must write at least one valid artifact before completion: " + owing.id);
    EXPECT_EQ(read_task(owing.id).status, "running");
}

// queued → paused → queued → cancelled. Each control answers the status it stored. Pausing a
// cancelled task is refused with a message naming the task and both statuses, and an unknown id
// gives TaskNotFound.
TEST_F(LocalRunnerTest, ControlsMoveThroughTheStateMachineAndAnswerTheStoredStatus) {
    const ScheduledTaskRecord task = seed("control-task-01");
    auto paused = pause_local_task(project_, task.id);
    ASSERT_TRUE(paused.has_value()) << paused.error().message();
    EXPECT_EQ(paused->status, "paused");
    EXPECT_EQ(paused->task_id, task.id);
    EXPECT_EQ(resume_local_task(project_, task.id)->status, "queued");
    EXPECT_EQ(cancel_local_task(project_, task.id)->status, "cancelled");
    auto refused = pause_local_task(project_, task.id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "task status transition " + task.id + ": cancelled -> paused is not allowed");
    auto missing = resume_local_task(project_, "no-such-task");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::TaskNotFound);
}

// Only running, streaming, retrying and preparing_context are in flight. Every other status,
// including the unknown "RUNNING", is left alone.
TEST_F(LocalRunnerTest, RecoveryRequeuesOnlyInFlightTasks) {
    struct Case {
        std::string key;
        std::string status;
        bool recovered;
    };
    const std::vector<Case> cases = {
        {"recover-running-1", "running", true},      {"recover-streaming", "streaming", true},
        {"recover-retrying1", "retrying", true},     {"recover-preparing", "preparing_context", true},
        {"recover-paused-01", "paused", false},      {"recover-blocked-1", "blocked", false},
        {"recover-awaiting1", "awaiting_user", false}, {"recover-stale-001", "stale", false},
        {"recover-unknown-1", "RUNNING", false},     {"recover-queued-01", "queued", false},
    };
    std::vector<std::string> expected;
    std::vector<std::string> ids;
    for (const Case& entry : cases) {
        const std::string id = seed(entry.key).id;
        set_status(id, entry.status);
        ids.push_back(id);
    }
    // `expected` is built in the order `query_scheduled_tasks` lists the tasks, so the recovered
    // ids must come back in that order, not in case order.
    for (const ScheduledTaskRecord& task : [&] {
             Connection connection = connect();
             return query_scheduled_tasks(connection, project_.project_id()).value_or(std::vector<ScheduledTaskRecord>{});
         }()) {
        for (std::size_t index = 0; index < cases.size(); ++index) {
            if (ids[index] == task.id && cases[index].recovered) expected.push_back(task.id);
        }
    }
    // The workspace counts the same four before recovery runs.
    EXPECT_EQ(workspace().recoverable_count, 4);

    auto recovered = recover_local_tasks(project_);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_EQ(recovered->recovered_task_ids, expected);
    EXPECT_EQ(recovered->recovered_count, 4);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ScheduledTaskRecord task = read_task(ids[index]);
        EXPECT_EQ(task.status, cases[index].recovered ? "queued" : cases[index].status) << cases[index].key;
        // Each recovered task is marked with error code recovered_after_restart. The rest keep
        // their code.
        EXPECT_EQ(task.error_code == "recovered_after_restart", cases[index].recovered) << cases[index].key;
    }
    // Once they are re-queued, nothing is in flight, so a second recovery changes nothing.
    auto again = recover_local_tasks(project_);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->recovered_count, 0);
}

// The stored status sets each item's flags and hint. An unknown stored "QUEUED" is shown as
// failed: it can be cancelled and is offered a retry.
TEST_F(LocalRunnerTest, WorkspaceFlagsHintsAndCountersFollowTheStatus) {
    struct Case {
        std::string key;
        std::string stored;
        std::string shown;
        bool run, pause, resume, cancel;
        std::string next_action;
    };
    const std::vector<Case> cases = {
        {"ws-queued-00001", "queued", "queued", true, false, false, true, "等待本地执行器启动"},
        {"ws-retrying-001", "retrying", "retrying", true, true, false, true, "等待本地执行器启动"},
        {"ws-running-0001", "running", "running", false, true, false, true, "等待执行器写入Artifact后再完成"},
        {"ws-blocked-0001", "blocked", "blocked", false, false, false, true, "等待处理阻塞原因"},
        {"ws-paused-00001", "paused", "paused", false, false, true, true, "已暂停，可恢复到队列"},
        {"ws-completed-01", "completed", "completed", false, false, false, false, "已完成"},
        {"ws-cancelled-01", "cancelled", "cancelled", false, false, false, false, "已取消，不再写入正式Artifact"},
        {"ws-unknown-0001", "QUEUED", "failed", false, false, false, true, "可创建重试任务"},
        {"ws-stale-000001", "stale", "stale", false, false, false, true, "等待上游更新或局部重跑"},
    };
    std::vector<std::string> ids;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const std::string id = seed_owing(cases[index].key).id;
        set_status(id, cases[index].stored);
        // Distinct times keep the item order the case order.
        execute("UPDATE tasks SET created_at = ?1 WHERE id = ?2",
                {"2026-01-01T00:00:0" + std::to_string(index) + "Z", id});
        ids.push_back(id);
    }
    // Only the running task gets a later `started_at`. Its item's `updated_at` and the view's
    // `updated_at` both take that latest time.
    execute("UPDATE tasks SET started_at = '2026-02-01T00:00:00Z' WHERE id = ?1", {ids[2]});

    const TaskExecutionWorkspaceRecord view = workspace();
    ASSERT_EQ(view.items.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const TaskExecutionItemRecord& item = view.items[index];
        const Case& entry = cases[index];
        EXPECT_EQ(item.task_id, ids[index]) << entry.key;
        EXPECT_EQ(item.status, entry.shown) << entry.key;
        EXPECT_EQ(item.can_run, entry.run) << entry.key;
        EXPECT_EQ(item.can_pause, entry.pause) << entry.key;
        EXPECT_EQ(item.can_resume, entry.resume) << entry.key;
        EXPECT_EQ(item.can_cancel, entry.cancel) << entry.key;
        EXPECT_EQ(item.next_action, entry.next_action) << entry.key;
        EXPECT_TRUE(item.requires_artifact);
    }
    // There are nine items. The unknown status lands in `failed_count`.
    EXPECT_EQ(view.item_count, 9);
    EXPECT_EQ(view.queued_count, 2);
    EXPECT_EQ(view.running_count, 2);
    EXPECT_EQ(view.recoverable_count, 2);
    EXPECT_EQ(view.paused_count, 1);
    EXPECT_EQ(view.failed_count, 1);
    EXPECT_EQ(view.stale_count, 1);
    EXPECT_EQ(view.completed_count, 1);
    // The first runnable task, queued and oldest, is picked ahead of the later retrying one.
    EXPECT_EQ(view.next_runnable_task_id, ids[0]);
    EXPECT_EQ(view.items[2].updated_at, "2026-02-01T00:00:00Z");
    EXPECT_EQ(view.updated_at, "2026-02-01T00:00:00Z");
}

// An empty project gives an empty item array, zero counts, a null next task and an empty time, all
// as values in the JSON.
TEST_F(LocalRunnerTest, EmptyProjectHasAnEmptyWorkspace) {
    const Json view = workspace();
    EXPECT_EQ(view["items"], Json::array());
    EXPECT_EQ(view["itemCount"], 0);
    EXPECT_EQ(view["retryLinkCount"], 0);
    EXPECT_EQ(view["nextRunnableTaskId"], nullptr);
    EXPECT_EQ(view["updatedAt"], "");
}

}  // namespace
}  // namespace folioxen::testing
