/*
 * Tests the demo agent simulation: the fixed event list of each scenario, running a scenario
 * against a project, the pause, resume, cancel and retry controls, clearing the event stream, and
 * the local command wrappers. A run seeds an outline and a draft artifact when the project has
 * none, and otherwise adds the demo text as a new draft version. It then writes the scenario's
 * events, its quality findings and a simulation_state row. The fixture's helpers read that row and
 * single-column query results from the project database.
 */
#include "tasks/simulation.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/command_test_support.h"
#include "support/test_clock.h"
#include "tasks/agent_cards.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

// Keeps the stream's order, so comparisons check sequence as well as membership.
std::vector<std::string> ids_of(const std::vector<WorkbenchAgentEvent>& events) {
    std::vector<std::string> ids;
    for (const WorkbenchAgentEvent& event : events) ids.push_back(event.event_id);
    return ids;
}

// Each of the three scenarios shares events 001 to 004; the failure and stale scenarios replace
// 005 and 006 with suffixed ids.
TEST(DemoScenarioEvents, EachScenarioAddsItsTwoEventsAfterTheSharedFour) {
    struct Case {
        DemoScenario scenario;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {DemoScenario::Normal,
         {"evt-qorn-001", "evt-qorn-002", "evt-qorn-003", "evt-qorn-004", "evt-qorn-005", "evt-qorn-006"}},
        {DemoScenario::GateFailure,
         {"evt-qorn-001", "evt-qorn-002", "evt-qorn-003", "evt-qorn-004", "evt-qorn-005-f", "evt-qorn-006-f"}},
        {DemoScenario::StalePropagation,
         {"evt-qorn-001", "evt-qorn-002", "evt-qorn-003", "evt-qorn-004", "evt-qorn-005-s", "evt-qorn-006-s"}},
    };
    for (const Case& c : cases) {
        const std::vector<WorkbenchAgentEvent> events = demo_scenario_events("p", c.scenario);
        EXPECT_EQ(ids_of(events), c.ids);
        for (const WorkbenchAgentEvent& event : events) {
            // Each demo event's task id is task- followed by its stage, or task- alone when no
            // stage is set.
            EXPECT_EQ(event.task_id, "task-" + event.stage.value_or("")) << event.event_id;
            EXPECT_EQ(event.chapter_id, "chapter-1");
            EXPECT_EQ(event.payload, Json::object());
        }
    }
    // The sixth stale event points at source-demo and artifact-draft-1 and adds one issue.
    const std::vector<WorkbenchAgentEvent> stale = demo_scenario_events("p", DemoScenario::StalePropagation);
    EXPECT_EQ(stale[5].event_type, "artifact.stale");
    EXPECT_EQ(stale[5].source_id, "source-demo");
    EXPECT_EQ(stale[5].artifact_id, "artifact-draft-1");
    EXPECT_EQ(stale[5].issue_delta, 1);
    const std::vector<WorkbenchAgentEvent> failed = demo_scenario_events("p", DemoScenario::GateFailure);
    EXPECT_EQ(failed[4].issue_delta, 2);
    EXPECT_EQ(failed[5].occurred_at, "2026-07-11T08:04:20Z");
    EXPECT_EQ(demo_scenario_events("p", DemoScenario::Normal)[5].charged_points_delta, 42);
}

// A project with the default outline (from the pipeline fixture) and, on
// demand, a second one made without any outline.
class SimulationTest : public TaskPipelineTest {
protected:
    // A second project under the test folder, created with no outline; on failure the error is
    // recorded and an empty project returned.
    OpenedProject bare_project() {
        CreateProjectRequest request;
        request.name = "Bare";
        auto created = create_project(folder_ / "bare", request);
        EXPECT_TRUE(created.has_value()) << created.error().message();
        return created.value_or(OpenedProject{});
    }

    std::vector<WorkbenchAgentEvent> simulate(const OpenedProject& project, DemoScenario scenario) {
        auto events = simulate_agent_workflow(project, scenario);
        EXPECT_TRUE(events.has_value()) << events.error().message();
        return events.value_or(std::vector<WorkbenchAgentEvent>{});
    }

    // Returns nullopt while the project has no simulation_state row.
    std::optional<std::string> simulation_state(const OpenedProject& project) {
        Connection connection = connect_to_project(project);
        auto state = query_single_text(connection, "SELECT status FROM simulation_state WHERE project_id = ?1",
                                       {project.project_id()});
        EXPECT_TRUE(state.has_value()) << state.error().message();
        return state.value_or(std::nullopt);
    }

    // Reads the first column of each row as text; a failed query is recorded and gives an empty
    // list.
    std::vector<std::string> rows(const OpenedProject& project, std::string_view sql) {
        Connection connection = connect_to_project(project);
        auto texts = query_rows(connection, sql, {}, [](const Statement& row) -> Result<std::string> {
            return row.text(0);
        });
        EXPECT_TRUE(texts.has_value()) << texts.error().message();
        return texts.value_or(std::vector<std::string>{});
    }
};

// A bare project gets one chapter, three sections and one draft artifact, written to disk and set
// as section-1's current artifact. The Normal scenario adds no findings and leaves the state
// running.
TEST_F(SimulationTest, SeedsABareProjectAndRecordsTheNormalRun) {
    const OpenedProject bare = bare_project();
    const std::vector<WorkbenchAgentEvent> events = simulate(bare, DemoScenario::Normal);
    EXPECT_EQ(ids_of(events), (std::vector<std::string>{"evt-qorn-001", "evt-qorn-002", "evt-qorn-003",
                                                         "evt-qorn-004", "evt-qorn-005", "evt-qorn-006"}));
    EXPECT_EQ(simulation_state(bare), "running");
    EXPECT_TRUE(rows(bare, "SELECT id FROM quality_findings").empty());
    // Each expected row is the selected columns joined by |.
    EXPECT_EQ(rows(bare, "SELECT title || '|' || stage || '|' || stage_status || '|' || target_words || '|' || "
                         "current_words FROM chapters"),
              (std::vector<std::string>{"第一章 产业拐点与核心判断|draft|running|8000|5200"}));
    EXPECT_EQ(rows(bare, "SELECT id || '|' || heading || '|' || status FROM sections ORDER BY sort_order"),
              (std::vector<std::string>{"section-1|1.1 产业背景|已完成", "section-2|1.2 主判断|已完成",
                                        "section-3|1.3 风险边界|等待资料"}));
    auto artifacts = list_artifacts(bare);
    ASSERT_TRUE(artifacts.has_value()) << artifacts.error().message();
    ASSERT_EQ(artifacts->size(), 1U);
    EXPECT_EQ(artifacts->front().path, "artifacts/chapter-1/section-1-draft.md");
    EXPECT_EQ(artifacts->front().artifact_type, "draft");
    EXPECT_EQ(rows(bare, "SELECT current_artifact_id FROM sections WHERE id = 'section-1'"),
              (std::vector<std::string>{artifacts->front().artifact_id}));
    // The file holds a fixed placeholder line, not manuscript text.
    std::ifstream draft(bare.root / "artifacts/chapter-1/section-1-draft.md", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(draft), {}),
              "Task 007 demo draft artifact. Full manuscript content is not logged.");
}

// The fixture's chapter and sections stay as they were; the demo text becomes version 2 of the
// existing draft artifact instead of a new artifact.
TEST_F(SimulationTest, KeepsAnExistingOutlineAndAddsTheDemoTextAsItsNextDraftVersion) {
    simulate(project_, DemoScenario::Normal);
    EXPECT_EQ(rows(project_, "SELECT title || '|' || stage_status FROM chapters"),
              (std::vector<std::string>{"Ch|not_started"}));
    EXPECT_EQ(rows(project_, "SELECT heading || '|' || status FROM sections WHERE id = 'section-3'"),
              (std::vector<std::string>{"1.3 待撰写分节|not_started"}));
    auto artifacts = list_artifacts(project_);
    ASSERT_TRUE(artifacts.has_value()) << artifacts.error().message();
    ASSERT_EQ(artifacts->size(), 1U);
    EXPECT_EQ(artifacts->front().artifact_id, draft_id_);
    EXPECT_EQ(artifacts->front().current_version, 2);
}

TEST_F(SimulationTest, TheGateFailureStoresBothDemoFindingsAndARerunRefreshesThem) {
    {
        ScopedTestClock clock("2026-07-11T09:00:00Z");
        simulate(project_, DemoScenario::GateFailure);
    }
    // COALESCE yields null only when chapter id, task id, artifact id and resolved_at are all
    // null.
    const std::string_view findings_sql =
        "SELECT id || '|' || gate_code || '|' || finding_code || '|' || severity || '|' || status || '|' || "
        "locator_json || '|' || message || '|' || created_at || '|' || COALESCE(chapter_id, task_id, "
        "artifact_id, resolved_at, 'null') FROM quality_findings ORDER BY id DESC";
    const std::vector<std::string> first = {
        R"(issue-source-missing|source_gate|SOURCE_PACKET_PRESENT|critical|open|{"chapterId":"chapter-1"}|)"
        "来源包缺失两条关键来源。|2026-07-11T09:00:00Z|null",
        R"(issue-fact-pending|source_gate|FACT_TABLE_PRESENT|major|needs_user_confirmation|)"
        R"({"chapterId":"chapter-1","table":"fact_check"}|关键数据待用户确认，写作Agent不得继续执行。|)"
        "2026-07-11T09:00:00Z|null",
    };
    EXPECT_EQ(rows(project_, findings_sql), first);

    // Every finding is marked resolved with a new message before the rerun.
    execute("UPDATE quality_findings SET status = 'resolved', resolved_at = '2026-07-11T09:30:00Z', message = 'x'");
    const std::size_t events_before = events().size();
    {
        ScopedTestClock clock("2026-07-12T10:00:00Z");
        // The rerun adds no events because every event id it would write already exists, and the
        // stream it returns keeps its earlier size.
        EXPECT_EQ(simulate(project_, DemoScenario::GateFailure).size(), events_before) << "every seeded id exists";
    }
    // The rerun resets status, resolved_at and message to the demo values but keeps the first
    // created_at.
    EXPECT_EQ(rows(project_, findings_sql), first) << "status, resolution and message refreshed, creation kept";
    auto artifacts = list_artifacts(project_);
    ASSERT_TRUE(artifacts.has_value());
    // Each run adds one draft version: 2 after the first run, 3 after this one.
    EXPECT_EQ(artifacts->front().current_version, 3);
}

// The second run's list holds both scenarios' events with the shared four once; equal times order
// by id, so 005-s follows 005.
TEST_F(SimulationTest, ScenariosAddUpAndEqualTimesOrderById) {
    simulate(project_, DemoScenario::Normal);
    const std::vector<WorkbenchAgentEvent> events = simulate(project_, DemoScenario::StalePropagation);
    EXPECT_EQ(ids_of(events), (std::vector<std::string>{"evt-qorn-001", "evt-qorn-002", "evt-qorn-003",
                                                         "evt-qorn-004", "evt-qorn-005", "evt-qorn-005-s",
                                                         "evt-qorn-006", "evt-qorn-006-s"}));
    // artifact-draft-1 and source-demo are not rows in this project, so no stale mark is written.
    EXPECT_TRUE(rows(project_, "SELECT artifact_id FROM artifact_stale_marks").empty())
        << "the stale event names rows that do not exist and marks nothing";
}

TEST_F(SimulationTest, AFailedRunKeepsTheSeedButWritesNoEventFindingOrState) {
    const OpenedProject bare = bare_project();
    // The trigger aborts any insert into quality_findings, so the gate-failure run fails partway.
    execute_in_project(bare,
                       "CREATE TRIGGER refuse_findings BEFORE INSERT ON quality_findings "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto run = simulate_agent_workflow(bare, DemoScenario::GateFailure);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().kind(), ErrorKind::DatabaseFailure);
    // None of the events or the state survive the failure, while the seeded chapter and artifact
    // remain.
    EXPECT_TRUE(rows(bare, "SELECT id FROM workbench_events").empty());
    EXPECT_EQ(simulation_state(bare), std::nullopt);
    EXPECT_EQ(rows(bare, "SELECT id FROM chapters"), (std::vector<std::string>{"chapter-1"}));
    EXPECT_EQ(rows(bare, "SELECT path FROM artifacts"),
              (std::vector<std::string>{"artifacts/chapter-1/section-1-draft.md"}));
}

// Each control writes one event and sets the state; the table repeats pause to show that a second
// call writes a second event.
TEST_F(SimulationTest, EachControlAddsItsOwnEventAndSetsTheState) {
    struct Case {
        Result<void> (*control)(const OpenedProject&);
        const char* event_type;
        const char* id_prefix;
        const char* message;
        const char* state;
    };
    const Case cases[] = {
        {pause_simulation, "simulation.paused", "simulation-paused-", "模拟任务已暂停", "paused"},
        {resume_simulation, "simulation.resumed", "simulation-resumed-", "模拟任务已恢复", "running"},
        {cancel_simulation, "task.cancelled", "task-cancelled-", "模拟任务已取消", "cancelled"},
        {retry_simulated_task, "simulation.retry_requested", "simulation-retry_requested-", "已创建模拟重试事件",
         "running"},
        {pause_simulation, "simulation.paused", "simulation-paused-", "模拟任务已暂停", "paused"},
    };
    std::vector<std::string> seen_ids;
    for (const Case& c : cases) {
        ScopedTestClock clock("2026-07-11T10:00:00Z");
        ASSERT_TRUE(c.control(project_).has_value()) << c.event_type;
        EXPECT_EQ(simulation_state(project_), c.state);
        const std::vector<WorkbenchAgentEvent> stream = events();
        const WorkbenchAgentEvent* written = nullptr;
        for (const WorkbenchAgentEvent& event : stream) {
            // The written event is the last one in the stream not seen on an earlier step.
            if (std::ranges::find(seen_ids, event.event_id) == seen_ids.end()) written = &event;
        }
        ASSERT_NE(written, nullptr) << c.event_type << " added no event";
        seen_ids.push_back(written->event_id);
        EXPECT_TRUE(written->event_id.starts_with(c.id_prefix)) << written->event_id;
        // The id is the prefix followed by 36 generated characters, so repeated controls get
        // distinct ids.
        EXPECT_EQ(written->event_id.size(), std::string_view(c.id_prefix).size() + 36);
        EXPECT_EQ(written->event_type, c.event_type);
        EXPECT_EQ(written->message, c.message);
        EXPECT_EQ(written->task_id, "task-simulation-control");
        EXPECT_EQ(written->agent_id, "plan_agent");
        EXPECT_EQ(written->stage, "chapter_plan");
        EXPECT_EQ(written->chapter_id, std::nullopt);
        EXPECT_EQ(written->occurred_at, "2026-07-11T10:00:00Z");
        EXPECT_EQ(written->payload, (Json{{"control", true}}));
    }
    EXPECT_EQ(seen_ids.size(), 5U) << "pausing twice writes two events";
}

// Clearing removes every workbench event, the task pipeline's included, and sets the state to
// idle; tasks, findings and artifacts remain and every agent card reads idle.
TEST_F(SimulationTest, ClearingEmptiesTheWholeStreamAndKeepsEverythingElse) {
    seed("draft-task-1");
    simulate(project_, DemoScenario::GateFailure);
    ASSERT_TRUE(pause_simulation(project_).has_value());
    ASSERT_TRUE(clear_demo_events(project_).has_value());
    EXPECT_TRUE(events().empty()) << "the task pipeline's events go too";
    EXPECT_EQ(simulation_state(project_), "idle");
    EXPECT_EQ(count_rows("tasks"), 1);
    EXPECT_EQ(count_rows("quality_findings"), 2);
    EXPECT_EQ(count_rows("artifacts"), 1);
    auto cards = get_agent_cards(project_);
    ASSERT_TRUE(cards.has_value());
    for (const AgentCardViewRecord& card : *cards) EXPECT_EQ(card.status, "idle") << card.agent_id;

    // With the stream empty, the run's six event ids are new again and get written.
    EXPECT_EQ(simulate(project_, DemoScenario::GateFailure).size(), 6U) << "a run after clearing writes again";
}

TEST_F(SimulationTest, TheCommandsParseTheScenarioAfterOpeningAndAnswerTheirStatus) {
    // Builds a command request for the fixture project; the payload defaults to null.
    auto request = [this](std::string_view command, Json payload = nullptr) {
        return Json{{"command", command}, {"projectPath", project_.root.string()}, {"payload", std::move(payload)}};
    };
    // Scenario names match exactly: wrong case, a trailing space or an unknown name is refused,
    // with the name in the message.
    for (const char* name : {"Normal", "stale ", "empty"}) {
        auto refused = run_request(request("simulate_agent_workflow", {{"scenario", name}}));
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_EQ(refused.error().message(), std::string("invalid local command request: unknown demo scenario: ") + name);
    }
    // A payload without a scenario fails with JsonAtPath, and neither refusal writes events or
    // state.
    auto without_scenario = run_request(request("simulate_agent_workflow", Json::object()));
    ASSERT_FALSE(without_scenario.has_value());
    EXPECT_EQ(without_scenario.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_TRUE(events().empty()) << "refused runs write nothing";
    EXPECT_EQ(simulation_state(project_), std::nullopt);

    // A one-element array naming the scenario is accepted as the payload.
    auto simulated = run_request(request("simulate_agent_workflow", Json::array({"gate_failure"})));
    ASSERT_TRUE(simulated.has_value()) << simulated.error().message();
    EXPECT_EQ(Json::parse(*simulated)["data"].size(), 6U);

    const std::pair<const char*, const char*> replies[] = {
        {"pause_simulation", R"({"status":"paused"})"},      {"resume_simulation", R"({"status":"running"})"},
        {"cancel_simulation", R"({"status":"cancelled"})"},  {"retry_simulated_task", R"({"status":"retry_requested"})"},
        {"clear_demo_events", R"({"status":"idle"})"},
    };
    // Control commands ignore their payload and answer only the resulting status; retry answers
    // retry_requested though the stored state is running.
    for (const auto& [command, reply] : replies) {
        auto answered = run_request(request(command, {{"ignored", true}}));
        ASSERT_TRUE(answered.has_value()) << command << ": " << answered.error().message();
        EXPECT_EQ(Json::parse(*answered)["data"].dump(), reply) << command;
    }
}

}  // namespace
}  // namespace folioxen::testing
