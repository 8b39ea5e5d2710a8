/*
 * Tests get_delivery_readiness, which selects chapters (all, or the given ids), finds each one's
 * final artifact, reads its file and collects issue codes in a fixed order. It also sums artifact
 * and word counts. IO problems other than a missing file fail the call itself instead of adding an
 * issue. delivery_non_heading_text, which strips heading lines to test for body text, is checked
 * on its own at the end.
 */
#include "delivery/readiness.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "delivery_fixture.h"

namespace folioxen {
namespace {

using testing::DeliveryProjectTest;

// Shared body with one heading and one body line; its hash and word count of 10 appear in the
// expectations.
constexpr std::string_view body = "# 第一章\n\n正文一段。\n";

class ReadinessTest : public DeliveryProjectTest {
protected:
    // With no ids, every chapter of the project is selected.
    DeliveryReadinessRecord readiness(const std::vector<std::string>& chapter_ids = {}) {
        auto record = get_delivery_readiness(project_, chapter_ids);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(DeliveryReadinessRecord{});
    }

    // Reduces a record to its issue codes in order, which is what most tests compare.
    static std::vector<std::string> codes(const DeliveryReadinessRecord& record) {
        std::vector<std::string> codes;
        for (const DeliveryValidationIssueRecord& issue : record.issues) codes.push_back(issue.code);
        return codes;
    }
};

// An empty project gives a single issue with no chapter id. An unknown id adds a critical
// CHAPTER_NOT_FOUND for that id before NO_CHAPTERS_SELECTED, since nothing matched.
TEST_F(ReadinessTest, NothingToSelect) {
    const DeliveryReadinessRecord empty = readiness();
    EXPECT_FALSE(empty.ready);
    EXPECT_EQ(empty.selected_chapter_count, 0);
    ASSERT_EQ(codes(empty), (std::vector<std::string>{"NO_CHAPTERS_SELECTED"}));
    EXPECT_EQ(empty.issues[0].message, "没有可交付章节。");
    EXPECT_EQ(empty.issues[0].chapter_id, std::nullopt);

    const DeliveryReadinessRecord unknown = readiness({"x"});
    EXPECT_EQ(codes(unknown), (std::vector<std::string>{"CHAPTER_NOT_FOUND", "NO_CHAPTERS_SELECTED"}));
    EXPECT_EQ(unknown.issues[0].message, "选定章节不存在：x");
    EXPECT_EQ(unknown.issues[0].chapter_id, "x");
    EXPECT_EQ(unknown.issues[0].severity, "critical");
}

TEST_F(ReadinessTest, AReadyChapterCarriesItsFinalArtifact) {
    insert_ready_chapter("c1", 1, "第一章", body);
    const DeliveryReadinessRecord record = readiness();
    EXPECT_TRUE(record.ready);
    EXPECT_TRUE(record.issues.empty());
    ASSERT_EQ(record.chapters.size(), 1U);
    const DeliveryChapterRecord& chapter = record.chapters[0];
    EXPECT_EQ(chapter.artifact_id, "artifact-c1");
    EXPECT_EQ(chapter.artifact_version_id, "artifact-c1-v");
    EXPECT_EQ(chapter.artifact_path, "artifacts/final/c1.md");
    EXPECT_EQ(chapter.artifact_sha256, sha256_hex(body));
    EXPECT_EQ(chapter.word_count, 10);
    EXPECT_EQ(record.artifact_count, 1);
    EXPECT_EQ(record.total_words, 10);
}

// Finalized means stage assemble or word_delivery, or status exactly 已完成 or 定稿. Comparison is
// exact: "Completed", "Finalize" and "finalized " do not count. Each case gets a new chapter
// number from the counter.
TEST_F(ReadinessTest, FinalizedByStageOrByStatusExactly) {
    struct Case {
        std::string_view stage;
        std::string_view status;
        bool finalized;
    };
    const Case cases[] = {
        {"assemble", "not_started", true},  {"draft", "已完成", true},   {"draft", "Completed", false},
        {"word_delivery", "x", true},       {"draft", "定稿", true},      {"Finalize", "finalized ", false},
    };
    std::int64_t number = 0;
    for (const Case& test_case : cases) {
        const std::string id = "c" + std::to_string(++number);
        insert_chapter(id, number, "章", test_case.stage, test_case.status);
        insert_artifact("a" + id, id, "final/" + id + ".md", body);
        const DeliveryReadinessRecord record = readiness({id});
        EXPECT_EQ(record.ready, test_case.finalized) << test_case.stage << "/" << test_case.status;
        if (!test_case.finalized) {
            EXPECT_EQ(codes(record), (std::vector<std::string>{"CHAPTER_NOT_FINALIZED"}));
        }
    }
}

// Issues come chapter by chapter. c1 has only headings, so its body is empty. c2's stored hash of
// 64 zeros mismatches, and its "###" line still counts as body. c3's file is deleted, yet the
// stale and empty checks still run and the chapter keeps its artifact id.
TEST_F(ReadinessTest, FileProblemsAreIssuesInTheirOrder) {
    insert_chapter("c1", 1, "标题");
    insert_artifact("a1", "c1", "artifacts/final/c1.md", "# 一\n\n## 二\n\n");  // headings only
    insert_chapter("c2", 2, "标题二");
    insert_artifact("a2", "c2", "artifacts/final/c2.md", "###\n", "final", 1, 0, std::string(64, '0'));
    insert_stale_mark("a2");
    insert_chapter("c3", 3, "标题三");
    insert_artifact("a3", "c3", "artifacts/final/c3.md", body, "final", 1, std::nullopt);
    insert_stale_mark("a3");
    std::filesystem::remove(project_.root / "artifacts/final/c3.md");

    const DeliveryReadinessRecord record = readiness();
    EXPECT_FALSE(record.ready);
    EXPECT_EQ(codes(record), (std::vector<std::string>{"CHAPTER_BODY_EMPTY", "ARTIFACT_HASH_MISMATCH",
                                                       "ARTIFACT_STALE", "ARTIFACT_EMPTY", "ARTIFACT_FILE_MISSING",
                                                       "ARTIFACT_STALE", "ARTIFACT_EMPTY"}));
    EXPECT_EQ(record.issues[0].message, "定稿章节缺少非标题正文：标题");
    EXPECT_EQ(record.issues[1].message, "定稿Artifact哈希不匹配：artifacts/final/c2.md");
    EXPECT_EQ(record.issues[4].message, "定稿Artifact文件不存在：artifacts/final/c3.md");
    EXPECT_EQ(record.issues[4].artifact_id, "a3");
    EXPECT_EQ(record.chapters[2].artifact_id, "a3");
    EXPECT_EQ(record.chapters[2].word_count, 0);
}

// The stored path climbs out of the project root to a real file with the right hash and a word
// count of 3. It must still read as missing, and no other issue is added.
TEST_F(ReadinessTest, AStoredPathOutsideTheProjectCountsAsMissing) {
    // A file beside the project that the stored path would reach.
    std::ofstream(folder_.path() / "outside.md") << body;
    insert_chapter("c1", 1, "标题");
    execute("INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path, current_version) "
            "VALUES ('a1', ?1, 'c1', 'final', '../outside.md', 1)",
            {project_.project_id()});
    execute("INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_at) "
            "VALUES ('v1', 'a1', 1, ?1, 3, 't')",
            {sha256_hex(body)});
    EXPECT_EQ(codes(readiness()), (std::vector<std::string>{"ARTIFACT_FILE_MISSING"}));
}

// The final-typed artifact at version 3 wins over a draft whose path holds "Final" at version 2. A
// version-9 draft with no "final" in its type or path is not a candidate.
TEST_F(ReadinessTest, FinalArtifactChoice) {
    insert_chapter("c1", 1, "标题");
    insert_artifact("by-path", "c1", "artifacts/chapter-Final.md", "旧。\n", "draft", 2);
    insert_artifact("newer", "c1", "artifacts/z-final.md", "新。\n", "final", 3);
    insert_artifact("not-final", "c1", "artifacts/other.md", "无。\n", "draft", 9);
    EXPECT_EQ(readiness().chapters.at(0).artifact_id, "newer");

    insert_chapter("c2", 2, "标题二");
    // Both types count as final at the same version, and "a" is chosen over "b".
    insert_artifact("b", "c2", "b.md", "乙。\n", "chapter_final", 1);
    insert_artifact("a", "c2", "a.md", "甲。\n", "final_manuscript", 1);
    EXPECT_EQ(readiness({"c2"}).chapters.at(0).artifact_id, "a");

    insert_chapter("c3", 3, "标题三");
    // An artifact with no chapter id is never linked, even though its path names a final chapter.
    insert_artifact("loose", std::nullopt, "artifacts/chapter-final-3.md", "散。\n", "draft", 1);
    EXPECT_EQ(codes(readiness({"c3"})), (std::vector<std::string>{"FINAL_ARTIFACT_MISSING"}));
}

// Results follow chapter numbers, not request order, and an unknown id is reported while the
// others are still selected. A repeated id is counted twice, doubling the totals, and the
// repetition is reported as a duplicate number.
TEST_F(ReadinessTest, SelectionChecksAndRepeatedIds) {
    insert_ready_chapter("c3", 3, "三", body);
    insert_ready_chapter("c1", 1, "一", body);
    insert_ready_chapter("c2", 2, "二", body);
    // Number 0 and a title of a space plus an ideographic space make this chapter fail both the
    // title and the number checks.
    insert_chapter("blank", 0, " \u3000", "finalize", "completed", 7);

    const DeliveryReadinessRecord ordered = readiness({"c3", "nope", "c1", "c2"});
    std::vector<std::string> chapter_ids;
    for (const DeliveryChapterRecord& chapter : ordered.chapters) chapter_ids.push_back(chapter.chapter_id);
    EXPECT_EQ(chapter_ids, (std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(codes(ordered), (std::vector<std::string>{"CHAPTER_NOT_FOUND"}));

    const DeliveryReadinessRecord twice = readiness({"c1", "c1"});
    EXPECT_EQ(twice.selected_chapter_count, 2);
    EXPECT_EQ(twice.artifact_count, 2);
    EXPECT_EQ(twice.total_words, 20);
    ASSERT_EQ(codes(twice), (std::vector<std::string>{"CHAPTER_ORDER_INVALID"}));
    EXPECT_EQ(twice.issues[0].message, "章节编号重复：1");

    const DeliveryReadinessRecord blank = readiness({"blank"});
    EXPECT_EQ(codes(blank), (std::vector<std::string>{"CHAPTER_TITLE_EMPTY", "CHAPTER_ORDER_INVALID",
                                                      "FINAL_ARTIFACT_MISSING"}));
    EXPECT_EQ(blank.issues[1].message, "章节编号必须为正整数： \u3000");
    // With no final artifact, total_words still holds the 7 given to insert_chapter, while
    // artifact_count stays 0.
    EXPECT_EQ(blank.total_words, 7);
    EXPECT_EQ(blank.artifact_count, 0);
}

// A folder in place of the artifact file is an IO failure of the whole call, unlike a missing
// file, which is only an issue.
TEST_F(ReadinessTest, AFolderAtTheArtifactPathIsAnIoError) {
    insert_chapter("c1", 1, "标题");
    insert_artifact("a1", "c1", "artifacts/final/c1.md", body);
    std::filesystem::remove(project_.root / "artifacts/final/c1.md");
    std::filesystem::create_directory(project_.root / "artifacts/final/c1.md");
    auto record = get_delivery_readiness(project_, {});
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().kind(), ErrorKind::IoAtPath);
}

// A heading line is 1 to 6 '#' followed by a space and text; such lines are dropped. "###" alone,
// "#######", "#text" and "#\ttab" are kept. Lines are trimmed, blank lines and \r are removed, and
// the result is joined with \n and has no final newline. So "# " trims to "#" and is kept.
TEST(DeliveryNonHeadingText, KeepsBodyLinesOnly) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"# 一\n\n## 二\n\n", ""},
        {"###\n", "###"},
        {"####### seven\n#text\n#\ttab\n", "####### seven\n#text\n#\ttab"},
        {"  # 标题\r\n  正文  \r\n\r\n尾", "正文\n尾"},
        {"# \n", "#"},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(delivery_non_heading_text(test_case.text), test_case.expected) << test_case.text;
    }
}

}  // namespace
}  // namespace folioxen
