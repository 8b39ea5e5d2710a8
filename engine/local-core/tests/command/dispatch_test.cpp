/*
 * Drives the local command engine in process and checks its exact answers. Each request is built
 * as JSON and passed through run_request, which reads the envelope, executes it and writes the
 * compact response text. The test then compares that text, its key order, or the error kind and
 * message. DispatchTest's SetUp creates one project under a fresh temporary folder before every
 * TEST_F, so each test starts from what create_test_project writes, with that creation response
 * kept in created_text. The CommandTable and LocalCommandResponse tests use no fixture and call
 * the routing table, run_command_handler and the response writer directly.
 */
#include "command/local_command.h"

#include <string_view>

#include <gtest/gtest.h>

#include "command/command_table.h"
#include "command/command_test_support.h"

namespace folioxen {
namespace {

using testing::keys_in_text_order;
using testing::run_request;
using testing::TempFolder;

// A folder holding one project made through the engine, at T/t1.
class DispatchTest : public ::testing::Test {
protected:
    // An empty temporary path would make project the relative path t1 in the working directory, so
    // SetUp stops first. A fatal failure in SetUp skips the test body.
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        project = folder.path() / "t1";
        // The project is made through the engine itself, so every test starts from the files
        // create_test_project writes. Its payload names only rootPath, so name, type and
        // targetWords take the engine's defaults checked below.
        auto created = run_request(create_request(project));
        ASSERT_TRUE(created.has_value()) << created.error().message();
        created_text = *created;
    }

    // Builds the object-form envelope for create_test_project. Json::update merges extra's keys
    // into the payload, adding fields or replacing rootPath; for example extra {targetWords:
    // 12000.0} gives payload {rootPath: <root>, targetWords: 12000.0}. No projectPath is set,
    // since create reads its folder from the payload.
    static Json create_request(const std::filesystem::path& root, Json extra = Json::object()) {
        Json payload = {{"rootPath", root.string()}};
        payload.update(extra);
        return {{"command", "create_test_project"}, {"payload", payload}};
    }

    // Aims the envelope at project as it is at call time, so assigning a new path to project
    // redirects every later request. The payload defaults to null, which read commands accept and
    // commands with required payload fields refuse as a JsonAtPath error.
    Json project_request(std::string_view command, Json payload = nullptr) const {
        return {{"command", command}, {"projectPath", project.string()}, {"payload", std::move(payload)}};
    }

    // The `data` of a response text, object keys in text order.
    static OrderedJson data_of(const std::string& response_text) { return OrderedJson::parse(response_text)["data"]; }

    // Per-test temporary folder. project is folder/t1 unless a test reassigns it, and created_text
    // is the full response text from SetUp's create.
    TempFolder folder;
    std::filesystem::path project;
    std::string created_text;
};

// Response text puts command before data and writes data keys in byte order, which is why name is
// the first data key in the expected prefix.
TEST_F(DispatchTest, CreatesOpensAndListsAProject) {
    const OrderedJson created = data_of(created_text);
    // Computed after creation, because canonical needs the path to exist. The engine answers
    // rootPath in this resolved form, not as the path it was given.
    const std::string canonical_root = std::filesystem::canonical(project).string();
    EXPECT_TRUE(created_text.starts_with(R"({"command":"create_test_project","data":{"name":"Folioxen 本地测试项目",)"))
        << created_text;
    EXPECT_EQ(keys_in_text_order(created.dump()),
              (std::vector<std::string>{"name", "projectId", "projectType", "rootPath"}));
    EXPECT_EQ(created["projectType"], "professional_book");
    EXPECT_EQ(created["rootPath"], canonical_root);
    const std::string project_id = created["projectId"];
    EXPECT_EQ(project_id.size(), 36u);

    // The manifest's keys also come out sorted, and targetWords is 12000 although SetUp's payload
    // gave none.
    auto opened = run_request(project_request("open_project"));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_TRUE(opened->starts_with(R"({"command":"open_project","data":{"collaboration":{"enabled":false},"createdAt":")"))
        << *opened;
    const OrderedJson manifest = data_of(*opened);
    EXPECT_EQ(keys_in_text_order(manifest.dump()),
              (std::vector<std::string>{"collaboration", "createdAt", "name", "projectId", "projectType",
                                        "schemaVersion", "targetWords", "workflowVersion"}));
    EXPECT_EQ(manifest["targetWords"], 12000);
    EXPECT_EQ(manifest["projectId"], project_id);
    EXPECT_EQ(manifest["workflowVersion"], "2026-07-10.mvp");

    // Uses the array form of the envelope, with positions in record order: command, projectPath,
    // searchRoot. projectPath is null and searchRoot is the temporary folder, whose only project
    // is t1.
    auto listed = run_request(Json::array({"list_projects", nullptr, folder.path().string()}));
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const OrderedJson items = data_of(*listed);
    ASSERT_EQ(items.size(), 1u) << *listed;
    EXPECT_EQ(keys_in_text_order(items[0].dump()),
              (std::vector<std::string>{"name", "projectId", "projectType", "rootPath", "updatedAt"}));
    EXPECT_EQ(items[0]["projectId"], project_id);
}

// Each name differs from a routed one only by case or surrounding space, is empty, or is in no
// table row. All fail with the same kind and a message quoting the name byte for byte. The check
// after the loop holds only because every rejection came before the project was opened.
TEST_F(DispatchTest, UnknownNamesFailBeforeAnythingIsOpened) {
    // Opening the project would re-create the deleted sub-folder.
    std::filesystem::remove_all(project / "sources");
    for (std::string_view name : {"Open_project", "open_project ", " open_project", "OPEN_PROJECT", "",
                                  "get_agent_card"}) {
        auto answer = run_request(project_request(name));
        ASSERT_FALSE(answer.has_value()) << name;
        EXPECT_EQ(answer.error().kind(), ErrorKind::InvalidLocalCommandRequest);
        EXPECT_EQ(answer.error().message(), "invalid local command request: unknown command: " + std::string(name));
    }
    EXPECT_FALSE(std::filesystem::exists(project / "sources"));
}

// One expected refusal. label tags the failure output, and both kind and full message must match
// exactly.
struct FailureCase {
    std::string_view label;
    Json request;
    ErrorKind kind;
    std::string message;
};

// The cases also show the order of checks. list_projects and list_chapters fail on their missing
// path, while update_project_settings reads its payload first: with neither projectPath nor
// payload it fails on the payload. create_test_project checks its payload before touching the
// folder. A targetWords of -5 reads as a valid i64 and is refused only by the settings rule.
TEST_F(DispatchTest, RefusesRequestsWithTheDispatcherErrors) {
    const std::string root = project.string();
    // This path is never created, so open_project fails with ProjectPathNotFound and a message
    // carrying the path as given.
    const std::string missing = (folder.path() / "missing").string();
    const std::vector<FailureCase> cases = {
        {"search root missing", {{"command", "list_projects"}, {"projectPath", root}},
         ErrorKind::InvalidLocalCommandRequest, "invalid local command request: list_projects requires searchRoot"},
        {"project path missing", {{"command", "list_chapters"}, {"searchRoot", root}},
         ErrorKind::InvalidLocalCommandRequest, "invalid local command request: list_chapters requires projectPath"},
        {"open without path", {{"command", "open_project"}}, ErrorKind::InvalidLocalCommandRequest,
         "invalid local command request: open_project requires projectPath"},
        {"payload missing, path missing", {{"command", "update_project_settings"}}, ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:update_project_settings>: invalid type: null, expected struct "
         "UpdateProjectSettingsRequest"},
        {"payload key missing, path missing",
         {{"command", "update_project_settings"}, {"payload", {{"name", "n"}}}}, ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:update_project_settings>: missing field `projectType`"},
        {"payload type wrong",
         {{"command", "update_project_settings"}, {"projectPath", root},
          {"payload", {{"name", "n"}, {"projectType", "book"}}}},
         ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:update_project_settings>: unknown variant `book`, expected one of "
         "`professional_book`, `history_book`, `research_report`, `paper_reserved`"},
        {"create without root", {{"command", "create_test_project"}, {"payload", Json::object()}}, ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:create_test_project>: missing field `rootPath`"},
        {"create target words 12000.0", create_request(folder.path() / "t2", {{"targetWords", 12000.0}}), ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:create_test_project>: invalid type: floating point `12000.0`, "
         "expected i64"},
        {"create blank name", create_request(folder.path() / "t3", {{"name", "  "}}), ErrorKind::EmptyProjectName,
         "project name must not be empty"},
        {"create over a project", create_request(project), ErrorKind::ProjectAlreadyExists,
         "project already exists at: " + root},
        {"open missing folder", {{"command", "open_project"}, {"projectPath", missing}}, ErrorKind::ProjectPathNotFound,
         "project path does not exist: " + missing},
        {"settings rule", project_request("update_project_settings", {{"name", "n"}, {"projectType", "history_book"},
                                                                      {"targetWords", -5}}),
         ErrorKind::InvalidProjectSettingsRequest,
         "invalid project settings request: targetWords: target words must be greater than zero"},
    };
    // The streamed *answer is evaluated only when the assertion fails, that is only when answer
    // holds a value. ASSERT stops at the first request that wrongly succeeds.
    for (const FailureCase& c : cases) {
        auto answer = run_request(c.request);
        ASSERT_FALSE(answer.has_value()) << c.label << ": " << *answer;
        EXPECT_EQ(answer.error().kind(), c.kind) << c.label << ": " << answer.error().message();
        EXPECT_EQ(answer.error().message(), c.message) << c.label;
    }
    // t2 and t3 failed on payload type and on a blank name. Neither folder may exist, which shows
    // these checks run before anything is written.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t2")) << "a bad payload creates nothing";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t3")) << "a blank name creates nothing";
}

TEST_F(DispatchTest, IgnoresWhatACommandDoesNotRead) {
    // A read command ignores any payload, even one that is not an object.
    auto chapters = run_request(project_request("list_chapters", 5));
    ASSERT_TRUE(chapters.has_value()) << chapters.error().message();
    EXPECT_EQ(*chapters, R"({"command":"list_chapters","data":[]})");

    // The array form [command, null, path] reads like the object form.
    auto sections = run_request(Json::array({"list_sections", project.string(), nullptr}));
    ASSERT_TRUE(sections.has_value()) << sections.error().message();
    EXPECT_EQ(*sections, R"({"command":"list_sections","data":[]})");

    // Extra keys, in the envelope and in a payload, are skipped.
    Json request = project_request("update_project_settings",
                                   {{"name", "书名"}, {"projectType", "research_report"}, {"notes", {1, 2}}});
    // projectId is not an envelope field and notes is not a settings field. The update still
    // succeeds and applies projectType.
    request["projectId"] = "ignored";
    auto updated = run_request(request);
    ASSERT_TRUE(updated.has_value()) << updated.error().message();
    EXPECT_EQ(data_of(*updated)["projectType"], "research_report");

    // create_test_project works at its payload's rootPath, whatever projectPath names.
    Json second = create_request(folder.path() / "t2");
    // projectPath points at the existing t1, which would give ProjectAlreadyExists if create used
    // it, and searchRoot names a folder that does not exist.
    second["projectPath"] = project.string();
    second["searchRoot"] = (folder.path() / "nowhere").string();
    auto created = run_request(second);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(data_of(*created)["rootPath"], std::filesystem::canonical(folder.path() / "t2").string());
}

TEST_F(DispatchTest, AnswersTheOutlineAndSettingsRecords) {
    // Name and chapter title are sent with surrounding spaces and come back trimmed.
    // initialSectionCount 2 gives two sections, and the single chapter's targetWords equals the
    // project's 80000.
    auto created = run_request(create_request(
        folder.path() / "outlined", {{"name", " 史书 "}, {"projectType", "history_book"}, {"targetWords", 80000},
                              {"timeBoundary", "1840-1912"}, {"initialChapterTitle", " 第一章 "},
                              {"initialSectionCount", 2}}));
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(data_of(*created)["name"], "史书");
    // Later project_request calls now target this project, while t1 stays on disk untouched.
    project = folder.path() / "outlined";

    auto chapters = run_request(project_request("list_chapters"));
    ASSERT_TRUE(chapters.has_value()) << chapters.error().message();
    EXPECT_EQ(*chapters, R"({"command":"list_chapters","data":[{"chapterId":"chapter-1","currentWords":0,)"
                         R"("status":"not_started","targetWords":80000,"title":"第一章"}]})");

    auto sections = run_request(project_request("list_sections"));
    ASSERT_TRUE(sections.has_value()) << sections.error().message();
    const OrderedJson section_list = data_of(*sections);
    ASSERT_EQ(section_list.size(), 2u) << *sections;
    // Only the first section has an artifact, checked by its 36-character id. The second is
    // compared as exact text, showing that list records write an absent artifact as null rather
    // than dropping the key.
    EXPECT_EQ(keys_in_text_order(section_list[0].dump()),
              (std::vector<std::string>{"artifactId", "chapterId", "heading", "sectionId", "status"}));
    EXPECT_EQ(section_list[0]["artifactId"].get<std::string>().size(), 36u);
    EXPECT_EQ(section_list[1].dump(), R"({"artifactId":null,"chapterId":"chapter-1","heading":"1.2 待撰写分节",)"
                                      R"("sectionId":"section-2","status":"not_started"})");

    auto settings = run_request(project_request("get_project_settings_workspace"));
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    const OrderedJson record = data_of(*settings);
    EXPECT_EQ(keys_in_text_order(record.dump()),
              (std::vector<std::string>{"collaborationEnabled", "createdAt", "editableFields", "localOnly", "name",
                                        "projectId", "projectType", "rootPath", "targetWords", "timeBoundary",
                                        "updatedAt", "validationIssues", "workflowVersion"}));
    EXPECT_EQ(record["timeBoundary"], "1840-1912");
    EXPECT_EQ(record["editableFields"].dump(), R"(["name","projectType","targetWords","timeBoundary"])");

    // Uses the array form of the settings payload, in record order: name, projectType,
    // targetWords, timeBoundary. The name is trimmed, the null targetWords clears the target, the
    // whitespace-only timeBoundary also ends up null, and validationIssues stays empty.
    auto updated = run_request(project_request(
        "update_project_settings", Json::array({" 新书 ", "paper_reserved", nullptr, "   "})));
    ASSERT_TRUE(updated.has_value()) << updated.error().message();
    const OrderedJson new_record = data_of(*updated);
    EXPECT_EQ(new_record["name"], "新书");
    EXPECT_TRUE(new_record["targetWords"].is_null());
    EXPECT_TRUE(new_record["timeBoundary"].is_null());
    EXPECT_EQ(new_record["validationIssues"].dump(), "[]");

    // The manifest now has neither optional key, and open_project leaves both out.
    auto opened = run_request(project_request("open_project"));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const OrderedJson manifest = data_of(*opened);
    EXPECT_FALSE(manifest.contains("targetWords"));
    EXPECT_FALSE(manifest.contains("timeBoundary"));
    EXPECT_EQ(manifest["projectType"], "paper_reserved");
}

TEST_F(DispatchTest, RefusesToAnswerAPathThatIsNotUtf8) {
    // A project folder whose name is not UTF-8: its manifest is a copy of a
    // good one, so only the path in the listing is at fault.
    const std::filesystem::path odd = folder.path() / std::string("odd-\xff");
    std::filesystem::create_directory(odd);
    std::filesystem::copy_file(project / "project.json", odd / "project.json");

    // The whole listing fails with JsonAtPath at <local-command-response>. The error comes from
    // writing the response after the folder was read, and no partial list is returned.
    auto listed = run_request(Json::array({"list_projects", nullptr, folder.path().string()}));
    ASSERT_FALSE(listed.has_value()) << *listed;
    EXPECT_EQ(listed.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(listed.error().message(),
              "JSON error at <local-command-response>: path contains invalid UTF-8 characters");
}

// The names and their order are the page's (packages/contracts); the page's
// command-table test compares them with `folioxen-local-command
// --command-names`, so the list is written down once. Here: the table itself
// is sound, each name routed by its own row and nothing else.
TEST(CommandTable, RoutesEachNameOnceByExactBytes) {
    // find_command must return this very row's address, so a second row with the same name would
    // fail this check for one of the two. The last two lookups show that routing compares exact
    // bytes, with no trimming or case folding.
    ASSERT_FALSE(command_table().empty());
    for (const CommandRow& row : command_table()) {
        EXPECT_FALSE(row.name.empty());
        EXPECT_EQ(find_command(row.name), &row) << row.name << " is routed by another row";
        EXPECT_NE(row.handler, nullptr) << row.name;
    }
    EXPECT_EQ(find_command("list_projects "), nullptr);
    EXPECT_EQ(find_command("List_projects"), nullptr);
}

// run_command_handler turns anything a handler throws into one CommandAborted error. The message
// names the request's command and adds the exception's what() text, or unknown exception for a
// thrown value of non-exception type such as the int 7. The JSON library's parse error is caught
// the same way as bad_alloc.
TEST(CommandTable, AnExceptionInAHandlerBecomesOneEngineError) {
    struct Case {
        std::string_view label;
        CommandHandler handler;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"memory exhausted", [](const LocalCommandRequest&) -> Result<CommandData> { throw std::bad_alloc(); },
         "command list_chapters stopped by an unexpected failure: std::bad_alloc"},
        {"library error", [](const LocalCommandRequest&) -> Result<CommandData> { return Json::parse("{"); },
         "command list_chapters stopped by an unexpected failure: [json.exception.parse_error.101] parse error at line "
         "1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
        {"not an exception", [](const LocalCommandRequest&) -> Result<CommandData> { throw 7; },
         "command list_chapters stopped by an unexpected failure: unknown exception"},
    };
    // Only command is filled, and it is the name every expected message carries. Designated
    // initializers must follow the field declaration order.
    const LocalCommandRequest request{.command = "list_chapters", .project_path = {}, .search_root = {}, .payload = {}};
    for (const Case& test : cases) {
        const Result<CommandData> answered = run_command_handler(test.handler, request);
        ASSERT_FALSE(answered) << test.label;
        EXPECT_EQ(answered.error().kind(), ErrorKind::CommandAborted) << test.label;
        EXPECT_EQ(answered.error().message(), test.message) << test.label;
    }
}

// Envelope keys stay command then data, while keys inside data, nested objects included, are
// rewritten in byte order. Arrays keep their order, and non-ASCII text is written as raw UTF-8,
// not escaped.
TEST(LocalCommandResponse, WritesTheEnvelopeInOrderAndDataKeysByByte) {
    LocalCommandResponse response{
        .command = "get_quality_issue_board",
        .data = Json::parse(R"({"status":"open","chapterId":"c","artifactId":"a","nested":[{"b":1,"a":"书"}]})"),
    };
    EXPECT_EQ(write_local_command_response(response),
              R"({"command":"get_quality_issue_board","data":{"artifactId":"a","chapterId":"c",)"
              R"("nested":[{"a":"书","b":1}],"status":"open"}})");
}

// A response given up to the writer is written in its data's own block when
// the data is written text, with the same bytes as a response lent to it.
TEST(LocalCommandResponse, AResponseGivenUpIsWrittenAsALentOne) {
    // The lent write must leave the response intact for the second write, which gives it up with
    // std::move, so the order of the two calls matters. The cases cover a parsed Json value and
    // three written texts: one with an escape sequence, one of 100002 bytes, and an empty one.
    const std::string long_text = "[" + std::string(100000, '7') + "]";
    const CommandData cases[] = {
        Json::parse(R"({"b":[1,"é"],"a":null})"),
        CommandData::written(R"({"a":"\u0001","b":[]})"),
        CommandData::written(long_text),
        CommandData::written(""),
    };
    for (const CommandData& data : cases) {
        LocalCommandResponse response{.command = "list_agent_events", .data = data};
        const std::string lent = write_local_command_response(response);
        EXPECT_EQ(write_local_command_response(std::move(response)), lent);
    }
}

}  // namespace
}  // namespace folioxen
