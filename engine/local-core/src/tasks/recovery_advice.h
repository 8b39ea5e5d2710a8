#pragma once

// The recovery advice: a read-only rule engine over the whole task pipeline
// of one project. Five passes (tasks, retry links, stale artifacts, quality
// gates, failed attempts) each name what holds the work up, how serious it
// is, and, where the engine can resolve it, the command to send. Nothing is
// stored: every call derives the list afresh from the rows as they are.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"
#include "tasks/task_store.h"

namespace folioxen {

// A suggested engine command. The payload is an object, or null for a
// command without one; a submit_task_artifact payload names the task, path
// and type but not the text, which the author supplies.
struct TaskRecoveryAdviceCommandRecord {
    std::string command;
    Json payload;
    std::string label;
};
void to_json(Json& json, const TaskRecoveryAdviceCommandRecord& record);

struct TaskRecoveryAdviceItemRecord {
    std::string advice_id;
    std::string issue_type;
    std::string severity;  // critical, warning or info
    std::optional<std::string> task_id;
    std::optional<std::string> agent_role;
    std::optional<std::string> stage;
    std::optional<std::string> section_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> blocking_stage;
    std::string summary;
    std::vector<std::string> evidence;
    std::string recommended_action;
    bool can_auto_handle = false;
    std::optional<TaskRecoveryAdviceCommandRecord> command;
    std::string updated_at;
};
void to_json(Json& json, const TaskRecoveryAdviceItemRecord& record);

struct TaskRecoveryAdviceWorkspaceRecord {
    std::string project_id;
    std::int64_t advice_count = 0;
    std::int64_t critical_count = 0;
    std::int64_t warning_count = 0;
    std::int64_t auto_handle_count = 0;
    std::int64_t blocked_task_count = 0;  // distinct task ids among the items
    std::vector<TaskRecoveryAdviceItemRecord> items;
    std::string updated_at;  // greatest item time; empty without items
};
void to_json(Json& json, const TaskRecoveryAdviceWorkspaceRecord& workspace);

// The texts and command of one rule, applied to one task.
struct TaskAdviceRule {
    std::string_view issue_type;
    std::string_view severity;
    std::string_view summary;
    std::vector<std::string> evidence;
    std::string_view recommended_action;
    bool can_auto_handle = false;
    std::optional<TaskRecoveryAdviceCommandRecord> command;
};

// An advice about a task: id "advice-{issue type}-{task id}", the task's id,
// role, stage and section copied, the rest from the arguments.
TaskRecoveryAdviceItemRecord task_recovery_advice_item(const ScheduledTaskRecord& task, TaskAdviceRule rule,
                                                       std::optional<std::string> artifact_id,
                                                       std::string blocking_stage, std::string updated_at);

// Removes, in place, every advice whose key was seen earlier in the list; the
// survivors keep their order. The key is issue type, task, artifact and
// section (absent only equals absent); gate advices, which name none of
// these, are told apart by their gate as well.
void dedupe_recovery_advice(std::vector<TaskRecoveryAdviceItemRecord>& items);

// Stable: severity (critical, warning, info, anything else) first, then the
// later time, then the smaller advice id.
void sort_recovery_advice(std::vector<TaskRecoveryAdviceItemRecord>& items);

std::int64_t count_recovery_advice_severity(std::span<const TaskRecoveryAdviceItemRecord> items,
                                            std::string_view severity);

// Reads tasks, retry links, the newest attempts, the stale remediation view
// and the stored findings through the one connection (no transaction), runs
// the five passes, then deduplicates, sorts and counts. The first failed read
// fails the whole call.
Result<TaskRecoveryAdviceWorkspaceRecord> build_task_recovery_advice_workspace(Connection& connection,
                                                                               const Uuid& project_id);

// The command get_task_recovery_advice_workspace: one connection for the build.
Result<TaskRecoveryAdviceWorkspaceRecord> get_task_recovery_advice_workspace(const OpenedProject& project);

}  // namespace folioxen
