/*
 * Checks the project's workbench event stream. `insert_workbench_event` writes the rows, and
 * `list_agent_events` and the fixture's `events()` read them back in stream order.
 * `latest_event_stage`, `count_distinct_tasks` and `event_stream_totals` answer queries over those
 * same rows, and one test holds the one-pass totals against the per-type queries.
 * `EventStreamTest` builds events with `demo` and writes each one on its own connection. Further
 * tests fix what `workbench_event` fills in, and the shape of `scheduler_event` ids under a pinned
 * clock.
 */
#include "tasks/events.h"

#include <regex>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_clock.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

class EventStreamTest : public TaskPipelineTest {
protected:
    // `workbench_event` takes a stage string, so a missing stage is passed as "draft" there. The
    // optional is then put back so that an event without a stage can still be stored.
    WorkbenchAgentEvent demo(std::string id, std::string type, std::optional<std::string> stage, std::string time) {
        WorkbenchAgentEvent event =
            workbench_event(std::move(id), project_.project_id(), "plan_agent", std::move(type),
                            stage.value_or("draft"), "消息", std::move(time));
        event.stage = std::move(stage);
        return event;
    }

    // The ASSERT only returns from this helper, so a failed insert is recorded and the test
    // carries on.
    void insert(const WorkbenchAgentEvent& event) {
        Connection connection = connect();
        auto inserted = insert_workbench_event(connection, event);
        ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
    }

    // Reads the ids in stream order, which lets the ordering tests compare a single vector.
    std::vector<std::string> event_ids() {
        std::vector<std::string> ids;
        for (const WorkbenchAgentEvent& event : events()) ids.push_back(event.event_id);
        return ids;
    }
};

// An empty stream answers no stage and zero tasks as values, not as errors.
TEST_F(EventStreamTest, EmptyStreamHasNoEventsStageOrCount) {
    auto listed = list_agent_events(project_);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_TRUE(listed->empty());
    Connection connection = connect();
    EXPECT_EQ(latest_event_stage(connection, project_.project_id()).value(), std::nullopt);
    EXPECT_EQ(count_distinct_tasks(connection, project_.project_id(), "task.completed").value(), 0);
}

// c is earliest by time. a and b share a time and are ordered by id, so a comes before b, whatever
// the insert order.
TEST_F(EventStreamTest, StreamIsOrderedByTimeThenId) {
    insert(demo("b", "task.created", "draft", "2026-07-11T08:00:01Z"));
    insert(demo("c", "task.created", "draft", "2026-07-11T08:00:00Z"));
    insert(demo("a", "task.created", "draft", "2026-07-11T08:00:01Z"));
    EXPECT_EQ(event_ids(), (std::vector<std::string>{"c", "a", "b"}));
}

// The second insert with the same id still reports success (the helper asserts it) but changes
// nothing. The first row's type, time, message and payload all stay.
TEST_F(EventStreamTest, DuplicateIdKeepsTheFirstRow) {
    insert(demo("evt-1", "task.created", "draft", "2026-07-11T08:00:00Z"));
    WorkbenchAgentEvent second = demo("evt-1", "gate.failed", "review", "2026-07-12T08:00:00Z");
    second.message = "另一条";
    second.payload = {{"x", 1}};
    insert(second);
    const std::vector<WorkbenchAgentEvent> stream = events();
    ASSERT_EQ(stream.size(), 1U);
    EXPECT_EQ(stream[0].event_type, "task.created");
    EXPECT_EQ(stream[0].occurred_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(stream[0].message, "消息");
    EXPECT_EQ(stream[0].payload, Json::object());
}

// e1 to e3 share one task id and so count once. e4 has no task and is not counted. e5 is the
// latest event but has no stage, so the latest stored stage, "review" from e4, is returned.
TEST_F(EventStreamTest, CountsDistinctTasksAndFindsTheLatestStage) {
    for (const char* id : {"e1", "e2", "e3"}) insert(demo(id, "task.completed", "draft", "2026-07-11T08:00:00Z"));
    WorkbenchAgentEvent without_task = demo("e4", "task.completed", "review", "2026-07-11T08:00:01Z");
    without_task.task_id.reset();
    insert(without_task);
    insert(demo("e5", "gate.passed", std::nullopt, "2026-07-11T09:00:00Z"));

    Connection connection = connect();
    EXPECT_EQ(count_distinct_tasks(connection, project_.project_id(), "task.completed").value(), 1);
    EXPECT_EQ(latest_event_stage(connection, project_.project_id()).value(), "review");
}

// Any JSON value, such as an array, round-trips. One unreadable payload fails the whole list with
// DatabaseFailure.
TEST_F(EventStreamTest, PayloadsReadBackAsStoredAndBadJsonFailsTheWholeRead) {
    WorkbenchAgentEvent event = demo("p1", "task.created", "draft", "2026-07-11T08:00:00Z");
    event.payload = Json::array({1, 2});
    insert(event);
    EXPECT_EQ(events().at(0).payload, Json::array({1, 2}));

    execute("UPDATE workbench_events SET payload_json = 'not json'");
    auto listed = list_agent_events(project_);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().kind(), ErrorKind::DatabaseFailure);
}

// `workbench_event` derives the task id from the stage and always names chapter-1. It leaves the
// section, artifact, source and unit fields empty and the payload an empty object.
TEST_F(EventStreamTest, DemoEventNamesTheStageTaskAndFirstChapter) {
    const WorkbenchAgentEvent event = workbench_event("seed-1", project_.project_id(), "plan_agent", "task.created",
                                                      "chapter_plan", "计划", "2026-07-10T00:00:00Z");
    EXPECT_EQ(event.task_id, "task-chapter_plan");
    EXPECT_EQ(event.chapter_id, "chapter-1");
    EXPECT_FALSE(event.section_id || event.artifact_id || event.source_id || event.total_units);
    EXPECT_EQ(event.payload, Json::object());
}

// The id is "evt-" plus the type with its dot turned into a dash, then a lowercase version-4 UUID.
// Two builds at the same pinned time still differ. The scoped clock puts the system clock back
// when the test ends.
TEST_F(EventStreamTest, SchedulerEventIdsCarryTheTypeAndAFreshUuid) {
    ScopedTestClock clock("2026-07-11T08:00:00Z");
    auto build = [&] {
        return scheduler_event({.project_id = project_.project_id(),
                                .task_id = "t",
                                .agent_id = "write_agent",
                                .event_type = "task.paused",
                                .stage = "draft",
                                .message = "任务已暂停",
                                .chapter_id = std::nullopt,
                                .section_id = std::nullopt,
                                .artifact_id = std::nullopt,
                                .payload = Json::object()});
    };
    const WorkbenchAgentEvent first = build();
    const WorkbenchAgentEvent second = build();
    const std::regex shape("^evt-task-paused-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(first.event_id, shape)) << first.event_id;
    EXPECT_NE(first.event_id, second.event_id);
    EXPECT_EQ(first.occurred_at, "2026-07-11T08:00:00Z");
    EXPECT_FALSE(first.source_id || first.completed_units || first.charged_points_delta);
}

// The overview's one-pass totals against the per-type counts and the sums of
// the positive deltas.
TEST_F(EventStreamTest, StreamTotalsMatchTheCountsAndSumsTakenOneByOne) {
    struct Row {
        std::string_view id;
        std::string_view type;
        std::optional<std::string> task_id;
        std::optional<std::int64_t> issue_delta;
        std::optional<std::int64_t> charged_points_delta;
    };
    // The expected totals come from these rows. Issues sum only positive deltas: 2 + 4 + 1 = 7,
    // skipping −3 and 0. Points: 5 + 1 + 7 = 13, skipping −9 and 0. Completed tasks are t1 only,
    // since e3 has no task. Running tasks are t1 and t2. Waiting is t3. The gate.failed row for t4
    // counts in none of these.
    const Row rows[] = {
        {"e1", "task.completed", "t1", 2, 5},          {"e2", "task.completed", "t1", -3, std::nullopt},
        {"e3", "task.completed", std::nullopt, 0, 1},  {"e4", "agent.started", "t1", std::nullopt, -9},
        {"e5", "agent.started", "t2", 4, 0},           {"e6", "task.awaiting_user", "t3", std::nullopt, 7},
        {"e7", "gate.failed", "t4", 1, std::nullopt},
    };
    for (const Row& row : rows) {
        WorkbenchAgentEvent event = demo(std::string(row.id), std::string(row.type), "draft", "2026-07-11T08:00:00Z");
        event.task_id = row.task_id;
        event.issue_delta = row.issue_delta;
        event.charged_points_delta = row.charged_points_delta;
        insert(event);
    }
    Connection connection = connect();
    const std::string project_id = project_.project_id();
    const EventStreamTotals totals = event_stream_totals(connection, project_id).value();
    EXPECT_EQ(totals.issue_count, 7);
    EXPECT_EQ(totals.charged_points, 13);
    EXPECT_EQ(totals.completed_tasks, count_distinct_tasks(connection, project_id, "task.completed").value());
    EXPECT_EQ(totals.running_tasks, count_distinct_tasks(connection, project_id, "agent.started").value());
    EXPECT_EQ(totals.waiting_tasks, count_distinct_tasks(connection, project_id, "task.awaiting_user").value());
    EXPECT_EQ(std::tuple(totals.completed_tasks, totals.running_tasks, totals.waiting_tasks), std::tuple(1, 2, 1));
}

// Payload texts that come back again and again, among more distinct ones
// than are kept parsed at a time: every record still carries its own text's
// value.
TEST_F(EventStreamTest, RepeatedPayloadTextsEachReadBackAsStored) {
    std::vector<Json> stored;
    for (int index = 0; index < 40; ++index) {
        // Every third index gives an empty object, and the rest give index % 11, so index 11 is
        // empty too. Index 4 gives {"n":4,"tag":"xxxx"}. About eleven texts come back again and
        // again.
        const int variant = index % 3 == 0 ? 0 : index % 11;
        stored.push_back(variant == 0 ? Json::object() : Json{{"n", variant}, {"tag", std::string(variant, 'x')}});
        // The ids are zero-padded, so with equal times the id order is the insert order, and
        // stream[index] lines up with stored[index].
        WorkbenchAgentEvent event = demo(fmt::format("e{:02}", index), "task.created", "draft", "2026-07-11T08:00:00Z");
        event.payload = stored.back();
        insert(event);
    }
    const std::vector<WorkbenchAgentEvent> stream = events();
    ASSERT_EQ(stream.size(), stored.size());
    for (std::size_t index = 0; index < stream.size(); ++index) {
        EXPECT_EQ(stream[index].payload, stored[index]) << stream[index].event_id;
    }
}

}  // namespace
}  // namespace folioxen::testing
