/*
 * Builds the read-only task executor panel for one project. get_task_execution_workspace reads the
 * tasks, the retry links and the output artifact counts inside one read transaction.
 * execution_item turns each task into an item whose status, controls and next-action hint all come
 * from its parsed status and from whether it still owes an artifact. count_items then folds the
 * finished items into the project counters. The RecordSchema specializations give the JSON key of
 * each field, and to_json writes both records through write_json_record.
 */
#include "tasks/execution_workspace.h"

#include <algorithm>
#include <tuple>

#include "base/json_record.h"
#include "base/record_privacy.h"
#include "tasks/output_contract.h"
#include "tasks/task_status.h"

namespace folioxen {

namespace {

using enum ScheduledTaskStatus;

// Only the in-flight statuses look at owes_artifact; every other status has one fixed hint. A
// value outside the listed enumerators leaves the switch and gets the same hint as Failed.
std::string next_action(ScheduledTaskStatus status, bool owes_artifact) {
    switch (status) {
    case Queued:
    case Retrying: return "等待本地执行器启动";
    case PreparingContext:
    case Running:
    case Streaming:
    case WritingArtifact:
    case GateChecking: return owes_artifact ? "等待执行器写入Artifact后再完成" : "可继续完成本地任务";
    case AwaitingUser:
    case Blocked: return "等待处理阻塞原因";
    case Paused: return "已暂停，可恢复到队列";
    case Completed: return "已完成";
    case Cancelled: return "已取消，不再写入正式Artifact";
    case Failed: return "可创建重试任务";
    case Stale: return "等待上游更新或局部重跑";
    }
    return "可创建重试任务";
}

// Every control flag derives from the one parsed status, so the flags of an item never disagree
// with its status text. Cancel is offered for every status except Completed and Cancelled, which
// includes Failed and Stale.
TaskExecutionItemRecord execution_item(const ScheduledTaskRecord& task, std::int64_t output_count) {
    const ScheduledTaskStatus status = stored_task_status(task.status);
    TaskExecutionItemRecord item;
    item.task_id = task.id;
    item.stage = task.stage;
    item.agent_role = task.agent_role;
    item.status = std::string(to_string(status));
    item.section_id = task.section_id;
    item.retry_of_task_id = task.retry_of_task_id;
    // The record holds the stored contract already parsed (a text that is
    // not JSON failed the task read), so no second read is needed.
    item.requires_artifact = output_contract_requires_artifact(task.output_contract);
    item.output_artifact_count = output_count;
    item.can_run = task_status_runnable(status);
    item.can_pause = task_status_in_flight(status);
    item.can_resume = status == Paused;
    item.can_cancel = status != Completed && status != Cancelled;
    // Example: a Running task whose contract requires an artifact and has 0 outputs gets the
    // waiting-for-artifact hint. With 1 output, or with no artifact required, it gets the
    // can-complete hint instead.
    item.next_action = next_action(status, item.requires_artifact && item.output_artifact_count == 0);
    item.error_code = task.error_code;
    item.updated_at = task_updated_at(task);
    return item;
}

// Re-parses each item's status text from execution_item. An in-flight item adds to both
// running_count and recoverable_count, so the two counts are always equal. Expects counters that
// start at zero and an empty updated_at.
void count_items(TaskExecutionWorkspaceRecord& workspace) {
    for (const TaskExecutionItemRecord& item : workspace.items) {
        const ScheduledTaskStatus status = stored_task_status(item.status);
        if (task_status_runnable(status)) ++workspace.queued_count;
        if (task_status_in_flight(status)) {
            ++workspace.running_count;
            ++workspace.recoverable_count;
        }
        if (status == Paused) ++workspace.paused_count;
        if (status == Failed) ++workspace.failed_count;
        if (status == Stale) ++workspace.stale_count;
        if (status == Completed) ++workspace.completed_count;
        // can_run was set from task_status_runnable, so this picks the first item counted as
        // queued, in the task order of items.
        if (item.can_run && !workspace.next_runnable_task_id) workspace.next_runnable_task_id = item.task_id;
        // The newest time is chosen by string comparison. With no items, updated_at stays empty
        // and item_count stays 0.
        workspace.updated_at = std::max(workspace.updated_at, item.updated_at);
    }
    workspace.item_count = static_cast<std::int64_t>(workspace.items.size());
}

}  // namespace

template <>
struct RecordSchema<TaskExecutionItemRecord> {
    using Record = TaskExecutionItemRecord;
    static constexpr auto keys = std::tuple{
        field("taskId", &Record::task_id),
        field("stage", &Record::stage),
        field("agentRole", &Record::agent_role),
        field("status", &Record::status),
        field("sectionId", &Record::section_id),
        field("retryOfTaskId", &Record::retry_of_task_id),
        field("requiresArtifact", &Record::requires_artifact),
        field("outputArtifactCount", &Record::output_artifact_count),
        field("canRun", &Record::can_run),
        field("canPause", &Record::can_pause),
        field("canResume", &Record::can_resume),
        field("canCancel", &Record::can_cancel),
        field("nextAction", &Record::next_action),
        field("errorCode", &Record::error_code),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskExecutionItemRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskExecutionWorkspaceRecord> {
    using Record = TaskExecutionWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("projectId", &Record::project_id),
        field("itemCount", &Record::item_count),
        field("queuedCount", &Record::queued_count),
        field("runningCount", &Record::running_count),
        field("pausedCount", &Record::paused_count),
        field("recoverableCount", &Record::recoverable_count),
        field("failedCount", &Record::failed_count),
        field("staleCount", &Record::stale_count),
        field("completedCount", &Record::completed_count),
        field("retryLinkCount", &Record::retry_link_count),
        field("nextRunnableTaskId", &Record::next_runnable_task_id),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskExecutionWorkspaceRecord& record) {
    write_json_record(json, record);
}

// Returns a reference into `task`, so the caller must keep the task alive while it uses the
// result. completed_at wins over started_at when both are set.
const std::string& task_updated_at(const ScheduledTaskRecord& task) {
    if (task.completed_at) return *task.completed_at;
    if (task.started_at) return *task.started_at;
    return task.created_at;
}

Result<TaskExecutionWorkspaceRecord> get_task_execution_workspace(const OpenedProject& project) {
    TaskExecutionWorkspaceRecord workspace;
    workspace.project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // One read transaction holds the shared lock across the thousands of
    // small reads below (instead of taking it per statement) and gives them
    // one consistent snapshot. It writes nothing and is rolled back.
    Transaction snapshot = TRY(Transaction::begin(connection));
    const std::vector<ScheduledTaskRecord> tasks = TRY(query_scheduled_tasks(connection, workspace.project_id));
    // Only the number of retry links is kept; the links themselves are not used.
    workspace.retry_link_count =
        static_cast<std::int64_t>(TRY(list_task_retry_links(connection, workspace.project_id)).size());
    // The counts are read without a project filter and looked up by task id. A task with no entry
    // counts 0 outputs.
    const std::map<std::string, std::int64_t> output_counts = TRY(task_output_artifact_counts(connection));
    workspace.items.reserve(tasks.size());
    for (const ScheduledTaskRecord& task : tasks) {
        const auto counted = output_counts.find(task.id);
        workspace.items.push_back(execution_item(task, counted == output_counts.end() ? 0 : counted->second));
    }
    count_items(workspace);
    return workspace;
}

}  // namespace folioxen
