/*
 * Tests the default chapter outline a project can be created with, and the chapter and section
 * listings that read it back. One test creates a project with the outline and checks the chapter,
 * its three sections, the first draft file, its first snapshot and the stored artifact and version
 * rows. Others check that bad titles and section counts are refused before anything is written,
 * and that the 1 to 24 bound holds at both ends. The last checks that listings order chapters by
 * number and sections by chapter, then sort order. Each test works in its own TempFolder.
 */
#include "manuscript/project_outline.h"

#include "store/outline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "manuscript/artifact_write.h"
#include "support/temp_folder.h"
#include "support/value_of.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;

using testing::value_of;

// Creates a bare project with no outline, so tests can call initialize_project_outline on it
// themselves.
OpenedProject make_project(const fs::path& folder, std::optional<std::int64_t> target_words = std::nullopt) {
    CreateProjectRequest request;
    request.name = "书";
    request.target_words = target_words;
    return value_of(create_project(folder, request));
}

TEST(DefaultOutline, CreatedWithTheProjectWritesChapterSectionsAndFirstDraft) {
    testing::TempFolder folder;
    CreateProjectRequest request;
    request.name = "书";
    request.target_words = 12000;
    // The spaces around the title test trimming: the chapter is stored as 第一章.
    const OpenedProject project =
        value_of(create_project_with_outline(folder.path(), request, InitialOutline{.chapter_title = " 第一章 "}));

    const auto chapters = value_of(list_chapters(project));
    ASSERT_EQ(chapters.size(), 1u);
    // The request's target of 12000 words becomes the chapter's target, while current words start
    // at 0.
    EXPECT_EQ(Json(chapters[0]), (Json{{"chapterId", "chapter-1"},
                                       {"title", "第一章"},
                                       {"targetWords", 12000},
                                       {"currentWords", 0},
                                       {"status", "not_started"}}));

    // With only a title given in InitialOutline, the outline gets three sections.
    const auto sections = value_of(list_sections(project));
    ASSERT_EQ(sections.size(), 3u);
    // Ids and headings number from 1, so index 2 gives section-3 and heading "1.3 待撰写分节".
    for (std::size_t index = 0; index < sections.size(); ++index) {
        EXPECT_EQ(sections[index].section_id, "section-" + std::to_string(index + 1));
        EXPECT_EQ(sections[index].chapter_id, "chapter-1");
        EXPECT_EQ(sections[index].heading, "1." + std::to_string(index + 1) + " 待撰写分节");
        EXPECT_EQ(sections[index].status, "not_started");
    }
    // Only the first section gets a draft artifact; the others serialize artifactId as JSON null.
    ASSERT_TRUE(sections[0].artifact_id.has_value());
    EXPECT_EQ(Json(sections[1])["artifactId"], nullptr);
    EXPECT_EQ(Json(sections[2])["artifactId"], nullptr);

    const std::string expected = "# 第一章\n\n## 1.1 待撰写分节\n\n";
    // Pins the byte length. Each CJK character takes three UTF-8 bytes, giving 2 + 9 + 2 + 3 + 4 +
    // 15 + 2 = 37.
    ASSERT_EQ(expected.size(), 37u);
    const std::string artifact_id = *sections[0].artifact_id;
    EXPECT_EQ(value_of(read_file_bytes(project.root / "artifacts/chapter-1/section-1-draft.md")), expected);
    // The first snapshot lives under versions/<artifact id>/0001.md and holds the same bytes as
    // the working file.
    EXPECT_EQ(value_of(read_file_bytes(project.root / "versions" / artifact_id / "0001.md")), expected);

    Connection connection = value_of(open_connection(project.db_path));
    // IS NULL yields 1 when the column is empty, so the row proves the draft has no chapter id and
    // no creating task.
    auto artifact = value_of(query_rows(
        connection,
        "SELECT a.artifact_type, a.path, a.current_version, a.chapter_id IS NULL, a.created_by_task_id IS NULL, "
        "v.sha256, v.word_count, v.version_no FROM artifacts a JOIN artifact_versions v ON v.artifact_id = a.id "
        "WHERE a.id = ?1",
        {artifact_id}, [](const Statement& row) -> Result<std::string> {
            // Joins the eight columns with spaces so the whole row compares as one string.
            return fmt::format("{} {} {} {} {} {} {} {}", TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)),
                               TRY(row.integer(3)), TRY(row.integer(4)), TRY(row.text(5)), TRY(row.integer(6)),
                               TRY(row.integer(7)));
        }));
    // Reads as type draft, its path, current version 1, both IS NULL checks true, the snapshot
    // hash, 5 words and version number 1.
    EXPECT_EQ(artifact, (std::vector<std::string>{
                            "draft artifacts/chapter-1/section-1-draft.md 1 1 1 "
                            "e12c49b2390aee735f2389da0d1daba85053e255a784604c7b8e64015c90959f 5 1"}));
}

TEST(DefaultOutline, ChecksTitleThenCountBeforeWritingAnything) {
    testing::TempFolder folder;
    const OpenedProject project = make_project(folder.path());
    struct Case {
        std::string_view title;
        std::int64_t count;
        std::string_view message;
    };
    // The first case has both a blank title (spaces around an ideographic space) and an
    // out-of-range count. Its message is the title one, showing the title is checked before the
    // count.
    const std::vector<Case> cases = {
        {" \u3000 ", 25, "invalid local command request: initial chapter title cannot be empty"},
        {"", 3, "invalid local command request: initial chapter title cannot be empty"},
        {"章", 0, "invalid local command request: initial section count must be between 1 and 24"},
        {"章", 25, "invalid local command request: initial section count must be between 1 and 24"},
        {"章", -1, "invalid local command request: initial section count must be between 1 and 24"},
    };
    // Each call must fail with InvalidLocalCommandRequest, and none may leave a chapter, section
    // or draft folder behind, as the checks after the loop confirm.
    for (const Case& test : cases) {
        auto outlined = initialize_project_outline(project, test.title, test.count);
        ASSERT_FALSE(outlined);
        EXPECT_EQ(outlined.error().kind(), ErrorKind::InvalidLocalCommandRequest);
        EXPECT_EQ(outlined.error().message(), test.message);
    }
    EXPECT_TRUE(value_of(list_chapters(project)).empty());
    EXPECT_TRUE(value_of(list_sections(project)).empty());
    EXPECT_FALSE(fs::exists(project.root / "artifacts/chapter-1"));
}

TEST(DefaultOutline, SectionCountOf25FailsAfterTheProjectExists) {
    testing::TempFolder folder;
    CreateProjectRequest request;
    request.name = "书";
    // Unlike the refusals above, this one comes after the project is written: open_project
    // succeeds on the folder and finds a project with no chapters.
    auto created = create_project_with_outline(folder.path(), request,
                                               InitialOutline{.chapter_title = "第一章", .section_count = 25});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "invalid local command request: initial section count must be between 1 and 24");
    const OpenedProject project = value_of(open_project(folder.path()));
    EXPECT_TRUE(value_of(list_chapters(project)).empty());
}

TEST(DefaultOutline, TwentyFourSectionsAndNoTargetMeansZero) {
    testing::TempFolder folder;
    const OpenedProject project = make_project(folder.path());
    // 24 is the upper bound and is accepted, with ids and headings counting on to section-24 and
    // "1.24 待撰写分节".
    ASSERT_TRUE(initialize_project_outline(project, "章", 24));
    const auto sections = value_of(list_sections(project));
    ASSERT_EQ(sections.size(), 24u);
    EXPECT_EQ(sections.back().section_id, "section-24");
    EXPECT_EQ(sections.back().heading, "1.24 待撰写分节");
    // No target_words was given, so the chapter target reads back as 0.
    EXPECT_EQ(value_of(list_chapters(project))[0].target_words, 0);
}

TEST(ChapterAndSectionLists, OrderByChapterNumberThenSortOrder) {
    testing::TempFolder folder;
    const OpenedProject project = make_project(folder.path());
    Connection connection = value_of(open_connection(project.db_path));
    // Chapter c2 is inserted before c1, so the order comes from chapter_no, not insertion. c2 also
    // has a NULL target and a free-text status that must come back as stored.
    ASSERT_TRUE(connection.execute(
        "INSERT INTO chapters (id, project_id, chapter_no, title, stage_status, target_words, current_words) VALUES "
        "('c2', ?1, 2, '二', '已完成', NULL, 30), ('c1', ?1, 1, '一', 'not_started', 500, 0)",
        {project.project_id()}));
    // Sections list by chapter, then sort_order: s1-2 comes before s1-9 since 2 < 9, and s2-1 is
    // last because it belongs to chapter 2.
    ASSERT_TRUE(connection.execute_script(
        "INSERT INTO sections (id, chapter_id, sort_order, heading, status) VALUES "
        "('s2-1', 'c2', 1, 'b', '等待资料'), ('s1-9', 'c1', 9, 'a', 'done'), ('s1-2', 'c1', 2, 'c', 'x');"));

    const auto chapters = value_of(list_chapters(project));
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].chapter_id, "c1");
    EXPECT_EQ(chapters[1].chapter_id, "c2");
    EXPECT_EQ(chapters[1].target_words, 0) << "NULL target reads as 0";
    EXPECT_EQ(chapters[1].current_words, 30);
    EXPECT_EQ(chapters[1].status, "已完成");

    std::vector<std::string> ids;
    for (const SectionRecord& section : value_of(list_sections(project))) ids.push_back(section.section_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"s1-2", "s1-9", "s2-1"}));
}

}  // namespace
}  // namespace folioxen
