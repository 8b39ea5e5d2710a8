// The task pipeline's commands end to end, through the engine's one entry,
// on a project made by create_test_project with one seeded task.

#include <regex>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "command/local_command.h"
#include "tasks/state_machine.h"
#include "tasks/task_fixture.h"

namespace folioxen::testing {
namespace {

class TaskCommandsTest : public TaskPipelineTest {
protected:
    Result<Json> run(std::string command, Json payload = nullptr, std::optional<std::string> project_path = {}) {
        auto response = execute_local_command({.command = command,
                                               .project_path = project_path.value_or(project_.root.string()),
                                               .search_root = std::nullopt,
                                               .payload = std::move(payload)});
        if (!response) return fail(std::move(response).error());
        return std::move(response->data);
    }

    Json ok(std::string command, Json payload = nullptr) {
        auto data = run(command, std::move(payload));
        EXPECT_TRUE(data.has_value()) << command << ": " << data.error().message();
        return data.value_or(Json());
    }
};

TEST_F(TaskCommandsTest, RetryStaleSectionCreatesOneRetryAndReportsIt) {
    const ScheduledTaskRecord seeded = seed("seed-task-0001");
    EXPECT_EQ(seed("seed-task-0001").id, seeded.id);
    const std::string retry_id = stable_uuid_from_bytes(project_.project_id() + ":task:retry-stale-section:section-1")
                                     .to_string();
    const Json expected = {{"sectionId", "section-1"},
                           {"originalTaskId", seeded.id},
                           {"retryTaskId", retry_id},
                           {"status", "queued"},
                           {"idempotencyKey", "retry-stale-section:section-1"}};
    EXPECT_EQ(ok("retry_stale_section", {{"sectionId", "  section-1 "}}), expected);
    EXPECT_EQ(ok("retry_stale_section", {{"sectionId", "section-1"}, {"reason", "   "}}), expected);
    EXPECT_EQ(count_rows("tasks"), 2);

    const Json stream = ok("list_agent_events");
    ASSERT_EQ(stream.size(), 6U);
    const std::regex id_shape("^evt-task-(created|queued|retry_created)-[0-9a-f-]{36}$");
    int retry_events = 0;
    for (const Json& event : stream) {
        EXPECT_TRUE(std::regex_match(event["eventId"].get<std::string>(), id_shape)) << event["eventId"];
        if (event["eventType"] != "task.retry_created") continue;
        ++retry_events;
        EXPECT_EQ(event["payload"], Json({{"originalTaskId", seeded.id}, {"reason", "stale remediation rerun"}}));
        EXPECT_EQ(event["taskId"], retry_id);
    }
    EXPECT_EQ(retry_events, 2);
}

TEST_F(TaskCommandsTest, AuditWorkspaceShowsAPauseAndRefusedMovesChangeNothing) {
    const ScheduledTaskRecord seeded = seed("seed-task-0001");
    ASSERT_TRUE(transition_scheduled_task(project_, seeded.id, ScheduledTaskStatus::Paused, std::nullopt,
                                          "task.paused", "任务已暂停")
                    .has_value());
    const Json audit_before = ok("get_task_attempt_audit_workspace");
    const Json stream_before = ok("list_agent_events");
    ASSERT_EQ(audit_before["items"].size(), 1U);
    const Json& item = audit_before["items"][0];
    EXPECT_EQ(item["action"], "pause_task");
    EXPECT_EQ(item["status"], "blocked");
    EXPECT_EQ(item["durationMs"], 0);
    EXPECT_EQ(item["idempotencyKey"], "seed-task-0001");
    EXPECT_EQ(audit_before["attemptCount"], 1);
    EXPECT_EQ(audit_before["updatedAt"], item["startedAt"]);

    auto refused = transition_scheduled_task(project_, seeded.id, ScheduledTaskStatus::Completed, std::nullopt,
                                             "task.completed", "任务已完成");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "task status transition " + seeded.id + ": paused -> completed is not allowed");
    EXPECT_EQ(ok("get_task_attempt_audit_workspace"), audit_before);
    EXPECT_EQ(ok("list_agent_events"), stream_before);
}

TEST_F(TaskCommandsTest, RetryStaleSectionRefusesBlankAndUnknownSections) {
    // A blank section id is refused before the project is opened: the
    // missing project folder is never looked at.
    for (Json payload : {Json{{"sectionId", " \t "}}, Json{{"sectionId", ""}, {"reason", "r"}}}) {
        auto blank = run("retry_stale_section", payload, (folder_ / "missing").string());
        ASSERT_FALSE(blank.has_value());
        EXPECT_EQ(blank.error().message(), "invalid local command request: retry_stale_section requires sectionId");
    }
    auto unreadable = run("retry_stale_section", {{"sectionId", "section-1"}, {"reason", 3}});
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::JsonAtPath);

    auto unknown = run("retry_stale_section", {{"sectionId", "section-9"}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "task not found: section-9");
}

TEST_F(TaskCommandsTest, EventsTravelWithEveryKeyInByteOrder) {
    seed("seed-task-0001");
    auto response = execute_local_command({.command = "list_agent_events",
                                           .project_path = project_.root.string(),
                                           .search_root = std::nullopt,
                                           .payload = {{"ignored", true}}});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    const std::string text = write_local_command_response(*response);
    const Json first = response->data.at(0);
    std::vector<std::string> keys;
    for (const auto& entry : first.items()) keys.push_back(entry.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"agentId", "artifactId", "chapterId", "chargedPointsDelta",
                                              "completedUnits", "eventId", "eventType", "issueDelta", "message",
                                              "occurredAt", "payload", "projectId", "sectionId", "sourceId", "stage",
                                              "taskId", "totalUnits"}));
    EXPECT_NE(text.find(R"("agentId":"write_agent","artifactId":null)"), std::string::npos) << text;
}

}  // namespace
}  // namespace folioxen::testing
