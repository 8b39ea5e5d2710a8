/*
 * Checks the project activity feed. The feed merges agent events, diagnostics, backups, delivery
 * packages, citation exports and source policy changes into one list of items, each with an id,
 * severity, title, message and optional locator. The fixture helpers write rows straight into the
 * tables. get_project_activity_workspace is then called directly, or as a command through run. The
 * tests pin how each kind maps to its fields, what raises severity, how ties and the limit shape
 * the list, and what an empty project answers.
 */
#include "care/activity.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "care/care_fixture.h"
#include "command/command_test_support.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::CareProjectTest;

// Every row in the first test shares this time, so only the tie rule decides their order, and
// updated_at must equal it.
constexpr std::string_view SAME_TIME = "2026-12-10T08:00:00Z";

class ActivityTest : public CareProjectTest {
protected:
    // The fixed file_count of 7 is the number the backup message repeats. package_path becomes
    // backups/<id>/b.zip.
    void insert_backup_row(std::string_view id, std::string_view status, std::string_view created_at) {
        execute(
            "INSERT INTO project_backup_packages (id, project_id, "
            "package_path, sha256, file_count, total_bytes, "
            "status, created_at) VALUES (?1, ?2, ?3, 'h', 7, 70, ?4, ?5)",
            {id, project_.project_id(), fmt::format("backups/{}/b.zip", id), status, created_at});
    }
    // The fixed 3 artifacts and 4200 words are the two numbers the delivery message repeats.
    void insert_delivery_row(std::string_view id, std::string_view status, std::string_view created_at) {
        execute(
            "INSERT INTO delivery_packages (id, project_id, package_path, "
            "manifest_path, markdown_path, docx_path, "
            "sha256, chapter_count, artifact_count, total_words, status, "
            "created_at) VALUES (?1, ?2, ?3, 'm', 'md', "
            "'d', 'h', 1, 3, 4200, ?4, ?5)",
            {id, project_.project_id(), fmt::format("exports/{}/p.zip", id), status, created_at});
    }
    // The message shows the 5 citations. A nonzero pending count makes the item a warning, as 1
    // does in the first test, while 0 stays info in the second.
    void insert_citation_export_row(std::string_view id, std::int64_t pending, std::string_view created_at) {
        execute(
            "INSERT INTO citation_exports (id, project_id, package_path, "
            "markdown_path, json_path, csl_json_path, "
            "markdown_sha256, json_sha256, csl_json_sha256, sha256, "
            "claim_count, source_count, citation_count, "
            "pending_claim_count, created_at) VALUES (?1, ?2, ?3, 'a', 'b', "
            "'c', 'h', 'h', 'h', 'h', 2, 1, 5, ?4, "
            "?5)",
            {id, project_.project_id(), fmt::format("exports/{}/c.zip", id), pending, created_at});
    }
    // Records source s1 leaving local_only. The reason may be absent, blank or long, and the
    // message rules below cover each.
    void insert_policy_change(std::string_view id, std::string_view new_policy, std::optional<std::string> reason,
                              std::string_view created_at) {
        execute(
            "INSERT INTO source_policy_audit (id, project_id, source_id, "
            "old_policy, new_policy, reason, "
            "created_at) VALUES (?1, ?2, 's1', 'local_only', ?3, ?4, ?5)",
            {id, project_.project_id(), new_policy, reason, created_at});
    }

    // The request goes through the same command path a caller uses. A failed request becomes
    // {"error": message}, so the cases test for that key. A successful one yields only the reply's
    // "data" member.
    Json run(const Json& payload) {
        const Result<std::string> response = testing::run_request({{"command", "get_project_activity_workspace"},
                                                                   {"projectPath", project_.root.string()},
                                                                   {"payload", payload}});
        if (!response) return Json{{"error", response.error().message()}};
        return Json::parse(*response).at("data");
    }
};

TEST_F(ActivityTest, EachKindBecomesItsItemAndTiesGoByActivityId) {
    insert_source("s1");
    // The message holds a bearer token, a double space and a line break. The expected text shows
    // both token words as [redacted] and the whitespace collapsed.
    insert_event(Event("e1")
                     .type("task.failed")
                     .at(std::string(SAME_TIME))
                     .task("t1")
                     .in_stage("review")
                     .chapter("chapter-1")
                     .saying("Bearer abc  failed\nagain"));
    // The title is component · code, here store · E1 from the fixture's fixed columns, and the
    // locator is the component.
    insert_diagnostic_event("d1", SAME_TIME, "disk  slow", "{}", "warning");
    insert_backup_row("b1", "failed", SAME_TIME);
    insert_delivery_row("p1", "created", SAME_TIME);
    insert_citation_export_row("c1", 1, SAME_TIME);
    insert_policy_change("a1", "deny_send", "作者 要求", SAME_TIME);

    const ProjectActivityWorkspaceRecord workspace = get_project_activity_workspace(project_, 100).value();
    struct Expected {
        std::string activity_id, severity, title, message;
        std::optional<std::string> locator;
    };
    // With one shared time, the items come sorted by activity_id ascending. An event's locator
    // joins stage and chapter with " · ", while the package and audit kinds use the row id.
    const Expected expected[] = {
        {"agent_event:e1", "error", "task.failed", "[redacted] [redacted] failed again", "review · chapter-1"},
        {"backup:b1", "error", "本地备份", "备份包状态 failed，包含 7 个文件。", "b1"},
        {"citation_export:c1", "warning", "引用导出", "引用导出包已创建，引用 5 条，待核查 1 条。", "c1"},
        {"delivery:p1", "info", "合稿交付包", "交付包状态 created，包含 3 个Artifact，合计 4200 字。", "p1"},
        {"diagnostic:d1", "warning", "store · E1", "disk slow", "store"},
        {"source_policy:a1", "warning", "资料发送策略变更", "s1: local_only -> deny_send；作者 要求", "a1"},
    };
    ASSERT_EQ(workspace.items.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const ProjectActivityItemRecord& item = workspace.items[index];
        EXPECT_EQ(item.activity_id, expected[index].activity_id);
        EXPECT_EQ(item.severity, expected[index].severity) << item.activity_id;
        EXPECT_EQ(item.title, expected[index].title) << item.activity_id;
        EXPECT_EQ(item.message, expected[index].message) << item.activity_id;
        EXPECT_EQ(item.locator, expected[index].locator) << item.activity_id;
    }
    EXPECT_EQ(workspace.items[0].task_id, "t1");
    EXPECT_EQ(workspace.items[1].package_path, "backups/b1/b.zip");
    // The warnings are the citation export with 1 pending, the warning diagnostic and deny_send.
    // The errors are task.failed and the failed backup.
    EXPECT_EQ(workspace.warning_count, 3);
    EXPECT_EQ(workspace.error_count, 2);
    EXPECT_EQ(workspace.updated_at, SAME_TIME);
    EXPECT_EQ(workspace.source_policy_audit_count, 1);
}

TEST_F(ActivityTest, SeveritiesLocatorsAndMessageRules) {
    insert_source("s1");
    struct Case {
        testing::CareProjectTest::Event event;
        std::string severity;
        std::optional<std::string> locator;
    };
    // The type match is exact, so Task.failed stays info while task.failed and gate.failed are
    // errors. A blank stage gives no locator, and " review" keeps its leading space.
    const Case cases[] = {
        {Event("e1").type("task.awaiting_user"), "warning", std::nullopt},
        {Event("e2").type("task.completed"), "info", std::nullopt},
        {Event("e3").type("Task.failed"), "info", std::nullopt},
        {Event("e4").type("agent.started").in_stage("   "), "info", std::nullopt},
        {Event("e5").type("gate.failed").in_stage(" review").section("s-1"), "error", " review · s-1"},
    };
    for (const Case& c : cases) insert_event(c.event);
    insert_backup_row("b1", "restored", "2026-12-01T00:00:00Z");
    insert_citation_export_row("c0", 0, "2026-12-01T00:00:00Z");
    // A blank reason drops the separator and reason from the message. The 300-character reason of
    // a2 is cut and marked.
    insert_policy_change("a1", "allow_send", "  ", "2026-12-01T00:00:00Z");
    const std::string long_reason(300, 'r');
    insert_policy_change("a2", "local_only", long_reason, "2026-12-01T00:00:00Z");

    const ProjectActivityWorkspaceRecord workspace = get_project_activity_workspace(project_, 100).value();
    // Returns a copy of the matching item. A miss records a failure and returns a default record,
    // so the later checks still run.
    const auto find = [&](std::string_view id) {
        for (const auto& item : workspace.items) {
            if (item.activity_id == id) return item;
        }
        ADD_FAILURE() << id;
        return ProjectActivityItemRecord{};
    };
    for (const Case& c : cases) {
        const ProjectActivityItemRecord item = find("agent_event:" + c.event.id);
        EXPECT_EQ(item.severity, c.severity) << c.event.id;
        EXPECT_EQ(item.locator, c.locator) << c.event.id;
    }
    EXPECT_EQ(find("backup:b1").severity, "info");
    EXPECT_EQ(find("citation_export:c0").severity, "info");
    EXPECT_EQ(find("source_policy:a1").severity, "info");
    EXPECT_EQ(find("source_policy:a1").message, "s1: local_only -> allow_send");
    const std::string cut = find("source_policy:a2").message;
    EXPECT_TRUE(cut.ends_with("...[truncated]")) << cut;
}

TEST_F(ActivityTest, TheCommandClampsTheLimitAndRefusesBadPayloads) {
    {
        Connection connection = connect();
        // The ids e000 to e519 follow the insert order. Times step one second apart, so index 519
        // gets 00:08:39.
        ASSERT_TRUE(connection.execute_script("BEGIN;").has_value());
        for (int index = 0; index < 520; ++index) {
            ASSERT_TRUE(connection
                            .execute("INSERT INTO workbench_events (id, project_id, agent_id, "
                                     "event_type, message, "
                                     "occurred_at) VALUES (?1, ?2, 'a', 'agent.started', 'm', ?3)",
                                     {fmt::format("e{:03}", index), project_.project_id(),
                                      fmt::format("2026-12-01T00:{:02}:{:02}Z", index / 60, index % 60)})
                            .has_value());
        }
        ASSERT_TRUE(connection.execute_script("COMMIT;").has_value());
    }
    // This backup is later than every event, so it is the newest item of any kind.
    insert_backup_row("b-newest", "created", "2026-12-31T00:00:00Z");
    struct Case {
        Json payload;
        std::int64_t items;
    };
    // A missing or null limit means 100. 0 and -5 rise to 1, and 501 falls to 500. An array
    // payload [7] asks for 7.
    const Case cases[] = {
        {Json::object(), 100}, {{{"limit", nullptr}}, 100}, {{{"limit", 0}}, 1},     {{{"limit", 1}}, 1},
        {{{"limit", -5}}, 1},  {{{"limit", 2}}, 2},         {{{"limit", 501}}, 500}, {Json::array({7}), 7},
    };
    for (const Case& c : cases) {
        const Json data = run(c.payload);
        ASSERT_FALSE(data.contains("error")) << c.payload << data;
        EXPECT_EQ(data.at("itemCount"), c.items) << c.payload;
        EXPECT_EQ(data.at("items").size(), static_cast<std::size_t>(c.items)) << c.payload;
    }
    // With the limit 1 only the newest of all kinds remains.
    const Json one = run({{"limit", 1}});
    EXPECT_EQ(one.at("items").at(0).at("activityId"), "backup:b-newest");
    // The per-kind counts describe the returned items, not the tables.
    EXPECT_EQ(one.at("backupCount"), 1);
    EXPECT_EQ(one.at("agentEventCount"), 0);

    // Null, a bare number or string, and a fractional limit are each refused with a JSON error
    // naming the command payload.
    for (const Json& payload : {Json(nullptr), Json(5), Json("limit"), Json{{"limit", 2.5}}}) {
        const Json data = run(payload);
        ASSERT_TRUE(data.contains("error")) << payload;
        EXPECT_TRUE(
            data.at("error").get<std::string>().starts_with("JSON error at "
                                                            "<local-command-payload:get_project_activity_workspace>: "))
            << data;
    }
}

TEST_F(ActivityTest, AProjectWithoutActivityAnswersTheCurrentTime) {
    // With no rows to take a time from, updated_at falls back to the clock, which this scope pins.
    const testing::ScopedTestClock clock("2026-12-14T12:00:00Z");
    const ProjectActivityWorkspaceRecord workspace = get_project_activity_workspace(project_, 100).value();
    EXPECT_TRUE(workspace.items.empty());
    EXPECT_EQ(workspace.updated_at, "2026-12-14T12:00:00Z");
    const Json json = workspace;
    EXPECT_EQ(json.at("containsRawPayload"), false);
    EXPECT_EQ(json.at("itemCount"), 0);
}

}  // namespace
}  // namespace folioxen
