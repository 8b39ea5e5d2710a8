/*
 * Checks get_project_overview, which sums up a project from its chapters, sources, stale marks and
 * event log. It is run against a fresh project, a seeded one, and a table of cases for the word
 * target. Each test starts from the CareProjectTest fixture's project_; the target test edits that
 * project's manifest directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "care/backup.h"
#include "care/care_fixture.h"
#include "care/overview.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::CareProjectTest;

class OverviewTest : public CareProjectTest {};

TEST_F(OverviewTest, AnEmptyProjectReportsZerosAndTheDefaultStage) {
    const ProjectOverview overview = get_project_overview(project_).value();
    EXPECT_EQ(overview.current_stage, "chapter_plan");
    EXPECT_EQ(overview.current_words, 0);
    EXPECT_EQ(overview.target_words, 0);
    // Summing the three task counts lets one check show that all of them are zero.
    EXPECT_EQ(overview.completed_tasks + overview.running_tasks + overview.waiting_tasks, 0);
    // Converted to Json the keys are camelCase, and the type and id come from the project itself,
    // since no event exists yet.
    const Json json = overview;
    EXPECT_EQ(json.at("projectType"), "history_book");
    EXPECT_EQ(json.at("projectId"), project_.project_id());
}

TEST_F(OverviewTest, FiguresComeFromChaptersSourcesMarksAndEvents) {
    insert_chapter("c1", 1, 50000, 1200);
    insert_chapter("c2", 2, 30000, 800);
    // A chapter with no target adds nothing to the target, so it is 50000 + 30000 = 80000; words
    // are 1200 + 800 + 0 = 2000.
    insert_chapter("c3", 3, std::nullopt, 0);
    insert_source("s1");
    insert_source("s2");
    insert_artifact("a1", "artifacts/a1.md");
    for (const char* mark : {"m1", "m2", "m3"}) insert_stale_mark(mark, "a1", "s1");
    insert_event(Event("e1")
                     .type("task.completed")
                     .at("2026-12-01T00:00:00Z")
                     .task("t1")
                     .in_stage("draft")
                     .issues(2)
                     .charged(5));
    insert_event(Event("e2").type("task.completed").at("2026-12-01T00:00:01Z").task("t1").issues(3).charged(-4));
    insert_event(Event("e3").type("task.completed").at("2026-12-01T00:00:02Z").issues(-1));
    insert_event(Event("e4").type("agent.started").at("2026-12-02T00:00:00Z").task("t1").in_stage("review"));
    insert_event(Event("e5").type("task.awaiting_user").at("2026-12-02T00:00:00Z").task("t2").in_stage("revision"));
    insert_event(Event("e6").type("agent.started").at("2026-12-03T00:00:00Z").task("t1"));

    const ProjectOverview overview = get_project_overview(project_).value();
    EXPECT_EQ(overview.current_words, 2000);
    EXPECT_EQ(overview.target_words, 80000);  // the manifest has no target
    EXPECT_EQ(overview.source_count, 2);
    // All three marks point at a1, so one stale artifact is counted.
    EXPECT_EQ(overview.stale_artifact_count, 1);
    // Issues 2 + 3 make 5, and e3's -1 is not taken off; in the same way charged points stay at 5
    // despite e2's -4.
    EXPECT_EQ(overview.issue_count, 5);
    EXPECT_EQ(overview.simulated_charged_points, 5);
    // t1 completes twice and e3 has no task, yet one completed task is expected; t2 is the one
    // waiting after its awaiting_user event.
    EXPECT_EQ(overview.completed_tasks, 1);
    EXPECT_EQ(overview.running_tasks, 1);
    EXPECT_EQ(overview.waiting_tasks, 1);
    // Same time: the larger id wins; e6 has no stage.
    EXPECT_EQ(overview.current_stage, "revision");
}

TEST_F(OverviewTest, TheTargetIsTheLargerOfChaptersAndManifest) {
    struct Case {
        std::int64_t chapter_sum;
        std::int64_t expected;
    };
    project_.manifest.target_words = 100000;
    for (const Case& c : {Case{80000, 100000}, Case{120000, 120000}}) {
        // Chapters are cleared each round so the sum is exactly this case's: 80000 loses to the
        // manifest's 100000, and 120000 beats it.
        execute("DELETE FROM chapters");
        insert_chapter("c1", 1, c.chapter_sum, 0);
        EXPECT_EQ(get_project_overview(project_).value().target_words, c.expected);
    }
}

}  // namespace
}  // namespace folioxen
