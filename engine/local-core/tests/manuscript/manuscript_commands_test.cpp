// The six manuscript and editor commands end to end, through the engine's one
// entry, on a project made by create_test_project.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "command/local_command.h"
#include "store/db.h"

namespace folioxen {
namespace {

// Each test builds its own project with the create_test_project command, in a temporary folder
// named by process id and test name. It then records the single artifact that project holds.
class ManuscriptCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("folioxen-manuscript-commands-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears any leftover folder of the same name before creating it anew.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        project_ = folder_ / "P";
        auto created = execute_local_command(
            {.command = "create_test_project",
             .project_path = std::nullopt,
             .search_root = std::nullopt,
             .payload = {{"rootPath", project_.string()}, {"initialChapterTitle", "Ch"}}});
        ASSERT_TRUE(created.has_value()) << created.error().message();
        // Later commands use the root path exactly as the command reported it.
        project_ = created->data.value().at("rootPath").get<std::string>();
        auto artifacts = run("list_artifacts");
        ASSERT_TRUE(artifacts.has_value()) << artifacts.error().message();
        // A fresh project holds exactly one artifact, its default draft.
        ASSERT_EQ(artifacts->size(), 1U);
        artifact_id_ = artifacts->at(0).at("artifactId").get<std::string>();
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Sends a command through execute_local_command, by default against this project. Errors pass
    // back unchanged. On success the response must name the same command, and its data is
    // returned.
    Result<Json> run(std::string command, Json payload = nullptr,
                     std::optional<std::string> project_path = std::nullopt) {
        LocalCommandRequest request{.command = command,
                                    .project_path = project_path ? project_path : project_.string(),
                                    .search_root = std::nullopt,
                                    .payload = std::move(payload)};
        auto response = execute_local_command(std::move(request));
        if (!response) return fail(std::move(response).error());
        EXPECT_EQ(response->command, command);
        return std::move(response->data).value();
    }

    // For commands that must succeed: a failure is recorded, and an empty Json comes back.
    Json ok(std::string command, Json payload = nullptr) {
        auto data = run(command, std::move(payload));
        EXPECT_TRUE(data.has_value()) << command << ": " << data.error().message();
        return data.value_or(Json());
    }

    // For commands that must fail: returns the error message, or an empty string if the command
    // unexpectedly succeeded.
    std::string refused(std::string command, Json payload, std::optional<std::string> project_path = std::nullopt) {
        auto data = run(command, std::move(payload), std::move(project_path));
        EXPECT_FALSE(data.has_value()) << command << " answered " << data.value_or(Json()).dump();
        return data ? std::string() : data.error().message();
    }

    Json document() { return ok("get_editor_document", {{"artifactId", artifact_id_}}); }

    // Reads in binary so line endings compare byte for byte; a missing file reads as empty.
    std::string read_file(const std::string& relative) const {
        std::ifstream stream(project_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
    std::filesystem::path project_;
    std::string artifact_id_;
};

// The draft the project starts with for chapter title "Ch", and the text the tests save over it.
constexpr std::string_view draft_text = "# Ch\n\n## 1.1 待撰写分节\n\n";
constexpr std::string_view saved_text = "# Ch\n\nNew paragraph.\n";

TEST_F(ManuscriptCommandsTest, ListsTheDefaultDraft) {
    const Json expected = Json::array({{{"artifactId", artifact_id_},
                                        {"artifactType", "draft"},
                                        {"currentVersion", 1},
                                        {"path", "artifacts/chapter-1/section-1-draft.md"},
                                        {"sha256", sha256_hex(draft_text)},
                                        {"stale", false}}});
    EXPECT_EQ(ok("list_artifacts", 5), expected);  // a payload is ignored

    const Json doc = document();
    EXPECT_EQ(doc.at("currentVersionNo"), 1);
    // Five tokens: "#", "Ch", "##", "1.1" and the heading's last word.
    EXPECT_EQ(doc.at("wordCount"), 5);
    EXPECT_EQ(doc.at("content"), draft_text);
    EXPECT_EQ(doc.at("lockedBlocks"), Json::array());
    EXPECT_EQ(doc.at("saveRecoveryDrafts"), Json::array());
}

// Saving over version 1 makes version 2, whose savedAt becomes the document's updatedAt. Both
// versions keep numbered snapshots under the artifact's versions folder and a null
// createdByTaskId.
TEST_F(ManuscriptCommandsTest, SaveVersionsAndDiff) {
    const Json saved = ok("save_editor_draft", {{"artifactId", artifact_id_},
                                                {"baseVersionNo", 1},
                                                {"contents", saved_text}});
    EXPECT_EQ(saved.at("versionNo"), 2);
    EXPECT_EQ(saved.at("wordCount"), 4);
    EXPECT_EQ(saved.at("artifactId"), artifact_id_);
    EXPECT_EQ(saved.at("savedAt"), document().at("updatedAt"));

    // Payloads may be an object of named fields or an array of the same fields in order, as this
    // call and the second diff call show.
    const Json versions = ok("list_artifact_versions", Json::array({artifact_id_}));
    ASSERT_EQ(versions.size(), 2U);
    const std::vector<std::string_view> texts = {draft_text, saved_text};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string snapshot = versions[k].at("snapshotPath");
        EXPECT_EQ(versions[k].at("versionNo"), k + 1);
        EXPECT_EQ(snapshot, "versions/" + artifact_id_ + (k == 0 ? "/0001.md" : "/0002.md"));
        EXPECT_EQ(read_file(snapshot), texts[k]);
        EXPECT_TRUE(versions[k].at("createdByTaskId").is_null());
    }
    EXPECT_EQ(versions[1].at("versionId"), saved.at("versionId"));

    // "# Ch" and the blank line are kept; by the tie rule, both removals come before the addition.
    const Json line_keys = Json::parse(R"([
        {"kind":"unchanged","content":"# Ch","oldLineNo":1,"newLineNo":1},
        {"kind":"unchanged","content":"","oldLineNo":2,"newLineNo":2},
        {"kind":"removed","content":"## 1.1 待撰写分节","oldLineNo":3,"newLineNo":null},
        {"kind":"removed","content":"","oldLineNo":4,"newLineNo":null},
        {"kind":"added","content":"New paragraph.","oldLineNo":null,"newLineNo":3}])");
    EXPECT_EQ(ok("diff_artifact_versions", {{"artifactId", artifact_id_}, {"fromVersionNo", 1}, {"toVersionNo", 2}}),
              line_keys);
    EXPECT_EQ(ok("diff_artifact_versions", Json::array({artifact_id_, 1, 2})), line_keys);
}

// Once version 2 exists, a save on base 1 conflicts and a blank save is refused. Drafts list
// newest first, so the blank one leads.
TEST_F(ManuscriptCommandsTest, RefusedSavesLeaveRecoveryDrafts) {
    ok("save_editor_draft", {{"artifactId", artifact_id_}, {"baseVersionNo", 1}, {"contents", saved_text}});

    EXPECT_EQ(refused("save_editor_draft",
                      {{"artifactId", artifact_id_}, {"baseVersionNo", 1}, {"contents", "stale edit\n"}}),
              "invalid editor request: version conflict: base=1, current=2");
    EXPECT_EQ(refused("save_editor_draft", Json::array({artifact_id_, 2, " \n\t"})),
              "invalid editor request: editor draft must not be empty");

    const Json drafts = document().at("saveRecoveryDrafts");
    ASSERT_EQ(drafts.size(), 2U);
    EXPECT_EQ(drafts[0].at("reason"), "empty_content");
    EXPECT_EQ(drafts[0].at("canRetry"), false);
    EXPECT_EQ(drafts[1].at("reason"), "version_conflict");
    EXPECT_EQ(drafts[1].at("canRetry"), true);
    EXPECT_EQ(drafts[1].at("baseVersionNo"), 1);
    EXPECT_EQ(drafts[1].at("currentVersionNo"), 2);
    // The conflict draft counts the words of its own text, "stale edit", as 2.
    EXPECT_EQ(drafts[1].at("wordCount"), 2);
    EXPECT_EQ(read_file(drafts[1].at("draftPath")), "stale edit\n");
    EXPECT_EQ(read_file(drafts[0].at("draftPath")), " \n\t");
    EXPECT_EQ(document().at("currentVersionNo"), 2);
}

// An unknown id gives empty dependency lists but is an error for versions and for the document;
// the unknown "extra" field is ignored.
TEST_F(ManuscriptCommandsTest, UnknownIdsAndBadPayloads) {
    EXPECT_EQ(ok("get_artifact_dependencies", {{"artifactId", "NOPE"}}),
              Json::parse(R"({"artifactId":"NOPE","sourceIds":[],"staleReasons":[]})"));
    EXPECT_EQ(refused("list_artifact_versions", {{"artifactId", "NOPE"}}), "artifact not found in project: NOPE");
    EXPECT_EQ(refused("get_editor_document", {{"artifactId", "NOPE"}, {"extra", true}}),
              "artifact not found in project: NOPE");

    // Payload faults are reported before the project is looked at: the project
    // path here does not exist.
    const std::string nowhere = (folder_ / "missing").string();
    struct Case {
        std::string command;
        Json payload;
        std::string detail;
    };
    // The payloads break in different ways: a wrong type, a missing field, a snake_case name, null
    // in place of the object, and null in place of the id list.
    const std::vector<Case> cases = {
        {"diff_artifact_versions", {{"artifactId", 7}, {"fromVersionNo", 1}, {"toVersionNo", 2}},
         "invalid type: integer `7`, expected a string"},
        {"diff_artifact_versions", {{"artifactId", "A"}, {"fromVersionNo", 1}}, "missing field `toVersionNo`"},
        {"list_artifact_versions", {{"artifact_id", "A"}}, "missing field `artifactId`"},
        {"get_editor_document", nullptr, "invalid type: null, expected struct ArtifactIdCommandPayload"},
        {"save_editor_draft",
         {{"artifactId", "A"}, {"baseVersionNo", 1}, {"contents", "x"}, {"acknowledgedLockedBlockIds", nullptr}},
         "invalid type: null, expected a sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto data = run(c.command, c.payload, nowhere);
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().kind(), ErrorKind::JsonAtPath);
        // The message names the command in a payload pseudo-path and carries the parser's detail.
        EXPECT_EQ(data.error().message(), "JSON error at <local-command-payload:" + c.command + ">: " + c.detail);
    }
    // None of the refused commands created the missing project folder.
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// Locked blocks are inserted straight into the database. A save names the unacknowledged anchors
// in creation order and is accepted once both ids are listed, in any order.
TEST_F(ManuscriptCommandsTest, LockedBlocksNeedAcknowledgement) {
    {
        // No command writes locked blocks; the author's tooling would.
        auto connection = open_connection(project_ / "folioxen.sqlite3");
        ASSERT_TRUE(connection.has_value());
        for (const auto& [id, anchor, created_at] :
             {std::tuple{"lb-1", "第一节开头", "2026-07-11T08:00:00Z"}, std::tuple{"lb-2", "引文 3", "2026-07-11T08:00:05Z"}}) {
            auto inserted = connection->execute(
                "INSERT INTO locked_blocks (id, artifact_id, block_anchor, text_hash, locked_by_user_id, created_at) "
                "VALUES (?1, ?2, ?3, 'hash', 'author', ?4)",
                {id, artifact_id_, anchor, created_at});
            ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
        }
    }
    // The inner scope has closed the direct connection before the command reads the document.
    const Json blocks = document().at("lockedBlocks");
    ASSERT_EQ(blocks.size(), 2U);
    EXPECT_EQ(blocks[0].at("blockId"), "lb-1");
    EXPECT_EQ(blocks[0].at("status"), "requires_acknowledgement");

    const Json save = {{"artifactId", artifact_id_}, {"baseVersionNo", 1}, {"contents", saved_text}};
    EXPECT_EQ(refused("save_editor_draft", save),
              "invalid editor request: locked block requires acknowledgement: 第一节开头, 引文 3");
    Json partly = save;
    // Acknowledging lb-2 leaves only the first block's anchor in the message.
    partly["acknowledgedLockedBlockIds"] = {"lb-2"};
    EXPECT_EQ(refused("save_editor_draft", partly),
              "invalid editor request: locked block requires acknowledgement: 第一节开头");
    Json fully = save;
    fully["acknowledgedLockedBlockIds"] = {"lb-2", "lb-1"};
    EXPECT_EQ(ok("save_editor_draft", fully).at("versionNo"), 2);

    // Only the two refusals left drafts; the accepted save added none.
    const Json drafts = document().at("saveRecoveryDrafts");
    ASSERT_EQ(drafts.size(), 2U);
    for (const Json& draft : drafts) EXPECT_EQ(draft.at("reason"), "locked_block_requires_acknowledgement");
}

}  // namespace
}  // namespace folioxen
