/*
 * Checks two things. The first is how an attempt row's action and status are chosen for a task
 * transition. The second is the audit workspace that sums up a project's `task_execution_attempts`
 * rows. The map test calls the two pure functions directly. `AttemptAuditTest` seeds one task,
 * writes rows with `insert_task_attempt_audit` over a fresh connection, and reads the summary with
 * `get_task_attempt_audit_workspace`, so each row belongs to that one task.
 */
#include "tasks/attempts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

// A known event type picks the action whatever the target, so "task.paused" with Cancelled gives
// pause_task. The status follows the target alone, so that same row gives "cancelled". Unknown or
// differently cased types fall back to the target: Paused gives pause_task and Completed gives
// complete_task. Stale gives mark_stale either way.
TEST(TaskAttemptMapsTest, EventTypeDecidesBeforeTheTarget) {
    using enum ScheduledTaskStatus;
    struct Case {
        std::string_view event_type;
        ScheduledTaskStatus target;
        std::string_view action;
        std::string_view status;
    };
    const Case cases[] = {
        {"task.resumed", Queued, "resume_task", "succeeded"},
        {"task.recovered", Queued, "recover_task", "succeeded"},
        {"task.queued", Queued, "queue_task", "succeeded"},
        {"agent.started", Running, "start_task", "running"},
        {"task.paused", Paused, "pause_task", "blocked"},
        {"task.completed", Completed, "complete_task", "succeeded"},
        {"task.cancelled", Cancelled, "cancel_task", "cancelled"},
        {"task.failed", Failed, "fail_task", "failed"},
        {"artifact.stale", Stale, "mark_stale", "blocked"},
        {"other", Stale, "mark_stale", "blocked"},
        {"other", AwaitingUser, "transition_task", "blocked"},
        {"other", Blocked, "transition_task", "blocked"},
        {"other", Retrying, "transition_task", "running"},
        {"other", PreparingContext, "transition_task", "running"},
        {"other", Running, "start_task", "running"},
        {"other", Paused, "pause_task", "blocked"},
        {"other", Cancelled, "cancel_task", "cancelled"},
        {"task.paused", Cancelled, "pause_task", "cancelled"},
        {"Task.Paused", Paused, "pause_task", "blocked"},
        {"Task.Paused", Completed, "complete_task", "succeeded"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(task_attempt_action_for_transition(item.event_type, item.target), item.action)
            << item.event_type << " " << to_string(item.target);
        EXPECT_EQ(task_attempt_status_for_transition(item.target), item.status) << to_string(item.target);
    }
}

class AttemptAuditTest : public TaskPipelineTest {
protected:
    // Every audit row in these tests links to this one seeded task, so its key doubles as each
    // row's idempotency key.
    void SetUp() override {
        TaskPipelineTest::SetUp();
        task_ = seed("audit-task");
    }

    // Action and message are fixed; only the status, the times and the artifact link vary. The
    // ASSERT inside this void helper returns from the helper only, so the calling test goes on
    // after recording the failure.
    void insert(std::string_view status, std::string_view started_at, std::optional<std::string> finished_at,
                std::optional<std::string> artifact_id = std::nullopt) {
        Connection connection = connect();
        auto inserted = insert_task_attempt_audit(connection, {.task = &task_,
                                                               .project_id = project_.project_id(),
                                                               .action = "transition_task",
                                                               .status = std::string(status),
                                                               .message = "m",
                                                               .started_at = std::string(started_at),
                                                               .artifact_id = std::move(artifact_id),
                                                               .artifact_version_id = std::nullopt,
                                                               .error_code = std::nullopt,
                                                               .finished_at = std::move(finished_at),
                                                               .payload = Json::object()});
        ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
    }

    // On error it records the failure and returns an empty record, so the test's own expectations
    // still run.
    TaskAttemptAuditWorkspaceRecord workspace() {
        auto record = get_task_attempt_audit_workspace(project_);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(TaskAttemptAuditWorkspaceRecord{});
    }

    ScheduledTaskRecord task_;
};

// With no rows the counts are zero and the time is empty rather than an error. The JSON still
// carries both content flags as false.
TEST_F(AttemptAuditTest, EmptyAuditHasZeroCountsAndNoTime) {
    const TaskAttemptAuditWorkspaceRecord record = workspace();
    EXPECT_EQ(record.project_id, project_.project_id());
    EXPECT_EQ(record.attempt_count, 0);
    EXPECT_TRUE(record.items.empty());
    EXPECT_EQ(record.updated_at, "");
    Json json = record;
    EXPECT_EQ(json["containsFullManuscript"], false);
    EXPECT_EQ(json["containsProviderCredentials"], false);
}

// Statuses are matched exactly, so "Failed" is not counted as failed, and "blocked" feeds none of
// the checked counters. `updated_at` is the latest of all start and finish times: the cancelled
// row's 09:00 finish beats the later starts. Items are sorted by start time, newest first. The
// duration is 0 when the start equals the finish and empty when there is no finish.
TEST_F(AttemptAuditTest, CountsByExactStatusAndLinks) {
    insert("running", "2026-07-11T08:00:01Z", std::nullopt);
    insert("succeeded", "2026-07-11T08:00:02Z", "2026-07-11T08:00:02Z", draft_id_);
    insert("blocked", "2026-07-11T08:00:03Z", "2026-07-11T08:00:03Z");
    insert("Failed", "2026-07-11T08:00:04Z", "2026-07-11T08:00:04Z");
    insert("cancelled", "2026-07-11T08:00:00Z", "2026-07-11T09:00:00Z");
    const TaskAttemptAuditWorkspaceRecord record = workspace();
    EXPECT_EQ(record.attempt_count, 5);
    EXPECT_EQ(record.running_count, 1);
    EXPECT_EQ(record.succeeded_count, 1);
    EXPECT_EQ(record.failed_count, 0);
    EXPECT_EQ(record.cancelled_count, 1);
    EXPECT_EQ(record.artifact_linked_count, 1);
    EXPECT_EQ(record.retry_linked_count, 0);
    EXPECT_EQ(record.updated_at, "2026-07-11T09:00:00Z");
    ASSERT_EQ(record.items.size(), 5U);
    EXPECT_EQ(record.items[0].status, "Failed");  // newest first
    EXPECT_EQ(record.items[0].duration_ms, 0);
    EXPECT_EQ(record.items[3].status, "running");
    EXPECT_EQ(record.items[3].duration_ms, std::nullopt);
    EXPECT_EQ(record.items[3].idempotency_key, "audit-task");
    EXPECT_EQ(record.items[4].status, "cancelled");  // oldest start, newest finish
}

// The 250 rows start at index/60 minutes and index%60 seconds, so index 52 is 08:00:52. The two
// hand-made rows share one later time and are put in by raw SQL so that their ids can be chosen.
// The tie is then broken by id descending, b before a. `attempt_count` follows the 200-item cap,
// not the 252 stored rows.
TEST_F(AttemptAuditTest, ListsOnlyTheTwoHundredNewestAndBreaksTiesByIdDescending) {
    for (int index = 0; index < 250; ++index) {
        insert("succeeded", fmt::format("2026-07-11T08:{:02}:{:02}Z", index / 60, index % 60), std::nullopt);
    }
    execute("INSERT INTO task_execution_attempts (id, project_id, task_id, action, status, agent_role, stage, "
            "message, started_at, created_at) VALUES "
            "('zz-tie-a', ?1, ?2, 'x', 'running', 'write_agent', 'draft', 'm', '2026-07-12T00:00:00Z', 'x'), "
            "('zz-tie-b', ?1, ?2, 'x', 'running', 'write_agent', 'draft', 'm', '2026-07-12T00:00:00Z', 'x')",
            {project_.project_id(), task_.id});
    const TaskAttemptAuditWorkspaceRecord record = workspace();
    EXPECT_EQ(record.attempt_count, 200);
    EXPECT_EQ(record.items[0].attempt_id, "zz-tie-b");
    EXPECT_EQ(record.items[1].attempt_id, "zz-tie-a");
    // Of the 250 older rows only the 198 newest follow; the 52 oldest are cut off.
    EXPECT_EQ(record.items.back().started_at, "2026-07-11T08:00:52Z");
}

}  // namespace
}  // namespace folioxen::testing
