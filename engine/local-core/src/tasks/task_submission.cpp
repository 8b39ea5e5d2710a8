/*
 * Accepts an artifact submitted for a scheduled task, writes it as a new artifact version, links
 * it to the task, and builds the workspace listing which tasks can still take one. A submission is
 * first checked against a read of the task on its own connection; then the artifact is written. A
 * separate immediate transaction then re-reads the task, links the output, advances its first
 * unwritten unit, records an event and an attempt audit, and optionally completes the task. A task
 * that already holds its output but was left open is completed by resubmitting the identical text
 * at the same path. The record schemas bind the result and workspace records to their JSON keys.
 */
#include "tasks/task_submission.h"

#include <algorithm>
#include <tuple>

#include "base/fs.h"
#include "base/json_record.h"
#include "base/record_privacy.h"
#include "base/unicode.h"
#include "tasks/attempts.h"
#include "tasks/events.h"
#include "tasks/execution_workspace.h"
#include "tasks/local_runner.h"
#include "tasks/output_contract.h"
#include "tasks/task_store.h"

namespace folioxen {

namespace {

using enum ScheduledTaskStatus;

// The event and the audit both use this text, so they carry the same message.
constexpr std::string_view COMMITTED_MESSAGE = "任务产物已成功落盘";

// The task's chapter when its id is a UUID; an outline id such as chapter-1
// gives an artifact without a chapter.
std::optional<Uuid> artifact_chapter(const ScheduledTaskRecord& task) {
    if (!task.chapter_id) return std::nullopt;
    // A chapter id that fails to parse yields no chapter rather than an error.
    auto chapter = parse_uuid_for_db(*task.chapter_id);
    return chapter ? std::optional<Uuid>(*chapter) : std::nullopt;
}

// The task as a submission finds it: its row, its status word and how many
// outputs it holds.
struct SubmissionTarget {
    ScheduledTaskRecord task;
    // The default matches the status that an unreadable stored text is given.
    ScheduledTaskStatus status = Failed;
    std::int64_t outputs = 0;
};

// Reads through the caller's connection, so inside a write transaction the task row and its output
// count come from the same locked state.
Result<SubmissionTarget> read_submission_target(Connection& connection, std::string_view project_id,
                                                std::string_view task_id) {
    SubmissionTarget target;
    target.task = TRY(get_scheduled_task(connection, project_id, task_id));
    target.status = stored_task_status(target.task.status);
    target.outputs = TRY(task_output_artifact_count(connection, target.task.id));
    return target;
}

// Opens its own connection, so this read sits outside any later write transaction;
// link_task_output and complete_with_committed_output therefore repeat it under the lock.
Result<SubmissionTarget> read_submission_target(const OpenedProject& project, std::string_view task_id) {
    Connection connection = TRY(open_connection(project.db_path));
    return read_submission_target(connection, project.project_id(), task_id);
}

Result<void> require_task_takes_artifact(const SubmissionTarget& target) {
    if (task_can_take_artifact(target.status, target.outputs)) return {};
    // The refusal carries the blocker text, so the error and the workspace's blocked reason give
    // the same wording.
    return fail(LocalCoreError::invalid_task_request(task_artifact_submission_blocker(target.status, target.outputs)));
}

// A task left open with its committed output: it holds an output and its
// status could still take one (a submission that asked not to complete, or
// a task run again after recovery).
bool holds_open_output(const SubmissionTarget& target) {
    // Passing 0 asks only whether the status is one that takes artifacts. For example, Running
    // with 1 output is true here, while task_can_take_artifact(Running, 1) is false.
    return target.outputs > 0 && task_can_take_artifact(target.status, 0);
}

// A retry may not overwrite what the completed task it retries created.
Result<void> check_retry_path(Connection& connection, const ScheduledTaskRecord& task,
                              std::string_view relative_path) {
    // A task that is not a retry has nothing of an original to protect.
    if (!task.retry_of_task_id) return {};
    // A path that does not normalize fails the commit; otherwise the comparison uses the
    // normalized form.
    const std::string path = TRY(normalize_relative_path(relative_path));
    // Only artifacts created by the original task count, and only while that task is completed, so
    // a retry of a failed task may reuse its paths. value_or(0) treats a missing row as no
    // overlap.
    const std::int64_t overlapping = TRY(query_single_i64(connection,
                                                          "SELECT COUNT(*) FROM tasks t JOIN artifacts a "
                                                          "ON a.created_by_task_id = t.id WHERE t.id = ?1 "
                                                          "AND t.status = 'completed' AND a.path = ?2",
                                                          {*task.retry_of_task_id, path}))
                                         .value_or(0);
    if (overlapping > 0) return fail(LocalCoreError::retry_overwrites_completed_artifact(path));
    return {};
}

Result<ScheduledTaskRecord> check_commit(const OpenedProject& project, std::string_view task_id,
                                         std::string_view relative_path, std::string_view artifact_type) {
    // These checks run before any artifact is written, so a refusal here leaves no new version
    // behind.
    Connection connection = TRY(open_connection(project.db_path));
    ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project.project_id(), task_id));
    // Only cancellation is refused here; other statuses that cannot take an artifact are caught by
    // require_task_takes_artifact.
    if (task.status == to_string(Cancelled)) return fail(LocalCoreError::cancelled_task_commit(task.id));
    // A review agent may still commit artifact types that do not write body text.
    if (task.agent_role == "review_agent" && artifact_type_writes_body(artifact_type)) {
        return fail(LocalCoreError::review_agent_writes_manuscript());
    }
    TRY(check_retry_path(connection, task, relative_path));
    return task;
}

// Completes the task when the state machine allows it from its status; a
// refused move (from streaming, for one) writes nothing and leaves the task
// as it is.
Result<bool> complete_when_allowed(Connection& connection, std::string_view project_id, std::string_view task_id) {
    auto completed = complete_task_in_transaction(connection, project_id, task_id);
    if (completed) return true;
    // Any other error, such as a database failure, is returned, so the enclosing transaction is
    // never committed and the link is not kept.
    if (completed.error().kind() == ErrorKind::TaskStatusTransitionNotAllowed) return false;
    return fail(std::move(completed).error());
}

// The end of a submission inside its write transaction: the completion when
// asked for, then the task's status as the transaction leaves it.
Result<TaskArtifactCommit::TaskAfter> finish_submission(Connection& connection, std::string_view project_id,
                                                        std::string_view task_id, TaskCompletion completion) {
    TaskArtifactCommit::TaskAfter after;
    if (completion == TaskCompletion::Complete) {
        after.completed = TRY(complete_when_allowed(connection, project_id, task_id));
    }
    // Read after the completion step inside the same transaction, so it reports the status about
    // to be committed, whether or not completion happened.
    after.status = TRY(get_scheduled_task(connection, project_id, task_id)).status;
    return after;
}

// Links the committed version to the task and, when asked, completes the task,
// all in one transaction: a crash or failure leaves the task either holding
// its output (and completed, when asked) or without either, never holding an
// output it was to be completed with while still waiting for it.
Result<TaskArtifactCommit::TaskAfter> link_task_output(const OpenedProject& project, std::string_view task_id,
                                                       const ArtifactVersionRecord& version,
                                                       std::string_view artifact_type, TaskCompletion completion) {
    const std::string project_id = project.project_id();
    const std::string artifact_id = version.artifact_id.to_string();
    const std::string version_id = version.version_id.to_string();
    Connection connection = TRY(open_connection(project.db_path));
    // Immediate takes the write lock at begin, so no other writer can change the task between the
    // re-check below and the writes that follow.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // Checked again under the write lock: since the first check the task may
    // have been cancelled, or given its output by another submission.
    const SubmissionTarget target = TRY(read_submission_target(connection, project_id, task_id));
    TRY(require_task_takes_artifact(target));
    const ScheduledTaskRecord& task = target.task;
    const std::string committed_at = utc_now();
    // A row that conflicts with an existing link is skipped rather than failing the transaction.
    TRY(connection.execute("INSERT OR IGNORE INTO task_output_artifacts "
                           "(task_id, artifact_id, artifact_version_id, committed_at) VALUES (?1, ?2, ?3, ?4)",
                           {task.id, artifact_id, version_id, committed_at}));
    // Marks only the lowest-ordered unit not yet written. Example: with units 1, 2, 3 and unit 1
    // already artifact_written, unit 2 takes this version. A task with no units, or with every
    // unit written, changes no row.
    TRY(connection.execute("UPDATE task_units SET status = 'artifact_written', artifact_version_id = ?1 "
                           "WHERE id = (SELECT id FROM task_units WHERE task_id = ?2 "
                           "AND status <> 'artifact_written' ORDER BY unit_order LIMIT 1)",
                           {version_id, task.id}));
    TRY(insert_workbench_event(connection, task_scheduler_event(project_id, task, "artifact.committed",
                                                                COMMITTED_MESSAGE, artifact_id,
                                                                {{"artifactVersionId", version_id},
                                                                 {"path", version.path}})));
    // started_at and finished_at are both the commit time, since the audit records the link step
    // itself.
    TRY(insert_task_attempt_audit(connection, {
                                                  .task = &task,
                                                  .project_id = project_id,
                                                  .action = "submit_artifact",
                                                  .status = "succeeded",
                                                  .message = std::string(COMMITTED_MESSAGE),
                                                  .started_at = committed_at,
                                                  .artifact_id = artifact_id,
                                                  .artifact_version_id = version_id,
                                                  .error_code = std::nullopt,
                                                  .finished_at = committed_at,
                                                  .payload = {{"path", version.path},
                                                              {"artifactType", artifact_type}},
                                              }));
    // Completion runs inside the same transaction as the link, and the commit below publishes both
    // together.
    const TaskArtifactCommit::TaskAfter after = TRY(finish_submission(connection, project_id, task.id, completion));
    TRY(transaction.commit());
    return after;
}

// The current version of the task's output at `relative_path` when its text
// is `contents`; none for another text, another path or a refused path.
Result<std::optional<SubmitTaskArtifactResultRecord>> committed_output_holding(Connection& connection,
                                                                               std::string_view task_id,
                                                                               std::string_view relative_path,
                                                                               std::string_view contents) {
    // A path that does not normalize counts as no match rather than an error, so the caller
    // reports its usual blocker.
    auto path = normalize_relative_path(relative_path);
    if (!path) return std::nullopt;
    // Only the artifact's current version is matched. An output since replaced by a version with
    // other text is not found, even if an older version held these contents. COALESCE reports a
    // NULL word count as 0.
    Statement statement = TRY(connection.prepare(
        "SELECT a.id, v.id, v.version_no, v.sha256, COALESCE(v.word_count, 0) FROM task_output_artifacts o "
        "JOIN artifacts a ON a.id = o.artifact_id "
        "JOIN artifact_versions v ON v.artifact_id = a.id AND v.version_no = a.current_version "
        "WHERE o.task_id = ?1 AND a.path = ?2 AND v.sha256 = ?3 LIMIT 1"));
    // The contents are compared by their SHA-256 hex digest.
    TRY(statement.bind({task_id, *path, sha256_hex(contents)}));
    if (!TRY(statement.step())) return std::nullopt;
    SubmitTaskArtifactResultRecord output;
    output.artifact_id = TRY(statement.text(0));
    output.version_id = TRY(statement.text(1));
    output.version_no = TRY(statement.integer(2));
    output.sha256 = TRY(statement.text(3));
    output.word_count = TRY(statement.integer(4));
    return output;
}

// A task left open with its committed output takes the same text at the same
// path again as the request to complete it: no new version, no second link,
// only the completion. Any other text or path is refused like every
// submission for a task that holds an output.
Result<SubmitTaskArtifactResultRecord> complete_with_committed_output(const OpenedProject& project,
                                                                      std::string_view task_id,
                                                                      std::string_view relative_path,
                                                                      std::string_view contents) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // Re-read under the write lock; the first read in submit_task_artifact happened before this
    // transaction.
    const SubmissionTarget target = TRY(read_submission_target(connection, project_id, task_id));
    std::optional<SubmitTaskArtifactResultRecord> result;
    // Only a task that holds an output and still has an artifact-taking status is looked up. A
    // completed task holding its output therefore falls to the refusal, whose reason is the one
    // for a held output.
    if (holds_open_output(target)) {
        result = TRY(committed_output_holding(connection, target.task.id, relative_path, contents));
    }
    if (!result) {
        return fail(
            LocalCoreError::invalid_task_request(task_artifact_submission_blocker(target.status, target.outputs)));
    }
    // No version, link, event or audit is written on this path; only the completion.
    const TaskArtifactCommit::TaskAfter after =
        TRY(finish_submission(connection, project_id, target.task.id, TaskCompletion::Complete));
    TRY(transaction.commit());
    // The id is reported as requested, not as stored.
    result->task_id = std::string(task_id);
    result->task_status = after.status;
    result->completed = after.completed;
    return std::move(*result);
}

// Returns the trimmed text, so "  abc " becomes "abc". A value that is all white space fails,
// naming the key.
Result<std::string> required_submission_text(std::string_view text, std::string_view key) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (trimmed.empty()) {
        return fail(LocalCoreError::invalid_local_command_request("submit_task_artifact requires " + std::string(key)));
    }
    return std::string(trimmed);
}

TaskArtifactSubmissionItemRecord submission_item(const ScheduledTaskRecord& task, std::int64_t output_count) {
    // Passing the status through stored_task_status means an unknown stored text is shown as the
    // failed status, not verbatim.
    const ScheduledTaskStatus status = stored_task_status(task.status);
    TaskArtifactSubmissionItemRecord item;
    item.task_id = task.id;
    item.stage = task.stage;
    item.agent_role = task.agent_role;
    item.status = std::string(to_string(status));
    item.section_id = task.section_id;
    item.artifact_type = task_submission_artifact_type(task);
    item.suggested_relative_path = task_submission_relative_path(task);
    item.output_artifact_count = output_count;
    item.can_submit = task_can_take_artifact(status, item.output_artifact_count);
    // The blocked reason is set only when the task cannot take a submission, computed from the
    // same count as can_submit.
    if (!item.can_submit) {
        item.completion_blocked_reason = task_artifact_submission_blocker(status, item.output_artifact_count);
    }
    item.updated_at = task_updated_at(task);
    return item;
}

}  // namespace

// Binds each field of the record to the camelCase JSON key that write_json_record emits; renaming
// a key changes the JSON readers receive.
template <>
struct RecordSchema<SubmitTaskArtifactResultRecord> {
    using Record = SubmitTaskArtifactResultRecord;
    static constexpr auto keys = std::tuple{
        field("taskId", &Record::task_id),
        field("artifactId", &Record::artifact_id),
        field("versionId", &Record::version_id),
        field("versionNo", &Record::version_no),
        field("sha256", &Record::sha256),
        field("wordCount", &Record::word_count),
        field("taskStatus", &Record::task_status),
        field("completed", &Record::completed),
    };
};

void to_json(Json& json, const SubmitTaskArtifactResultRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskArtifactSubmissionItemRecord> {
    using Record = TaskArtifactSubmissionItemRecord;
    static constexpr auto keys = std::tuple{
        field("taskId", &Record::task_id),
        field("stage", &Record::stage),
        field("agentRole", &Record::agent_role),
        field("status", &Record::status),
        field("sectionId", &Record::section_id),
        field("artifactType", &Record::artifact_type),
        field("suggestedRelativePath", &Record::suggested_relative_path),
        field("outputArtifactCount", &Record::output_artifact_count),
        field("canSubmit", &Record::can_submit),
        field("completionBlockedReason", &Record::completion_blocked_reason),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskArtifactSubmissionItemRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskArtifactSubmissionWorkspaceRecord> {
    using Record = TaskArtifactSubmissionWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("projectId", &Record::project_id),
        field("itemCount", &Record::item_count),
        field("readyToSubmitCount", &Record::ready_to_submit_count),
        field("blockedCount", &Record::blocked_count),
        field("submittedCount", &Record::submitted_count),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskArtifactSubmissionWorkspaceRecord& record) {
    write_json_record(json, record);
}

std::string task_artifact_submission_blocker(ScheduledTaskStatus status, std::int64_t output_count) {
    // A held output outranks every status. For example, Completed with 1 output gives the
    // held-output text, not the completed one.
    if (output_count > 0) return "任务已有正式产物";
    switch (status) {
    case Queued:
    case Retrying: return "需要先执行任务";
    case PreparingContext: return "任务仍在准备上下文";
    case AwaitingUser:
    case Blocked: return "任务等待人工处理";
    case Paused: return "任务已暂停";
    case Completed: return "任务已完成";
    case Cancelled: return "任务已取消";
    case Failed: return "任务已失败";
    case Stale: return "任务已过期";
    // The statuses that take an artifact reach here only with an output.
    case Running:
    case Streaming:
    case WritingArtifact:
    case GateChecking: return "任务已有正式产物";
    }
    // Reached only for a value outside the enumerators, which is given the failed text.
    return "任务已失败";
}

// Only the four working statuses take an artifact, and only while the task holds none. For
// example, (Streaming, 0) is true, while (Streaming, 1) and (Queued, 0) are false.
bool task_can_take_artifact(ScheduledTaskStatus status, std::int64_t output_count) {
    return output_count == 0 &&
           (status == Running || status == Streaming || status == WritingArtifact || status == GateChecking);
}

Result<TaskArtifactCommit> commit_scheduled_task_artifact(const OpenedProject& project, std::string_view task_id,
                                                          std::string_view relative_path,
                                                          std::string_view artifact_type, std::string_view contents,
                                                          std::optional<Uuid> chapter_id, TaskCompletion completion) {
    const ScheduledTaskRecord task = TRY(check_commit(project, task_id, relative_path, artifact_type));
    // The task id is stored as the artifact's creator, so it must parse as a UUID; a non-UUID id
    // fails before anything is written.
    const Uuid task_uuid = TRY(parse_uuid_for_db(task.id));
    TaskArtifactCommit commit;
    // The version is written before the link transaction opens, and link_task_output then
    // re-checks the task under its write lock before linking.
    commit.version = TRY(write_artifact_with_mode(project, {
                                                               .relative_path = relative_path,
                                                               .artifact_type = artifact_type,
                                                               .contents = contents,
                                                               .chapter_id = chapter_id,
                                                               .created_by_task_id = task_uuid,
                                                           }));
    commit.task = TRY(link_task_output(project, task.id, commit.version, artifact_type, completion));
    return commit;
}

Result<SubmitTaskArtifactResultRecord> submit_task_artifact(const OpenedProject& project,
                                                            const SubmitTaskArtifactRequest& request) {
    const std::string task_id = TRY(required_submission_text(request.task_id, "taskId"));
    const std::string relative_path = TRY(required_submission_text(request.relative_path, "relativePath"));
    const std::string artifact_type = TRY(required_submission_text(request.artifact_type, "artifactType"));
    // Contents are only checked for being all white space; they are passed on untrimmed.
    if (trim_unicode_white_space(request.contents).empty()) {
        return fail(LocalCoreError::invalid_editor_request("task artifact contents must not be empty"));
    }
    // A missing complete_after_commit means Complete.
    const TaskCompletion completion =
        request.complete_after_commit.value_or(true) ? TaskCompletion::Complete : TaskCompletion::LeaveOpen;
    const SubmissionTarget target = TRY(read_submission_target(project, task_id));
    // Only a request to complete can take this path. A LeaveOpen request for a task holding an
    // output falls through to require_task_takes_artifact and is refused.
    if (completion == TaskCompletion::Complete && holds_open_output(target)) {
        return complete_with_committed_output(project, task_id, relative_path, request.contents);
    }
    // This early check avoids writing an artifact that the later link would refuse;
    // link_task_output repeats it under the lock.
    TRY(require_task_takes_artifact(target));
    const TaskArtifactCommit commit = TRY(commit_scheduled_task_artifact(
        project, task_id, relative_path, artifact_type, request.contents, artifact_chapter(target.task), completion));
    return SubmitTaskArtifactResultRecord{
        .task_id = task_id,
        .artifact_id = commit.version.artifact_id.to_string(),
        .version_id = commit.version.version_id.to_string(),
        .version_no = commit.version.version_no,
        .sha256 = commit.version.sha256,
        .word_count = commit.version.word_count,
        .task_status = commit.task.status,
        .completed = commit.task.completed,
    };
}

Result<TaskArtifactSubmissionWorkspaceRecord> get_task_artifact_submission_workspace(const OpenedProject& project) {
    TaskArtifactSubmissionWorkspaceRecord workspace;
    workspace.project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // One read transaction holds the shared lock across the thousands of
    // small reads below (instead of taking it per statement) and gives them
    // one consistent snapshot. It writes nothing and is rolled back.
    Transaction snapshot = TRY(Transaction::begin(connection));
    const std::vector<ScheduledTaskRecord> tasks = TRY(query_scheduled_tasks(connection, workspace.project_id));
    // Counts cover the whole database, but only ids of this project's tasks are looked up.
    const std::map<std::string, std::int64_t> output_counts = TRY(task_output_artifact_counts(connection));
    for (const ScheduledTaskRecord& task : tasks) {
        // Tasks whose contract asks for no artifact are left out of the items and of every count.
        if (!output_contract_requires_artifact(task.output_contract)) continue;
        const auto counted = output_counts.find(task.id);
        workspace.items.push_back(submission_item(task, counted == output_counts.end() ? 0 : counted->second));
    }
    // Each item falls in exactly one count, because can_submit implies no output. For example,
    // Running with 0 outputs is ready, Queued with 0 is blocked, and any task with an output is
    // submitted.
    for (const TaskArtifactSubmissionItemRecord& item : workspace.items) {
        if (item.can_submit) ++workspace.ready_to_submit_count;
        if (!item.can_submit && item.output_artifact_count == 0) ++workspace.blocked_count;
        if (item.output_artifact_count > 0) ++workspace.submitted_count;
        // The latest time is chosen by string comparison of the items' texts.
        workspace.updated_at = std::max(workspace.updated_at, item.updated_at);
    }
    workspace.item_count = static_cast<std::int64_t>(workspace.items.size());
    return workspace;
}

}  // namespace folioxen
