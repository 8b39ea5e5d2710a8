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

constexpr std::string_view COMMITTED_MESSAGE = "任务产物已成功落盘";

// The task's chapter when its id is a UUID; an outline id such as chapter-1
// gives an artifact without a chapter.
std::optional<Uuid> artifact_chapter(const ScheduledTaskRecord& task) {
    if (!task.chapter_id) return std::nullopt;
    auto chapter = parse_uuid_for_db(*task.chapter_id);
    return chapter ? std::optional<Uuid>(*chapter) : std::nullopt;
}

// Checks the submission against the task as stored now and returns the
// chapter the artifact goes to.
Result<std::optional<Uuid>> check_submission(const OpenedProject& project, std::string_view task_id) {
    Connection connection = TRY(open_connection(project.db_path));
    const ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project.project_id(), task_id));
    const ScheduledTaskStatus status = stored_task_status(task.status);
    const std::int64_t outputs = TRY(task_output_artifact_count(connection, task.id));
    if (!task_can_take_artifact(status, outputs)) {
        return fail(LocalCoreError::invalid_task_request(task_artifact_submission_blocker(status, outputs)));
    }
    return artifact_chapter(task);
}

// A retry may not overwrite what the completed task it retries created.
Result<void> check_retry_path(Connection& connection, const ScheduledTaskRecord& task,
                              std::string_view relative_path) {
    if (!task.retry_of_task_id) return {};
    const std::string path = TRY(normalize_relative_path(relative_path));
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
    Connection connection = TRY(open_connection(project.db_path));
    ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project.project_id(), task_id));
    if (task.status == to_string(Cancelled)) return fail(LocalCoreError::cancelled_task_commit(task.id));
    if (task.agent_role == "review_agent" && artifact_type_writes_body(artifact_type)) {
        return fail(LocalCoreError::review_agent_writes_manuscript());
    }
    TRY(check_retry_path(connection, task, relative_path));
    return task;
}

// Links the committed version to the task in one transaction of its own.
Result<void> link_task_output(const OpenedProject& project, std::string_view task_id,
                              const ArtifactVersionRecord& version, std::string_view artifact_type) {
    const std::string project_id = project.project_id();
    const std::string artifact_id = version.artifact_id.to_string();
    const std::string version_id = version.version_id.to_string();
    Connection connection = TRY(open_connection(project.db_path));
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    const ScheduledTaskRecord task = TRY(get_scheduled_task(connection, project_id, task_id));
    const std::string committed_at = utc_now();
    TRY(connection.execute("INSERT OR IGNORE INTO task_output_artifacts "
                           "(task_id, artifact_id, artifact_version_id, committed_at) VALUES (?1, ?2, ?3, ?4)",
                           {task.id, artifact_id, version_id, committed_at}));
    TRY(connection.execute("UPDATE task_units SET status = 'artifact_written', artifact_version_id = ?1 "
                           "WHERE id = (SELECT id FROM task_units WHERE task_id = ?2 "
                           "AND status <> 'artifact_written' ORDER BY unit_order LIMIT 1)",
                           {version_id, task.id}));
    TRY(insert_workbench_event(connection, task_scheduler_event(project_id, task, "artifact.committed",
                                                                COMMITTED_MESSAGE, artifact_id,
                                                                {{"artifactVersionId", version_id},
                                                                 {"path", version.path}})));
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
    return transaction.commit();
}

Result<std::string> stored_status(const OpenedProject& project, std::string_view task_id) {
    Connection connection = TRY(open_connection(project.db_path));
    return TRY(get_scheduled_task(connection, project.project_id(), task_id)).status;
}

Result<std::string> required_submission_text(std::string_view text, std::string_view key) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (trimmed.empty()) {
        return fail(LocalCoreError::invalid_local_command_request("submit_task_artifact requires " + std::string(key)));
    }
    return std::string(trimmed);
}

TaskArtifactSubmissionItemRecord submission_item(const ScheduledTaskRecord& task, std::int64_t output_count) {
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
    if (!item.can_submit) {
        item.completion_blocked_reason = task_artifact_submission_blocker(status, item.output_artifact_count);
    }
    item.updated_at = task_updated_at(task);
    return item;
}

}  // namespace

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
    return "任务已失败";
}

bool task_can_take_artifact(ScheduledTaskStatus status, std::int64_t output_count) {
    return output_count == 0 &&
           (status == Running || status == Streaming || status == WritingArtifact || status == GateChecking);
}

Result<ArtifactVersionRecord> commit_scheduled_task_artifact(const OpenedProject& project, std::string_view task_id,
                                                             std::string_view relative_path,
                                                             std::string_view artifact_type, std::string_view contents,
                                                             std::optional<Uuid> chapter_id) {
    const ScheduledTaskRecord task = TRY(check_commit(project, task_id, relative_path, artifact_type));
    const Uuid task_uuid = TRY(parse_uuid_for_db(task.id));
    const ArtifactVersionRecord version = TRY(write_artifact_with_mode(project, {
                                                                                    .relative_path = relative_path,
                                                                                    .artifact_type = artifact_type,
                                                                                    .contents = contents,
                                                                                    .chapter_id = chapter_id,
                                                                                    .created_by_task_id = task_uuid,
                                                                                }));
    TRY(link_task_output(project, task.id, version, artifact_type));
    return version;
}

Result<SubmitTaskArtifactResultRecord> submit_task_artifact(const OpenedProject& project,
                                                            const SubmitTaskArtifactRequest& request) {
    const std::string task_id = TRY(required_submission_text(request.task_id, "taskId"));
    const std::string relative_path = TRY(required_submission_text(request.relative_path, "relativePath"));
    const std::string artifact_type = TRY(required_submission_text(request.artifact_type, "artifactType"));
    if (trim_unicode_white_space(request.contents).empty()) {
        return fail(LocalCoreError::invalid_editor_request("task artifact contents must not be empty"));
    }
    const std::optional<Uuid> chapter_id = TRY(check_submission(project, task_id));
    const ArtifactVersionRecord version = TRY(
        commit_scheduled_task_artifact(project, task_id, relative_path, artifact_type, request.contents, chapter_id));

    SubmitTaskArtifactResultRecord result{
        .task_id = task_id,
        .artifact_id = version.artifact_id.to_string(),
        .version_id = version.version_id.to_string(),
        .version_no = version.version_no,
        .sha256 = version.sha256,
        .word_count = version.word_count,
        .task_status = {},
        .completed = false,
    };
    if (request.complete_after_commit.value_or(true)) {
        auto completed = complete_scheduled_task(project, task_id);
        if (completed) {
            result.task_status = completed->status;
            result.completed = true;
            return result;
        }
        // A status the state machine cannot complete from (streaming, for
        // one) keeps the committed artifact and answers the status as it is.
        if (completed.error().kind() != ErrorKind::TaskStatusTransitionNotAllowed) {
            return fail(std::move(completed).error());
        }
    }
    result.task_status = TRY(stored_status(project, task_id));
    return result;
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
    const std::map<std::string, std::int64_t> output_counts = TRY(task_output_artifact_counts(connection));
    for (const ScheduledTaskRecord& task : tasks) {
        if (!output_contract_requires_artifact(task.output_contract)) continue;
        const auto counted = output_counts.find(task.id);
        workspace.items.push_back(submission_item(task, counted == output_counts.end() ? 0 : counted->second));
    }
    for (const TaskArtifactSubmissionItemRecord& item : workspace.items) {
        if (item.can_submit) ++workspace.ready_to_submit_count;
        if (!item.can_submit && item.output_artifact_count == 0) ++workspace.blocked_count;
        if (item.output_artifact_count > 0) ++workspace.submitted_count;
        workspace.updated_at = std::max(workspace.updated_at, item.updated_at);
    }
    workspace.item_count = static_cast<std::int64_t>(workspace.items.size());
    return workspace;
}

}  // namespace folioxen
