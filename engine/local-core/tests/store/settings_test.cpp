/*
 * Tests that project settings are validated, shown and updated. validate_project_settings_values
 * reports every broken rule in a fixed order: name, then targetWords, then timeBoundary.
 * update_project_settings refuses with only the first issue and leaves project.json untouched. On
 * success it writes trimmed values to both the manifest and the projects row. The fixture creates
 * each project under a fixed clock, so createdAt and updatedAt can be checked exactly.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/temp_folder.h"
#include "support/test_clock.h"
#include "support/value_of.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;

using testing::value_of;

// Joins `times` copies of `text`, and zero copies give an empty string. Each "字" is three UTF-8
// bytes, so 64 copies pass and 65 fail, which shows the limit counts characters rather than bytes.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t index = 0; index < times; ++index) out += text;
    return out;
}

using Issues = std::vector<std::pair<std::string, std::string>>;

// Keeps the records' order, so comparing with an expected list also checks rule order.
Issues issues_of(const std::vector<ProjectSettingsValidationIssueRecord>& records) {
    Issues issues;
    for (const auto& record : records) issues.emplace_back(record.field, record.message);
    return issues;
}

// Trimming removes ASCII spaces and the ideographic space U+3000 before the length and emptiness
// checks. A blank boundary and an absent target or boundary raise no issue. Zero and negative
// targets both fail.
TEST(ProjectSettingsValidation, ReportsEveryBrokenRuleInRuleOrder) {
    const std::pair<std::string, std::string> name_issue = {"name", "project name must not be empty"};
    const std::pair<std::string, std::string> target_issue = {"targetWords", "target words must be greater than zero"};
    const std::pair<std::string, std::string> boundary_issue = {"timeBoundary",
                                                                "time boundary must be at most 64 characters"};
    struct Case {
        std::string_view name;
        std::string project_name;
        std::optional<std::int64_t> target;
        std::optional<std::string> boundary;
        Issues expected;
    };
    const std::vector<Case> cases = {
        {"all fine", "书", 1, "1949", {}},
        {"absent target and boundary", "书", std::nullopt, std::nullopt, {}},
        {"all three broken", "  ", 0, repeated("字", 65), {name_issue, target_issue, boundary_issue}},
        {"negative target", "书", -5, std::nullopt, {target_issue}},
        {"64 Chinese characters with spaces around", "书", 1, " " + repeated("字", 64) + " \u3000", {}},
        {"65 Chinese characters", "书", 1, repeated("字", 65), {boundary_issue}},
        {"64 ASCII characters with spaces around", "书", 1, "  " + repeated("a", 64) + "  ", {}},
        {"blank boundary", "书", 1, "   ", {}},
        {"ideographic space only name", "\u3000", 1, std::nullopt, {name_issue}},
    };
    // Streaming the case name identifies which case failed.
    for (const Case& test : cases)
        EXPECT_EQ(issues_of(validate_project_settings_values(test.project_name, test.target, test.boundary)),
                  test.expected)
            << test.name;
}

class ProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock only lasts for SetUp, so later calls see another time unless a test sets its
        // own.
        const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
        CreateProjectRequest request;
        request.name = "书";
        request.target_words = 80000;
        request.time_boundary = "1949 年以前";
        project = value_of(create_project(folder.path(), request));
    }

    // Every request asks for HistoryBook, while the created project is shown as professional_book,
    // so a successful update changes the type.
    UpdateProjectSettingsRequest request(std::string name, std::optional<std::int64_t> target,
                                         std::optional<std::string> boundary) {
        return {std::move(name), ProjectType::HistoryBook, target, std::move(boundary)};
    }

    // Returns the raw bytes, so comparisons detect any rewrite, even one that produces equal JSON.
    std::string manifest_text() { return value_of(read_file_bytes(project.root / "project.json")); }

    testing::TempFolder folder;
    OpenedProject project;
};

TEST_F(ProjectSettingsTest, WorkspaceShowsTheStoredValuesAndTheirIssues) {
    const Json record = value_of(get_project_settings_workspace(project));
    EXPECT_EQ(record, (Json{
                          {"projectId", project.project_id()},
                          {"name", "书"},
                          {"projectType", "professional_book"},
                          {"rootPath", project.root.string()},
                          {"workflowVersion", "2026-07-10.mvp"},
                          {"createdAt", "2026-07-11T08:00:00Z"},
                          {"updatedAt", "2026-07-11T08:00:00Z"},
                          {"targetWords", 80000},
                          {"timeBoundary", "1949 年以前"},
                          {"collaborationEnabled", false},
                          {"localOnly", true},
                          {"editableFields", {"name", "projectType", "targetWords", "timeBoundary"}},
                          {"validationIssues", Json::array()},
                      }));

    // Values the update would refuse, written by hand.
    project.manifest.name = " ";
    // Only the in-memory manifest changes. The flagged issues show that the workspace validates
    // the values held by `project` instead of reading the file again.
    project.manifest.target_words = 0;
    project.manifest.time_boundary = repeated("字", 65);
    const ProjectSettingsRecord flagged = value_of(get_project_settings_workspace(project));
    EXPECT_EQ(issues_of(flagged.validation_issues).size(), 3u);
    // The first issue is the name, following rule order.
    EXPECT_EQ(Json(flagged)["validationIssues"][0], (Json{{"field", "name"}, {"message", "project name must not be empty"}}));
}

// Each error message has the form "invalid project settings request: <field>: <message>".
TEST_F(ProjectSettingsTest, UpdateRefusesWithTheFirstIssueAndWritesNothing) {
    const std::string before = manifest_text();
    struct Case {
        UpdateProjectSettingsRequest request;
        std::string_view message;
    };
    // The first case breaks all three rules, yet only the name issue is reported.
    const std::vector<Case> cases = {
        {request("  ", 0, repeated("字", 65)), "invalid project settings request: name: project name must not be empty"},
        {request("书", -5, std::nullopt),
         "invalid project settings request: targetWords: target words must be greater than zero"},
        {request("书", 1, repeated("字", 65)),
         "invalid project settings request: timeBoundary: time boundary must be at most 64 characters"},
    };
    for (const Case& test : cases) {
        auto updated = update_project_settings(project, test.request);
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error().kind(), ErrorKind::InvalidProjectSettingsRequest);
        EXPECT_EQ(updated.error().message(), test.message);
    }
    // None of the three refusals changed project.json.
    EXPECT_EQ(manifest_text(), before);
}

TEST_F(ProjectSettingsTest, UpdateStoresTrimmedValuesInManifestAndRow) {
    const std::string boundary = repeated("字", 64);
    ProjectSettingsRecord record;
    {
        // The inner scope ends this clock, so updated_at takes the new time while created_at keeps
        // the fixture's time.
        const testing::ScopedTestClock clock("2026-07-12T09:30:00Z");
        record = value_of(update_project_settings(project, request("  新书名 ", 120000, " " + boundary + "\u3000 ")));
    }
    EXPECT_EQ(record.name, "新书名");
    EXPECT_EQ(record.project_type, ProjectType::HistoryBook);
    EXPECT_EQ(record.target_words, 120000);
    EXPECT_EQ(record.time_boundary, boundary);
    EXPECT_EQ(record.updated_at, "2026-07-12T09:30:00Z");
    EXPECT_EQ(record.created_at, "2026-07-11T08:00:00Z");
    EXPECT_TRUE(record.validation_issues.empty());

    // Reopening from disk shows the trimmed values were stored, and that the id and created_at
    // were kept.
    const OpenedProject reopened = value_of(open_project(folder.path()));
    EXPECT_EQ(reopened.manifest.name, "新书名");
    EXPECT_EQ(reopened.manifest.time_boundary, boundary);
    EXPECT_EQ(reopened.manifest.project_id, project.manifest.project_id);
    EXPECT_EQ(reopened.manifest.created_at, project.manifest.created_at);
    Connection connection = value_of(open_connection(project.db_path));
    // The columns are joined with '|' so one query checks them all, including project_type stored
    // as history_book.
    EXPECT_EQ(value_of(require_row(query_single_text(
                  connection, "SELECT name || '|' || project_type || '|' || target_words || '|' || time_boundary || "
                              "'|' || created_at FROM projects", {}))),
              "新书名|history_book|120000|" + boundary + "|2026-07-11T08:00:00Z");
}

TEST_F(ProjectSettingsTest, BlankBoundaryAndAbsentTargetRemoveTheirKeys) {
    // Inserts an unknown "notes" key right after the opening brace, then reopens so the project
    // loads that file.
    ASSERT_TRUE(atomic_write_bytes(project.root / "project.json",
                                   manifest_text().replace(1, 0, "\n  \"notes\": \"dropped on rewrite\",")));
    project = value_of(open_project(folder.path()));
    const ProjectSettingsRecord record = value_of(update_project_settings(project, request("书", std::nullopt, "   ")));
    EXPECT_EQ(Json(record)["timeBoundary"], nullptr);
    EXPECT_EQ(Json(record)["targetWords"], nullptr);
    const std::string text = manifest_text();
    EXPECT_EQ(text.find("timeBoundary"), std::string::npos);
    EXPECT_EQ(text.find("targetWords"), std::string::npos);
    // The rewrite is built only from known fields, so the extra key is dropped.
    EXPECT_EQ(text.find("notes"), std::string::npos);
    Connection connection = value_of(open_connection(project.db_path));
    // Each IS NULL gives 1 or 0, so a result of 2 means both columns are NULL.
    EXPECT_EQ(value_of(require_row(query_single_i64(
                  connection, "SELECT (target_words IS NULL) + (time_boundary IS NULL) FROM projects", {}))),
              2);
}

}  // namespace
}  // namespace folioxen
