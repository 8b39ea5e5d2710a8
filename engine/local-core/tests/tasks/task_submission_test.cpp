// Submitting a task's artifact: the checks in order, the versioned write
// with the task as author, the link rows, and the completion.

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "manuscript/artifact_write.h"
#include "support/project_state.h"
#include "tasks/local_runner.h"
#include "tasks/task_fixture.h"
#include "tasks/task_submission.h"

namespace folioxen::testing {
namespace {

// Fixture over TaskPipelineTest whose helpers seed a task that is already running, build requests
// with workable defaults, and turn submit_task_artifact's result into either a record or an error
// message, so each test states only what differs.
class TaskSubmissionTest : public TaskPipelineTest {
protected:
    // Seeds a task whose contract requires an artifact, then forces it to running with raw SQL. A
    // task left as seeded is refused (see the queued case in RefusesBeforeWritingAnything), so
    // this step is needed before any submission can pass.
    ScheduledTaskRecord seed_running(std::string key, std::string section_id = "section-1",
                                     AgentRole role = AgentRole::WriteAgent) {
        CreateScheduledTaskInput input = task_input(std::move(key), std::move(section_id));
        input.agent_role = role;
        // Only the review role moves the stage; every other role keeps the stage that task_input
        // gives.
        if (role == AgentRole::ReviewAgent) input.stage = WorkflowStage::Review;
        input.output_contract = {{"requiresArtifact", true}};
        // Two units let the tests tell a commit from a completion: a commit moves only the first
        // unit to artifact_written, while a completion passes both.
        input.units = {{"draft", "one"}, {"draft", "two"}};
        const ScheduledTaskRecord task = seed(input);
        execute("UPDATE tasks SET status = 'running' WHERE id = ?1", {task.id});
        return task;
    }

    // The defaults give a new safe path, type draft and two words of text, so word_count comes out
    // as 2. Leaving complete_after_commit empty behaves as true, as
    // CommitsAVersionByTheTaskLinksItAndCompletes shows.
    static SubmitTaskArtifactRequest request(std::string task_id, std::string path = "artifacts/task.md",
                                             std::string type = "draft", std::string contents = "Task text\n") {
        return {.task_id = std::move(task_id),
                .relative_path = std::move(path),
                .artifact_type = std::move(type),
                .contents = std::move(contents),
                .complete_after_commit = std::nullopt};
    }

    // On failure the expectation records the error without stopping the test, and the streamed
    // message is evaluated only then. The default record returned in that case makes the later
    // field checks fail instead of crashing.
    SubmitTaskArtifactResultRecord submit_ok(const SubmitTaskArtifactRequest& submission) {
        auto result = submit_task_artifact(project_, submission);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        return result.value_or(SubmitTaskArtifactResultRecord{});
    }

    // A new version of the submitted artifact written outside the task, as
    // the editor's save writes it.
    void write_output(std::string_view contents) {
        // Writes with no task as author to artifacts/repeat.md, the path that
        // RepeatedSubmissionFollowsTheTaskAndItsOutputAsTheyAreNow submits. The given text becomes
        // that output's current text under a new version.
        auto written = write_artifact_with_mode(project_, {.relative_path = "artifacts/repeat.md",
                                                           .artifact_type = "draft",
                                                           .contents = contents,
                                                           .chapter_id = std::nullopt,
                                                           .created_by_task_id = std::nullopt});
        // ASSERT_TRUE here returns only from this helper; the calling test goes on after the
        // failure is recorded.
        ASSERT_TRUE(written.has_value()) << written.error().message();
    }

    // An unexpected success yields an empty string, so the caller's comparison with the expected
    // message fails instead of reading an error that is not there.
    std::string submit_error(const SubmitTaskArtifactRequest& submission) {
        auto result = submit_task_artifact(project_, submission);
        EXPECT_FALSE(result.has_value());
        return result ? std::string() : result.error().message();
    }
};

// The padding shows that the id, path and type are trimmed before use, while the contents are
// stored exactly as sent. "  Task text\n" still counts as two words.
TEST_F(TaskSubmissionTest, CommitsAVersionByTheTaskLinksItAndCompletes) {
    const ScheduledTaskRecord task = seed_running("submit-task-0001");
    const SubmitTaskArtifactResultRecord result = submit_ok(request(" " + task.id + "\t", " artifacts/task.md ",
                                                                    " draft ", "  Task text\n"));
    EXPECT_EQ(result.task_id, task.id);
    // Version 1, because nothing existed at artifacts/task.md before this submission.
    EXPECT_EQ(result.version_no, 1);
    EXPECT_EQ(result.word_count, 2);
    EXPECT_EQ(result.task_status, "completed");
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(read_file("artifacts/task.md"), "  Task text\n");  // stored untrimmed

    Connection connection = connect();
    // value_or(std::nullopt) turns a failed query into an empty value, so a database error shows
    // up as a mismatch in this comparison.
    EXPECT_EQ(query_single_text(connection, "SELECT created_by_task_id FROM artifact_versions WHERE id = ?1",
                                {result.version_id})
                  .value_or(std::nullopt),
              task.id);
    EXPECT_EQ(query_single_text(connection, "SELECT artifact_version_id FROM task_output_artifacts WHERE task_id = ?1",
                                {task.id})
                  .value_or(std::nullopt),
              result.version_id);
    // The recorded attempt carries the trimmed type and path, not the padded ones that were sent.
    EXPECT_EQ(query_single_text(connection,
                                "SELECT payload_json FROM task_execution_attempts WHERE action = 'submit_artifact'", {})
                  .value_or(std::nullopt),
              Json({{"artifactType", "draft"}, {"path", "artifacts/task.md"}}).dump());
    // The commit wrote the first unit; the completion passed both.
    EXPECT_EQ(unit_statuses(task.id), (std::vector<std::string>{"gate_passed", "gate_passed"}));
    // Events of one second are ordered by their random ids, so only count them.
    const std::vector<std::string> types = event_types();
    // The commit and the completion are each announced exactly once.
    EXPECT_EQ(std::count(types.begin(), types.end(), "artifact.committed"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "task.completed"), 1);

    // Once the task has its linked output, any further submission, here to another path, is
    // refused with the message used whenever a task already has an output.
    EXPECT_EQ(submit_error(request(task.id, "artifacts/other.md")), "invalid task request: 任务已有正式产物");
}

// With complete_after_commit false, the version is committed and linked but the task stays running
// with only its first unit written. A task in streaming takes the artifact yet is reported
// unfinished, because the state machine allows no completion from there.
TEST_F(TaskSubmissionTest, LeavesTheStatusWhenAskedOrWhenTheStateMachineRefuses) {
    const ScheduledTaskRecord kept = seed_running("keep-status-0001");
    SubmitTaskArtifactRequest keep = request(kept.id, "artifacts/kept.md");
    keep.complete_after_commit = false;
    const SubmitTaskArtifactResultRecord kept_result = submit_ok(keep);
    EXPECT_FALSE(kept_result.completed);
    EXPECT_EQ(kept_result.task_status, "running");
    EXPECT_EQ(unit_statuses(kept.id), (std::vector<std::string>{"artifact_written", "queued"}));
    // The output link alone blocks this second submission, although the task is still running.
    EXPECT_EQ(submit_error(request(kept.id, "artifacts/kept-2.md")), "invalid task request: 任务已有正式产物");

    const ScheduledTaskRecord streaming = seed_running("streaming-task01", "section-2");
    // Set directly so that the submission meets the task in streaming rather than running.
    execute("UPDATE tasks SET status = 'streaming' WHERE id = ?1", {streaming.id});
    const SubmitTaskArtifactResultRecord streamed = submit_ok(request(streaming.id, "artifacts/streamed.md"));
    EXPECT_FALSE(streamed.completed);
    EXPECT_EQ(streamed.task_status, "streaming");
}

// Each case breaks one check while every earlier check passes, so the expected messages show the
// order of the checks. The three required fields come first, then non-blank contents, then the
// task's existence and status, then the path's safety.
TEST_F(TaskSubmissionTest, RefusesBeforeWritingAnything) {
    const ScheduledTaskRecord running = seed_running("refused-task-0001");
    // Left as seeded, without the running update, so its queued status is refused.
    const ScheduledTaskRecord queued = seed("queued-task-0001", "section-2");
    const ScheduledTaskRecord paused = seed("paused-task-0001", "section-3");
    execute("UPDATE tasks SET status = 'paused' WHERE id = ?1", {paused.id});
    struct Case {
        SubmitTaskArtifactRequest submission;
        std::string message;
    };
    const std::vector<Case> cases = {
        {request(" \t"), "invalid local command request: submit_task_artifact requires taskId"},
        {request(running.id, "  "), "invalid local command request: submit_task_artifact requires relativePath"},
        {request(running.id, "a.md", " "), "invalid local command request: submit_task_artifact requires artifactType"},
        {request(running.id, "a.md", "draft", " \n "),
         "invalid editor request: task artifact contents must not be empty"},
        {request("no-such-task"), "task not found: no-such-task"},
        {request(queued.id), "invalid task request: 需要先执行任务"},
        {request(paused.id), "invalid task request: 任务已暂停"},
        {request(running.id, "project.json"), "unsafe relative path: project.json"},
        {request(running.id, "versions/x.md"), "unsafe relative path: versions/x.md"},
        {request(running.id, "../x.md"), "unsafe relative path: ../x.md"},
    };
    // Taken before the loop: after every refusal there may be no new version, no link row and no
    // manifest change, and no x.md may appear directly in folder_.
    const std::int64_t versions_before = count_rows("artifact_versions");
    const std::string manifest = read_file("project.json");
    for (const Case& entry : cases) {
        EXPECT_EQ(submit_error(entry.submission), entry.message) << entry.submission.relative_path;
    }
    EXPECT_EQ(count_rows("artifact_versions"), versions_before);
    EXPECT_EQ(count_rows("task_output_artifacts"), 0);
    EXPECT_EQ(read_file("project.json"), manifest);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.md"));
    // The refusals also leave the running task's status untouched.
    EXPECT_EQ(read_task(running.id).status, "running");
}

// A submission whose folder leads out of the project through a symbolic
// link is refused, and the project is as it was: every file, every row, the
// task still running; nothing lands outside. A link that stays inside works.
TEST_F(TaskSubmissionTest, ALinkOutOfTheProjectRefusesTheSubmissionAndChangesNothing) {
    const ScheduledTaskRecord task = seed_running("link-out-task-0001");
    // This folder lies under folder_ but outside project_.root. The link artifacts/out points at
    // it by absolute path.
    const std::filesystem::path outside = folder_ / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, project_.root / "artifacts/out");
    // A whole-project snapshot to compare against after the refusal.
    const ProjectState before = project_state(project_);

    auto refused = submit_task_artifact(project_, request(task.id, "artifacts/out/evil.md"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::UnsafeRelativePath);
    // Only the start of the message is fixed; the rest, which describes the folder, is printed if
    // the check fails.
    EXPECT_TRUE(refused.error().message().starts_with("unsafe relative path: artifacts/out/evil.md (its folder "))
        << refused.error().message();
    EXPECT_TRUE(project_state(project_) == before);
    // Confirms that nothing was written through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    std::filesystem::create_directories(project_.root / "artifacts/real");
    // The target is relative and resolves against artifacts/, so the alias stays inside the
    // project. The same task, left untouched by the refusal, completes through it, and the file
    // appears under artifacts/real.
    std::filesystem::create_directory_symlink("real", project_.root / "artifacts/alias");
    const SubmitTaskArtifactResultRecord accepted = submit_ok(request(task.id, "artifacts/alias/task.md"));
    EXPECT_TRUE(accepted.completed);
    EXPECT_EQ(read_file("artifacts/real/task.md"), "Task text\n");
}

// Links that stay inside the project are followed, so a submission is
// judged by where it lands as well as by its text: through a link to the
// project folder or to a snapshot folder it reaches none of the files the
// project keeps for itself. Each refusal names the path and where it lands
// and changes nothing, the database file's bytes included; through the same
// link an ordinary folder is written as before.
TEST_F(TaskSubmissionTest, ALinkInsideTheProjectReachesNoneOfItsOwnFiles) {
    const ScheduledTaskRecord task = seed_running("link-in-task-0001");
    // An ordinary earlier write gives the project a real snapshot folder, versions/<artifact id>,
    // for the links below to reach.
    const auto earlier = write_artifact_with_mode(project_, {.relative_path = "artifacts/earlier.md",
                                                             .artifact_type = "draft",
                                                             .contents = "Kept\n",
                                                             .chapter_id = std::nullopt,
                                                             .created_by_task_id = std::nullopt});
    ASSERT_TRUE(earlier.has_value()) << earlier.error().message();
    const std::string snapshots = "versions/" + earlier->artifact_id.to_string();
    // artifacts/self points at the project root and artifacts/v at the earlier artifact's snapshot
    // folder, both by relative target.
    std::filesystem::create_directory_symlink("..", project_.root / "artifacts/self");
    std::filesystem::create_directory_symlink("../" + snapshots, project_.root / "artifacts/v");
    // Hashes the database file's bytes so that any change to the file shows, not only changes to
    // its rows.
    const auto database_bytes = [&] { return sha256_hex(read_file_bytes(project_.db_path).value_or("")); };
    const ProjectState before = project_state(project_);
    const std::string database_before = database_bytes();

    struct Case {
        std::string path;
        std::string lands_at;
    };
    // Each path here is textually under artifacts/ but resolves to the database, its journal, the
    // manifest, a snapshot or backups/. The last case goes through the self link twice, so chained
    // links are followed too.
    const Case cases[] = {
        {"artifacts/self/folioxen.sqlite3", "folioxen.sqlite3"},
        {"artifacts/self/folioxen.sqlite3-journal", "folioxen.sqlite3-journal"},
        {"artifacts/self/project.json", "project.json"},
        {"artifacts/self/" + snapshots + "/0001.md", snapshots + "/0001.md"},
        {"artifacts/v/0001.md", snapshots + "/0001.md"},
        {"artifacts/self/artifacts/self/backups/new.md", "backups/new.md"},
    };
    for (const Case& test : cases) {
        auto refused = submit_task_artifact(project_, request(task.id, test.path));
        ASSERT_FALSE(refused.has_value()) << test.path;
        EXPECT_EQ(refused.error().kind(), ErrorKind::UnsafeRelativePath) << test.path;
        // The message names both the submitted path and where it resolves, relative to the project
        // root.
        EXPECT_EQ(refused.error().message(),
                  fmt::format("unsafe relative path: {} (it resolves to {}, which the project keeps for itself)",
                              test.path, test.lands_at));
        EXPECT_TRUE(project_state(project_) == before) << test.path;
        EXPECT_EQ(database_bytes(), database_before) << test.path;
    }

    // Through the same self link an ordinary folder is accepted, and the file lands at
    // chapters/x.md in the project root.
    const SubmitTaskArtifactResultRecord accepted = submit_ok(request(task.id, "artifacts/self/chapters/x.md"));
    EXPECT_TRUE(accepted.completed);
    EXPECT_EQ(read_file("chapters/x.md"), "Task text\n");
}

// A snapshot folder that a link has turned into another artifact's would
// have the next version replace that artifact's snapshot: the write is
// refused before anything is written.
TEST_F(TaskSubmissionTest, ASnapshotFolderLinkedToAnotherArtifactsIsRefused) {
    // Plain writes with no task as author. On failure an empty record is returned, so the test
    // carries on with failed checks.
    const auto write = [&](std::string path, std::string contents) {
        auto written = write_artifact_with_mode(project_, {.relative_path = std::move(path),
                                                           .artifact_type = "draft",
                                                           .contents = std::move(contents),
                                                           .chapter_id = std::nullopt,
                                                           .created_by_task_id = std::nullopt});
        EXPECT_TRUE(written.has_value()) << written.error().message();
        return written.value_or(ArtifactVersionRecord{});
    };
    const ScheduledTaskRecord task = seed_running("link-snapshot-task-0001");
    // first gets one version. other gets two, so versions/<other>/0002.md holds "two\n".
    const std::string first = write("artifacts/first.md", "one\n").artifact_id.to_string();
    const std::string other = write("artifacts/other.md", "one\n").artifact_id.to_string();
    write("artifacts/other.md", "two\n");
    // first's snapshot folder is replaced by a relative link to other's, so first's next snapshot,
    // 0002.md, would land on other's.
    std::filesystem::remove_all(project_.root / "versions" / first);
    std::filesystem::create_directory_symlink(other, project_.root / "versions" / first);
    const ProjectState before = project_state(project_);

    // The submission targets first's own path. What is refused is the snapshot its second version
    // would write, and the message names that snapshot path rather than the submitted one.
    auto refused = submit_task_artifact(project_, request(task.id, "artifacts/first.md"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::UnsafeRelativePath);
    EXPECT_EQ(refused.error().message(),
              fmt::format("unsafe relative path: versions/{0}/0002.md (it resolves to versions/{1}/0002.md, not its "
                          "own place)",
                          first, other));
    EXPECT_TRUE(project_state(project_) == before);
    // other's second snapshot keeps its text.
    EXPECT_EQ(read_file("versions/" + other + "/0002.md"), "two\n");
}

// A review agent's draft is refused with its own error kind. A review_report at the same path is
// then accepted and completes the task, which also shows that the refusal left no output link
// behind.
TEST_F(TaskSubmissionTest, ReviewAgentMayWriteReportsButNoBody) {
    const ScheduledTaskRecord review = seed_running("review-task-0001", "section-1", AgentRole::ReviewAgent);
    auto body = submit_task_artifact(project_, request(review.id, "artifacts/review.md", "draft"));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().kind(), ErrorKind::ReviewAgentWritesManuscript);
    EXPECT_TRUE(submit_ok(request(review.id, "artifacts/review.md", "review_report")).completed);
}

// After the original completes with s1.md, its retry, forced to running, may not submit to that
// path.
TEST_F(TaskSubmissionTest, RetryMayNotOverwriteWhatItsCompletedOriginalCreated) {
    const ScheduledTaskRecord original = seed_running("original-task-001");
    submit_ok(request(original.id, "artifacts/chapter-1/s1.md"));
    auto retry = retry_scheduled_task(project_, original.id, "retry-of-original-1", "again");
    ASSERT_TRUE(retry.has_value()) << retry.error().message();
    execute("UPDATE tasks SET status = 'running' WHERE id = ?1", {retry->id});

    // The second spelling normalizes to the first. Because the message names the normalized path,
    // the check compares paths after normalization.
    for (const std::string path : {"artifacts/chapter-1/s1.md", "artifacts/./chapter-1//s1.md"}) {
        auto refused = submit_task_artifact(project_, request(retry->id, path));
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error().kind(), ErrorKind::RetryOverwritesCompletedArtifact) << path;
        EXPECT_EQ(refused.error().message(),
                  "retry task cannot directly overwrite completed artifact path: artifacts/chapter-1/s1.md")
            << path;
    }
    // While the original is not completed, the same path is accepted.
    execute("UPDATE tasks SET status = 'running' WHERE id = ?1", {original.id});
    // Version 2, because the original's submission already made version 1 of the same artifact.
    EXPECT_EQ(submit_ok(request(retry->id, "artifacts/chapter-1/s1.md")).version_no, 2);
}

TEST_F(TaskSubmissionTest, FailedLinkLeavesTheVersionCommittedAndTheTaskOpen) {
    const ScheduledTaskRecord task = seed_running("link-fails-0001");
    // The trigger makes every insert into workbench_events fail. The version is still counted
    // afterwards, so its commit does not wait on that insert, which fails in the later link step.
    execute("CREATE TRIGGER refuse_events BEFORE INSERT ON workbench_events BEGIN SELECT RAISE(ABORT, 'no'); END");
    auto result = submit_task_artifact(project_, request(task.id));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(count_rows("task_output_artifacts"), 0);
    EXPECT_EQ(count_rows("artifact_versions"), 2);  // the outline's draft and this one
    EXPECT_EQ(read_task(task.id).status, "running");
    // Both units stay queued: the first unit's move to artifact_written is rolled back together
    // with the link.
    EXPECT_EQ(unit_statuses(task.id), (std::vector<std::string>{"queued", "queued"}));
}

// The completion commits with the output link: when it fails, the link goes
// too, and the task, still waiting without an output, takes the next
// submission instead of refusing every one.
TEST_F(TaskSubmissionTest, FailedCompletionTakesTheLinkWithIt) {
    const ScheduledTaskRecord task = seed_running("completion-fails-1");
    // The trigger fires only when the status changes to completed, so every step before the
    // completion can run.
    execute("CREATE TRIGGER refuse_completion BEFORE UPDATE OF status ON tasks WHEN NEW.status = 'completed' "
            "BEGIN SELECT RAISE(ABORT, 'no'); END");
    auto refused = submit_task_artifact(project_, request(task.id));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(count_rows("task_output_artifacts"), 0);
    EXPECT_EQ(count_rows("artifact_versions"), 2);  // the outline's draft and the written version
    EXPECT_EQ(read_task(task.id).status, "running");
    EXPECT_EQ(unit_statuses(task.id), (std::vector<std::string>{"queued", "queued"}));
    const std::vector<std::string> types = event_types();
    // No artifact.committed event either: that event is written in the same transaction as the
    // link and the completion.
    EXPECT_EQ(std::count(types.begin(), types.end(), "artifact.committed"), 0);

    execute("DROP TRIGGER refuse_completion");
    // Resubmitting the same text after the trigger is gone writes a further version, number 2,
    // rather than reusing the first version, which has no link.
    const SubmitTaskArtifactResultRecord result = submit_ok(request(task.id));
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.task_status, "completed");
    EXPECT_EQ(result.version_no, 2);
    EXPECT_EQ(count_rows("task_output_artifacts"), 1);
}

// A task left open with its committed output, as a submission that asked not
// to complete leaves it: only its output's current text at its path completes
// it, without a new version; anything else is refused as before.
TEST_F(TaskSubmissionTest, SameTextAgainCompletesATaskLeftOpenWithItsOutput) {
    const ScheduledTaskRecord task = seed_running("left-open-0001");
    // This first submission commits and links without completing, which leaves the task running
    // with its output.
    SubmitTaskArtifactRequest first = request(task.id, "artifacts/open.md", "draft", "Kept text\n");
    first.complete_after_commit = false;
    const SubmitTaskArtifactResultRecord committed = submit_ok(first);
    ASSERT_EQ(read_task(task.id).status, "running");

    struct Case {
        std::string name;
        SubmitTaskArtifactRequest submission;
    };
    // The same path and text as the output, but still asking not to complete.
    SubmitTaskArtifactRequest still_open = request(task.id, "artifacts/open.md", "draft", "Kept text\n");
    still_open.complete_after_commit = false;
    // Each case differs from the output in one way. Even the unsafe path gets the existing-output
    // message, so for a task that has an output that check comes before the path's safety.
    const std::vector<Case> refused = {
        {"other text", request(task.id, "artifacts/open.md", "draft", "Other text\n")},
        {"other path", request(task.id, "artifacts/elsewhere.md", "draft", "Kept text\n")},
        {"unsafe path", request(task.id, "../open.md", "draft", "Kept text\n")},
        {"asked not to complete", still_open},
    };
    for (const Case& entry : refused) {
        EXPECT_EQ(submit_error(entry.submission), "invalid task request: 任务已有正式产物") << entry.name;
    }
    EXPECT_EQ(read_task(task.id).status, "running");

    const SubmitTaskArtifactResultRecord completed =
        submit_ok(request(" " + task.id, "artifacts/./open.md", "notes", "Kept text\n"));
    EXPECT_TRUE(completed.completed);
    EXPECT_EQ(completed.task_status, "completed");
    EXPECT_EQ(completed.task_id, task.id);
    EXPECT_EQ(completed.version_id, committed.version_id);
    EXPECT_EQ(completed.artifact_id, committed.artifact_id);
    EXPECT_EQ(completed.version_no, 1);
    EXPECT_EQ(completed.sha256, committed.sha256);
    EXPECT_EQ(completed.word_count, 2);
    // Two rows: the seed's outline draft and the one committed version.
    EXPECT_EQ(count_rows("artifact_versions"), 2);
    EXPECT_EQ(count_rows("task_output_artifacts"), 1);
    EXPECT_EQ(unit_statuses(task.id), (std::vector<std::string>{"gate_passed", "gate_passed"}));
    const std::vector<std::string> types = event_types();
    // The committed event comes from the first submission; this completion adds only
    // task.completed.
    EXPECT_EQ(std::count(types.begin(), types.end(), "artifact.committed"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "task.completed"), 1);

    // Completed once: the same submission is refused from now on.
    EXPECT_EQ(submit_error(request(task.id, "artifacts/open.md", "draft", "Kept text\n")),
              "invalid task request: 任务已有正式产物");
}

// Where a task holding its output may stand when its text comes again: run
// again after recovery, moved on to streaming (from which the state machine
// allows no completion), or with its output edited since.
TEST_F(TaskSubmissionTest, RepeatedSubmissionFollowsTheTaskAndItsOutputAsTheyAreNow) {
    // Each case arranges the task or its output after a first submission that commits without
    // completing. An empty status means the repeat must be refused; otherwise it gives the status
    // expected afterwards.
    struct Case {
        std::string name;
        std::function<void(const ScheduledTaskRecord&)> arrange;
        std::string contents;
        std::optional<std::string> status;  // none: refused
        bool completed;
    };
    const std::vector<Case> cases = {
        {"recovered and run again",
         [&](const ScheduledTaskRecord&) {
             // Recovery followed by one runner step leaves the task waiting_for_artifact, from
             // which the same text completes it.
             ASSERT_TRUE(recover_local_tasks(project_).has_value());
             ASSERT_EQ(run_next_local_task(project_).value_or(TaskExecutionRunResultRecord{}).status,
                       "waiting_for_artifact");
         },
         "Kept text\n", "completed", true},
        {"recovered, not yet run",
         [&](const ScheduledTaskRecord&) { ASSERT_TRUE(recover_local_tasks(project_).has_value()); }, "Kept text\n",
         std::nullopt, false},
        {"streaming",
         [&](const ScheduledTaskRecord& task) {
             execute("UPDATE tasks SET status = 'streaming' WHERE id = ?1", {task.id});
         },
         "Kept text\n", "streaming", false},
        {"output edited: the earlier text", [&](const ScheduledTaskRecord&) { write_output("Edited text\n"); },
         "Kept text\n", std::nullopt, false},
        {"output edited: its current text", [&](const ScheduledTaskRecord&) { write_output("Edited text\n"); },
         "Edited text\n", "completed", true},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& entry = cases[index];
        SCOPED_TRACE(entry.name);
        // Tasks from earlier cases are removed so that recovery and the runner see only this
        // case's task. The index in the key keeps the seeds distinct.
        execute("DELETE FROM tasks");
        const ScheduledTaskRecord task = seed_running("repeat-case-" + std::to_string(index));
        SubmitTaskArtifactRequest first = request(task.id, "artifacts/repeat.md", "draft", "Kept text\n");
        first.complete_after_commit = false;
        submit_ok(first);
        entry.arrange(task);
        // Counted after arrange, so a version added by write_output is not charged to the repeat.
        const std::int64_t versions_before = count_rows("artifact_versions");

        auto repeated = submit_task_artifact(project_, request(task.id, "artifacts/repeat.md", "draft", entry.contents));
        if (!entry.status) {
            ASSERT_FALSE(repeated.has_value());
            EXPECT_EQ(repeated.error().message(), "invalid task request: 任务已有正式产物");
        } else {
            ASSERT_TRUE(repeated.has_value()) << repeated.error().message();
            EXPECT_EQ(repeated->task_status, *entry.status);
            EXPECT_EQ(repeated->completed, entry.completed);
            EXPECT_EQ(read_task(task.id).status, *entry.status);
        }
        // In every case, whether accepted or refused, a repeated submission writes no version.
        EXPECT_EQ(count_rows("artifact_versions"), versions_before);
    }
}

// Tasks whose contract requires an artifact are listed in created_at order. Each item says whether
// the task can take an artifact, why not, and gives a suggested path and type, and the workspace
// counts each kind.
TEST_F(TaskSubmissionTest, WorkspaceListsTasksOwingArtifactsWithTheirBlockers) {
    const ScheduledTaskRecord running = seed_running("ws-running-0001");
    const ScheduledTaskRecord done = seed_running("ws-done-0000001", "section-2");
    submit_ok(request(done.id, "artifacts/done.md"));
    seed("ws-no-contract-1", "section-3");  // owes nothing: not listed
    CreateScheduledTaskInput queued_input = task_input("ws-queued-00001", "section-3");
    // A contract may name its path; the padding shows that the suggestion trims it.
    queued_input.output_contract = {{"requiresArtifact", true}, {"relativePath", " custom/path.md "}};
    const ScheduledTaskRecord queued = seed(queued_input);
    // Gives running the earliest created_at, done the next, and every other task the last, so the
    // expected order of the listing is fixed.
    execute("UPDATE tasks SET created_at = '2026-01-01T00:00:0' || "
            "(CASE id WHEN ?1 THEN '1' WHEN ?2 THEN '2' ELSE '3' END) || 'Z'",
            {running.id, done.id});

    auto built = get_task_artifact_submission_workspace(project_);
    ASSERT_TRUE(built.has_value()) << built.error().message();
    // Three items: the task seeded without a contract owes nothing and is left out.
    ASSERT_EQ(built->items.size(), 3U);
    EXPECT_EQ(built->items[0].task_id, running.id);
    EXPECT_TRUE(built->items[0].can_submit);
    EXPECT_EQ(built->items[0].completion_blocked_reason, std::nullopt);
    // With no path in the contract, the suggestion is built from the task id under
    // artifacts/tasks/.
    EXPECT_EQ(built->items[0].suggested_relative_path, "artifacts/tasks/" + running.id + ".md");
    EXPECT_EQ(built->items[0].artifact_type, "draft");
    // The completed task carries the existing-output reason rather than the reason for its
    // completed status, matching task_artifact_submission_blocker with an output count of 1.
    EXPECT_EQ(built->items[1].completion_blocked_reason, "任务已有正式产物");
    EXPECT_EQ(built->items[1].status, "completed");
    EXPECT_EQ(built->items[2].task_id, queued.id);
    EXPECT_EQ(built->items[2].completion_blocked_reason, "需要先执行任务");
    EXPECT_EQ(built->items[2].suggested_relative_path, "custom/path.md");
    // Each count is 1: the running task is ready, the completed one counts as submitted rather
    // than blocked, and the queued one is blocked.
    EXPECT_EQ(built->ready_to_submit_count, 1);
    EXPECT_EQ(built->submitted_count, 1);
    EXPECT_EQ(built->blocked_count, 1);
}

// For the statuses that cannot take an artifact, the reason depends on the status alone when there
// is no output, while one output gives the existing-output reason whatever the status.
TEST(TaskArtifactSubmissionBlocker, NamesTheReasonByStatusUnlessAnOutputExists) {
    using enum ScheduledTaskStatus;
    const std::vector<std::pair<ScheduledTaskStatus, std::string>> reasons = {
        {Queued, "需要先执行任务"},        {Retrying, "需要先执行任务"},   {PreparingContext, "任务仍在准备上下文"},
        {AwaitingUser, "任务等待人工处理"}, {Blocked, "任务等待人工处理"}, {Paused, "任务已暂停"},
        {Completed, "任务已完成"},          {Cancelled, "任务已取消"},      {Failed, "任务已失败"},
        {Stale, "任务已过期"},
    };
    for (const auto& [status, reason] : reasons) {
        // The second argument is the number of outputs the task already has.
        EXPECT_EQ(task_artifact_submission_blocker(status, 0), reason) << to_string(status);
        EXPECT_EQ(task_artifact_submission_blocker(status, 1), "任务已有正式产物") << to_string(status);
        EXPECT_FALSE(task_can_take_artifact(status, 0)) << to_string(status);
    }
    // These four statuses accept an artifact with zero outputs and refuse one once an output
    // exists.
    for (const ScheduledTaskStatus status : {Running, Streaming, WritingArtifact, GateChecking}) {
        EXPECT_TRUE(task_can_take_artifact(status, 0)) << to_string(status);
        EXPECT_FALSE(task_can_take_artifact(status, 1)) << to_string(status);
    }
}

}  // namespace
}  // namespace folioxen::testing
