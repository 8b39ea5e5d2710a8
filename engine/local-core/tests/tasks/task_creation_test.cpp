/*
 * Exercises task creation, retry and section rerun against a seeded project database. Each test
 * calls the creation functions and then reads back the task record, table row counts and the event
 * stream through the fixture helpers. Creation is checked for its idempotency-key length rule, for
 * deduplication on a repeated key, for the default unit and two events it writes, and for
 * validation that refuses before anything is stored. Retry and rerun tests first move tasks
 * through the status machine. They then check the copied fields, the task_retry_links table and
 * the task.retry_created events.
 */
#include "tasks/task_creation.h"

#include <gtest/gtest.h>

#include "support/test_clock.h"
#include "tasks/state_machine.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

class TaskCreationTest : public TaskPipelineTest {
protected:
    // Inserts a parsed markdown source whose path equals its id, so a task can name it as an
    // allowed or forbidden source; the hash and timestamp columns get fixed text that no test
    // reads back.
    void insert_source(std::string_view id) {
        execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy, "
                "created_at, updated_at) VALUES (?1, ?2, ?1, 'markdown', 'h', 'parsed', 'local_only', 'x', 'x')",
                {id, project_.project_id()});
    }

    // Builds the rerun key from a fixed prefix plus the section id, so every rerun of one section
    // shares a key: section-1 always gives "retry-stale-section:section-1".
    Result<ScheduledTaskRecord> rerun(std::string_view section_id, std::string_view reason = "stale remediation rerun") {
        return rerun_section_task(project_, section_id, "retry-stale-section:" + std::string(section_id), reason);
    }
};

// The minimum is counted on the trimmed key in bytes: "  1234567 \t" trims to seven bytes and is
// refused, while the three characters of 三个字 take nine UTF-8 bytes and pass.
TEST_F(TaskCreationTest, KeyNeedsEightBytesAfterTrimmingButIsStoredAsGiven) {
    struct Case {
        std::string key;
        bool accepted;
    };
    const Case cases[] = {{"1234567", false}, {"  1234567 \t", false}, {"12345678", true},
                          {"三个字", true},   {" key-0008 ", true},    {"", false}};
    for (const Case& item : cases) {
        auto created = create_scheduled_task(project_, task_input(item.key));
        EXPECT_EQ(created.has_value(), item.accepted) << "[" << item.key << "]";
        if (!created) {
            EXPECT_EQ(created.error().message(),
                      "invalid task request: idempotency key must contain at least 8 characters");
            continue;
        }
        // The stored key keeps its surrounding whitespace, and the task id is derived from the
        // project id and that untrimmed key.
        EXPECT_EQ(created->idempotency_key, item.key);
        EXPECT_EQ(created->id, stable_task_id(project_.project_id(), item.key));
    }
    // Because the id uses the untrimmed key, " key-0008 " and "key-0008" are distinct tasks rather
    // than duplicates.
    EXPECT_NE(stable_task_id(project_.project_id(), " key-0008 "), stable_task_id(project_.project_id(), "key-0008"));
}

// A repeated idempotency key returns the stored task unchanged; the new section and stage in the
// second input are ignored.
TEST_F(TaskCreationTest, SecondCreationWithTheSameKeyReturnsTheFirstTask) {
    const ScheduledTaskRecord first = seed("same-key-01");
    CreateScheduledTaskInput different = task_input("same-key-01", "section-2");
    different.stage = WorkflowStage::Review;
    const ScheduledTaskRecord second = seed(different);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.section_id, "section-1");
    EXPECT_EQ(second.stage, "draft");
    // Only the first creation's two events exist, and the table still has one row, so the repeated
    // call wrote nothing.
    EXPECT_EQ(event_types(), (std::vector<std::string>{"task.created", "task.queued"}));
    EXPECT_EQ(count_rows("tasks"), 1);
}

TEST_F(TaskCreationTest, NewTaskHasItsRowsDefaultUnitAndTwoEvents) {
    // Fixes the clock so created_at can be compared with an exact string.
    ScopedTestClock clock("2026-07-11T08:00:00Z");
    CreateScheduledTaskInput input = task_input("fresh-task-1");
    input.chapter_id = "chapter-1";
    input.estimated_points = 5;
    input.output_contract = {{"requiresArtifact", true}, {"artifactType", "draft"}};
    const ScheduledTaskRecord task = seed(input);
    EXPECT_EQ(task.status, "queued");
    EXPECT_EQ(task.charged_points, 0);
    EXPECT_EQ(task.estimated_points, 5);
    EXPECT_EQ(task.authorized_points, std::nullopt);
    EXPECT_EQ(task.created_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(task.output_contract, input.output_contract);
    // The input names no units, so creation adds one stage unit labelled with the stage text,
    // queued and numbered from 1.
    ASSERT_EQ(task.units.size(), 1U);
    EXPECT_EQ(task.units[0].unit_type, "stage");
    EXPECT_EQ(task.units[0].label, "draft");
    EXPECT_EQ(task.units[0].status, "queued");
    EXPECT_EQ(task.units[0].unit_order, 1);

    Connection connection = connect();
    // The stored contract has its keys in sorted order, not in the order the input object listed
    // them.
    EXPECT_EQ(query_single_text(connection, "SELECT output_contract_json FROM scheduled_task_metadata", {}).value(),
              R"({"artifactType":"draft","requiresArtifact":true})");

    const std::vector<WorkbenchAgentEvent> stream = events();
    ASSERT_EQ(stream.size(), 2U);
    EXPECT_EQ(stream[0].event_type, "task.created");  // "evt-task-c..." sorts before "evt-task-q..."
    EXPECT_EQ(stream[0].message, "任务已创建");
    // Only the created event carries a payload, the idempotency key; the queued event's payload is
    // an empty object.
    EXPECT_EQ(stream[0].payload, Json({{"idempotencyKey", "fresh-task-1"}}));
    EXPECT_EQ(stream[0].agent_id, "write_agent");
    EXPECT_EQ(stream[0].chapter_id, "chapter-1");
    EXPECT_EQ(stream[1].message, "任务已进入本地队列");
    EXPECT_EQ(stream[1].payload, Json::object());
}

// Checks the agent-role rule and the source-overlap rule on six inputs. Only the refused ones must
// leave no row behind.
TEST_F(TaskCreationTest, ValidationRefusesBeforeAnythingIsWritten) {
    struct Case {
        AgentRole role;
        Json contract;
        std::vector<std::string> allowed;
        std::vector<std::string> forbidden;
        std::string error;  // empty: created
    };
    const std::string review_error = "review agent cannot directly write manuscript body artifacts";
    // A review agent is refused only when writesBody is the boolean true at the top level of an
    // object; false, the string "true" and the same object inside an array all pass.
    const Case cases[] = {
        {AgentRole::ReviewAgent, {{"writesBody", true}}, {}, {}, review_error},
        {AgentRole::ReviewAgent, {{"writesBody", false}}, {}, {}, ""},
        {AgentRole::ReviewAgent, {{"writesBody", "true"}}, {}, {}, ""},
        {AgentRole::ReviewAgent, Json::array({{{"writesBody", true}}}), {}, {}, ""},
        {AgentRole::WriteAgent, {{"writesBody", true}}, {}, {}, ""},
        {AgentRole::WriteAgent, Json::object(), {"s1", "s2", "s3"}, {"s3", "s2"},
         "invalid task request: source cannot be both allowed and forbidden: s2"},
    };
    int index = 0;
    for (const Case& item : cases) {
        // Each case gets its own key so deduplication never returns an earlier case's task in
        // place of a new check.
        CreateScheduledTaskInput input = task_input("validation-" + std::to_string(index++));
        input.agent_role = item.role;
        input.output_contract = item.contract;
        input.allowed_source_ids = item.allowed;
        input.forbidden_source_ids = item.forbidden;
        auto created = create_scheduled_task(project_, input);
        if (item.error.empty()) {
            EXPECT_TRUE(created.has_value()) << item.contract.dump() << ": " << created.error().message();
        } else {
            ASSERT_FALSE(created.has_value()) << item.contract.dump();
            EXPECT_EQ(created.error().message(), item.error);
        }
    }
    // Four of the six cases succeed, so four rows prove the two refused cases wrote nothing.
    EXPECT_EQ(count_rows("tasks"), 4);
}

TEST_F(TaskCreationTest, RetryCopiesTheTaskAndLinksIt) {
    // The sources are inserted first so the allowed and forbidden ids name existing source rows.
    insert_source("src-1");
    insert_source("src-2");
    CreateScheduledTaskInput input = task_input("original-task");
    input.input_artifact_ids = {draft_id_};
    input.allowed_source_ids = {"src-1"};
    input.forbidden_source_ids = {"src-2"};
    input.units = {{"outline", "提纲"}, {"prose", "正文"}};
    input.output_contract = {{"requiresArtifact", true}};
    const ScheduledTaskRecord original = seed(input);
    // The original is moved to running and then to completed, each step recording its own event
    // type, so the retry starts from a finished task.
    for (auto [target, type] : {std::pair{ScheduledTaskStatus::Running, "agent.started"},
                                std::pair{ScheduledTaskStatus::Completed, "task.completed"}}) {
        ASSERT_TRUE(transition_scheduled_task(project_, original.id, target, std::nullopt, type, "m").has_value());
    }

    auto retry = retry_scheduled_task(project_, original.id, "original-task-retry", "作者要求重写");
    ASSERT_TRUE(retry.has_value()) << retry.error().message();
    EXPECT_NE(retry->id, original.id);
    EXPECT_EQ(retry->status, "queued");
    EXPECT_EQ(retry->retry_of_task_id, original.id);
    EXPECT_EQ(retry->stage, original.stage);
    EXPECT_EQ(retry->agent_role, original.agent_role);
    EXPECT_EQ(retry->section_id, original.section_id);
    EXPECT_EQ(retry->input_artifact_ids, original.input_artifact_ids);
    EXPECT_EQ(retry->allowed_source_ids, original.allowed_source_ids);
    EXPECT_EQ(retry->forbidden_source_ids, original.forbidden_source_ids);
    EXPECT_EQ(retry->output_contract, original.output_contract);
    ASSERT_EQ(retry->units.size(), 2U);
    EXPECT_EQ(retry->units[1].label, "正文");
    EXPECT_EQ(retry->units[1].status, "queued");

    // That makes seven events: the original's two creation events, its two transition events, then
    // three from the retry, one of them task.retry_created.
    EXPECT_EQ(event_types().size(), 7U);
    Connection connection = connect();
    // The retry event payload has sorted keys, originalTaskId before reason, and keeps the reason
    // text as given.
    EXPECT_EQ(query_single_text(connection, "SELECT payload_json FROM workbench_events "
                                            "WHERE event_type = 'task.retry_created'", {}).value(),
              R"({"originalTaskId":")" + original.id + R"(","reason":"作者要求重写"})");
}

TEST_F(TaskCreationTest, RetryRefusesAStoredStageOutsideTheVocabulary) {
    const ScheduledTaskRecord original = seed("odd-stage-1");
    // The stored stage 'Draft' differs from the lowercase vocabulary only in case. The error names
    // the stage even though agent_role is also bad, so the stage is checked first when the stored
    // row is read back for a retry.
    execute("UPDATE tasks SET stage = 'Draft', agent_role = 'writer' WHERE id = ?1", {original.id});
    auto retry = retry_scheduled_task(project_, original.id, "odd-stage-retry", "r");
    ASSERT_FALSE(retry.has_value());
    EXPECT_EQ(retry.error().message(), "invalid task request: invalid workflow stage: Draft");
    // An unknown original id is reported as not found, with the id as given.
    auto missing = retry_scheduled_task(project_, "gone", "odd-stage-retry", "r");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "task not found: gone");
}

TEST_F(TaskCreationTest, SectionRerunsKeepRetryingTheSameTask) {
    const ScheduledTaskRecord original = seed("section-task");
    // A task on another section ensures the rerun picks its task by section.
    seed("other-section", "section-2");
    // The first rerun creates a retry of the section's task under the rerun key.
    auto first = rerun("section-1", "原因");
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->retry_of_task_id, original.id);
    EXPECT_EQ(first->idempotency_key, "retry-stale-section:section-1");

    // The retry is paused so the next rerun can show it is returned as it stands rather than
    // reset.
    ASSERT_TRUE(transition_scheduled_task(project_, first->id, ScheduledTaskStatus::Paused, std::nullopt,
                                          "task.paused", "m")
                    .has_value());
    // The same section gives the same key, so creation deduplicates and hands back the paused
    // retry, still linked to the original.
    auto second = rerun("section-1");
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->status, "paused");
    EXPECT_EQ(second->retry_of_task_id, original.id);
    // Three tasks: the original, the other section's task and one retry. There is one link, yet
    // two task.retry_created events, so each rerun call records that event even when it only
    // returns the existing retry.
    EXPECT_EQ(count_rows("tasks"), 3);
    EXPECT_EQ(count_rows("task_retry_links"), 1);
    Connection connection = connect();
    EXPECT_EQ(query_single_i64(connection,
                               "SELECT COUNT(*) FROM workbench_events WHERE event_type = 'task.retry_created'", {})
                  .value(),
              2);

    // A section with no task reports not found, naming the section id in place of a task id.
    auto missing = rerun("section-9");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "task not found: section-9");
}

TEST_F(TaskCreationTest, RetryThatComesOutAsItselfWritesNoLinkAndNoEvent) {
    // The section's newest task carries the rerun key but lost its link, so
    // the rerun finds the task itself and its retry id equals its own id.
    const ScheduledTaskRecord orphan = seed("retry-stale-section:section-1");
    // Counts events beforehand to show the rerun adds none.
    const std::size_t events_before = events().size();
    auto rerun_result = rerun("section-1");
    ASSERT_TRUE(rerun_result.has_value()) << rerun_result.error().message();
    EXPECT_EQ(rerun_result->id, orphan.id);
    // No retry-of id is set when the task found is the task itself.
    EXPECT_EQ(rerun_result->retry_of_task_id, std::nullopt);
    EXPECT_EQ(count_rows("task_retry_links"), 0);
    EXPECT_EQ(events().size(), events_before);
}

}  // namespace
}  // namespace folioxen::testing
