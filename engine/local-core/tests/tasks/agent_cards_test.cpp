/*
 * Checks the agent-card view. `build_agent_cards` folds a list of workbench events into one card
 * per known agent, and `agent_card_status_for_event` maps a single event type to a card status.
 * `get_agent_cards` reads a project's stored stream and is covered through the task-pipeline
 * fixture. The pure tests build their events with `agent_event`, and the command tests seed real
 * tasks so that the pipeline writes the events. Every lookup goes through `card`, so a missing
 * card fails the test instead of ending it.
 */
#include "tasks/agent_cards.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

// The event id is "e-" plus the time, so events given distinct times never collide. Stage "draft",
// message "m" and project "p" are fixed because no card test looks at them.
WorkbenchAgentEvent agent_event(std::string agent, std::string type, std::string time,
                                std::optional<std::string> task_id = std::nullopt,
                                std::optional<std::int64_t> issue_delta = std::nullopt,
                                std::optional<std::int64_t> charged = std::nullopt) {
    WorkbenchAgentEvent event = workbench_event("e-" + time, "p", std::move(agent), std::move(type), "draft", "m",
                                                std::move(time));
    // Assigned even when it is nullopt, so the default clears whatever task `workbench_event`
    // filled in from the stage. An event then carries a task only when the test names one.
    event.task_id = std::move(task_id);
    event.issue_delta = issue_delta;
    event.charged_points_delta = charged;
    return event;
}

// Searches the cards linearly. On a miss it records a non-fatal failure and returns a reference to
// a static default record, so the caller's expectations fail one by one instead of reading through
// a dangling reference.
const AgentCardViewRecord& card(const std::vector<AgentCardViewRecord>& cards, std::string_view agent_id) {
    for (const AgentCardViewRecord& record : cards) {
        if (record.agent_id == agent_id) return record;
    }
    static const AgentCardViewRecord missing;
    ADD_FAILURE() << "no card " << agent_id;
    return missing;
}

// Even with no events there is exactly one card for each of the four known agents, sorted by agent
// id, all idle with zero counts and an empty time. The expected dump fixes the camelCase key
// names, their order, and `currentTask` as null.
TEST(AgentCards, WithoutEventsEveryCardIsIdleInAgentIdOrder) {
    const std::vector<AgentCardViewRecord> cards = build_agent_cards({});
    std::vector<std::string> ids;
    for (const AgentCardViewRecord& record : cards) {
        ids.push_back(record.agent_id);
        EXPECT_EQ(record.status, "idle");
        EXPECT_EQ(record.current_task, std::nullopt);
        EXPECT_EQ(record.issue_count, 0);
        EXPECT_EQ(record.simulated_charged_points, 0);
        EXPECT_EQ(record.updated_at, "");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"plan_agent", "review_agent", "source_agent", "write_agent"}));
    EXPECT_EQ(card(cards, "source_agent").display_name, "资料研究Agent");
    EXPECT_EQ(Json(cards.front()).dump(),
              R"({"agentId":"plan_agent","currentTask":null,"displayName":"总编辑Agent","issueCount":0,)"
              R"("simulatedChargedPoints":0,"status":"idle","updatedAt":""})");
}

// The match is on the exact string. An unknown type and the differently cased "Task.Completed"
// both fall through to "running".
TEST(AgentCards, EachEventTypeSetsItsCardStatus) {
    struct Case {
        const char* event_type;
        const char* status;
    };
    const Case cases[] = {
        {"task.created", "queued"},        {"task.queued", "queued"},
        {"task.resumed", "queued"},        {"task.recovered", "queued"},
        {"task.retry_created", "queued"},  {"simulation.retry_requested", "queued"},
        {"task.paused", "waiting"},        {"simulation.paused", "waiting"},
        {"task.awaiting_user", "waiting"}, {"task.stale", "blocked"},
        {"gate.failed", "blocked"},        {"artifact.stale", "blocked"},
        {"task.failed", "failed"},         {"task.cancelled", "failed"},
        {"gate.passed", "completed"},      {"task.completed", "completed"},
        {"agent.started", "running"},      {"source.read", "running"},
        {"artifact.committed", "running"}, {"simulation.resumed", "running"},
        {"something.new", "running"},      {"Task.Completed", "running"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agent_card_status_for_event(c.event_type), c.status) << c.event_type;
    }
}

// The trace for write_agent is as follows. The last event is task.created, so the status is
// "queued". The later events name no task, so "task-a" stays. Issues are 3 + (−2 skipped) + (none)
// = 3. Points are 5 + (−7 skipped) + (0) = 5. `updated_at` is the last event's time. ghost_agent
// is no known agent and gets no card.
TEST(AgentCards, TheLastEventOfAnAgentDecidesAndCountsAddOnlyPositiveDeltas) {
    const std::vector<WorkbenchAgentEvent> events = {
        agent_event("write_agent", "task.completed", "2026-07-11T08:00:00Z", "task-a", 3, 5),
        agent_event("write_agent", "gate.failed", "2026-07-11T08:01:00Z", std::nullopt, -2, -7),
        agent_event("write_agent", "task.created", "2026-07-11T08:02:00Z", std::nullopt, std::nullopt, 0),
        agent_event("ghost_agent", "task.failed", "2026-07-11T08:03:00Z", "task-ghost", 9, 9),
    };
    const std::vector<AgentCardViewRecord> cards = build_agent_cards(events);
    const AgentCardViewRecord& writer = card(cards, "write_agent");
    EXPECT_EQ(writer.status, "queued") << "completed is not sticky";
    EXPECT_EQ(writer.current_task, "task-a") << "an event without a task keeps the former one";
    EXPECT_EQ(writer.issue_count, 3);
    EXPECT_EQ(writer.simulated_charged_points, 5);
    EXPECT_EQ(writer.updated_at, "2026-07-11T08:02:00Z");
    for (std::string_view other : {"plan_agent", "review_agent", "source_agent"}) {
        EXPECT_EQ(card(cards, other).status, "idle") << "an unknown agent changes no card";
    }
}

// Only the latest event sets the status, so a failed gate that later passes shows "completed"
// rather than "blocked".
TEST(AgentCards, AGateThatFailsAndThenPassesLeavesTheCardCompleted) {
    const std::vector<WorkbenchAgentEvent> events = {
        agent_event("source_agent", "gate.failed", "2026-07-11T08:00:00Z"),
        agent_event("source_agent", "gate.passed", "2026-07-11T08:01:00Z"),
    };
    EXPECT_EQ(card(build_agent_cards(events), "source_agent").status, "completed");
}

// The sums saturate. max + 1 stays at max for both the issue count and the charged points.
TEST(AgentCards, CountsStopAtTheLargestValueInsteadOfOverflowing) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::vector<WorkbenchAgentEvent> events = {
        agent_event("plan_agent", "task.created", "2026-07-11T08:00:00Z", std::nullopt, largest, largest),
        agent_event("plan_agent", "task.created", "2026-07-11T08:01:00Z", std::nullopt, 1, 1),
    };
    const std::vector<AgentCardViewRecord> cards = build_agent_cards(events);
    const AgentCardViewRecord& planner = card(cards, "plan_agent");
    EXPECT_EQ(planner.issue_count, largest);
    EXPECT_EQ(planner.simulated_charged_points, largest);
}

class AgentCardsCommandTest : public TaskPipelineTest {};

// Seeding writes task.created and then task.queued for the write agent. The later one wins, and
// the card points at the seeded task's id.
TEST_F(AgentCardsCommandTest, FollowsTheTaskPipelinesEvents) {
    const ScheduledTaskRecord task = seed("draft-task-1");
    auto cards = get_agent_cards(project_);
    ASSERT_TRUE(cards.has_value()) << cards.error().message();
    const AgentCardViewRecord& writer = card(*cards, "write_agent");
    EXPECT_EQ(writer.status, "queued") << "creation leaves task.created and task.queued";
    EXPECT_EQ(writer.current_task, task.id);
    EXPECT_EQ(card(*cards, "plan_agent").status, "idle");
}

// Breaking every row's payload fails the whole command with DatabaseFailure instead of skipping
// the bad rows.
TEST_F(AgentCardsCommandTest, AStreamThatCannotBeReadFailsTheCommand) {
    seed("draft-task-1");
    execute("UPDATE workbench_events SET payload_json = 'not json'");
    auto cards = get_agent_cards(project_);
    ASSERT_FALSE(cards.has_value());
    EXPECT_EQ(cards.error().kind(), ErrorKind::DatabaseFailure);
}

}  // namespace
}  // namespace folioxen::testing
