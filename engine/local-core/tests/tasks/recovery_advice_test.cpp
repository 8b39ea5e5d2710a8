/*
 * Tests the recovery advice workspace, which gathers one item per trouble found in a project:
 * stale tasks and artifacts, cancelled or paused tasks, retries not yet run, open quality
 * findings, running tasks still owing an artifact, failed statuses and failed execution attempts.
 * The fixture builds each situation through the real task operations or direct SQL inserts. It
 * then reads the workspace and finds items by advice id, which joins an issue-type prefix with a
 * task, artifact, gate or attempt id. Workspace counts summarize severities, auto-handle flags and
 * distinct blocked tasks, and the last test drives the dedupe, sort and count helpers on hand-made
 * items.
 */
#include "tasks/recovery_advice.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_clock.h"
#include "tasks/staleness_fixture.h"
#include "tasks/state_machine.h"
#include "tasks/task_creation.h"
#include "tasks/task_status.h"

namespace folioxen::testing {
namespace {

class RecoveryAdviceTest : public StalenessTest {
protected:
    // Records a failure but still returns an empty workspace, so a broken build shows up as failed
    // expectations instead of a crash.
    TaskRecoveryAdviceWorkspaceRecord advice() {
        auto built = get_task_recovery_advice_workspace(project_);
        EXPECT_TRUE(built.has_value()) << built.error().message();
        return built.value_or(TaskRecoveryAdviceWorkspaceRecord{});
    }

    // Moves a task through transition_scheduled_task with the given event type and returns the
    // updated record, or the input task on failure.
    ScheduledTaskRecord move(const ScheduledTaskRecord& task, ScheduledTaskStatus status, std::string_view type) {
        auto moved = transition_scheduled_task(project_, task.id, status, std::nullopt, type, "m");
        EXPECT_TRUE(moved.has_value()) << moved.error().message();
        return moved.value_or(task);
    }

    // The key names the new retry task; on failure the original task comes back.
    ScheduledTaskRecord retry(const ScheduledTaskRecord& task, std::string key) {
        auto made = retry_scheduled_task(project_, task.id, key, "r");
        EXPECT_TRUE(made.has_value()) << made.error().message();
        return made.value_or(task);
    }

    // Writes straight into quality_findings with a fixed creation time, so any gate, severity and
    // status can be set without running a gate.
    void insert_finding(std::string_view id, std::string_view gate, std::string_view check,
                        std::string_view severity, std::string_view status, std::string_view message) {
        execute("INSERT INTO quality_findings (id, project_id, gate_code, finding_code, severity, status, message, "
                "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-07-11T08:00:00Z')",
                {id, project_.project_id(), gate, check, severity, status, message});
    }

    static std::vector<std::string> advice_ids(const TaskRecoveryAdviceWorkspaceRecord& workspace) {
        std::vector<std::string> ids;
        for (const TaskRecoveryAdviceItemRecord& item : workspace.items) ids.push_back(item.advice_id);
        return ids;
    }

    // Returns null after recording a failure, which lets callers stop with ASSERT_NE before
    // dereferencing.
    static const TaskRecoveryAdviceItemRecord* find(const TaskRecoveryAdviceWorkspaceRecord& workspace,
                                                    std::string_view advice_id) {
        for (const TaskRecoveryAdviceItemRecord& item : workspace.items) {
            if (item.advice_id == advice_id) return &item;
        }
        ADD_FAILURE() << "no advice " << advice_id;
        return nullptr;
    }
};

// With no troubles the workspace serializes to zero counts, an empty item list, both content flags
// false and an empty updatedAt.
TEST_F(RecoveryAdviceTest, AProjectWithNothingToRecoverHasNoAdvice) {
    EXPECT_EQ(Json(advice()), (Json{{"projectId", project_.project_id()},
                                    {"adviceCount", 0},
                                    {"criticalCount", 0},
                                    {"warningCount", 0},
                                    {"autoHandleCount", 0},
                                    {"blockedTaskCount", 0},
                                    {"containsFullManuscript", false},
                                    {"containsProviderCredentials", false},
                                    {"items", Json::array()},
                                    {"updatedAt", ""}}));
}

// A stale task and its stale draft, a cancelled task with a retry that has
// not run, and a paused retry: the pipeline's usual troubles side by side.
TEST_F(RecoveryAdviceTest, AdvisesOnStaleTasksUnrunRetriesAndPausedRetriesBySeverity) {
    // The reader takes the draft as input. Linking the draft to src-1 and propagating from src-1
    // marks exactly one artifact stale, which makes both the task and its draft stale.
    CreateScheduledTaskInput reader = task_input("stale-reader", "section-1");
    reader.input_artifact_ids = {draft_id_};
    const ScheduledTaskRecord stale = seed(reader);
    insert_source("src-1");
    insert_dependency(draft_id_, "src-1");
    ASSERT_EQ(propagate_ok("src-1"), 1);

    // The cancelled task keeps its record; its retry, queued_retry, is created but never run.
    const ScheduledTaskRecord cancelled = move(seed("cancelled-task", "section-2"), ScheduledTaskStatus::Cancelled,
                                               "task.cancelled");
    const ScheduledTaskRecord queued_retry = retry(cancelled, "cancelled-task-retry");
    // The retry of paused-original is itself paused, so it yields both a retry advice and a paused
    // advice.
    const ScheduledTaskRecord paused_retry =
        move(retry(seed("paused-original", "section-3"), "paused-original-retry"), ScheduledTaskStatus::Paused,
             "task.paused");

    const TaskRecoveryAdviceWorkspaceRecord workspace = advice();
    std::vector<std::string> severities;
    for (const TaskRecoveryAdviceItemRecord& item : workspace.items) severities.push_back(item.severity);
    // Ranks critical as 3, warning as 2 and anything else as 1, and requires a non-increasing
    // order, so higher severities come first.
    EXPECT_TRUE(std::ranges::is_sorted(severities, std::greater<>(), [](const std::string& severity) {
        return severity == "critical" ? 3 : severity == "warning" ? 2 : 1;
    })) << ::testing::PrintToString(advice_ids(workspace));

    const auto* task_stale = find(workspace, "advice-task_stale-" + stale.id);
    ASSERT_NE(task_stale, nullptr);
    EXPECT_EQ(task_stale->severity, "critical");
    ASSERT_TRUE(task_stale->command.has_value());
    EXPECT_EQ(Json(*task_stale->command),
              (Json{{"command", "retry_stale_section"},
                    {"payload", {{"sectionId", "section-1"}, {"reason", "task_stale"}}},
                    {"label", "创建分节重试"}}));

    const auto* stale_draft = find(workspace, "advice-stale-artifact-" + draft_id_);
    ASSERT_NE(stale_draft, nullptr);
    EXPECT_EQ(stale_draft->task_id, stale.id);
    EXPECT_EQ(stale_draft->blocking_stage, "stale_remediation");
    EXPECT_FALSE(stale_draft->evidence.empty());

    // A queued retry can be handled automatically by running the next local task, a command with
    // no payload; its evidence names the original task.
    const auto* run_next = find(workspace, "advice-retry_created_not_executed-" + queued_retry.id);
    ASSERT_NE(run_next, nullptr);
    EXPECT_TRUE(run_next->can_auto_handle);
    EXPECT_EQ(run_next->evidence, (std::vector<std::string>{"原任务：" + cancelled.id}));
    EXPECT_EQ(Json(*run_next->command),
              (Json{{"command", "run_next_local_task"}, {"payload", nullptr}, {"label", "执行下一项"}}));

    // A paused retry cannot simply run next, so its advice asks to resume that task and is not
    // auto-handled.
    const auto* resume = find(workspace, "advice-retry_created_not_executed-" + paused_retry.id);
    ASSERT_NE(resume, nullptr);
    EXPECT_FALSE(resume->can_auto_handle);
    EXPECT_EQ(Json(*resume->command), (Json{{"command", "resume_local_task"},
                                            {"payload", {{"taskId", paused_retry.id}}},
                                            {"label", "恢复重试任务"}}));
    const auto* paused = find(workspace, "advice-task_paused-" + paused_retry.id);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->severity, "info");
    EXPECT_EQ(paused->command->label, "恢复任务");

    // The rerun payload takes the cancelled task's own section with reason task_cancelled.
    const auto* cancelled_advice = find(workspace, "advice-task_cancelled-" + cancelled.id);
    ASSERT_NE(cancelled_advice, nullptr);
    EXPECT_EQ(cancelled_advice->command->payload, (Json{{"sectionId", "section-2"}, {"reason", "task_cancelled"}}));

    // Six items, two of them critical, including the stale task, and the paused advice as info.
    // Only the resume advice is not auto-handled, giving 5. Blocked tasks count distinct task ids:
    // stale, cancelled, queued_retry and paused_retry make 4.
    EXPECT_EQ(workspace.advice_count, 6);
    EXPECT_EQ(workspace.critical_count, 2);
    EXPECT_EQ(workspace.warning_count, 3);
    EXPECT_EQ(workspace.auto_handle_count, 5);
    EXPECT_EQ(workspace.blocked_task_count, 4) << "the paused retry's two advices count once";
}

// The resolved finding is left out and each remaining gate yields one advice; the critical source
// gate sorts before the warning draft gate.
TEST_F(RecoveryAdviceTest, TwoTroubledGatesGiveTwoAdvicesBlockedOnesFirst) {
    insert_finding("f-draft", "draft_gate", "SECTION_COMPLETE", "warning", "needs_user_confirmation", "分节待确认");
    insert_finding("f-source", "source_gate", "SOURCE_PACKET_PRESENT", "critical", "open", "来源包缺失");
    insert_finding("f-closed", "review_gate", "REVIEW_REPORT_ONLY", "critical", "resolved", "已处理");
    // updatedAt comes from the clock at build time, not from the findings' creation time.
    ScopedTestClock clock("2026-07-11T09:00:00Z");
    const TaskRecoveryAdviceWorkspaceRecord workspace = advice();
    EXPECT_EQ(advice_ids(workspace),
              (std::vector<std::string>{"advice-quality-gate-source_gate", "advice-quality-gate-draft_gate"}));
    const TaskRecoveryAdviceItemRecord& source = workspace.items[0];
    EXPECT_EQ(source.severity, "critical");
    EXPECT_EQ(source.summary, "资料门禁存在未关闭检查项");
    EXPECT_EQ(source.evidence, (std::vector<std::string>{"来源包缺失"}));
    EXPECT_EQ(source.blocking_stage, "source");
    EXPECT_EQ(source.updated_at, "2026-07-11T09:00:00Z");
    EXPECT_EQ(workspace.items[1].severity, "warning");
    // Gate advices name no task, so nothing counts as blocked.
    EXPECT_EQ(workspace.blocked_task_count, 0);
}

// Both tasks run, but only the one whose contract has requiresArtifact true is waiting; the other
// yields no advice at all.
TEST_F(RecoveryAdviceTest, ARunningTaskOwingAnArtifactIsWaitingForItOnlyWhenItsContractSaysSo) {
    CreateScheduledTaskInput owing = task_input("owing-task");
    owing.output_contract = {{"requiresArtifact", true}};
    const ScheduledTaskRecord waiting = move(seed(owing), ScheduledTaskStatus::Running, "agent.started");
    move(seed("free-task", "section-2"), ScheduledTaskStatus::Running, "agent.started");
    const TaskRecoveryAdviceWorkspaceRecord workspace = advice();
    ASSERT_EQ(advice_ids(workspace), (std::vector<std::string>{"advice-waiting_for_artifact-" + waiting.id}));
    const TaskRecoveryAdviceItemRecord& item = workspace.items[0];
    EXPECT_EQ(item.artifact_id, std::nullopt);
    EXPECT_EQ(item.evidence, (std::vector<std::string>{"任务需要Artifact后才能完成", "当前输出Artifact数量为0"}));
    // The command pre-fills the contract's default path and the draft stage's default type.
    EXPECT_EQ(Json(*item.command), (Json{{"command", "submit_task_artifact"},
                                         {"payload",
                                          {{"taskId", waiting.id},
                                           {"relativePath", "artifacts/tasks/" + waiting.id + ".md"},
                                           {"artifactType", "draft"}}},
                                         {"label", "提交当前编辑器内容"}}));
}

TEST_F(RecoveryAdviceTest, UnknownStatusesFailAndReviewTasksMustNotWriteTheBody) {
    const ScheduledTaskRecord odd = seed("odd-status", "section-2");
    // An unknown status in the tasks table is reported as a failed task, and its evidence says
    // failed, not the stored value.
    execute("UPDATE tasks SET status = 'weird' WHERE id = ?1", {odd.id});
    CreateScheduledTaskInput review = task_input("body-review", "section-3");
    review.agent_role = AgentRole::ReviewAgent;
    review.stage = WorkflowStage::Review;
    // A review-stage task whose contract asks for a draft artifact gets an advice with no command
    // and no auto handling.
    review.output_contract = {{"artifactType", "draft"}};
    const ScheduledTaskRecord reviewer = seed(review);

    const TaskRecoveryAdviceWorkspaceRecord workspace = advice();
    const auto* failed = find(workspace, "advice-task_failed-" + odd.id);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->evidence, (std::vector<std::string>{"任务状态为failed"}));
    const auto* body = find(workspace, "advice-review_agent_body_output_contract-" + reviewer.id);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->command, std::nullopt);
    EXPECT_FALSE(body->can_auto_handle);
}

TEST_F(RecoveryAdviceTest, FailedAttemptsOfOneTaskGiveOneAdviceTheNewest) {
    const ScheduledTaskRecord task = seed("attempted-task", "section-2");
    // Two failed attempts on one task, an hour apart; only the later one becomes advice, so its
    // error code is the evidence.
    for (const auto& [id, time, code] : {std::tuple{"att-old", "2026-07-11T08:00:00Z", "OLD_ERROR"},
                                         std::tuple{"att-new", "2026-07-11T09:00:00Z", "NEW_ERROR"}}) {
        execute("INSERT INTO task_execution_attempts (id, project_id, task_id, action, status, agent_role, stage, "
                "section_id, error_code, message, started_at, created_at) "
                "VALUES (?1, ?2, ?3, 'run', 'failed', 'write_agent', 'draft', 'section-9', ?4, 'm', ?5, ?5)",
                {id, project_.project_id(), task.id, code, time});
    }
    const TaskRecoveryAdviceWorkspaceRecord workspace = advice();
    ASSERT_EQ(advice_ids(workspace), (std::vector<std::string>{"advice-attempt-failed-att-new"}));
    const TaskRecoveryAdviceItemRecord& item = workspace.items[0];
    EXPECT_EQ(item.evidence, (std::vector<std::string>{"NEW_ERROR"}));
    // The advice's section comes from the attempt row, while the rerun command uses the task's own
    // section.
    EXPECT_EQ(item.section_id, "section-9");
    EXPECT_EQ(item.command->payload, (Json{{"sectionId", "section-2"}, {"reason", "attempt_failed"}}))
        << "the rerun takes the task's section, not the attempt's";
}

// Builds a bare advice item with only the fields the dedupe and sort helpers read here.
TaskRecoveryAdviceItemRecord loose(std::string id, std::string type, std::string severity, std::string time,
                                   std::optional<std::string> task_id = std::nullopt) {
    TaskRecoveryAdviceItemRecord item;
    item.advice_id = std::move(id);
    item.issue_type = std::move(type);
    item.severity = std::move(severity);
    item.task_id = std::move(task_id);
    item.updated_at = std::move(time);
    return item;
}

TEST(RecoveryAdviceList, DedupesOnTheKeyAndSortsBySeverityTimeAndId) {
    std::vector<TaskRecoveryAdviceItemRecord> items = {
        loose("b", "task_paused", "info", "2026-07-11T09:00:00Z", "t1"),
        loose("z", "attempt_failed", "warning", "2026-07-11T08:00:00Z", "t2"),
        loose("y", "attempt_failed", "warning", "2026-07-11T09:00:00Z", "t2"),
        loose("advice-quality-gate-a", "quality_gate_blocked", "warning", "2026-07-11T08:00:00Z"),
        loose("advice-quality-gate-b", "quality_gate_blocked", "critical", "2026-07-11T07:00:00Z"),
        loose("c", "task_failed", "critical", "2026-07-11T07:00:00Z", "t3"),
        loose("d", "task_failed", "odd", "2026-07-11T10:00:00Z", ""),
        loose("e", "task_failed", "odd", "2026-07-11T10:00:00Z", std::nullopt),
    };
    // z and y share issue type and task t2; the earlier-listed z survives and y is dropped. The
    // two quality-gate items stay, and so do d and e, whose task ids are empty and absent.
    dedupe_recovery_advice(items);
    // Critical first, where the b gate and c tie on time and so go by id; then warning, where the
    // a gate and z tie likewise; then info b; then the unknown severity odd, d before e.
    sort_recovery_advice(items);
    std::vector<std::string> ids;
    for (const TaskRecoveryAdviceItemRecord& item : items) ids.push_back(item.advice_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"advice-quality-gate-b", "c", "advice-quality-gate-a", "z", "b", "d",
                                             "e"}))
        << "the second attempt advice of t2 goes; an empty task id differs from none";
    EXPECT_EQ(count_recovery_advice_severity(items, "critical"), 2);
    // Severity matching is exact, so a different letter case counts nothing.
    EXPECT_EQ(count_recovery_advice_severity(items, "Critical"), 0);
}

}  // namespace
}  // namespace folioxen::testing
