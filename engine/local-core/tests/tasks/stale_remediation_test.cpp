// The stale remediation view over marks written by the propagation.

#include <gtest/gtest.h>

#include "manuscript/artifact_write.h"
#include "support/test_clock.h"
#include "tasks/stale_remediation.h"
#include "tasks/staleness_fixture.h"
#include "tasks/task_creation.h"

namespace folioxen::testing {
namespace {

// Fixture helpers that record a failed call as a test failure rather than aborting. They then
// return an empty id or an empty workspace, so later assertions fail instead of dereferencing an
// error.
class StaleRemediationTest : public StalenessTest {
protected:
    // Writes a draft artifact with no chapter and no creating task at `path`, and returns its id
    // as text. If the write fails, it returns an empty string after recording the failure.
    std::string write(std::string_view path) {
        auto written = write_artifact_with_mode(project_, {.relative_path = path,
                                                           .artifact_type = "draft",
                                                           .contents = "text",
                                                           .chapter_id = std::nullopt,
                                                           .created_by_task_id = std::nullopt});
        EXPECT_TRUE(written.has_value()) << written.error().message();
        return written ? written->artifact_id.to_string() : std::string();
    }

    // Builds the remediation workspace for the fixture project. On error it falls back to a
    // default-constructed record, which has no items.
    StaleRemediationWorkspaceRecord workspace() {
        auto built = get_stale_remediation_workspace(project_);
        EXPECT_TRUE(built.has_value()) << built.error().message();
        return built.value_or(StaleRemediationWorkspaceRecord{});
    }
};

// With no stale marks there is nothing to take a time from, so every count is zero and `updatedAt`
// is the pinned clock's current time.
TEST_F(StaleRemediationTest, ProjectWithoutMarksHasNoItemsAndTheCurrentTime) {
    ScopedTestClock clock("2026-03-04T05:06:07Z");
    // The record converts to Json with camelCase keys. Comparing the whole object also proves that
    // no further fields are emitted.
    const Json view = workspace();
    EXPECT_EQ(view, Json({{"itemCount", 0},
                          {"staleArtifactCount", 0},
                          {"staleSectionCount", 0},
                          {"retryCreatedCount", 0},
                          {"blockedCount", 0},
                          {"containsFullManuscript", false},
                          {"containsProviderCredentials", false},
                          {"items", Json::array()},
                          {"updatedAt", "2026-03-04T05:06:07Z"}}));
}

TEST_F(StaleRemediationTest, ItemsFollowTheSectionTasksAndSortByStatusThenPath) {
    // The sources are inserted with src-b before src-a, yet the expected `source_ids` and
    // `propagation_path` below list src-a first.
    insert_source("src-b");
    insert_source("src-a");
    // Three stale artifacts are set up. `draft_id_` feeds section-1, which has a task. `loose`
    // feeds no section. `untasked` becomes section-2's current artifact, but section-2 has no
    // task.
    const std::string loose = write("artifacts/a-loose.md");  // feeds no section
    const std::string untasked = write("artifacts/b-untasked.md");
    execute("UPDATE sections SET current_artifact_id = ?1 WHERE id = 'section-2'", {untasked});
    for (const std::string& artifact : {draft_id_, loose, untasked}) insert_dependency(artifact, "src-a");
    insert_dependency(draft_id_, "src-b");
    const ScheduledTaskRecord task = seed("section-task-01");
    {
        // The pinned clocks date the src-a marks at 00:00:01 and both src-b marks at 00:00:02. The
        // rerun item and the view take 00:00:02, the newest mark time.
        ScopedTestClock clock("2026-01-01T00:00:01Z");
        propagate_ok("src-a");
    }
    {
        ScopedTestClock clock("2026-01-01T00:00:02Z");
        // Propagating src-b twice adds a second mark for the draft, yet src-b still appears once
        // in `source_ids` and once in the path.
        propagate_ok("src-b");
        propagate_ok("src-b");
    }

    StaleRemediationWorkspaceRecord view = workspace();
    // There is one item per stale artifact, not one per mark: the draft alone carries three marks.
    ASSERT_EQ(view.items.size(), 3U);
    // Items sort by status and then by path. needs_rerun comes before blocked, and among the
    // blocked items "artifacts/a-loose.md" comes before "artifacts/b-untasked.md".
    const StaleRemediationItemRecord& rerun = view.items[0];
    EXPECT_EQ(rerun.remediation_id, "stale-" + draft_id_);
    EXPECT_EQ(rerun.status, "needs_rerun");
    EXPECT_TRUE(rerun.can_rerun_section);
    EXPECT_EQ(rerun.latest_task_id, task.id);
    EXPECT_EQ(rerun.retry_task_id, std::nullopt);
    EXPECT_EQ(rerun.next_action, "局部重跑分节 section-1");
    EXPECT_EQ(rerun.source_ids, (std::vector<std::string>{"src-a", "src-b"}));
    EXPECT_EQ(rerun.stale_reasons, std::vector<std::string>{"source_changed"});
    EXPECT_EQ(rerun.propagation_path, (std::vector<std::string>{"source:src-a", "source:src-b", "section:section-1",
                                                                "artifact:" + draft_id_}));
    EXPECT_EQ(rerun.chapter_title, "Ch");
    EXPECT_EQ(rerun.updated_at, "2026-01-01T00:00:02Z");

    // Both blocked items, ordered by path.
    EXPECT_EQ(view.items[1].artifact_id, loose);
    EXPECT_EQ(view.items[1].status, "blocked");
    EXPECT_EQ(view.items[1].section_id, std::nullopt);
    EXPECT_EQ(view.items[1].propagation_path, (std::vector<std::string>{"source:src-a", "artifact:" + loose}));
    EXPECT_EQ(view.items[2].artifact_id, untasked);
    EXPECT_EQ(view.items[2].status, "blocked");
    EXPECT_FALSE(view.items[2].can_rerun_section);
    EXPECT_EQ(view.items[2].section_id, "section-2");
    EXPECT_EQ(view.items[2].next_action, "需要先绑定分节任务或处理上游产物");
    // Both `loose` and `untasked` are blocked. They are blocked for different reasons: one has no
    // section, the other has a section without a task.
    EXPECT_EQ(view.blocked_count, 2);
    // The count is 2 because `untasked` counts towards section-2 and the draft towards section-1,
    // while `loose` has no section to count.
    EXPECT_EQ(view.stale_section_count, 2);
    EXPECT_EQ(view.updated_at, "2026-01-01T00:00:02Z");

    // Creating a retry for section-1 turns the draft's item into retry_created. The item keeps the
    // original task as `latest_task_id`, gains `retry_task_id`, and can no longer offer a rerun.
    auto retry = rerun_section_task(project_, "section-1", "retry-stale-section:section-1", "rerun");
    ASSERT_TRUE(retry.has_value()) << retry.error().message();
    view = workspace();
    ASSERT_EQ(view.items.size(), 3U);
    // The draft's item stays first after its status changes, so retry_created also sorts ahead of
    // blocked.
    EXPECT_EQ(view.items[0].artifact_id, draft_id_);
    EXPECT_EQ(view.items[0].status, "retry_created");
    EXPECT_EQ(view.items[0].latest_task_id, task.id);
    EXPECT_EQ(view.items[0].retry_task_id, retry->id);
    EXPECT_FALSE(view.items[0].can_rerun_section);
    EXPECT_EQ(view.items[0].next_action, "查看已创建的重试任务");
    EXPECT_EQ(view.retry_created_count, 1);
}

// A retry link from the section's task counts as a created rerun even when the linked task belongs
// to section-2.
TEST_F(StaleRemediationTest, NewestTaskWithARetryLinkCountsAsRetried) {
    insert_source("src-a");
    insert_dependency(draft_id_, "src-a");
    const ScheduledTaskRecord original = seed("section-task-01");
    propagate_ok("src-a");
    // A link whose retry task is not the section's newest task (another
    // section's task stands in for it) still marks the rerun as created.
    const ScheduledTaskRecord other = seed("other-task-0001", "section-2");
    // Backdating keeps `other` older than `original`. The expectations still report `original` as
    // the latest task and `other` only as the retry.
    execute("UPDATE tasks SET created_at = '2000-01-01T00:00:00Z' WHERE id = ?1", {other.id});
    execute("INSERT INTO task_retry_links (original_task_id, retry_task_id, reason, created_at) "
            "VALUES (?1, ?2, 'r', '2026-01-01T00:00:00Z')",
            {original.id, other.id});
    const StaleRemediationWorkspaceRecord view = workspace();
    ASSERT_EQ(view.items.size(), 1U);
    EXPECT_EQ(view.items[0].status, "retry_created");
    EXPECT_EQ(view.items[0].latest_task_id, original.id);
    EXPECT_EQ(view.items[0].retry_task_id, other.id);
}

}  // namespace
}  // namespace folioxen::testing
