// Runs the built folioxen-local-command program as scripts do.

#include <sstream>

#include <gtest/gtest.h>

#include "command/command_table.h"
#include "command/command_test_support.h"
#include "store/db.h"
#include "support/run_tool.h"
#include "support/value_of.h"
#include "tasks/events.h"

namespace folioxen {
namespace {

using testing::run_tool;
using testing::TempFolder;
using testing::ToolRun;
using testing::value_of;

// Runs the built program as a child process through run_tool, passing one argument and optional
// standard input. It gets back the exit status, standard output as output and standard error as
// errors. Each test has its own temporary folder.
class HarnessTest : public ::testing::Test {
protected:
    // The program path comes from the FOLIOXEN_LOCAL_COMMAND_PROGRAM macro. The argument is either
    // a whole request or a mode flag such as --lines.
    static ToolRun run(std::string_view argument, std::string_view input = {}) {
        return run_tool({FOLIOXEN_LOCAL_COMMAND_PROGRAM, std::string(argument)}, input);
    }

    // Returns the request as dumped text, ready to pass as the argument or as one input line.
    std::string create_request(std::string_view name) const {
        return Json{{"command", "create_test_project"}, {"payload", {{"rootPath", (folder.path() / name).string()}}}}.dump();
    }

    // The answers of a --lines run, one per line.
    static std::vector<Json> answers_of(const ToolRun& run) {
        std::vector<Json> answers;
        std::istringstream output(run.output);
        for (std::string line; std::getline(output, line);) answers.push_back(Json::parse(line));
        return answers;
    }

    TempFolder folder;
};

// In single-request mode, success prints the response text plus a newline, exits 0 and writes
// nothing to errors.
TEST_F(HarnessTest, RunsOneRequestAndReportsByExitStatus) {
    const ToolRun created = run(create_request("h1"));
    EXPECT_EQ(created.exit_status, 0) << created.errors;
    EXPECT_TRUE(created.output.starts_with(R"({"command":"create_test_project","data":{"name":"Folioxen 本地测试项目",)"))
        << created.output;
    EXPECT_TRUE(created.output.ends_with("}}\n")) << created.output;
    EXPECT_EQ(created.errors, "");

    struct Case {
        std::string_view label;
        std::string request;
        int exit_status;
        std::string errors_start;
    };
    // Exit status separates failures: 1 for an error the engine returns, 2 for input that is not a
    // readable request. Standard output stays empty in both. The second create of h1 fails only
    // because the run above made it.
    const std::vector<Case> cases = {
        {"engine error", R"({"command":"Open_project","projectPath":"/x"})", 1,
         "invalid local command request: unknown command: Open_project\n"},
        {"engine error from the store", create_request("h1"), 1, "project already exists at: "},
        {"not JSON", R"({"command":)", 2, "JSON error at <request>: "},
        {"not a request", R"(["x"])", 2,
         "invalid request: invalid length 1, expected struct LocalCommandRequest with 4 elements\n"},
        {"too long", R"(["x",null,null,null,null])", 2,
         "invalid request: invalid length 5, expected fewer elements in array\n"},
    };
    // Only the start of errors is compared, since some messages go on with a path or parse
    // details.
    for (const Case& c : cases) {
        const ToolRun result = run(c.request);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.label;
        EXPECT_EQ(result.output, "") << c.label;
        EXPECT_TRUE(result.errors.starts_with(c.errors_start)) << c.label << ": " << result.errors;
    }
}

// In line mode the input has seven lines, and answers come back one per line in order; the blank
// third line gets none, giving six. Errors are answered on standard output as error and errorKind
// objects, while the run still exits 0 with empty errors. The listing sees the project made by the
// line before it, and the last line is read although it has no trailing newline.
TEST_F(HarnessTest, AnswersOneLinePerRequestLine) {
    const std::string root = (folder.path() / "h1").string();
    const std::string input = create_request("h1") + "\n" +
                              Json::array({"list_projects", nullptr, folder.path().string()}).dump() + "\n" +
                              "\n" +
                              R"({"command":"open_project "})" + "\n" +
                              "not json\r\n" +
                              Json{{"command", "list_chapters"}, {"projectPath", root}, {"payload", 5}}.dump() + "\n" +
                              R"({"command":"update_project_settings","projectPath":")" + root + R"("})";
    const ToolRun result = run("--lines", input);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");

    std::vector<std::string> lines;
    std::istringstream output(result.output);
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << result.output;
    EXPECT_TRUE(lines[0].starts_with(R"({"command":"create_test_project","data":{)")) << lines[0];
    const Json listed = Json::parse(lines[1]);
    EXPECT_EQ(listed["data"].size(), 1u) << lines[1];
    EXPECT_EQ(lines[2], R"({"error":"invalid local command request: unknown command: open_project ",)"
                        R"("errorKind":"InvalidLocalCommandRequest"})");
    EXPECT_EQ(Json::parse(lines[3])["errorKind"], "UnreadableRequest") << lines[3];
    EXPECT_EQ(lines[4], R"({"command":"list_chapters","data":[]})");
    EXPECT_EQ(lines[5], R"({"error":"JSON error at <local-command-payload:update_project_settings>: invalid type: )"
                        R"(null, expected struct UpdateProjectSettingsRequest","errorKind":"JsonAtPath"})");
}

// Builds depth copies of open, then inner, then depth copies of close; nested("[", "]", 2) gives
// [[0]]. The reserve is the exact final length.
std::string nested(std::string_view open, std::string_view close, std::size_t depth, std::string_view inner = "0") {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t level = 0; level < depth; ++level) text += open;
    text += inner;
    for (std::size_t level = 0; level < depth; ++level) text += close;
    return text;
}

// A payload of 512 arrays plus the request object is one level past the limit and is refused.
// Depth is counted while the text is parsed: a 300000-deep payload and a deep value under an
// unread key are refused the same way, and brackets inside a string do not count. Every refused
// line still gets its answer.
TEST_F(HarnessTest, RefusesRequestsNestedDeeperThanTheLimitAndKeepsAnswering) {
    // Dumped as a JSON string, so the path arrives quoted and escaped inside the hand-built
    // request.
    const std::string search_root = Json(folder.path().string()).dump();
    const std::string prefix = R"({"command":"list_projects","searchRoot":)" + search_root;
    struct Case {
        std::string_view label;
        std::string request;
        bool refused;
    };
    // The request object is the first level, so a payload may nest 511 deep.
    const std::vector<Case> cases = {
        {"payload at the limit", prefix + R"(,"payload":)" + nested("[", "]", 511) + "}", false},
        {"payload one level deeper", prefix + R"(,"payload":)" + nested("[", "]", 512) + "}", true},
        {"deep arrays", prefix + R"(,"payload":)" + nested("[", "]", 5000) + "}", true},
        {"very deep arrays", prefix + R"(,"payload":)" + nested("[", "]", 300000) + "}", true},
        {"deep objects", prefix + R"(,"payload":)" + nested(R"({"a":)", "}", 5000) + "}", true},
        {"deep unknown key", prefix + R"(,"unread":)" + nested("[", "]", 5000) + "}", true},
        {"brackets inside a string", prefix + R"(,"payload":")" + std::string(5000, '[') + R"("})", false},
    };
    std::string lines;
    for (const Case& test : cases) lines += test.request + "\n";
    const ToolRun result = run("--lines", lines);
    ASSERT_EQ(result.exit_status, 0) << result.errors;

    const std::vector<Json> answers = answers_of(result);
    ASSERT_EQ(answers.size(), cases.size()) << "every line is answered: " << result.output.substr(0, 400);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Json& answer = answers[index];
        if (cases[index].refused) {
            EXPECT_EQ(answer.value("errorKind", ""), "UnreadableRequest") << cases[index].label;
            EXPECT_TRUE(answer.value("error", "").starts_with("JSON error at <request>: nesting deeper than 512 levels"))
                << cases[index].label << ": " << answer.dump();
        } else {
            EXPECT_EQ(answer.value("command", ""), "list_projects") << cases[index].label << ": " << answer.dump();
        }
    }

    // The same deep request on its own exits 2 and reports the byte where nesting passed the
    // limit.
    const ToolRun single = run(cases[2].request);
    EXPECT_EQ(single.exit_status, 2);
    EXPECT_TRUE(single.errors.starts_with("JSON error at <request>: nesting deeper than 512 levels at byte ")) << single.errors;
}

// A stored event payload nested far deeper than a request may be (a project
// restored from a package made elsewhere can hold one) is the same clear
// error from every command that reads the stream, also on a 1 MiB stack:
// nothing recurses through it.
TEST_F(HarnessTest, AStoredPayloadNestedTooDeepIsAnErrorOfEveryStreamReader) {
    // Makes a project with the program, then writes to its SQLite file directly: one event is
    // inserted and its payload_json is replaced by 50000 nested arrays.
    const std::filesystem::path root = folder.path() / "deep";
    ASSERT_EQ(run(create_request("deep")).exit_status, 0);
    {
        // The block ends the connection's lifetime before the program opens the same database.
        Connection connection = value_of(open_connection(root / "folioxen.sqlite3"));
        // value() throws if the query finds no row; the table holds the one project just made.
        const std::string project_id = value_of(query_single_text(connection, "SELECT id FROM projects", {})).value();
        ASSERT_TRUE(insert_workbench_event(connection, workbench_event("evt-deep", project_id, "plan_agent",
                                                                       "task.created", "outline", "deep",
                                                                       "2026-07-11T08:00:00Z")));
        ASSERT_TRUE(connection.execute("UPDATE workbench_events SET payload_json = ?1 WHERE id = 'evt-deep'",
                                       {nested("[", "]", 50000)}));
    }
    std::string lines;
    // All four commands read the event stream, and each must answer the same way.
    for (const std::string_view command : {"list_agent_events", "get_quality_gates", "get_agent_cards",
                                           "get_workflow_stages"})
        lines += Json{{"command", command}, {"projectPath", root.string()}}.dump() + "\n";

    // Runs once normally and once under prlimit with a 1 MiB stack limit. Each answer must equal
    // the whole expected object, so kind and message match in both runs and for every command.
    for (const bool small_stack : {false, true}) {
        std::vector<std::string> program = {FOLIOXEN_LOCAL_COMMAND_PROGRAM, "--lines"};
        if (small_stack) program.insert(program.begin(), {"prlimit", "--stack=1048576"});
        const ToolRun result = run_tool(program, lines);
        ASSERT_EQ(result.exit_status, 0) << "small stack " << small_stack << ": " << result.errors;
        const std::vector<Json> answers = answers_of(result);
        ASSERT_EQ(answers.size(), 4U) << result.output.substr(0, 400);
        for (const Json& answer : answers) {
            EXPECT_EQ(answer, Json({{"errorKind", "DatabaseFailure"},
                                    {"error", "SQLite error: Conversion error from type Text at index: 16, nesting "
                                              "deeper than 512 levels at byte 512"}}))
                << "small stack " << small_stack;
        }
    }
}

// A repeated key is refused while the request text is read, whether in the envelope or in any
// object inside the payload. The message names the key and, for nested ones, its JSON Pointer
// path. The last case shows the pointer's escaping, / as ~1 and ~ as ~0, so a/b~ becomes a~1b~0.
TEST_F(HarnessTest, RefusesAKeyGivenTwiceBeforeAnyProjectIsOpened) {
    // The project folder does not exist: a request read past its repeated key
    // would fail on opening it instead.
    const std::string project = Json((folder.path() / "never-made").string()).dump();
    const std::string inbox = Json((folder.path() / "a.txt").string()).dump();
    struct Case {
        std::string_view label;
        std::string request;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"envelope command", R"({"command":"list_chapters","command":"open_project","projectPath":)" + project + "}",
         "duplicate field `command`"},
        {"envelope project path", R"({"command":"open_project","projectPath":"/a","projectPath":)" + project + "}",
         "duplicate field `projectPath`"},
        {"payload key", R"({"command":"import_sources","projectPath":)" + project + R"(,"payload":{"paths":[)" + inbox +
                            R"(],"paths":[]}})",
         "duplicate field `paths` in /payload"},
        {"nested payload object", R"({"command":"update_project_settings","projectPath":)" + project +
                                      R"(,"payload":{"x":[0,{"a":1,"a":2}],"name":"n"}})",
         "duplicate field `a` in /payload/x/1"},
        {"key with a slash", R"({"command":"open_project","projectPath":)" + project +
                                 R"(,"payload":{"a/b~":{"k":1,"k":1}}})",
         "duplicate field `k` in /payload/a~1b~0"},
    };
    std::string lines;
    for (const Case& test : cases) lines += test.request + "\n";
    const ToolRun result = run("--lines", lines);
    ASSERT_EQ(result.exit_status, 0) << result.errors;
    const std::vector<Json> answers = answers_of(result);
    ASSERT_EQ(answers.size(), cases.size()) << result.output;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(answers[index], (Json{{"error", "JSON error at <request>: " + cases[index].message},
                                        {"errorKind", "UnreadableRequest"}}))
            << cases[index].label;
        // In single-request mode the same text exits 2, and errors holds exactly the message and a
        // newline.
        const ToolRun single = run(cases[index].request);
        EXPECT_EQ(single.exit_status, 2) << cases[index].label;
        EXPECT_EQ(single.errors, "JSON error at <request>: " + cases[index].message + "\n") << cases[index].label;
    }
    // never-made would exist if any request had got as far as opening or creating its project.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "never-made"));

    // The same key in two different objects is no repetition.
    const ToolRun distinct = run(R"({"command":"list_projects","searchRoot":)" + Json(folder.path().string()).dump() +
                                    R"(,"payload":{"searchRoot":1,"inner":{"searchRoot":2}}})");
    EXPECT_EQ(distinct.exit_status, 0) << distinct.errors;
}

// The page's tests read this list to check that both sides name the same
// commands in the same order.
TEST_F(HarnessTest, PrintsTheRoutedCommandNamesInTableOrder) {
    // --command-names prints the routed names as one JSON array in table order, followed by a
    // newline.
    const ToolRun listed = run("--command-names");
    ASSERT_EQ(listed.exit_status, 0) << listed.errors;
    Json expected = Json::array();
    for (const CommandRow& row : command_table()) expected.push_back(std::string(row.name));
    EXPECT_EQ(listed.output, expected.dump() + "\n");
    EXPECT_EQ(expected.front(), "list_projects");
}

}  // namespace
}  // namespace folioxen
