// The task pipeline's commands end to end, through the engine's one entry,
// on a project made by create_test_project with one seeded task.

#include <sched.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <ranges>
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "command/command_steps.h"
#include "command/command_table.h"
#include "command/local_command.h"
#include "manuscript/artifact_write.h"
#include "support/project_state.h"
#include "support/test_clock.h"
#include "support/value_of.h"
#include "tasks/staleness.h"
#include "tasks/state_machine.h"
#include "tasks/task_fixture.h"
#include "tasks/workflow_stages.h"

namespace folioxen::testing {
namespace {

// Fixture for driving task commands through execute_local_command, the engine's one entry. It
// relies on TaskPipelineTest for the project (project_, folder_, draft_id_) and for helpers such
// as seed, task_input, execute, count_rows and connect. It adds two wrappers that turn a command
// reply into its data or its error.
class TaskCommandsTest : public TaskPipelineTest {
protected:
    // Builds a request from the command name, a project path, no search root and the payload. It
    // returns only the reply's data, or the error unchanged, so tests can compare both the message
    // and the kind.
    Result<Json> run(std::string command, Json payload = nullptr, std::optional<std::string> project_path = {}) {
        // The project path defaults to the fixture's root. A caller may pass another path, for
        // example a folder that does not exist, to show that a request is refused before any
        // project is opened.
        auto response = execute_local_command({.command = command,
                                               .project_path = project_path.value_or(project_.root.string()),
                                               .search_root = std::nullopt,
                                               .payload = std::move(payload)});
        if (!response) return fail(std::move(response).error());
        return std::move(response->data).value();
    }

    // For commands that must succeed. A failure records a non-fatal expectation naming the command
    // and its message, then returns an empty Json so the test keeps running and fails again on its
    // own comparisons.
    Json ok(std::string command, Json payload = nullptr) {
        auto data = run(command, std::move(payload));
        EXPECT_TRUE(data.has_value()) << command << ": " << data.error().message();
        return data.value_or(Json());
    }
};

TEST_F(TaskCommandsTest, RetryStaleSectionCreatesOneRetryAndReportsIt) {
    // Seeding is keyed: a second seed with the same key returns the task made by the first, not a
    // new one.
    const ScheduledTaskRecord seeded = seed("seed-task-0001");
    EXPECT_EQ(seed("seed-task-0001").id, seeded.id);
    // The retry id is derived from the project id, the command and the section, so every retry of
    // the same section names the same task. Both calls below must return this one id.
    const std::string retry_id = stable_uuid_from_bytes(project_.project_id() + ":task:retry-stale-section:section-1")
                                     .to_string();
    const Json expected = {{"sectionId", "section-1"},
                           {"originalTaskId", seeded.id},
                           {"retryTaskId", retry_id},
                           {"status", "queued"},
                           {"idempotencyKey", "retry-stale-section:section-1"}};
    // Whitespace around sectionId is trimmed: "  section-1 " is handled as "section-1".
    EXPECT_EQ(ok("retry_stale_section", {{"sectionId", "  section-1 "}}), expected);
    // The second call for the same section returns the first call's reply unchanged. A
    // whitespace-only reason counts as no reason: the event payload below still carries the
    // default reason text.
    EXPECT_EQ(ok("retry_stale_section", {{"sectionId", "section-1"}, {"reason", "   "}}), expected);
    // Two rows: the seeded task and a single retry. The repeated call added no task.
    EXPECT_EQ(count_rows("tasks"), 2);

    const Json stream = ok("list_agent_events");
    // Six events in all. Exactly two of them are task.retry_created, one per call, and both point
    // at the same retry task.
    ASSERT_EQ(stream.size(), 6U);
    // Every event id is "evt-task-", then one of the three kinds, then a 36-character lowercase
    // uuid. Any other shape fails the match below.
    const std::regex id_shape("^evt-task-(created|queued|retry_created)-[0-9a-f-]{36}$");
    int retry_events = 0;
    for (const Json& event : stream) {
        EXPECT_TRUE(std::regex_match(event["eventId"].get<std::string>(), id_shape)) << event["eventId"];
        if (event["eventType"] != "task.retry_created") continue;
        ++retry_events;
        // The payload names the original task and a fixed reason, whatever reason the caller sent.
        EXPECT_EQ(event["payload"], Json({{"originalTaskId", seeded.id}, {"reason", "stale remediation rerun"}}));
        EXPECT_EQ(event["taskId"], retry_id);
    }
    EXPECT_EQ(retry_events, 2);
}

TEST_F(TaskCommandsTest, AuditWorkspaceShowsAPauseAndRefusedMovesChangeNothing) {
    const ScheduledTaskRecord seeded = seed("seed-task-0001");
    // The pause is made directly through the state machine, not through a command, with its own
    // event type and message. It still has to show up as an attempt in the audit view.
    ASSERT_TRUE(transition_scheduled_task(project_, seeded.id, ScheduledTaskStatus::Paused, std::nullopt,
                                          "task.paused", "任务已暂停")
                    .has_value());
    // Snapshots of both views, compared again after the refused transition.
    const Json audit_before = ok("get_task_attempt_audit_workspace");
    const Json stream_before = ok("list_agent_events");
    ASSERT_EQ(audit_before["items"].size(), 1U);
    const Json& item = audit_before["items"][0];
    // The pause appears as one attempt with action pause_task, status blocked and a zero duration.
    // It keeps the seed's key as its idempotency key.
    EXPECT_EQ(item["action"], "pause_task");
    EXPECT_EQ(item["status"], "blocked");
    EXPECT_EQ(item["durationMs"], 0);
    EXPECT_EQ(item["idempotencyKey"], "seed-task-0001");
    EXPECT_EQ(audit_before["attemptCount"], 1);
    // With a single attempt, the workspace's updatedAt is that attempt's start time.
    EXPECT_EQ(audit_before["updatedAt"], item["startedAt"]);

    // Paused to completed is not an allowed move. The error names the task id and both statuses.
    auto refused = transition_scheduled_task(project_, seeded.id, ScheduledTaskStatus::Completed, std::nullopt,
                                             "task.completed", "任务已完成");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "task status transition " + seeded.id + ": paused -> completed is not allowed");
    // The refused move leaves no trace: no new attempt and no new event, so both views compare
    // equal to their snapshots.
    EXPECT_EQ(ok("get_task_attempt_audit_workspace"), audit_before);
    EXPECT_EQ(ok("list_agent_events"), stream_before);
}

TEST_F(TaskCommandsTest, RetryStaleSectionRefusesBlankAndUnknownSections) {
    // A blank section id is refused before the project is opened: the
    // missing project folder is never looked at.
    for (Json payload : {Json{{"sectionId", " \t "}}, Json{{"sectionId", ""}, {"reason", "r"}}}) {
        // A whitespace-only id and an empty id alongside a reason both fail with the same
        // validation message.
        auto blank = run("retry_stale_section", payload, (folder_ / "missing").string());
        ASSERT_FALSE(blank.has_value());
        EXPECT_EQ(blank.error().message(), "invalid local command request: retry_stale_section requires sectionId");
    }
    // A reason that is present must be a string. A number fails while the payload is decoded, with
    // the JsonAtPath kind rather than the sectionId message.
    auto unreadable = run("retry_stale_section", {{"sectionId", "section-1"}, {"reason", 3}});
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::JsonAtPath);

    // A section with no task is refused as not found, and the message names the section id.
    auto unknown = run("retry_stale_section", {{"sectionId", "section-9"}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "task not found: section-9");
}

TEST_F(TaskCommandsTest, EventsTravelWithEveryKeyInByteOrder) {
    seed("seed-task-0001");
    // list_agent_events takes no input and ignores an unexpected payload.
    auto response = execute_local_command({.command = "list_agent_events",
                                           .project_path = project_.root.string(),
                                           .search_root = std::nullopt,
                                           .payload = {{"ignored", true}}});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    // The serialized reply is kept so the raw bytes can be checked, not only the parsed keys.
    const std::string text = write_local_command_response(*response);
    const Json first = response->data.value().at(0);
    std::vector<std::string> keys;
    for (const auto& entry : first.items()) keys.push_back(entry.key());
    // Every event carries all seventeen keys, even when a value is absent, and they come in
    // byte-sorted order.
    EXPECT_EQ(keys, (std::vector<std::string>{"agentId", "artifactId", "chapterId", "chargedPointsDelta",
                                              "completedUnits", "eventId", "eventType", "issueDelta", "message",
                                              "occurredAt", "payload", "projectId", "sectionId", "sourceId", "stage",
                                              "taskId", "totalUnits"}));
    // In the written reply, keys keep that order and an absent optional field is written as null,
    // not left out.
    EXPECT_NE(text.find(R"("agentId":"write_agent","artifactId":null)"), std::string::npos) << text;
}

TEST_F(TaskCommandsTest, RunnerSubmissionRecoveryAndControlsEndToEnd) {
    CreateScheduledTaskInput writer = task_input("seed-task-0001");
    // A task whose output contract requires an artifact cannot finish when run. It waits until an
    // artifact is submitted.
    writer.output_contract = {{"requiresArtifact", true}};
    const std::string t1 = seed(writer).id;
    // A second task in section-2 with a different stage and role, and no artifact requirement.
    CreateScheduledTaskInput planner = task_input("seed-task-0002", "section-2");
    planner.stage = WorkflowStage::ChapterPlan;
    planner.agent_role = AgentRole::PlanAgent;
    const std::string t2 = seed(planner).id;
    // Pins creation times so t1 is one second older than t2. The older queued task is the next
    // runnable one, as the view below confirms.
    execute("UPDATE tasks SET created_at = CASE id WHEN ?1 THEN '2026-01-01T00:00:00Z' "
            "ELSE '2026-01-01T00:00:01Z' END",
            {t1});

    const Json before = ok("get_task_execution_workspace");
    EXPECT_EQ(before["itemCount"], 2);
    EXPECT_EQ(before["queuedCount"], 2);
    EXPECT_EQ(before["nextRunnableTaskId"], t1);
    EXPECT_EQ(before["items"][0]["canRun"], true);
    EXPECT_EQ(before["items"][1]["canRun"], true);

    // The first run starts t1 and stops at waiting_for_artifact because its contract requires an
    // artifact.
    EXPECT_EQ(ok("run_next_local_task"), Json({{"status", "waiting_for_artifact"},
                                               {"taskId", t1},
                                               {"requiresArtifact", true},
                                               {"message", "任务已启动，等待执行器写入Artifact后才能完成"}}));
    // The second run takes t2, which needs no artifact, straight to completed.
    EXPECT_EQ(ok("run_next_local_task")["status"], "completed");
    // Nothing is left queued: the reply is no_task, with a null taskId and requiresArtifact false.
    EXPECT_EQ(ok("run_next_local_task"), Json({{"status", "no_task"},
                                               {"taskId", nullptr},
                                               {"requiresArtifact", false},
                                               {"message", "没有等待执行的本地任务"}}));

    // Only t1 waits for an artifact, so the submission view lists just it. Its suggested path is
    // artifacts/tasks/<task id>.md.
    const Json submissions = ok("get_task_artifact_submission_workspace");
    ASSERT_EQ(submissions["items"].size(), 1U);
    EXPECT_EQ(submissions["items"][0]["canSubmit"], true);
    EXPECT_EQ(submissions["items"][0]["suggestedRelativePath"], "artifacts/tasks/" + t1 + ".md");

    // The task id is padded with spaces to show it is trimmed. The path differs from the suggested
    // one, which is accepted.
    const Json submission = {{"taskId", " " + t1 + " "},
                             {"relativePath", "artifacts/chapter-1/s1-task.md"},
                             {"artifactType", "draft"},
                             {"contents", "Task text\n"}};
    const Json submitted = ok("submit_task_artifact", submission);
    EXPECT_EQ(submitted["versionNo"], 1);
    // "Task text\n" counts as two words.
    EXPECT_EQ(submitted["wordCount"], 2);
    // Submitting the artifact completes the waiting task.
    EXPECT_EQ(submitted["taskStatus"], "completed");
    const Json versions = ok("list_artifact_versions", {{"artifactId", submitted["artifactId"]}});
    // The artifact's first version records the task that created it.
    EXPECT_EQ(versions[0]["createdByTaskId"], t1);
    // The same submission again is refused: the task already has its formal artifact.
    auto again = run("submit_task_artifact", submission);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "invalid task request: 任务已有正式产物");
    // A completed task can no longer be paused; the message names both statuses.
    auto pause = run("pause_local_task", {{"taskId", t1}});
    ASSERT_FALSE(pause.has_value());
    EXPECT_EQ(pause.error().message(), "task status transition " + t1 + ": completed -> paused is not allowed");

    // A task left waiting for its artifact when the program stopped.
    CreateScheduledTaskInput third_input = task_input("seed-task-0003", "section-3");
    third_input.output_contract = {{"requiresArtifact", true}};
    const std::string t3 = seed(third_input).id;
    // t3 is the only queued task, so this run starts it and leaves it waiting for its artifact.
    EXPECT_EQ(ok("run_next_local_task")["taskId"], t3);
    // Recovery finds the task left waiting and lists it. Its execution item then carries errorCode
    // recovered_after_restart.
    EXPECT_EQ(ok("recover_local_tasks"), Json({{"recoveredTaskIds", {t3}}, {"recoveredCount", 1}}));
    const Json recovered_view = ok("get_task_execution_workspace");
    for (const Json& item : recovered_view["items"]) {
        if (item["taskId"] == t3) {
            EXPECT_EQ(item["errorCode"], "recovered_after_restart");
        }
    }
    // Recovery put t3 back in the queue: the next run picks it up again.
    EXPECT_EQ(ok("run_next_local_task")["taskId"], t3);
    // Leading spaces in taskId are trimmed. The reply holds just the id and the new status.
    EXPECT_EQ(ok("pause_local_task", {{"taskId", "  " + t3}}), Json({{"taskId", t3}, {"status", "paused"}}));
    // Resume returns the paused task to queued, and cancel works from queued.
    EXPECT_EQ(ok("resume_local_task", {{"taskId", t3}})["status"], "queued");
    EXPECT_EQ(ok("cancel_local_task", {{"taskId", t3}})["status"], "cancelled");
    // A cancelled task takes no artifact, and the refusal says it was cancelled.
    auto cancelled = run("submit_task_artifact", {{"taskId", t3},
                                                  {"relativePath", "artifacts/t3.md"},
                                                  {"artifactType", "draft"},
                                                  {"contents", "x"}});
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message(), "invalid task request: 任务已取消");
    // A blank taskId is refused by request validation, before any task is looked up.
    auto blank = run("cancel_local_task", {{"taskId", "  "}});
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message(), "invalid local command request: cancel_local_task requires taskId");
}

// A link inside the project can make a write's path land on another
// artifact's current file, which would then hold a text that artifact's row
// never versioned. Through both commands that write (a task's submission and
// the editor's save) the write is refused naming both paths, with every file
// and every row as before, the editor keeping the refused text as it keeps
// any failed save's. Either path may be the one through the link, and the
// link may dangle, its place gone: a write there would make it anew. Through
// the same link an ordinary new place is written, so is a new folder beside
// the dangling link's place, and the next version of an artifact at its own
// path (or a spelling of it) still goes through.
TEST_F(TaskCommandsTest, NoWriteLandsOnAnotherArtifactsCurrentFile) {
    // Writes the text "Kept\n" as a draft artifact at the given path and returns the new
    // artifact's id as text. This gives every artifact in the test a current file and version 1.
    const auto write = [&](std::string_view path) {
        return value_of(write_artifact_with_mode(project_, {path, "draft", "Kept\n", {}, {}})).artifact_id.to_string();
    };
    // Counter for the task keys, so each task the helper seeds is new: link-task-0001,
    // link-task-0002, and so on.
    int tasks = 0;
    // Seeds a task that requires an artifact and forces it to running with raw SQL, so it can take
    // a submission without going through the runner.
    const auto running_task = [&] {
        CreateScheduledTaskInput input = task_input(fmt::format("link-task-{:04}", ++tasks));
        input.output_contract = {{"requiresArtifact", true}};
        const std::string id = seed(input).id;
        execute("UPDATE tasks SET status = 'running' WHERE id = ?1", {id});
        return id;
    };
    // Each submission payload seeds a fresh running task. A refusal can then only come from the
    // path, never from a task that already has an artifact.
    const auto submission = [&](std::string_view path) {
        return Json{{"taskId", running_task()}, {"relativePath", path}, {"artifactType", "draft"},
                    {"contents", "Other text\n"}};
    };
    // An editor save on top of version 1, the version every artifact made by write has.
    const auto save = [&](const std::string& artifact_id) {
        return Json{{"artifactId", artifact_id}, {"baseVersionNo", 1}, {"contents", "Other text\n"}};
    };
    // artifacts/self points at the project root, so any path under it reaches the same place as
    // the path with that prefix removed.
    std::filesystem::create_directory_symlink("..", project_.root / "artifacts/self");
    write("artifacts/earlier.md");
    write("artifacts/self/notes/reached.md");  // lands on notes/reached.md
    // moved's file sits at drafts/a/x.md until drafts/a is removed and replaced by a link to
    // drafts/b. From then on moved's own path resolves to kept's current file.
    const std::string moved = write("drafts/a/x.md");
    const std::string kept = write("drafts/b/x.md");
    std::filesystem::remove_all(project_.root / "drafts/a");
    std::filesystem::create_directory_symlink("b", project_.root / "drafts/a");
    // artifacts/linked points at artifacts/made. The artifact written through the link is recorded
    // at artifacts/linked/b.md.
    std::filesystem::create_directories(project_.root / "artifacts/made");
    std::filesystem::create_directory_symlink("made", project_.root / "artifacts/linked");
    write("artifacts/linked/b.md");  // lands on artifacts/made/b.md
    // Removing the target leaves artifacts/linked dangling. A write at artifacts/made/b.md would
    // bring that artifact's file back under text its row never versioned.
    std::filesystem::remove_all(project_.root / "artifacts/made");

    struct Case {
        std::string command;
        Json payload;
        std::string message;
    };
    // Each message names the path written, what it resolves to, and the artifact whose current
    // file that is. The cases are: through a link onto another file; a plain path that a
    // link-recorded artifact resolves to; each of two saves that land on the same file; and the
    // dangling link's place.
    const Case cases[] = {
        {"submit_task_artifact", submission("artifacts/self/artifacts/earlier.md"),
         "artifacts/self/artifacts/earlier.md (it resolves to artifacts/earlier.md, the current file of the artifact "
         "at artifacts/earlier.md)"},
        {"submit_task_artifact", submission("notes/reached.md"),
         "notes/reached.md (it resolves to notes/reached.md, the current file of the artifact at "
         "artifacts/self/notes/reached.md)"},
        {"save_editor_draft", save(moved),
         "drafts/a/x.md (it resolves to drafts/b/x.md, the current file of the artifact at drafts/b/x.md)"},
        {"save_editor_draft", save(kept),
         "drafts/b/x.md (it resolves to drafts/b/x.md, the current file of the artifact at drafts/a/x.md)"},
        {"submit_task_artifact", submission("artifacts/made/b.md"),
         "artifacts/made/b.md (it resolves to artifacts/made/b.md, the current file of the artifact at "
         "artifacts/linked/b.md)"},
    };
    // The editor's recovery drafts are left out: a refused save keeps one.
    const auto state = [&] {
        // Snapshot of the project's files and database, minus recovery files and recovery rows,
        // which a refused save is expected to add.
        ProjectState now = project_state(project_);
        std::erase_if(now.entries, [](const auto& entry) { return entry.first.starts_with("recovery"); });
        std::string dump;
        // The dump is split into lines, and every INSERT into the recovery table is dropped. Each
        // line kept is given back its newline, so the rest compares byte for byte.
        for (const auto& line : std::views::split(now.database_dump, '\n')) {
            const std::string_view text(line.begin(), line.end());
            if (!text.starts_with("INSERT INTO editor_save_recovery_drafts ")) dump.append(text).push_back('\n');
        }
        now.database_dump = std::move(dump);
        return now;
    };
    // Every command refreshes the project's row as it opens the project; with
    // the clock pinned, that leaves the row as it was.
    const ScopedTestClock clock("2026-12-01T00:00:00Z");
    // One command under the pinned clock before the snapshot, so the project row already holds the
    // refresh that every later command repeats.
    ok("list_artifacts");
    const ProjectState before = state();
    for (const Case& test : cases) {
        auto refused = run(test.command, test.payload);
        ASSERT_FALSE(refused.has_value()) << test.payload.dump();
        // Every refusal has the UnsafeRelativePath kind, whichever command made it and whichever
        // path went through the link.
        EXPECT_EQ(refused.error().kind(), ErrorKind::UnsafeRelativePath);
        EXPECT_EQ(refused.error().message(), "unsafe relative path: " + test.message);
        // Compared after each case, so any single refusal that changed a file or a row is caught
        // by its own payload.
        EXPECT_TRUE(state() == before) << test.payload.dump();
    }
    {
        Connection connection = connect();
        // Exactly two recovery drafts with reason write_failed: one for each refused editor save,
        // none for the refused submissions.
        EXPECT_EQ(value_of(query_single_i64(
                      connection, "SELECT COUNT(*) FROM editor_save_recovery_drafts WHERE reason = 'write_failed'", {})),
                  2);
    }

    // Through the link to the root, chapters/x.md is a new place. It is written as version 1 and
    // the file appears at the root.
    EXPECT_EQ(ok("submit_task_artifact", submission("artifacts/self/chapters/x.md"))["versionNo"], 1);
    EXPECT_EQ(read_file("chapters/x.md"), "Other text\n");
    // artifacts/fresh is a new folder next to the dangling link's removed target, and writing
    // there is allowed.
    EXPECT_EQ(ok("submit_task_artifact", submission("artifacts/fresh/b.md"))["versionNo"], 1);
    EXPECT_EQ(read_file("artifacts/fresh/b.md"), "Other text\n");
    // Another spelling of earlier.md's own path reaches that same artifact and makes its version 2
    // instead of being refused.
    EXPECT_EQ(ok("submit_task_artifact", submission("artifacts/./earlier.md"))["versionNo"], 2);
    // The fixture's draft saved at its own path goes through as version 2.
    EXPECT_EQ(ok("save_editor_draft", save(draft_id_))["versionNo"], 2);
}

TEST_F(TaskCommandsTest, StaleRemediationWorkspaceShowsThePropagationAndTheRerun) {
    CreateScheduledTaskInput reader = task_input("seed-task-0001");
    // A parsed local source S with a placeholder hash, so the draft can depend on it.
    execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy, "
            "created_at, updated_at) VALUES ('S', ?1, 's.md', 'md', 'h', 'parsed', 'local_only', "
            "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
            {project_.project_id()});
    // The draft depends on S, the link that marking S stale follows.
    execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) "
            "VALUES (?1, 'S', '2026-01-01T00:00:00Z')",
            {draft_id_});
    // The task reads the draft, which ties the section to the artifact in the propagation path
    // shown below.
    reader.input_artifact_ids = {draft_id_};
    const std::string t1 = seed(reader).id;
    {
        Connection connection = connect();
        // Marking inside an immediate transaction, committed explicitly. The call reports one
        // dependent marked stale.
        Transaction transaction = Transaction::begin(connection, TransactionBehavior::Immediate).value();
        EXPECT_EQ(mark_source_dependents_stale(connection, "S").value_or(-1), 1);
        ASSERT_TRUE(transaction.commit().has_value());
    }
    EXPECT_EQ(ok("list_artifacts")[0]["stale"], true);
    const Json view = ok("get_stale_remediation_workspace");
    ASSERT_EQ(view["items"].size(), 1U);
    const Json item = view["items"][0];
    // The remediation id is "stale-" followed by the artifact id.
    EXPECT_EQ(item["remediationId"], "stale-" + draft_id_);
    EXPECT_EQ(item["status"], "needs_rerun");
    EXPECT_EQ(item["canRerunSection"], true);
    EXPECT_EQ(item["latestTaskId"], t1);
    // The path runs from the source, through the section whose task reads the artifact, to the
    // artifact.
    EXPECT_EQ(item["propagationPath"], Json({"source:S", "section:section-1", "artifact:" + draft_id_}));

    // After the rerun, the item reports retry_created and the same retry id the command returned.
    // It no longer offers another rerun.
    const Json retry = ok("retry_stale_section", {{"sectionId", "section-1"}});
    const Json after = ok("get_stale_remediation_workspace")["items"][0];
    EXPECT_EQ(after["status"], "retry_created");
    EXPECT_EQ(after["retryTaskId"], retry["retryTaskId"]);
    EXPECT_EQ(after["canRerunSection"], false);
}

// The exact reply bytes for a small stream: payloads written by the engine
// (nested, unicode, numbers) and one stored by another writer in a loose form
// (spaces, unsorted keys, escapes, exponent), which must come back in the
// engine's own compact form. Any change to how the reply is produced must
// keep every byte.
TEST_F(TaskCommandsTest, EventReplyBytesArePinned) {
    Connection connection = connect();
    // The message holds non-ASCII text, an embedded quote and a newline, which must come back
    // escaped.
    WorkbenchAgentEvent nested = workbench_event("evt-b", project_.project_id(), "write_agent", "task.completed",
                                                 "draft", "写完了 \"ch1\"\n", "2026-07-11T08:00:01Z");
    nested.source_id = "source-9";
    nested.completed_units = 3;
    nested.total_units = 10;
    nested.issue_delta = -2;
    nested.charged_points_delta = 0;
    nested.payload = {{"to", "completed"},
                      {"from", "running"},
                      {"detail", {{"words", 1200}, {"ratio", 0.25}, {"tags", {"α", "β", nullptr, true}}}},
                      {"empty", Json::object()},
                      {"list", Json::array()}};
    ASSERT_TRUE(insert_workbench_event(connection, nested).has_value());
    WorkbenchAgentEvent plain = workbench_event("evt-a", project_.project_id(), "plan_agent", "task.created",
                                                "outline", "plan", "2026-07-11T08:00:01Z");
    ASSERT_TRUE(insert_workbench_event(connection, plain).has_value());
    // The earliest event, so it comes first in the stream. It has a tab in its message and no task
    // or chapter.
    WorkbenchAgentEvent loose = workbench_event("evt-c", project_.project_id(), "review_agent", "gate.failed",
                                                "review", "tab\there", "2026-07-11T08:00:00Z");
    loose.task_id = std::nullopt;
    loose.chapter_id = std::nullopt;
    ASSERT_TRUE(insert_workbench_event(connection, loose).has_value());
    // Raw stored text written by another writer. It has a duplicate "a" key, where the later value
    // wins, exponents and needless escapes. The reply keeps only {"a":{"k":100.0},"z":1.5}: 1E2
    // becomes 100.0 and 1.50 becomes 1.5.
    ASSERT_TRUE(connection
                    .execute("UPDATE workbench_events SET payload_json = ?1 WHERE id = 'evt-c'",
                             {std::string(R"({ "z" : 1.50, "a":[2e3, -0, "\u00e9\/x"] , "a" : {"k":1E2} })")})
                    .has_value());

    auto response = execute_local_command({.command = "list_agent_events",
                                           .project_path = project_.root.string(),
                                           .search_root = std::nullopt,
                                           .payload = nullptr});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    const std::string project_id = project_.project_id();
    // evt-a and evt-b share a timestamp, so they are ordered by id after the earlier evt-c. Fields
    // the helper fills by default appear as chapter-1 and task-<stage>.
    const std::string expected =
        R"({"command":"list_agent_events","data":[)"
        R"({"agentId":"review_agent","artifactId":null,"chapterId":null,"chargedPointsDelta":null,)"
        R"("completedUnits":null,"eventId":"evt-c","eventType":"gate.failed","issueDelta":null,)"
        R"("message":"tab\there","occurredAt":"2026-07-11T08:00:00Z","payload":{"a":{"k":100.0},"z":1.5},)"
        R"("projectId":")" + project_id + R"(","sectionId":null,"sourceId":null,"stage":"review",)"
        R"("taskId":null,"totalUnits":null},)"
        R"({"agentId":"plan_agent","artifactId":null,"chapterId":"chapter-1","chargedPointsDelta":null,)"
        R"("completedUnits":null,"eventId":"evt-a","eventType":"task.created","issueDelta":null,)"
        R"("message":"plan","occurredAt":"2026-07-11T08:00:01Z","payload":{},)"
        R"("projectId":")" + project_id + R"(","sectionId":null,"sourceId":null,"stage":"outline",)"
        R"("taskId":"task-outline","totalUnits":null},)"
        R"({"agentId":"write_agent","artifactId":null,"chapterId":"chapter-1","chargedPointsDelta":0,)"
        R"("completedUnits":3,"eventId":"evt-b","eventType":"task.completed","issueDelta":-2,)"
        R"("message":"写完了 \"ch1\"\n","occurredAt":"2026-07-11T08:00:01Z",)"
        R"("payload":{"detail":{"ratio":0.25,"tags":["α","β",null,true],"words":1200},"empty":{},"from":"running",)"
        R"("list":[],"to":"completed"},)"
        R"("projectId":")" + project_id + R"(","sectionId":null,"sourceId":"source-9","stage":"draft",)"
        R"("taskId":"task-draft","totalUnits":10}]})";
    EXPECT_EQ(write_local_command_response(*response), expected);
}

// The reply read in partitions of two events, the way a long stream is read.
Result<CompactJsonText> list_agent_events_in_partitions(const OpenedProject& project) {
    // The partitioned reader opens a connection of its own to the project database. An open
    // failure returns early through TRY.
    Connection connection = TRY(open_connection(project.db_path));
    // A minimum of one event lets even an eight-event stream be split across four threads.
    return read_workbench_events_json(connection, project.db_path, project.project_id(),
                                      {.min_events = 1, .max_threads = 4});
}

// The reply written from the rows, in one pass and in partitions, against the
// reply made through records and a generic value, on streams with awkward
// stored bytes: all give the same text, or the same error. Each case changes
// columns of evt-a and evt-b with raw SQL, as another writer or a damaged
// file could. Plain events around them make a stream of eight that four
// partitions cut so that evt-a is read in the second and evt-b in the fourth
// (by time, then id): evt-0 evt-1 | evt-2 evt-a | evt-a1 evt-a2 | evt-a3 evt-b.
TEST_F(TaskCommandsTest, EventReplyFromTheRowsMatchesTheReplyThroughRecords) {
    // A single-column update of one event. The assignment binds the new value as ?1 and the event
    // id as ?2.
    struct Change {
        std::string_view event_id;
        std::string_view assignment;  // "column = ?1"
        SqlValue value;
    };
    struct Case {
        std::string label;
        std::vector<Change> changes;
    };
    // Control bytes from 0x01 to 0x1f and DEL, then quote, backslash and slash. The explicit
    // length keeps every byte in the string.
    const std::string control_bytes = std::string("\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x7f", 9) + "\"\\/";
    // Three bytes with a NUL in the middle. A plain C string would stop at the "a".
    const std::string nul_inside = std::string("a\0b", 3);
    // The ordering cases decide which error wins. One row's bad payload beats a bad column in that
    // row, and across partitions the fault in the earlier event wins.
    const std::vector<Case> cases = {
        {"escapes and control characters", {{"evt-a", "message = ?1", control_bytes}, {"evt-b", "task_id = ?1", nul_inside}}},
        {"non-ASCII text", {{"evt-a", "message = ?1", "写完了 é 😀"}, {"evt-b", "stage = ?1", "第二章"}}},
        {"every optional NULL", {{"evt-a", "task_id = ?1", nullptr}, {"evt-a", "chapter_id = ?1", nullptr},
                                 {"evt-a", "stage = ?1", nullptr}}},
        {"counters at their limits", {{"evt-a", "completed_units = ?1", std::numeric_limits<std::int64_t>::min()},
                                      {"evt-a", "total_units = ?1", std::numeric_limits<std::int64_t>::max()},
                                      {"evt-b", "issue_delta = ?1", std::int64_t{-1}},
                                      {"evt-b", "charged_points_delta = ?1", std::int64_t{0}}}},
        {"payload that is not JSON", {{"evt-b", "payload_json = ?1", "{\"a\":"}}},
        {"empty payload text", {{"evt-a", "payload_json = ?1", ""}}},
        {"invalid UTF-8 in a payload", {{"evt-a", "payload_json = ?1", "[\"\xff\"]"}}},
        {"invalid UTF-8 in a column", {{"evt-b", "message = ?1", "bad \xc3\x28"}}},
        {"invalid UTF-8 before a bad payload", {{"evt-a", "message = ?1", "\xe2\x82"},
                                                {"evt-b", "payload_json = ?1", "nope"}}},
        {"text where a counter belongs", {{"evt-a", "issue_delta = ?1", "three"}}},
        {"a bad payload wins over a bad column in its row", {{"evt-a", "total_units = ?1", "ten"},
                                                             {"evt-a", "payload_json = ?1", "{"}}},
        {"the earlier of faults in two partitions wins", {{"evt-b", "payload_json = ?1", "nope"},
                                                          {"evt-a", "issue_delta = ?1", "three"}}},
        {"a NULL id beside a cut", {{"evt-b", "occurred_at = ?1", "2026-07-11T07:59:59Z"},
                                    {"evt-b", "id = ?1", nullptr}}},
    };
    // Stored payloads, one trap each: a text the writer would spell the same
    // may pass as it stands, any other must come back as the writer spells it.
    const std::vector<std::string> payloads = {
        R"({"a":[1,-2,true,false,null,{}],"b":{"c":"\"\\\n\u001f"}})",
        R"(["x",[],[[]],-123456789012345678,0])", "7", R"("s")", "null",
        "1.0", "1e5", "-0", "1.50", "0.1", "2E-3", "-0.0", "1e400",
        "1234567890123456789", "18446744073709551615", "-9223372036854775808", "18446744073709551616",
        "{ \"a\":1}", "{\"a\":1}\n", "[1 ,2]", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({"b":{"d":1,"c":2}})",
        R"(["\/"])", R"(["\u00e9"])", R"(["\u001F"])", R"(["\u0008"])", R"(["\u007f"])", R"({"\u0061":1})",
        R"(["\ud83d\ude00"])", R"({"Z":1,"a":2,"é":3,"书":4})", R"({"书":1,"é":2})",
        std::string(64, '[') + std::string(64, ']'), std::string(65, '[') + std::string(65, ']'),
        "{\"a\":", "", "nope", "[\"\xff\"]", "[\"\xed\xa0\x80\"]", "[\"a\x01\"]"};
    // Each stored payload becomes its own case, changing evt-a alone and labelled with the payload
    // text.
    std::vector<Case> all_cases = cases;
    for (const std::string& payload : payloads) {
        all_cases.push_back({"payload " + payload, {{"evt-a", "payload_json = ?1", payload}}});
    }
    // Turns a success into its bytes and a failure into "error: " plus its message, so both
    // outcomes compare as one string.
    const auto reply_text = [](const Result<LocalCommandResponse>& response) {
        return response ? write_local_command_response(*response) : "error: " + response.error().message();
    };
    for (const Case& test : all_cases) {
        Connection connection = connect();
        // Every case starts from an empty table with the same eight events, so no case sees
        // another's changes.
        ASSERT_TRUE(connection.execute("DELETE FROM workbench_events", {}).has_value());
        WorkbenchAgentEvent first = workbench_event("evt-a", project_.project_id(), "plan_agent", "task.created",
                                                    "outline", "plan", "2026-07-11T08:00:00Z");
        first.payload = {{"from", "queued"}, {"to", "running"}};
        WorkbenchAgentEvent second = workbench_event("evt-b", project_.project_id(), "write_agent", "task.completed",
                                                     "draft", "done", "2026-07-11T08:00:01Z");
        second.completed_units = 3;
        ASSERT_TRUE(insert_workbench_event(connection, first).has_value());
        ASSERT_TRUE(insert_workbench_event(connection, second).has_value());
        for (const auto& [event_id, occurred_at] : {std::pair{"evt-0", "2026-07-11T07:59:59Z"},
                                                    {"evt-1", "2026-07-11T07:59:59Z"},
                                                    {"evt-2", "2026-07-11T07:59:59Z"},
                                                    {"evt-a1", "2026-07-11T08:00:00Z"},
                                                    {"evt-a2", "2026-07-11T08:00:00Z"},
                                                    {"evt-a3", "2026-07-11T08:00:00Z"}}) {
            ASSERT_TRUE(insert_workbench_event(connection, workbench_event(event_id, project_.project_id(),
                                                                           "review_agent", "gate.passed", "review",
                                                                           "ok", occurred_at))
                            .has_value());
        }
        // Applied in order, so a later change to the same event can move it, for example to an
        // earlier time, as in the NULL id case.
        for (const Change& change : test.changes) {
            auto changed = connection.execute(fmt::format("UPDATE workbench_events SET {} WHERE id = ?2", change.assignment),
                                              {change.value, change.event_id});
            ASSERT_TRUE(changed.has_value()) << test.label << ": " << changed.error().message();
        }

        const LocalCommandRequest request{
            .command = "list_agent_events", .project_path = project_.root.string(), .search_root = {}, .payload = {}};
        // The engine's own reply, which writes the text straight from the rows.
        const Result<LocalCommandResponse> written = execute_local_command(request);
        // Runs a handler outside the engine's entry and wraps its data in a reply, so every route
        // is written by the same response writer.
        const auto reply_through = [&](auto handler) -> Result<LocalCommandResponse> {
            CommandData data = TRY(run_command_handler(handler, request));
            return LocalCommandResponse{.command = request.command, .data = std::move(data)};
        };
        // The reply built from event records and a generic JSON value, the reference for the other
        // two.
        const Result<LocalCommandResponse> through_records = reply_through(read_command<&list_agent_events>);
        const Result<LocalCommandResponse> in_partitions =
            reply_through(read_command<&list_agent_events_in_partitions>);
        // Equal text means the same bytes on success and the same message on failure.
        EXPECT_EQ(reply_text(written), reply_text(through_records)) << test.label;
        EXPECT_EQ(reply_text(in_partitions), reply_text(through_records)) << test.label;
        // If any route failed, all three must fail, with the same error kind.
        if (!written || !through_records || !in_partitions) {
            ASSERT_FALSE(written.has_value()) << test.label;
            ASSERT_FALSE(through_records.has_value()) << test.label;
            ASSERT_FALSE(in_partitions.has_value()) << test.label;
            EXPECT_EQ(written.error().kind(), through_records.error().kind()) << test.label;
            EXPECT_EQ(in_partitions.error().kind(), through_records.error().kind()) << test.label;
        }
    }
}

// The stream of a project id stored in another textual form, or in none: the
// text from the rows answers the id as stored, like the records do.
TEST_F(TaskCommandsTest, EventTextFromTheRowsKeepsAProjectIdAsTheRecordsDo) {
    Connection connection = connect();
    // Foreign keys are off so events can carry project ids that no project row has.
    ASSERT_TRUE(connection.execute_script("PRAGMA foreign_keys = OFF;").has_value());
    std::string upper = project_.project_id();
    // The project id in capitals, a textual form other than the one stored for the project.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& stored : {upper, std::string("not-a-uuid")}) {
        WorkbenchAgentEvent event = workbench_event("evt-" + stored, stored, "plan_agent", "task.created", "outline",
                                                    "plan", "2026-07-11T08:00:00Z");
        ASSERT_TRUE(insert_workbench_event(connection, event).has_value());
        // For each stored form, the text written from the rows must equal the records read for
        // that same id, dumped as JSON.
        auto written = write_workbench_events_json(connection, stored);
        auto records = query_workbench_events(connection, stored);
        ASSERT_TRUE(written.has_value()) << written.error().message();
        ASSERT_TRUE(records.has_value()) << records.error().message();
        EXPECT_EQ(written->text, Json(*records).dump()) << stored;
    }
}

// A writer that waits for the reader's lock refuses every new lock, also to
// the partitions' own connections: the reader then reads those partitions
// itself, inside its transaction, and answers the state it began with. The
// writer is held back only until the read is done.
TEST_F(TaskCommandsTest, PartitionsRefusedALockAreReadByTheReader) {
    Connection reader = connect();
    // Forty events one second apart, enough to split into four partitions.
    for (int index = 0; index < 40; ++index) {
        ASSERT_TRUE(insert_workbench_event(reader, workbench_event(fmt::format("evt-{:02}", index),
                                                                   project_.project_id(), "plan_agent",
                                                                   "task.created", "outline", "plan",
                                                                   fmt::format("2026-07-11T08:00:{:02}Z", index)))
                        .has_value());
    }
    // The reader's transaction, under which the expected text is read first. Everything read later
    // in it must match that text.
    auto read = Transaction::begin(reader);
    ASSERT_TRUE(read.has_value());
    const auto expected = write_workbench_events_json(reader, project_.project_id());
    ASSERT_TRUE(expected.has_value()) << expected.error().message();

    Connection writer = connect();
    // With no busy timeout, a lock request fails at once instead of waiting.
    ASSERT_TRUE(writer.set_busy_timeout(std::chrono::milliseconds(0)).has_value());
    auto write = Transaction::begin(writer, TransactionBehavior::Immediate);
    ASSERT_TRUE(write.has_value());
    ASSERT_TRUE(insert_workbench_event(writer, workbench_event("evt-late", project_.project_id(), "plan_agent",
                                                               "task.created", "outline", "plan",
                                                               "2026-07-11T09:00:00Z"))
                    .has_value());
    // The commit fails while the reader holds its lock, leaving the writer waiting for it.
    ASSERT_FALSE(write->commit().has_value()) << "the reader's lock holds the commit back";
    Connection other = connect();
    ASSERT_TRUE(other.set_busy_timeout(std::chrono::milliseconds(0)).has_value());
    ASSERT_FALSE(query_single_i64(other, "SELECT COUNT(*) FROM workbench_events", {}).has_value())
        << "the waiting writer refuses new locks";

    // The partitions' own connections are refused a lock, so the reader reads those partitions
    // itself on its own connection.
    const auto partitioned = read_workbench_events_json(reader, project_.db_path, project_.project_id(),
                                                        {.min_events = 1, .max_threads = 4});
    ASSERT_TRUE(partitioned.has_value()) << partitioned.error().message();
    // The same text as before: evt-late is not there.
    EXPECT_EQ(partitioned->text, expected->text);
    // Once the read ends, the writer's retried commit succeeds and the late event makes forty-one.
    read->rollback();
    EXPECT_TRUE(write->commit().has_value());
    EXPECT_EQ(events().size(), 41U);
}

// The writer of StreamReadsNeverMixTwoCommittedStates, in a child process:
// it sets every event's message and issue delta at once, to "B" and 2, in a
// transaction it prepares at once and says so on `signal` with one byte; it
// commits once a byte comes back, waiting for the lock as long as it takes.
[[noreturn]] void commit_whole_stream_change(const std::filesystem::path& database, int signal) {
    sqlite3* handle = nullptr;
    // Each failing step exits with its own code. The parent expects 0, meaning the commit went
    // through.
    if (sqlite3_open(database.c_str(), &handle) != SQLITE_OK) std::_Exit(2);
    // A busy handler that yields and returns nonzero makes SQLite retry the lock without limit.
    sqlite3_busy_handler(
        handle,
        [](void*, int) {
            sched_yield();
            return 1;
        },
        nullptr);
    // A cache that holds the whole change: spilling it would take the
    // exclusive lock before the commit.
    if (sqlite3_exec(handle,
                     "PRAGMA cache_size = -262144; BEGIN IMMEDIATE; "
                     "UPDATE workbench_events SET message = 'B', issue_delta = 2;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        std::_Exit(3);
    // One byte out says the change is prepared. Blocking on one byte back holds the commit until
    // the parent has its read lock.
    char token = 'p';
    if (::write(signal, &token, 1) != 1 || ::read(signal, &token, 1) != 1) std::_Exit(4);
    // _Exit ends the forked child without running exit handlers or test teardown inherited from
    // the parent.
    std::_Exit(sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 5);
}

// The partitioned stream read and the stage fold open connections of their
// own while the caller's read lock keeps writers out. A writer in another
// process, its change of every event ready, commits the moment the lock
// allows: each read still answers the state it began with, all "A" (one
// issue each), never some of the change. Each round reads a copy of the
// database at a path of its own, so that every connection is opened anew.
TEST_F(TaskCommandsTest, StreamReadsNeverMixTwoCommittedStates) {
    // Twenty thousand events all at one timestamp, written in one transaction.
    constexpr int event_count = 20000;
    {
        Connection connection = connect();
        auto write = Transaction::begin(connection, TransactionBehavior::Immediate);
        ASSERT_TRUE(write.has_value());
        for (int index = 0; index < event_count; ++index) {
            ASSERT_TRUE(insert_workbench_event(connection, workbench_event(fmt::format("evt-{:05}", index),
                                                                           project_.project_id(), "write_agent",
                                                                           "task.created", "draft", "A",
                                                                           "2026-07-11T08:00:00Z"))
                            .has_value());
        }
        // One issue per event, so state A folds to exactly event_count issues. The writer's change
        // to 2 each would give twice that.
        ASSERT_TRUE(connection.execute("UPDATE workbench_events SET issue_delta = 1").has_value());
        ASSERT_TRUE(write->commit().has_value());
    }
    struct Reader {
        std::string_view name;
        // What the read answered, "A" when it is the state it began with.
        std::function<std::string(Connection&, const std::filesystem::path&)> read;
    };
    const std::string project_id = project_.project_id();
    const Reader readers[] = {
        {"the event list",
         [&](Connection& connection, const std::filesystem::path& database) {
             // Counts every message. Any "B" shows up in the returned map, so a mixed read names
             // its split.
             auto text = read_workbench_events_json(connection, database, project_id);
             if (!text) return text.error().message();
             std::map<std::string, int> messages;
             for (const Json& event : Json::parse(text->text)) ++messages[event["message"].get<std::string>()];
             return messages == std::map<std::string, int>{{"A", event_count}} ? "A" : Json(messages).dump();
         }},
        {"the stage fold",
         [&](Connection& connection, const std::filesystem::path& database) {
             // Sums the issue counts over all stages. Any total other than event_count means the
             // fold saw some of the writer's change.
             auto stages = fold_workflow_stages(connection, database, project_id);
             if (!stages) return stages.error().message();
             std::int64_t issues = 0;
             for (const WorkflowStageRecord& stage : *stages) issues += stage.issue_count;
             return issues == event_count ? std::string("A") : fmt::format("{} issues", issues);
         }},
    };
    // Two readers, three repeats each: six rounds, each reading its own copy, round-0 to round-5.
    int round = 0;
    for (const Reader& reader : readers) {
        for (int repeat = 0; repeat < 3; ++repeat, ++round) {
            const std::filesystem::path database = folder_ / fmt::format("round-{}", round) / "folioxen.sqlite3";
            std::filesystem::create_directories(database.parent_path());
            std::filesystem::copy_file(project_.db_path, database);
            // A socket rather than a pipe: a writer that ended early fails
            // the test instead of ending it by SIGPIPE.
            int signal[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, signal), 0);
            // The writer starts before this process opens the copy: a child
            // must not inherit SQLite's record of its parent's locks.
            const pid_t writer = ::fork();
            // A negative pid means the fork failed.
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                ::close(signal[0]);
                commit_whole_stream_change(database, signal[1]);
            }
            ::close(signal[1]);
            char token = 0;
            // Waits until the child has its change prepared under its immediate transaction.
            ASSERT_EQ(::recv(signal[0], &token, 1, 0), 1) << "the writer's change is ready";
            // The copy is opened only now, after the fork. Counting inside the read transaction
            // takes the read lock before the writer is told to commit.
            Connection connection = value_of(open_connection(database));
            auto read = Transaction::begin(connection);
            ASSERT_TRUE(read.has_value());
            ASSERT_EQ(value_of(query_single_i64(connection, "SELECT COUNT(*) FROM workbench_events", {})), event_count);
            // MSG_NOSIGNAL makes a send to a closed peer fail rather than raise SIGPIPE.
            ASSERT_EQ(::send(signal[0], "c", 1, MSG_NOSIGNAL), 1);

            // The read runs while the writer is already trying to commit. It must still answer
            // "A".
            EXPECT_EQ(reader.read(connection, database), "A") << reader.name << ", round " << round;
            // Ending the read releases the lock, and the writer's retrying commit can then go
            // through.
            read->rollback();
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // After the writer's commit, only "B" remains as a message.
            EXPECT_EQ(value_of(query_single_text(connection, "SELECT DISTINCT message FROM workbench_events", {})), "B");
            ::close(signal[0]);
        }
    }
}

// A caller whose transaction has written reads its own rows: the other
// connections could not see them, so the stream is read in one pass.
TEST_F(TaskCommandsTest, PartitionedReadSeesTheCallersUncommittedRows) {
    Connection writer = connect();
    // The caller's own transaction, never committed, so the eight rows exist only on this
    // connection.
    auto write = Transaction::begin(writer, TransactionBehavior::Immediate);
    ASSERT_TRUE(write.has_value());
    for (int index = 0; index < 8; ++index) {
        ASSERT_TRUE(insert_workbench_event(writer, workbench_event(fmt::format("evt-{}", index), project_.project_id(),
                                                                   "plan_agent", "task.created", "outline", "plan",
                                                                   fmt::format("2026-07-11T08:00:0{}Z", index)))
                        .has_value());
    }
    // Asked to partition, the read still finds all eight uncommitted rows, so it must have read
    // them on the caller's connection.
    const auto partitioned = read_workbench_events_json(writer, project_.db_path, project_.project_id(),
                                                        {.min_events = 1, .max_threads = 4});
    ASSERT_TRUE(partitioned.has_value()) << partitioned.error().message();
    const auto records = query_workbench_events(writer, project_.project_id());
    ASSERT_TRUE(records.has_value()) << records.error().message();
    EXPECT_EQ(records->size(), 8U);
    // The text matches the records read on the same connection, byte for byte.
    EXPECT_EQ(partitioned->text, Json(*records).dump());
}

}  // namespace
}  // namespace folioxen::testing
