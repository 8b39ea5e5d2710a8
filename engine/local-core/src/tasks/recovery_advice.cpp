/*
 * Builds one project's recovery advice from its tasks, retry links, attempt audit rows, stale
 * remediation view and quality findings, passing each through its own rule function into one
 * shared list. The task index maps ids to records held in the `tasks` vector of the build, so the
 * retry, stale and attempt passes only see tasks that this same read returned. advice_workspace
 * then drops repeated keys, keeping the first, so the order in which the passes run decides which
 * duplicate survives; it sorts by severity, time and id and derives the counts. The RecordSchema
 * specialisations give each record its camelCase JSON keys.
 */
#include "tasks/recovery_advice.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json_record.h"
#include "base/record_privacy.h"
#include "delivery/quality_gates.h"
#include "delivery/quality_issues.h"
#include "manuscript/artifact_write.h"
#include "tasks/attempts.h"
#include "tasks/output_contract.h"
#include "tasks/stale_remediation.h"
#include "tasks/task_status.h"

namespace folioxen {

namespace {

using AdviceList = std::vector<TaskRecoveryAdviceItemRecord>;
using TaskIndex = std::unordered_map<std::string_view, const ScheduledTaskRecord*>;

constexpr std::string_view QUALITY_GATE_BLOCKED = "quality_gate_blocked";

// Both an absent id and an id missing from the index give null, and callers treat either as "no
// task known".
const ScheduledTaskRecord* find_task(const TaskIndex& index, const std::optional<std::string>& task_id) {
    if (!task_id) return nullptr;
    const auto found = index.find(*task_id);
    return found == index.end() ? nullptr : found->second;
}

TaskRecoveryAdviceCommandRecord section_rerun(std::string_view section_id, std::string_view reason) {
    // The payload carries the section and the issue type as the reason, e.g. {"sectionId": "S1",
    // "reason": "task_failed"}.
    return {"retry_stale_section", Json{{"sectionId", section_id}, {"reason", reason}}, "创建分节重试"};
}

TaskRecoveryAdviceCommandRecord resume_task(std::string_view task_id, std::string_view label) {
    return {"resume_local_task", Json{{"taskId", task_id}}, std::string(label)};
}

// A rule that reruns the task's section when it has one; without a section
// the advice carries no command and cannot be handled by the system.
TaskAdviceRule section_rule(const ScheduledTaskRecord& task, std::string_view issue_type, std::string_view severity,
                            std::string_view summary, std::string evidence, std::string_view action) {
    // The rule starts as manual with no command; only a task with a section gets both the rerun
    // command and the auto-handle flag.
    TaskAdviceRule rule{issue_type, severity, summary, {std::move(evidence)}, action, false, std::nullopt};
    if (task.section_id) {
        rule.can_auto_handle = true;
        rule.command = section_rerun(*task.section_id, issue_type);
    }
    return rule;
}

// Only paused, cancelled, failed and stale produce a rule; every other status gives none.
std::optional<TaskAdviceRule> status_rule(const ScheduledTaskRecord& task, ScheduledTaskStatus status) {
    switch (status) {
    // A paused task is the one status whose advice is auto-handled by resuming it, since no
    // section is needed.
    case ScheduledTaskStatus::Paused:
        return TaskAdviceRule{"task_paused", "info", "任务已暂停", {"暂停任务不会继续写入Artifact"},
                              "确认输入和依赖后恢复任务到队列。", true, resume_task(task.id, "恢复任务")};
    case ScheduledTaskStatus::Cancelled:
        return section_rule(task, "task_cancelled", "warning", "任务已取消，不能继续写入正式Artifact",
                            "取消后的任务被禁止继续提交正式产物", "如需继续本分节，保留取消记录并创建新的重试任务。");
    case ScheduledTaskStatus::Failed:
        // The evidence shows the stored error code when there is one, otherwise it states the
        // failed status.
        return section_rule(task, "task_failed", "critical", "任务失败，不能自动显示为完成",
                            task.error_code ? fmt::format("错误码：{}", *task.error_code) : "任务状态为failed",
                            "保留失败记录，按分节创建重试任务。");
    case ScheduledTaskStatus::Stale:
        return section_rule(task, "task_stale", "critical", "任务已过期，需要处理上游变化",
                            "上游来源或Artifact变化已传播到该任务", "优先查看stale传播路径，并按分节创建重试任务。");
    case ScheduledTaskStatus::Queued:
    case ScheduledTaskStatus::PreparingContext:
    case ScheduledTaskStatus::Running:
    case ScheduledTaskStatus::Streaming:
    case ScheduledTaskStatus::WritingArtifact:
    case ScheduledTaskStatus::GateChecking:
    case ScheduledTaskStatus::AwaitingUser:
    case ScheduledTaskStatus::Blocked:
    case ScheduledTaskStatus::Retrying:
    case ScheduledTaskStatus::Completed: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

// Queued, paused, awaiting user, blocked and the final statuses count as not working, so none of
// them gets the waiting_for_artifact advice.
bool is_working_status(ScheduledTaskStatus status) {
    switch (status) {
    case ScheduledTaskStatus::PreparingContext:
    case ScheduledTaskStatus::Running:
    case ScheduledTaskStatus::Streaming:
    case ScheduledTaskStatus::WritingArtifact:
    case ScheduledTaskStatus::GateChecking:
    case ScheduledTaskStatus::Retrying: return true;
    default: return false;
    }
}

// Not auto-handled: the payload names the task, path and type the submission would use, but the
// text itself must come from the author.
TaskAdviceRule waiting_for_artifact_rule(const ScheduledTaskRecord& task) {
    return TaskAdviceRule{
        "waiting_for_artifact",
        "warning",
        "任务正在运行，但还没有正式Artifact输出",
        {"任务需要Artifact后才能完成", "当前输出Artifact数量为0"},
        "在编辑器确认内容后，使用任务产物提交入口写入正式Artifact。",
        false,
        TaskRecoveryAdviceCommandRecord{"submit_task_artifact",
                                        Json{{"taskId", task.id},
                                             {"relativePath", task_submission_relative_path(task)},
                                             {"artifactType", task_submission_artifact_type(task)}},
                                        "提交当前编辑器内容"},
    };
}

// The newest output by committed_at, ties broken by the smallest artifact id; no output row gives
// none.
Result<std::optional<std::string>> newest_output_artifact(Connection& connection, std::string_view task_id) {
    return query_single_text(connection,
                             "SELECT artifact_id FROM task_output_artifacts WHERE task_id = ?1 "
                             "ORDER BY committed_at DESC, artifact_id ASC LIMIT 1",
                             {task_id});
}

// At most three advices per task, in the order of the rules: waiting for its
// artifact or holding one while unfinished, then its status, then a review
// task configured to write the manuscript body.
Result<void> task_pass(Connection& connection, const ScheduledTaskRecord& task, AdviceList& items) {
    const ScheduledTaskStatus status = stored_task_status(task.status);
    const bool requires_artifact = TRY(task_requires_artifact(connection, task.id));
    const std::int64_t output_count = TRY(task_output_artifact_count(connection, task.id));
    const std::optional<std::string> artifact_id = TRY(newest_output_artifact(connection, task.id));
    // The time shown is completed_at, else started_at, else created_at, so a task never started
    // reports its creation.
    const std::string updated_at = task.completed_at.value_or(task.started_at.value_or(task.created_at));
    auto add = [&](TaskAdviceRule rule) {
        items.push_back(task_recovery_advice_item(task, std::move(rule), artifact_id, task.stage, updated_at));
    };

    // Only a working task that owes an artifact and has none waits; the other branch is skipped
    // only for a completed task with outputs. Example: a failed task with two outputs gets
    // artifact_submitted_task_incomplete and then task_failed, while a completed task with no
    // outputs gets nothing here.
    if (is_working_status(status) && requires_artifact && output_count == 0) {
        add(waiting_for_artifact_rule(task));
    } else if (output_count == 0 || status != ScheduledTaskStatus::Completed) {
        if (output_count > 0) {
            add(TaskAdviceRule{"artifact_submitted_task_incomplete",
                               "warning",
                               "任务已有正式Artifact，但任务状态尚未完成",
                               {fmt::format("输出Artifact数量为{}", output_count),
                                fmt::format("当前任务状态为{}", to_string(status))},
                               "检查门禁或状态转换记录；确认通过后再完成任务。", false, std::nullopt});
        }
        if (auto rule = status_rule(task, status)) add(std::move(*rule));
    }
    // Checked whatever the status, against the type the task would submit, so a review task whose
    // contract names a body type is flagged even after completing.
    if (task.agent_role == "review_agent" && artifact_type_writes_body(task_submission_artifact_type(task))) {
        add(TaskAdviceRule{"review_agent_body_output_contract",
                           "critical",
                           "审稿Agent配置了正文类输出",
                           {"审稿Agent只能输出审稿报告，不能直接修改正文"},
                           "修改任务输出合同为review_report，并保留原任务记录。", false, std::nullopt});
    }
    return {};
}

// A retry that was created but has not run: queued or retrying ones wait for
// the runner, a paused one must be resumed first.
void retry_pass(const TaskRetryLinkRecord& link, const TaskIndex& index, AdviceList& items) {
    // A link whose retry task is missing from the index, or whose status text does not parse,
    // yields no advice.
    const ScheduledTaskRecord* retry = find_task(index, link.retry_task_id);
    if (retry == nullptr) return;
    const auto status = parse_task_status(retry->status);
    if (!status) return;
    const bool paused = *status == ScheduledTaskStatus::Paused;
    // Retry tasks that are running, blocked, final or anything other than paused, queued or
    // retrying are past this stage and give nothing.
    if (!paused && *status != ScheduledTaskStatus::Queued && *status != ScheduledTaskStatus::Retrying) return;
    TaskAdviceRule rule{"retry_created_not_executed",
                        "warning",
                        "重试任务已创建但尚未执行",
                        {fmt::format("原任务：{}", link.original_task_id)},
                        "执行下一项本地任务，或先恢复暂停的重试任务。",
                        !paused,
                        paused ? resume_task(retry->id, "恢复重试任务")
                               : TaskRecoveryAdviceCommandRecord{"run_next_local_task", nullptr, "执行下一项"}};
    // The advice names the retry task, carries no artifact, uses the retry's stage as blocking
    // stage and the link's creation time.
    items.push_back(task_recovery_advice_item(*retry, std::move(rule), std::nullopt, retry->stage, link.created_at));
}

void stale_pass(const StaleRemediationItemRecord& stale, const TaskIndex& index, AdviceList& items) {
    // Items that cannot rerun are left out; when the latest task is not in the index, the task,
    // role and stage fields stay absent.
    if (!stale.can_rerun_section) return;
    const ScheduledTaskRecord* task = find_task(index, stale.latest_task_id);
    TaskRecoveryAdviceItemRecord item{
        .advice_id = fmt::format("advice-stale-artifact-{}", stale.artifact_id),
        .issue_type = "stale_artifact_needs_rerun",
        .severity = "critical",
        .task_id = task ? std::optional(task->id) : std::nullopt,
        .agent_role = task ? std::optional(task->agent_role) : std::nullopt,
        .stage = task ? std::optional(task->stage) : std::nullopt,
        .section_id = stale.section_id,
        .artifact_id = stale.artifact_id,
        .blocking_stage = "stale_remediation",
        .summary = "Artifact已过期且尚未创建重跑任务",
        .evidence = stale.stale_reasons,
        .recommended_action = "按传播路径创建分节重跑任务。",
        .can_auto_handle = true,
        .command = std::nullopt,
        .updated_at = stale.updated_at,
    };
    // The rerun command needs a section; without one the advice keeps no command.
    if (stale.section_id) item.command = section_rerun(*stale.section_id, item.issue_type);
    items.push_back(std::move(item));
}

void gate_pass(const QualityGateRecord& gate, AdviceList& items) {
    // A gate with none of a block, a failed check or a pending confirmation is skipped; a blocked
    // one is critical, any other listed one a warning.
    if (!gate.blocked && gate.failed_count < 1 && gate.confirmation_count < 1) return;
    items.push_back(TaskRecoveryAdviceItemRecord{
        .advice_id = fmt::format("advice-quality-gate-{}", gate.gate_id),
        .issue_type = std::string(QUALITY_GATE_BLOCKED),
        .severity = gate.blocked ? "critical" : "warning",
        .task_id = std::nullopt,
        .agent_role = std::nullopt,
        .stage = std::nullopt,
        .section_id = std::nullopt,
        .artifact_id = std::nullopt,
        .blocking_stage = gate.blocking_stage,
        .summary = fmt::format("{}存在未关闭检查项", gate.gate_name),
        .evidence = gate.issues,
        .recommended_action = "先处理质量问题；门禁未通过时不得把后续阶段显示为完成。",
        .can_auto_handle = false,
        .command = std::nullopt,
        .updated_at = utc_now(),
    });
}

// The command reruns the section of the attempt's task as the task index
// holds it, not the section the attempt row recorded.
void attempt_pass(const TaskAttemptAuditItemRecord& attempt, const TaskIndex& index, AdviceList& items) {
    // Only attempts whose status text is exactly "failed" produce advice.
    if (attempt.status != "failed") return;
    const ScheduledTaskRecord* task = find_task(index, attempt.task_id);
    TaskRecoveryAdviceItemRecord item{
        .advice_id = fmt::format("advice-attempt-failed-{}", attempt.attempt_id),
        .issue_type = "attempt_failed",
        .severity = "warning",
        .task_id = attempt.task_id,
        .agent_role = attempt.agent_role,
        .stage = attempt.stage,
        .section_id = attempt.section_id,
        .artifact_id = attempt.artifact_id,
        .blocking_stage = attempt.stage,
        .summary = "最近一次执行审计记录为失败",
        .evidence = {attempt.error_code.value_or(attempt.message)},
        .recommended_action = "根据错误码修复输入或输出合同后重试。",
        .can_auto_handle = false,
        .command = std::nullopt,
        .updated_at = attempt.finished_at.value_or(attempt.started_at),
    };
    // Without a known task that has a section, the advice stays manual with no command.
    if (task != nullptr && task->section_id) {
        item.can_auto_handle = true;
        item.command = section_rerun(*task->section_id, item.issue_type);
    }
    items.push_back(std::move(item));
}

// Unknown severities rank 0, so they sort after info.
int severity_rank(std::string_view severity) {
    if (severity == "critical") return 3;
    if (severity == "warning") return 2;
    if (severity == "info") return 1;
    return 0;
}

TaskRecoveryAdviceWorkspaceRecord advice_workspace(std::string project_id, AdviceList items) {
    // Deduplication runs before sorting, so the survivor is the earliest in pass order. Example:
    // two retry links to the same queued retry task give two retry_created_not_executed items with
    // equal keys, and the second is dropped.
    dedupe_recovery_advice(items);
    sort_recovery_advice(items);
    TaskRecoveryAdviceWorkspaceRecord workspace;
    workspace.project_id = std::move(project_id);
    workspace.advice_count = static_cast<std::int64_t>(items.size());
    workspace.critical_count = count_recovery_advice_severity(items, "critical");
    workspace.warning_count = count_recovery_advice_severity(items, "warning");
    // Counted after deduplication, so every count describes the items that are returned.
    workspace.auto_handle_count = std::ranges::count_if(items, &TaskRecoveryAdviceItemRecord::can_auto_handle);
    std::set<std::string_view> task_ids;
    for (const TaskRecoveryAdviceItemRecord& item : items) {
        if (item.task_id) task_ids.insert(*item.task_id);
        // Times are compared as text; with no items updated_at stays empty.
        workspace.updated_at = std::max(workspace.updated_at, item.updated_at);
    }
    // Advices naming no task, such as gate advices, add nothing to this count.
    workspace.blocked_task_count = static_cast<std::int64_t>(task_ids.size());
    workspace.items = std::move(items);
    return workspace;
}

}  // namespace

template <>
struct RecordSchema<TaskRecoveryAdviceCommandRecord> {
    using Record = TaskRecoveryAdviceCommandRecord;
    static constexpr auto keys = std::tuple{
        field("command", &Record::command),
        field("payload", &Record::payload),
        field("label", &Record::label),
    };
};

void to_json(Json& json, const TaskRecoveryAdviceCommandRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskRecoveryAdviceItemRecord> {
    using Record = TaskRecoveryAdviceItemRecord;
    static constexpr auto keys = std::tuple{
        field("adviceId", &Record::advice_id),
        field("issueType", &Record::issue_type),
        field("severity", &Record::severity),
        field("taskId", &Record::task_id),
        field("agentRole", &Record::agent_role),
        field("stage", &Record::stage),
        field("sectionId", &Record::section_id),
        field("artifactId", &Record::artifact_id),
        field("blockingStage", &Record::blocking_stage),
        field("summary", &Record::summary),
        field("evidence", &Record::evidence),
        field("recommendedAction", &Record::recommended_action),
        field("canAutoHandle", &Record::can_auto_handle),
        field("command", &Record::command),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskRecoveryAdviceItemRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<TaskRecoveryAdviceWorkspaceRecord> {
    using Record = TaskRecoveryAdviceWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("projectId", &Record::project_id),
        field("adviceCount", &Record::advice_count),
        field("criticalCount", &Record::critical_count),
        field("warningCount", &Record::warning_count),
        field("autoHandleCount", &Record::auto_handle_count),
        field("blockedTaskCount", &Record::blocked_task_count),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const TaskRecoveryAdviceWorkspaceRecord& record) {
    write_json_record(json, record);
}

TaskRecoveryAdviceItemRecord task_recovery_advice_item(const ScheduledTaskRecord& task, TaskAdviceRule rule,
                                                       std::optional<std::string> artifact_id,
                                                       std::string blocking_stage, std::string updated_at) {
    return TaskRecoveryAdviceItemRecord{
        .advice_id = fmt::format("advice-{}-{}", rule.issue_type, task.id),
        .issue_type = std::string(rule.issue_type),
        .severity = std::string(rule.severity),
        .task_id = task.id,
        .agent_role = task.agent_role,
        .stage = task.stage,
        .section_id = task.section_id,
        .artifact_id = std::move(artifact_id),
        .blocking_stage = std::move(blocking_stage),
        .summary = std::string(rule.summary),
        .evidence = std::move(rule.evidence),
        .recommended_action = std::string(rule.recommended_action),
        .can_auto_handle = rule.can_auto_handle,
        .command = std::move(rule.command),
        .updated_at = std::move(updated_at),
    };
}

void dedupe_recovery_advice(std::vector<TaskRecoveryAdviceItemRecord>& items) {
    using Key = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>, std::optional<std::string>>;
    std::set<Key> seen;
    // erase_if keeps an item only when its key is new, so the first occurrence stays and later
    // ones go.
    std::erase_if(items, [&seen](const TaskRecoveryAdviceItemRecord& item) {
        // A gate advice names no task, artifact or section: without its id in
        // the key, every troubled gate after the first would be dropped.
        std::optional<std::string> gate_advice_id;
        if (item.issue_type == QUALITY_GATE_BLOCKED) gate_advice_id = item.advice_id;
        return !seen.emplace(item.issue_type, item.task_id, item.artifact_id, item.section_id, gate_advice_id)
                    .second;
    });
}

void sort_recovery_advice(std::vector<TaskRecoveryAdviceItemRecord>& items) {
    // Stable, and the advice id makes the order total except for equal ids, so repeated builds
    // over the same rows list items alike.
    std::ranges::stable_sort(items, [](const TaskRecoveryAdviceItemRecord& left,
                                       const TaskRecoveryAdviceItemRecord& right) {
        const int left_rank = severity_rank(left.severity);
        const int right_rank = severity_rank(right.severity);
        if (left_rank != right_rank) return left_rank > right_rank;
        // The later time comes first, compared as text.
        if (left.updated_at != right.updated_at) return left.updated_at > right.updated_at;
        return left.advice_id < right.advice_id;
    });
}

std::int64_t count_recovery_advice_severity(std::span<const TaskRecoveryAdviceItemRecord> items,
                                            std::string_view severity) {
    // Exact text match, so severities written any other way are counted under neither.
    return std::ranges::count(items, severity, &TaskRecoveryAdviceItemRecord::severity);
}

Result<TaskRecoveryAdviceWorkspaceRecord> build_task_recovery_advice_workspace(Connection& connection,
                                                                               const Uuid& project_id) {
    const std::string project = project_id.to_string();
    // The tasks vector must outlive the index and the passes, which hold pointers into it.
    const std::vector<ScheduledTaskRecord> tasks = TRY(query_scheduled_tasks(connection, project));
    const std::vector<TaskRetryLinkRecord> links = TRY(list_task_retry_links(connection, project));
    const std::vector<TaskAttemptAuditItemRecord> attempts = TRY(query_task_attempt_audit_items(connection, project));
    const StaleRemediationWorkspaceRecord stale = TRY(build_stale_remediation_workspace(connection, project));
    // Findings are read with the Uuid; the other reads take its text form.
    const std::vector<QualityIssueRecord> findings = TRY(query_quality_issues(connection, project_id));
    // Gates are derived from the findings in memory, not read from their own rows.
    const std::vector<QualityGateRecord> gates = quality_gate_records_from_issues(findings);

    TaskIndex index;
    // emplace does not overwrite, so if two records shared an id the first one read stays indexed.
    for (const ScheduledTaskRecord& task : tasks) index.emplace(task.id, &task);

    AdviceList items;
    // The task pass is the only pass that reads and can fail; a failure here drops the advice
    // already gathered and fails the call.
    for (const ScheduledTaskRecord& task : tasks) TRY(task_pass(connection, task, items));
    for (const TaskRetryLinkRecord& link : links) retry_pass(link, index, items);
    for (const StaleRemediationItemRecord& item : stale.items) stale_pass(item, index, items);
    for (const QualityGateRecord& gate : gates) gate_pass(gate, items);
    // This pass order fixes which duplicate survives deduplication.
    for (const TaskAttemptAuditItemRecord& attempt : attempts) attempt_pass(attempt, index, items);
    return advice_workspace(project, std::move(items));
}

Result<TaskRecoveryAdviceWorkspaceRecord> get_task_recovery_advice_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_task_recovery_advice_workspace(connection, project.manifest.project_id);
}

}  // namespace folioxen
