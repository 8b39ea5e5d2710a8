// Staleness propagation from a changed source to its dependent artifacts and
// the tasks reading them or bound to the source.

#include <gtest/gtest.h>

#include "manuscript/artifact_write.h"
#include "tasks/staleness_fixture.h"
#include "tasks/state_machine.h"

namespace folioxen::testing {
namespace {

// Three tasks are set up. The reader both reads the draft and is bound to src-a. The bound task in
// section-2 only allows src-a. The task in section-3 forbids src-a and stays queued.
TEST_F(StalenessTest, MarksDependentsAndStalesReadersAndBoundTasksOnce) {
    insert_source("src-a");
    insert_dependency(draft_id_, "src-a");
    CreateScheduledTaskInput reader = task_input("reader-task-0001");
    reader.input_artifact_ids = {draft_id_};
    // Being both a reader and bound still yields only the artifact.stale event for this task, not
    // an extra task.stale event.
    reader.allowed_source_ids = {"src-a"};  // also bound: still one event
    const ScheduledTaskRecord reading = seed(reader);
    CreateScheduledTaskInput bound = task_input("bound-task-0001", "section-2");
    bound.allowed_source_ids = {"src-a"};
    const ScheduledTaskRecord binding = seed(bound);
    CreateScheduledTaskInput forbidden = task_input("forbidden-task-0001", "section-3");
    forbidden.forbidden_source_ids = {"src-a"};
    const ScheduledTaskRecord refusing = seed(forbidden);

    const std::int64_t attempts_before = count_rows("task_execution_attempts");
    // The result is 1 although two tasks move, so it counts marked artifacts, not tasks.
    EXPECT_EQ(propagate_ok("src-a"), 1);

    EXPECT_EQ(count_rows("artifact_stale_marks"), 1);
    EXPECT_EQ(read_task(reading.id).status, "stale");
    EXPECT_EQ(read_task(reading.id).error_code, "upstream_changed");
    EXPECT_EQ(read_task(binding.id).status, "stale");
    EXPECT_EQ(read_task(refusing.id).status, "queued");
    int artifact_events = 0;
    int source_events = 0;
    for (const WorkbenchAgentEvent& event : events()) {
        if (event.event_type == "artifact.stale") {
            ++artifact_events;
            EXPECT_EQ(event.task_id, reading.id);
            EXPECT_EQ(event.payload, Json({{"artifactId", draft_id_}, {"reason", "upstream_source_artifact_changed"}}));
            EXPECT_EQ(event.message, "上游Artifact变更导致任务过期");
            // The artifact is named only in the payload; the event's own artifact column stays
            // empty.
            EXPECT_FALSE(event.artifact_id.has_value());
        } else if (event.event_type == "task.stale") {
            ++source_events;
            EXPECT_EQ(event.task_id, binding.id);
            EXPECT_EQ(event.payload, Json({{"sourceId", "src-a"}}));
            EXPECT_EQ(event.message, "来源变更导致任务过期");
        }
    }
    EXPECT_EQ(artifact_events, 1);
    EXPECT_EQ(source_events, 1);
    // Staling writes no attempt row.
    EXPECT_EQ(count_rows("task_execution_attempts"), attempts_before);

    // A second change of the same source adds a mark but moves nothing again.
    const std::size_t events_before = events().size();
    // The second run again reports 1 and writes a second mark row. The tasks are already stale, so
    // no further event is written.
    EXPECT_EQ(propagate_ok("src-a"), 1);
    EXPECT_EQ(count_rows("artifact_stale_marks"), 2);
    EXPECT_EQ(events().size(), events_before);
}

// Checks which stored statuses move to stale: queued, paused, blocked, awaiting_user and completed
// do. Cancelled, failed and an unknown upper-case "RUNNING" stay as they are. An existing error
// code survives; otherwise the code becomes upstream_changed.
TEST_F(StalenessTest, LeavesFinishedTasksAloneAndKeepsWrittenUnitsAndErrorCodes) {
    insert_source("src-a");
    insert_dependency(draft_id_, "src-a");
    struct Case {
        std::string key;
        std::string status;
        std::optional<std::string> error_code;
        std::string expected_status;
        std::optional<std::string> expected_error;
    };
    const std::vector<Case> cases = {
        {"case-queued-0001", "queued", std::nullopt, "stale", "upstream_changed"},
        {"case-paused-0001", "paused", "kept_code", "stale", "kept_code"},
        {"case-blocked-001", "blocked", std::nullopt, "stale", "upstream_changed"},
        {"case-awaiting-01", "awaiting_user", std::nullopt, "stale", "upstream_changed"},
        {"case-completed-1", "completed", std::nullopt, "stale", "upstream_changed"},
        {"case-cancelled-1", "cancelled", std::nullopt, "cancelled", std::nullopt},
        {"case-failed-0001", "failed", std::nullopt, "failed", std::nullopt},
        {"case-unknown-001", "RUNNING", std::nullopt, "RUNNING", std::nullopt},
    };
    std::vector<std::string> ids;
    for (const Case& entry : cases) {
        CreateScheduledTaskInput input = task_input(entry.key);
        input.input_artifact_ids = {draft_id_};
        input.units = {{"draft", "one"}, {"draft", "two"}, {"draft", "three"}};
        const std::string id = seed(input).id;
        // A nullopt error code binds as NULL, clearing any code that seeding set.
        execute("UPDATE tasks SET status = ?1, error_code = ?2 WHERE id = ?3", {entry.status, entry.error_code, id});
        // The three units are set to artifact_written, gate_passed and running, in unit_order.
        execute("UPDATE task_units SET status = CASE unit_order WHEN 1 THEN 'artifact_written' "
                "WHEN 2 THEN 'gate_passed' ELSE 'running' END WHERE task_id = ?1",
                {id});
        ids.push_back(id);
    }
    EXPECT_EQ(propagate_ok("src-a"), 1);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ScheduledTaskRecord task = read_task(ids[index]);
        EXPECT_EQ(task.status, cases[index].expected_status) << cases[index].key;
        EXPECT_EQ(task.error_code, cases[index].expected_error) << cases[index].key;
        // For a task that moved, only the running unit becomes stale. Written and gate-passed
        // units are kept.
        const bool moved = cases[index].expected_status == "stale";
        const std::vector<std::string> expected_units = {"artifact_written", "gate_passed",
                                                         moved ? "stale" : "running"};
        EXPECT_EQ(unit_statuses(ids[index]), expected_units) << cases[index].key;
    }
}

TEST_F(StalenessTest, SourceWithoutDependentsStillStalesBoundTasks) {
    insert_source("src-a");
    CreateScheduledTaskInput bound = task_input("bound-task-0001");
    bound.allowed_source_ids = {"src-a"};
    const ScheduledTaskRecord task = seed(bound);
    // No dependent artifact gives a count of 0, yet the task bound through its allowed sources is
    // still staled.
    EXPECT_EQ(propagate_ok("src-a"), 0);
    EXPECT_EQ(count_rows("artifact_stale_marks"), 0);
    EXPECT_EQ(read_task(task.id).status, "stale");
    // A source the project does not hold examines no task.
    EXPECT_EQ(propagate_ok("src-missing"), 0);
}

// Calls the task-marking step directly with `second_id` listed first, while the task lists
// `draft_id_` first. The single event names `second_id`.
TEST_F(StalenessTest, TaskReadingTwoDependentsMovesOnceNamingOneOfThem) {
    insert_source("src-a");
    auto second = write_artifact_with_mode(project_, {.relative_path = "artifacts/other.md",
                                                      .artifact_type = "draft",
                                                      .contents = "x",
                                                      .chapter_id = std::nullopt,
                                                      .created_by_task_id = std::nullopt});
    ASSERT_TRUE(second.has_value()) << second.error().message();
    const std::string second_id = second->artifact_id.to_string();
    insert_dependency(draft_id_, "src-a");
    insert_dependency(second_id, "src-a");
    CreateScheduledTaskInput reader = task_input("reader-task-0001");
    reader.input_artifact_ids = {draft_id_, second_id};
    const ScheduledTaskRecord task = seed(reader);

    Connection connection = connect();
    // The call returns the ids of the tasks it moved, here one id for one task, even though the
    // task reads both artifacts.
    auto moved = mark_tasks_stale_for_artifacts(connection, project_.project_id(), {second_id, draft_id_}, "why");
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    EXPECT_EQ(*moved, std::vector<std::string>{task.id});
    int stale_events = 0;
    for (const WorkbenchAgentEvent& event : events()) {
        if (event.event_type != "artifact.stale") continue;
        ++stale_events;
        EXPECT_EQ(event.payload["artifactId"], second_id);
    }
    EXPECT_EQ(stale_events, 1);
}

// A trigger refuses every event insert, so `propagate` returns before committing. Afterwards no
// mark, status change or event from that run remains.
TEST_F(StalenessTest, FailingEventInsertLeavesNothingAfterTheCallersRollback) {
    insert_source("src-a");
    insert_dependency(draft_id_, "src-a");
    CreateScheduledTaskInput reader = task_input("reader-task-0001");
    reader.input_artifact_ids = {draft_id_};
    const ScheduledTaskRecord task = seed(reader);
    const std::size_t events_before = events().size();
    execute("CREATE TRIGGER refuse_events BEFORE INSERT ON workbench_events BEGIN SELECT RAISE(ABORT, 'no'); END");

    auto count = propagate("src-a");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().kind(), ErrorKind::DatabaseFailure);

    // The trigger is dropped before the rows are read, so the later fixture work is not refused.
    execute("DROP TRIGGER refuse_events");
    EXPECT_EQ(count_rows("artifact_stale_marks"), 0);
    EXPECT_EQ(read_task(task.id).status, "queued");
    EXPECT_EQ(events().size(), events_before);
}

// A missing task yields an error whose message names the id.
TEST_F(StalenessTest, SetTaskStaleNamesAMissingTask) {
    Connection connection = connect();
    auto moved = set_task_stale(connection, project_.project_id(), "no-such-task", "task.stale", "m", Json::object());
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().message(), "task not found: no-such-task");
}

}  // namespace
}  // namespace folioxen::testing
