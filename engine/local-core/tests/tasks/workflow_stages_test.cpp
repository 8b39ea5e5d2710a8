/*
 * Tests how workflow stages are derived. build_workflow_stage_records folds a list of workbench
 * events and artifacts over the stage definitions into one record per stage, using
 * stage_status_for_event for each status change. Event stages and artifact types are matched to
 * stages by their keys, issue deltas add up per stage, and the stale flag is kept apart from the
 * status. The command tests check that get_workflow_stages and the partitioned
 * fold_workflow_stages, both reading the database, give the same records and fail with the same
 * error as listing the events does.
 */
#include "tasks/workflow_stages.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tasks/agent_cards.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

// Builds an event with placeholder ids and time. workbench_event needs a stage string, so "x" is
// passed when there is none and the field is then cleared, giving an event with no stage.
WorkbenchAgentEvent stage_event(std::optional<std::string> stage, std::string type,
                                std::optional<std::int64_t> issue_delta = std::nullopt) {
    WorkbenchAgentEvent event =
        workbench_event("e", "p", "plan_agent", std::move(type), stage.value_or("x"), "m", "2026-07-11T08:00:00Z");
    event.stage = std::move(stage);
    event.issue_delta = issue_delta;
    return event;
}

// Only the type matters to the stage counts; the id and path are placeholders.
ArtifactRecord artifact_of_type(std::string type) {
    ArtifactRecord artifact;
    artifact.artifact_id = "a";
    artifact.artifact_type = std::move(type);
    artifact.path = "p";
    return artifact;
}

// Finds a stage by id. A missing stage records a failure and returns a static empty record, so the
// checks that follow fail instead of reading past the list.
const WorkflowStageRecord& stage(const std::vector<WorkflowStageRecord>& records, std::string_view stage_id) {
    for (const WorkflowStageRecord& record : records) {
        if (record.stage_id == stage_id) return record;
    }
    static const WorkflowStageRecord missing;
    ADD_FAILURE() << "no stage " << stage_id;
    return missing;
}

std::vector<WorkflowStageRecord> stages_after(const std::vector<WorkbenchAgentEvent>& events,
                                              const std::vector<ArtifactRecord>& artifacts = {}) {
    // Uses the workbench's own stage definitions, so the tests see the real stage set.
    return build_workflow_stage_records(workbench_stage_definitions(), events, artifacts);
}

TEST(WorkflowStages, TwelveStagesInTheirFixedOrderStartNotStarted) {
    // A single draft artifact and no events: every stage stays not_started, with no issues and no
    // stale flag.
    const std::vector<WorkflowStageRecord> records = stages_after({}, {artifact_of_type("draft")});
    std::vector<std::string> ids;
    for (const WorkflowStageRecord& record : records) {
        ids.push_back(record.stage_id);
        EXPECT_EQ(record.status, "not_started");
        EXPECT_EQ(record.issue_count, 0);
        EXPECT_FALSE(record.stale);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"project_planning", "book_planning", "chapter_planning",
                                             "source_preparation", "draft_writing", "review_packaging",
                                             "independent_review", "adoption_decision", "second_revision",
                                             "editorial_review", "chapter_finalization", "assembly_delivery"}));
    EXPECT_EQ(stage(records, "draft_writing").artifact_count, 1) << "artifact counts do not need events";
    // The JSON form uses camelCase keys for the record's fields; displayName is the definition's
    // own text.
    EXPECT_EQ(Json(stage(records, "independent_review")).dump(),
              R"({"artifactCount":0,"displayName":"独立审稿","issueCount":0,"ownerAgent":"review_agent",)"
              R"("stageId":"independent_review","stale":false,"status":"not_started"})");
}

TEST(WorkflowStages, NextStatusFollowsTheEventAndKeepsTheStickyOnes) {
    struct Case {
        const char* event_type;
        const char* current;
        const char* next;
    };
    // Each row gives an event, the status before and the status after. blocked, failed and stale
    // keep their status against every event tried here. completed does not: task.created puts it
    // back to queued and task.stale makes it stale. Unknown types and simulation.paused leave the
    // status as it is.
    const Case cases[] = {
        {"task.created", "completed", "queued"},     {"task.retry_created", "running", "queued"},
        {"agent.started", "queued", "running"},      {"artifact.committed", "not_started", "running"},
        {"task.paused", "running", "awaiting_user"}, {"task.awaiting_user", "running", "awaiting_user"},
        {"gate.failed", "running", "blocked"},       {"task.cancelled", "running", "failed"},
        {"task.failed", "queued", "failed"},         {"task.completed", "running", "completed"},
        {"gate.passed", "awaiting_user", "completed"}, {"task.stale", "completed", "stale"},
        {"simulation.paused", "running", "running"}, {"something.new", "queued", "queued"},
        {"gate.passed", "blocked", "blocked"},       {"task.created", "failed", "failed"},
        {"task.completed", "stale", "stale"},        {"artifact.stale", "blocked", "blocked"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stage_status_for_event(c.event_type, c.current), c.next) << c.event_type << " from " << c.current;
    }
}

TEST(WorkflowStages, EventsCountForTheirStageAndFactCheckForSourcePreparation) {
    // Both fact_check and source feed source_preparation: the gate failure blocks it, the later
    // source.read leaves it blocked, and the deltas add to 2 + 3 = 5. Events with stage
    // word_delivery or with no stage change nothing, and the draft event's -4 leaves
    // draft_writing's count at 0, not -4.
    const std::vector<WorkflowStageRecord> records = stages_after({
        stage_event("fact_check", "gate.failed", 2),
        stage_event("source", "source.read", 3),
        stage_event("word_delivery", "task.completed", 5),
        stage_event(std::nullopt, "task.failed", 7),
        stage_event("draft", "task.completed", -4),
    });
    const WorkflowStageRecord& source = stage(records, "source_preparation");
    EXPECT_EQ(source.status, "blocked");
    EXPECT_EQ(source.issue_count, 5);
    EXPECT_EQ(stage(records, "draft_writing").status, "completed");
    EXPECT_EQ(stage(records, "draft_writing").issue_count, 0);
    for (const WorkflowStageRecord& record : records) {
        if (record.stage_id == "source_preparation" || record.stage_id == "draft_writing") continue;
        EXPECT_EQ(record.status, "not_started") << record.stage_id;
        EXPECT_EQ(record.issue_count, 0) << record.stage_id;
    }
}

TEST(WorkflowStages, OnlyArtifactStaleSetsTheStaleFlagEvenOnAStickyStage) {
    // task.stale changes only the status and leaves the stale flag false.
    const std::vector<WorkflowStageRecord> by_task = stages_after({stage_event("draft", "task.stale")});
    EXPECT_EQ(stage(by_task, "draft_writing").status, "stale");
    EXPECT_FALSE(stage(by_task, "draft_writing").stale);

    const std::vector<WorkflowStageRecord> blocked =
        stages_after({stage_event("review", "gate.failed"), stage_event("review", "artifact.stale")});
    EXPECT_EQ(stage(blocked, "independent_review").status, "blocked");
    EXPECT_TRUE(stage(blocked, "independent_review").stale);
}

TEST(WorkflowStages, ArtifactTypesCountForEveryStageKeyTheyContain) {
    // A type counts toward each stage whose key it contains, matched case-sensitively. review_pack
    // and review_report both count for independent_review (2), review_pack alone for
    // review_packaging (1), revie for none, Draft not for draft_writing, and source_packet for
    // source_preparation.
    const std::vector<WorkflowStageRecord> records =
        stages_after({}, {artifact_of_type("review_pack"), artifact_of_type("review_report"),
                          artifact_of_type("revie"), artifact_of_type("Draft"), artifact_of_type("source_packet")});
    EXPECT_EQ(stage(records, "review_packaging").artifact_count, 1);
    EXPECT_EQ(stage(records, "independent_review").artifact_count, 2);
    EXPECT_EQ(stage(records, "draft_writing").artifact_count, 0) << "case-sensitive";
    EXPECT_EQ(stage(records, "source_preparation").artifact_count, 1);
}

class WorkflowStagesCommandTest : public TaskPipelineTest {};

TEST_F(WorkflowStagesCommandTest, ReadsTheStreamAndTheArtifacts) {
    // Seeding one task leaves a task.created event, which puts draft_writing at queued, and the
    // seed's outline draft counts as its artifact.
    seed("draft-task-1");
    auto records = get_workflow_stages(project_);
    ASSERT_TRUE(records.has_value()) << records.error().message();
    EXPECT_EQ(stage(*records, "draft_writing").status, "queued");
    EXPECT_EQ(stage(*records, "draft_writing").artifact_count, 1) << "the outline's first section draft";
    EXPECT_EQ(stage(*records, "chapter_planning").status, "not_started");
}

// The artifacts are read beside the fold of the stream; when both are
// faulty the stream's fault is the one reported, as when it was read first.
TEST_F(WorkflowStagesCommandTest, ReportsAStreamFaultBeforeAnArtifactFault) {
    seed("draft-task-1");
    Connection connection = connect();
    // x'41' stores bytes where text is read, so reading the artifacts fails. With only that fault,
    // the stages report the artifact error.
    ASSERT_TRUE(connection.execute("UPDATE artifacts SET artifact_type = x'41'", {}).has_value());
    const std::string artifact_fault = list_artifacts(project_).error().message();
    auto stages = get_workflow_stages(project_);
    ASSERT_FALSE(stages.has_value());
    EXPECT_EQ(stages.error().message(), artifact_fault);

    // With the stream broken as well, the stream's error is the one reported.
    ASSERT_TRUE(connection.execute("UPDATE workbench_events SET task_id = x'41'", {}).has_value());
    const std::string stream_fault = list_agent_events(project_).error().message();
    ASSERT_NE(stream_fault, artifact_fault);
    stages = get_workflow_stages(project_);
    ASSERT_FALSE(stages.has_value());
    EXPECT_EQ(stages.error().message(), stream_fault);
}

// The views read folded over row views give what folding the event list
// gives, and a row the list cannot read fails them with the list's error;
// so do the folds read in parts of two or three events and merged, with
// sticky statuses, stale flags, tasks and saturating counts crossing parts.
TEST_F(WorkflowStagesCommandTest, FoldsOverRowViewsMatchFoldsOverTheEventList) {
    seed("draft-task-1");
    Connection connection = connect();
    const std::string project_id = project_.project_id();
    // The extra events cover a read under fact_check, a gate failure with issue and charged-point
    // deltas, an unknown agent, events without a task or a stage, and deltas at the int64 maximum,
    // which the folds must sum without overflowing.
    std::vector<WorkbenchAgentEvent> extra = {
        workbench_event("evt-1", project_id, "source_agent", "source.read", "fact_check", "读", "2026-07-11T08:00:00Z"),
        workbench_event("evt-2", project_id, "review_agent", "gate.failed", "review", "未过", "2026-07-11T08:00:01Z"),
        workbench_event("evt-3", project_id, "ghost_agent", "task.completed", "draft", "?", "2026-07-11T08:00:02Z"),
        workbench_event("evt-4", project_id, "write_agent", "artifact.stale", "draft", "旧", "2026-07-11T08:00:03Z"),
        workbench_event("evt-5", project_id, "plan_agent", "simulation.paused", "chapter_plan", "停",
                        "2026-07-11T08:00:04Z"),
        workbench_event("evt-6", project_id, "review_agent", "gate.passed", "review", "过", "2026-07-11T08:00:05Z"),
        workbench_event("evt-7", project_id, "write_agent", "task.resumed", "draft", "续", "2026-07-11T08:00:06Z"),
    };
    extra[1].issue_delta = 3;
    extra[1].charged_points_delta = 7;
    extra[2].issue_delta = -4;
    extra[3].task_id = std::nullopt;
    extra[4].stage = std::nullopt;
    extra[5].issue_delta = std::numeric_limits<std::int64_t>::max();
    extra[5].charged_points_delta = std::numeric_limits<std::int64_t>::max();
    extra[5].task_id = std::nullopt;
    extra[6].task_id = std::nullopt;
    for (const WorkbenchAgentEvent& event : extra) ASSERT_TRUE(insert_workbench_event(connection, event).has_value());

    const std::vector<WorkbenchAgentEvent> events = list_agent_events(project_).value();
    const std::vector<ArtifactRecord> artifacts = list_artifacts(project_).value();
    // The commands reading the database must equal building from the listed events and artifacts.
    EXPECT_EQ(Json(get_agent_cards(project_).value()), Json(build_agent_cards(events)));
    EXPECT_EQ(Json(get_workflow_stages(project_).value()),
              Json(build_workflow_stage_records(workbench_stage_definitions(), events, artifacts)));
    // min_events 1 and up to four threads split the stream into parts, so sticky statuses, stale
    // flags and sums must merge correctly across parts.
    const EventStreamPartitioning in_parts{.min_events = 1, .max_threads = 4};
    const auto cards_in_parts = [&] { return fold_agent_cards(connection, project_.db_path, project_id, in_parts); };
    const auto stages_in_parts = [&] {
        return fold_workflow_stages(connection, project_.db_path, project_id, in_parts);
    };
    EXPECT_EQ(Json(cards_in_parts().value()), Json(build_agent_cards(events)));
    // The folds read in parts count no artifacts, so they are compared with a build from an empty
    // artifact list.
    EXPECT_EQ(Json(stages_in_parts().value()),
              Json(build_workflow_stage_records(workbench_stage_definitions(), events, {})));

    struct Fault {
        std::string_view label;
        std::string_view statement;
    };
    // Each fault makes rows unreadable in a different way; the last one breaks two rows at once.
    const Fault faults[] = {
        {"payload that is not JSON", "UPDATE workbench_events SET payload_json = '{' WHERE id = 'evt-3'"},
        {"message stored as bytes", "UPDATE workbench_events SET message = x'41' WHERE id = 'evt-2'"},
        {"counter stored as text", "UPDATE workbench_events SET total_units = 'many' WHERE id = 'evt-5'"},
        {"faults in two parts", "UPDATE workbench_events SET payload_json = 'x' WHERE id IN ('evt-2', 'evt-7')"},
    };
    for (const Fault& fault : faults) {
        ASSERT_TRUE(connection.execute(fault.statement, {}).has_value()) << fault.label;
        auto listed = list_agent_events(project_);
        auto cards = get_agent_cards(project_);
        auto stages = get_workflow_stages(project_);
        ASSERT_FALSE(listed.has_value()) << fault.label;
        ASSERT_FALSE(cards.has_value()) << fault.label;
        ASSERT_FALSE(stages.has_value()) << fault.label;
        EXPECT_EQ(cards.error().message(), listed.error().message()) << fault.label;
        EXPECT_EQ(stages.error().message(), listed.error().message()) << fault.label;
        auto cards_read_in_parts = cards_in_parts();
        auto stages_read_in_parts = stages_in_parts();
        ASSERT_FALSE(cards_read_in_parts.has_value()) << fault.label;
        ASSERT_FALSE(stages_read_in_parts.has_value()) << fault.label;
        EXPECT_EQ(cards_read_in_parts.error().message(), listed.error().message()) << fault.label;
        EXPECT_EQ(stages_read_in_parts.error().message(), listed.error().message()) << fault.label;
        // The stream is restored from the events listed before the faults, so each fault is tried
        // on its own.
        ASSERT_TRUE(connection.execute("DELETE FROM workbench_events", {}).has_value());
        for (const WorkbenchAgentEvent& event : events) {
            ASSERT_TRUE(insert_workbench_event(connection, event).has_value());
        }
    }
}

}  // namespace
}  // namespace folioxen::testing
