/*
 * Tests for get_chapter_progress_workspace, which turns a project's chapters, sections, artifacts,
 * stale marks, quality findings, versions and events into one record per chapter plus workspace
 * totals. ChapterProgressTest builds on CareProjectTest: insert_finding writes a quality_findings
 * row, and item picks one chapter's record out of a workspace by id. Each test seeds rows with the
 * fixture helpers, calls get_chapter_progress_workspace once, and checks the records. The main
 * test gives each chapter exactly one deciding condition, so each expectation row shows which
 * status rule fired and which counts it used. The last test checks the JSON form and the clock
 * fallback for an empty project.
 */
#include "care/chapter_progress.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "care/care_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::CareProjectTest;

class ChapterProgressTest : public CareProjectTest {
protected:
    // Only id, chapter, severity and status vary between calls. The other columns get fixed filler
    // values, so every finding differs only in the fields the progress rules are checked against.
    void insert_finding(std::string_view id, std::string_view chapter_id, std::string_view severity,
                        std::string_view status) {
        execute(
            "INSERT INTO quality_findings (id, project_id, chapter_id, gate_code, "
            "finding_code, severity, status, "
            "message, created_at) VALUES (?1, ?2, ?3, 'g', 'f', ?4, ?5, 'm', 't')",
            {id, project_.project_id(), chapter_id, severity, status});
    }

    // A linear scan that returns a copy. When the id is absent it records a non-fatal failure and
    // returns a default record, so the calling test keeps running and reports every mismatch, not
    // just the first.
    ChapterProgressItemRecord item(const ChapterProgressWorkspaceRecord& workspace, std::string_view chapter_id) {
        for (const auto& chapter : workspace.chapters) {
            if (chapter.chapter_id == chapter_id) return chapter;
        }
        ADD_FAILURE() << "no chapter " << chapter_id;
        return {};
    }
};

TEST_F(ChapterProgressTest, StatusAndNextActionFollowTheFirstRuleThatHolds) {
    insert_source("s1");
    // One counter numbers both chapters and sections, so every inserted chapter and section gets a
    // distinct number in insertion order.
    int number = 0;
    const auto chapter = [&](std::string_view id, std::int64_t current_words = 0) {
        insert_chapter(id, ++number, 1000, current_words);
    };
    chapter("empty");
    // 500 current words and no sections still count as in progress, so words alone are enough.
    chapter("words", 500);
    chapter("done");
    // All three of these status strings count as completed: the expected counts for this chapter
    // are 3 sections, 3 completed.
    for (const char* status : {"completed", "已完成", "已锁定"})
        insert_section(fmt::format("done-{}", status), "done", ++number, status);
    chapter("done-plus-artifact");
    // One not_started section among three completed ones keeps the chapter in_progress instead of
    // completed; its artifact adds 1 to the artifact count.
    for (const char* status : {"completed", "已完成", "已锁定", "not_started"}) {
        insert_section(fmt::format("dpa-{}", status), "done-plus-artifact", ++number, status);
    }
    insert_artifact("dpa-a", "artifacts/dpa.md", "done-plus-artifact");
    // One of two sections completed, with no words and no artifact, still reads as not_started:
    // partial completion on its own is not progress.
    chapter("done-plus-nothing");
    for (const char* status : {"completed", "not_started"})
        insert_section(fmt::format("dpn-{}", status), "done-plus-nothing", ++number, status);
    chapter("queued");
    // A queued section is counted as running, which makes the chapter in_progress.
    insert_section("q1", "queued", ++number, "queued");
    chapter("cased");
    // A capital first letter and a leading space both miss the completed match, so status strings
    // are compared exactly: 2 sections, 0 completed.
    insert_section("cs1", "cased", ++number, "Completed");
    insert_section("cs2", "cased", ++number, " completed");
    chapter("warned");
    // An open warning counts as an open issue but not a blocking one, and the chapter stays
    // not_started.
    insert_finding("f-w", "warned", "warning", "open");
    chapter("critical");
    // A critical finding awaiting user confirmation counts as open and blocking, which makes the
    // chapter blocked. Its next action includes the open count, 1.
    insert_finding("f-c", "critical", "critical", "needs_user_confirmation");
    chapter("closed");
    // Resolved and dismissed findings count toward neither open nor blocking issues, even at
    // critical or major severity.
    insert_finding("f-r", "closed", "critical", "resolved");
    insert_finding("f-d", "closed", "major", "dismissed");
    chapter("blocked-and-stale");
    // This section status alone makes the chapter blocked. Blocked wins over the stale artifact
    // here, and the next action reports 0 open issues because no finding exists.
    insert_section("bs1", "blocked-and-stale", ++number, "等待资料");
    insert_artifact("bs-a", "artifacts/bs.md", "blocked-and-stale");
    insert_stale_mark("bs-m", "bs-a", "s1");
    chapter("stale");
    // The artifact has no chapter of its own. It reaches this chapter only as the section's
    // current artifact.
    insert_artifact("st-a", "artifacts/st.md");
    insert_section("st1", "stale", ++number, "completed", "st-a");
    // Three marks on one artifact give 1 stale artifact and 1 stale section. The next action's 2
    // matches those two counts added together, not the number of marks.
    for (const char* mark : {"st-m1", "st-m2", "st-m3"}) insert_stale_mark(mark, "st-a", "s1");

    struct Case {
        std::string chapter_id;
        std::string status;
        std::string next_action;
        std::vector<std::int64_t> counts;  // sections, completed, running, blocked, stale sections,
                                           // artifacts, stale artifacts, open issues, blocking issues
    };
    const Case cases[] = {
        {"empty", "not_started", "启动章节规划", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"words", "in_progress", "继续完成剩余分节", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"done", "completed", "可进入交付检查", {3, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"done-plus-artifact", "in_progress", "继续完成剩余分节", {4, 3, 0, 0, 0, 1, 0, 0, 0}},
        {"done-plus-nothing", "not_started", "启动章节规划", {2, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"queued", "in_progress", "继续完成剩余分节", {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"cased", "not_started", "启动章节规划", {2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"warned", "not_started", "启动章节规划", {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"critical", "blocked", "处理 1 个未解决问题", {0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"closed", "not_started", "启动章节规划", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"blocked-and-stale", "blocked", "处理 0 个未解决问题", {1, 0, 0, 1, 0, 1, 1, 0, 0}},
        // Three marks on the section's artifact: the section still counts once.
        {"stale", "stale", "重跑 2 个过期项", {1, 1, 0, 0, 1, 1, 1, 0, 0}},
    };
    const ChapterProgressWorkspaceRecord workspace = get_chapter_progress_workspace(project_).value();
    // The total must equal the twelve table rows, so no chapter is dropped and none appears twice.
    ASSERT_EQ(workspace.chapter_count, static_cast<std::int64_t>(std::size(cases)));
    for (const Case& c : cases) {
        const ChapterProgressItemRecord got = item(workspace, c.chapter_id);
        EXPECT_EQ(got.status, c.status) << c.chapter_id;
        EXPECT_EQ(got.next_action, c.next_action) << c.chapter_id;
        EXPECT_EQ((std::vector<std::int64_t>{got.section_count, got.completed_section_count, got.running_section_count,
                                             got.blocked_section_count, got.stale_section_count, got.artifact_count,
                                             got.stale_artifact_count, got.open_issue_count, got.blocking_issue_count}),
                  c.counts)
            << c.chapter_id;
    }
    // blocked covers critical and blocked-and-stale. completed covers only done. active matches
    // the three in_progress rows: words, done-plus-artifact and queued.
    EXPECT_EQ(workspace.blocked_chapter_count, 2);
    EXPECT_EQ(workspace.stale_chapter_count, 1);
    EXPECT_EQ(workspace.completed_chapter_count, 1);
    EXPECT_EQ(workspace.active_chapter_count, 3);
}

// Checks chapter order: status rank first, then the raw bytes of the chapter id, not the chapter
// number.
TEST_F(ChapterProgressTest, OrderIsStatusRankThenChapterIdBytes) {
    insert_chapter("chapter-1", 1);
    insert_chapter("chapter-2", 2);
    insert_chapter("chapter-10", 10);
    // Both completed chapters share a rank, so the id decides. "chapter-1" is a prefix of
    // "chapter-10" and sorts first, even though chapter-2 sits between them by number.
    for (const char* chapter : {"chapter-1", "chapter-10"})
        insert_section(std::string(chapter) + "-s", chapter, 1, "已完成");
    // The blocked chapter comes first despite the larger id, because rank is compared before id.
    insert_section("chapter-2-s", "chapter-2", 1, "blocked");
    const ChapterProgressWorkspaceRecord workspace = get_chapter_progress_workspace(project_).value();
    std::vector<std::string> order;
    for (const auto& chapter : workspace.chapters) order.push_back(chapter.chapter_id);
    EXPECT_EQ(order, (std::vector<std::string>{"chapter-2", "chapter-1", "chapter-10"}));
}

// Targets are 0, 1000 and null, and current words are 300, 1500 and 0.
TEST_F(ChapterProgressTest, WordProgressAndActivityTimes) {
    insert_chapter("c1", 1, 0, 300);
    insert_chapter("c2", 2, 1000, 1500);
    insert_chapter("c3", 3, std::nullopt, 0);
    insert_section("c1-s", "c1", 1, "running");
    insert_artifact("a1", "artifacts/a1.md", "c1");
    insert_version("a1", 1, "2026-12-03T00:00:00Z");
    insert_version("a1", 2, "2026-12-05T00:00:00Z");
    insert_event(Event("e1").at("2026-12-04T00:00:00Z").section("c1-s"));
    insert_event(Event("e2").at("2026-12-06T00:00:00Z").chapter("c2"));
    const ChapterProgressWorkspaceRecord workspace = get_chapter_progress_workspace(project_).value();
    // A zero target gives 0.0 progress instead of dividing by zero.
    EXPECT_EQ(item(workspace, "c1").word_progress, 0.0);
    // 1500 of 1000 words is capped at 1.0.
    EXPECT_EQ(item(workspace, "c2").word_progress, 1.0);
    // The latest of c1's artifact versions (12-03, 12-05) and its section's event (12-04) wins.
    EXPECT_EQ(item(workspace, "c1").last_activity_at, "2026-12-05T00:00:00Z");
    EXPECT_EQ(item(workspace, "c2").last_activity_at, "2026-12-06T00:00:00Z");
    EXPECT_EQ(item(workspace, "c3").last_activity_at, std::nullopt);
    // The workspace time is the latest activity of any chapter, here c2's event.
    EXPECT_EQ(workspace.updated_at, "2026-12-06T00:00:00Z");
    // Null and zero targets add nothing: 0 + 1000 + 0. Current words add up to 300 + 1500 + 0 =
    // 1800.
    EXPECT_EQ(workspace.total_target_words, 1000);
    EXPECT_EQ(workspace.total_current_words, 1800);
    // The overall figure, 1800 / 1000, is capped at 1.0 like the per-chapter one.
    EXPECT_EQ(workspace.overall_word_progress, 1.0);
}

// An artifact of one chapter that is also the current artifact of another
// chapter's section counts in both: its marks, its sources and its versions.
TEST_F(ChapterProgressTest, AnArtifactSharedByTwoChaptersCountsInEach) {
    insert_chapter("c1", 1);
    insert_chapter("c2", 2);
    insert_chapter("c3", 3);
    for (const char* source : {"s1", "s2", "s3"}) insert_source(source);
    // "shared" belongs to c1 and is also the current artifact of c2-s1. "own" belongs to c2 and is
    // the current artifact of c3-s1.
    insert_artifact("shared", "artifacts/shared.md", "c1");
    insert_artifact("own", "artifacts/own.md", "c2");
    insert_section("c2-s1", "c2", 1, "completed", "shared");
    insert_section("c2-s2", "c2", 2, "completed", "own");
    insert_section("c3-s1", "c3", 1, "completed", "own");
    const auto depend = [&](std::string_view artifact, std::string_view source) {
        execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) VALUES (?1, ?2, 't')",
                {artifact, source});
    };
    depend("shared", "s1");
    depend("shared", "s2");
    // s2 feeds both of c2's artifacts, but c2 reports 3 sources (s1, s2, s3), so shared sources
    // are counted once per chapter.
    depend("own", "s2");
    depend("own", "s3");
    // Two marks on the same artifact still count it as one stale artifact.
    for (const char* mark : {"m1", "m2"}) insert_stale_mark(mark, "shared", "s1");
    insert_version("shared", 1, "2026-12-09T00:00:00Z");
    insert_version("own", 1, "2026-12-02T00:00:00Z");
    // c3's event on 12-03 is newer than its artifact version on 12-02, so the event sets c3's last
    // activity.
    insert_event(Event("e1").at("2026-12-03T00:00:00Z").section("c3-s1"));

    const ChapterProgressWorkspaceRecord workspace = get_chapter_progress_workspace(project_).value();
    struct Expected {
        std::string chapter_id;
        std::int64_t artifacts, stale_artifacts, sources, stale_sections;
        std::string last_activity_at;
    };
    for (const Expected& expected : std::vector<Expected>{
             {"c1", 1, 1, 2, 0, "2026-12-09T00:00:00Z"},
             {"c2", 2, 1, 3, 1, "2026-12-09T00:00:00Z"},
             {"c3", 1, 0, 2, 0, "2026-12-03T00:00:00Z"},
         }) {
        SCOPED_TRACE(expected.chapter_id);
        const ChapterProgressItemRecord chapter = item(workspace, expected.chapter_id);
        EXPECT_EQ(chapter.artifact_count, expected.artifacts);
        EXPECT_EQ(chapter.stale_artifact_count, expected.stale_artifacts);
        EXPECT_EQ(chapter.source_count, expected.sources);
        EXPECT_EQ(chapter.stale_section_count, expected.stale_sections);
        EXPECT_EQ(chapter.last_activity_at, expected.last_activity_at);
    }
}

TEST_F(ChapterProgressTest, AnEmptyProjectHasNoChaptersAndTheCurrentTime) {
    // With no chapters there is no activity time, so updatedAt falls back to the current time,
    // which the scoped clock fixes.
    const testing::ScopedTestClock clock("2026-12-14T12:00:00Z");
    // Read through the JSON form, so the camelCase key names are checked as well.
    const Json workspace = get_chapter_progress_workspace(project_).value();
    EXPECT_EQ(workspace.at("chapters"), Json::array());
    // No target words yields 0.0 rather than a division by zero.
    EXPECT_EQ(workspace.at("overallWordProgress"), 0.0);
    EXPECT_EQ(workspace.at("updatedAt"), "2026-12-14T12:00:00Z");
    EXPECT_EQ(workspace.at("containsFullManuscript"), false);
}

}  // namespace
}  // namespace folioxen
