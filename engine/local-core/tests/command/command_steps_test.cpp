/*
 * Tests the generic command shapes and the small request helpers they use. task_control_command,
 * payload_command and status_command are instantiated with recording operations that append what
 * they receive to noted_calls. Each test can then see in what order a shape reads the payload,
 * requires projectPath, opens the project and runs the operation, and what reaches the operation.
 * The fixture creates a fresh project through a create_test_project request before each test,
 * while the plain TEST cases call the helpers directly without a project.
 */
#include "command/command_steps.h"

#include <gtest/gtest.h>

#include "command/command_test_support.h"

namespace folioxen {
namespace {

using testing::run_request;
using testing::TempFolder;

// A stand-in result record and operations that note what they were given, so
// the shapes' order of steps can be seen without the subsystems behind them.
struct NotedRecord {
    std::string value;
    std::filesystem::path path;
};
// Json conversion finds this function by argument-dependent lookup, which is how command_value
// turns a NotedRecord into Json. The expected dumps show path before value even though it is
// written second.
void to_json(Json& json, const NotedRecord& record) {
    json = Json{{"value", record.value}, {"path", record.path.native()}};
}

// Shared by every recording operation and cleared in SetUp, so each fixture test sees only its own
// calls.
std::vector<std::string> noted_calls;

// Receives the id after the shape has trimmed it, and the fixed path shows up in the reply.
Result<NotedRecord> note_task(const OpenedProject&, const std::string& task_id) {
    noted_calls.push_back(task_id);
    return NotedRecord{.value = task_id, .path = "artifacts/a.md"};
}

Result<NotedRecord> note_search(const OpenedProject&, const SearchProjectCommandPayload& payload) {
    noted_calls.push_back(payload.query);
    return NotedRecord{.value = payload.query, .path = {}};
}

// Recording the manifest's name shows the project was opened before the operation ran.
Result<void> note_control(const OpenedProject& project) {
    noted_calls.push_back(project.manifest.name);
    return {};
}

Result<void> refuse_control(const OpenedProject&) {
    // Fails as a locked database would, to show that a status shape passes the operation's error
    // through instead of its status.
    return fail(LocalCoreError::database_failure("database is locked"));
}

// A constant with static storage duration, so it can be passed as a template argument.
constexpr std::string_view PAUSED_STATUS = "paused";

class CommandShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        noted_calls.clear();
        project = folder.path() / "p";
        auto created = run_request({{"command", "create_test_project"}, {"payload", {{"rootPath", project.string()}}}});
        ASSERT_TRUE(created.has_value()) << created.error().message();
    }

    LocalCommandRequest request(std::string command, Json payload, bool with_project = true) const {
        LocalCommandRequest built{.command = std::move(command), .project_path = {}, .search_root = {},
                                  .payload = std::move(payload)};
        // Without a project the path stays empty, which is how the shapes' missing-projectPath
        // errors are reached.
        if (with_project) built.project_path = project.string();
        return built;
    }

    TempFolder folder;
    std::filesystem::path project;
};

TEST_F(CommandShapesTest, TaskControlOpensTheProjectBeforeTestingTheTaskId) {
    // Opening the project recreates sources, so its return shows the project was opened before the
    // blank id was refused.
    std::filesystem::remove_all(project / "sources");
    auto blank = task_control_command<&note_task>(request("pause_local_task", {{"taskId", "   "}}));
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message(), "invalid local command request: pause_local_task requires taskId");
    EXPECT_TRUE(std::filesystem::exists(project / "sources")) << "the project was opened first";
    EXPECT_TRUE(noted_calls.empty());

    // Unicode White_Space (ideographic space, no-break space) is trimmed; the
    // zero-width space is not white space and stays.
    auto trimmed = task_control_command<&note_task>(request("resume_local_task", {{"taskId", "\u3000 t1\u00a0\n"}}));
    ASSERT_TRUE(trimmed.has_value()) << trimmed.error().message();
    EXPECT_EQ(trimmed->value(), (Json{{"path", "artifacts/a.md"}, {"value", "t1"}}));
    auto kept = task_control_command<&note_task>(request("cancel_local_task", {{"taskId", "\u200bt2"}}));
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(noted_calls, (std::vector<std::string>{"t1", "\u200bt2"}));

    // The payload is read before projectPath is looked at.
    auto unread = task_control_command<&note_task>(request("pause_local_task", {{"task_id", "t1"}}, false));
    ASSERT_FALSE(unread.has_value());
    EXPECT_EQ(unread.error().message(),
              "JSON error at <local-command-payload:pause_local_task>: missing field `taskId`");
}

TEST_F(CommandShapesTest, PayloadCommandsReadThePayloadFirst) {
    // A null payload fails as JSON of the wrong type, and the payload's pseudo-path is attached to
    // the error.
    auto missing = payload_command<SearchProjectCommandPayload, &note_search>(request("search_project", nullptr, false));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(missing.error().message(), "JSON error at <local-command-payload:search_project>: invalid type: null, "
                                         "expected struct SearchProjectCommandPayload");
    ASSERT_NE(missing.error().path(), nullptr);
    EXPECT_EQ(*missing.error().path(), "<local-command-payload:search_project>");

    auto no_project = payload_command<SearchProjectCommandPayload, &note_search>(
        request("search_project", {{"query", " q "}}, false));
    ASSERT_FALSE(no_project.has_value());
    EXPECT_EQ(no_project.error().message(), "invalid local command request: search_project requires projectPath");

    auto searched = payload_command<SearchProjectCommandPayload, &note_search>(
        request("search_project", {{"query", " q "}, {"limit", nullptr}}));
    ASSERT_TRUE(searched.has_value()) << searched.error().message();
    EXPECT_EQ(noted_calls, (std::vector<std::string>{" q "})) << "the query passes untrimmed";
}

TEST_F(CommandShapesTest, StatusCommandsAnswerOnlyAfterTheOperationSucceeded) {
    // A payload of 5 does not stop a status shape, and the reply comes only after note_control has
    // run.
    auto paused = status_command<&note_control, PAUSED_STATUS>(request("pause_simulation", 5));
    ASSERT_TRUE(paused.has_value()) << paused.error().message();
    EXPECT_EQ(paused->value().dump(), R"({"status":"paused"})");
    EXPECT_EQ(noted_calls, (std::vector<std::string>{"Folioxen 本地测试项目"}));

    // The operation's own error comes back unchanged, carrying the database error's prefix.
    auto refused = status_command<&refuse_control, PAUSED_STATUS>(request("pause_simulation", nullptr));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "SQLite error: database is locked");

    auto no_project = status_command<&note_control, PAUSED_STATUS>(request("pause_simulation", nullptr, false));
    ASSERT_FALSE(no_project.has_value());
    EXPECT_EQ(no_project.error().message(), "invalid local command request: pause_simulation requires projectPath");
}

TEST(CommandSteps, ParsesDemoScenariosExactly) {
    struct Case {
        std::string_view name;
        std::optional<DemoScenario> scenario;
    };
    // Each scenario has two accepted names. Matching is exact, so a change of case, a trailing
    // space and empty text are all refused.
    const std::vector<Case> cases = {
        {"normal", DemoScenario::Normal},
        {"normal_complete", DemoScenario::Normal},
        {"gate_failed", DemoScenario::GateFailure},
        {"gate_failure", DemoScenario::GateFailure},
        {"stale", DemoScenario::StalePropagation},
        {"stale_propagation", DemoScenario::StalePropagation},
        {"Normal", std::nullopt},
        {"normal ", std::nullopt},
        {"empty", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_demo_scenario(c.name);
        if (c.scenario) {
            ASSERT_TRUE(parsed.has_value()) << c.name;
            EXPECT_EQ(*parsed, *c.scenario) << c.name;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.name;
            EXPECT_EQ(parsed.error().message(),
                      "invalid local command request: unknown demo scenario: " + std::string(c.name));
        }
    }
}

TEST(CommandSteps, ResolvesCommandPathsAgainstTheProjectRoot) {
    struct Case {
        std::string_view path;
        std::string_view resolved;
    };
    // Absolute paths pass through unchanged. Relative ones are appended to the root without
    // normalising, so ../ and ./ stay in the result.
    const std::vector<Case> cases = {
        {"/elsewhere/backup.zip", "/elsewhere/backup.zip"},
        {"backups/b1/p.zip", "/projects/p/backups/b1/p.zip"},
        {"../outside.zip", "/projects/p/../outside.zip"},
        {"./x.zip", "/projects/p/./x.zip"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_command_path("/projects/p", c.path), std::filesystem::path(c.resolved)) << c.path;
    }
}

TEST(CommandSteps, RequiresSearchRootAndTaskIdByCommandName) {
    LocalCommandRequest request{.command = "list_projects", .project_path = "/p", .search_root = {}, .payload = nullptr};
    auto no_root = required_search_root(request);
    ASSERT_FALSE(no_root.has_value());
    EXPECT_EQ(no_root.error().message(), "invalid local command request: list_projects requires searchRoot");
    // Any non-empty root, even ".", satisfies the requirement and is returned as given.
    request.search_root = ".";
    EXPECT_EQ(required_search_root(request).value(), std::filesystem::path("."));

    // Tab, em space and line breaks all count as white space, so this id is blank.
    auto blank = required_task_id("\t\u2003\r\n", "cancel_local_task");
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message(), "invalid local command request: cancel_local_task requires taskId");
    // Only the ends are trimmed, and the inner space stays.
    EXPECT_EQ(required_task_id(" a b ", "x").value(), "a b");
}

TEST(CommandSteps, SettlesAStaleSectionRetryBeforeOpening) {
    struct Case {
        std::string_view section_id;
        std::optional<std::string> reason;
        std::string_view expected_id;  // empty: refused
        std::string_view expected_reason;
    };
    // Ids and reasons are trimmed. A missing or blank reason becomes the default, and an id that
    // trims to nothing is refused.
    const std::vector<Case> cases = {
        {" s1 ", std::nullopt, "s1", "stale remediation rerun"},
        {"s1", "   ", "s1", "stale remediation rerun"},
        {"s1", " 资料已更新 ", "s1", "资料已更新"},
        {"\u3000", "reason", "", ""},
        {"", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        auto retry = prepare_stale_section_retry({.section_id = std::string(c.section_id), .reason = c.reason});
        if (c.expected_id.empty()) {
            ASSERT_FALSE(retry.has_value()) << c.section_id;
            EXPECT_EQ(retry.error().message(), "invalid local command request: retry_stale_section requires sectionId");
            continue;
        }
        ASSERT_TRUE(retry.has_value()) << c.section_id;
        EXPECT_EQ(retry->section_id, c.expected_id);
        // The key is built from the trimmed id, so " s1 " and "s1" share one idempotency key.
        EXPECT_EQ(retry->idempotency_key, "retry-stale-section:" + std::string(c.expected_id));
        EXPECT_EQ(retry->reason, c.expected_reason);
    }
}

TEST(CommandSteps, ConvertsRecordsOrFailsAtTheResponsePath) {
    auto converted = command_value(std::vector<NotedRecord>{{.value = "书", .path = "/p/a"}});
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->dump(), R"([{"path":"/p/a","value":"书"}])");

    // The path ends in a byte that is not valid UTF-8 on its own, so conversion fails with the
    // response's pseudo-path as the error path.
    auto refused = command_value(NotedRecord{.value = "v", .path = std::string("/p/\xc3")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(refused.error().message(), "JSON error at <local-command-response>: path contains invalid UTF-8 characters");

    // status_reply wraps any status text in the same one-field object.
    EXPECT_EQ(status_reply("idle").dump(), R"({"status":"idle"})");
}

}  // namespace
}  // namespace folioxen
