#pragma once

// Taking a submitted artifact from the workbench for a started task: the
// checks, the versioned write with the task as author, the output link, the
// unit, the event and the attempt row, then (unless asked not to) the
// completion. Three separate commits: the write, the link, the completion.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "manuscript/artifact_write.h"
#include "store/project.h"
#include "tasks/task_status.h"

namespace folioxen {

// The payload of submit_task_artifact. The three texts are trimmed before
// use; `contents` is stored exactly as sent. No `complete_after_commit`
// means true.
struct SubmitTaskArtifactRequest {
    std::string task_id;
    std::string relative_path;
    std::string artifact_type;
    std::string contents;
    std::optional<bool> complete_after_commit;
};

struct SubmitTaskArtifactResultRecord {
    std::string task_id;  // trimmed
    std::string artifact_id;
    std::string version_id;
    std::int64_t version_no = 0;
    std::string sha256;
    std::int64_t word_count = 0;
    std::string task_status;  // after the submission
    bool completed = false;   // the completion ran and succeeded
};
void to_json(Json& json, const SubmitTaskArtifactResultRecord& result);

struct TaskArtifactSubmissionItemRecord {
    std::string task_id;
    std::string stage;
    std::string agent_role;
    std::string status;  // the parsed status word; unknown text reads failed
    std::optional<std::string> section_id;
    std::string artifact_type;
    std::string suggested_relative_path;
    std::int64_t output_artifact_count = 0;
    bool can_submit = false;
    std::optional<std::string> completion_blocked_reason;  // none when can_submit
    std::string updated_at;
};
void to_json(Json& json, const TaskArtifactSubmissionItemRecord& item);

struct TaskArtifactSubmissionWorkspaceRecord {
    std::string project_id;
    std::int64_t item_count = 0;
    std::int64_t ready_to_submit_count = 0;
    std::int64_t blocked_count = 0;
    std::int64_t submitted_count = 0;
    std::vector<TaskArtifactSubmissionItemRecord> items;  // tasks needing an artifact, in task order
    std::string updated_at;                               // newest item time; empty without items
};
void to_json(Json& json, const TaskArtifactSubmissionWorkspaceRecord& workspace);

// Why the task cannot take an artifact: "任务已有正式产物" once it has an
// output, else a reason by status.
std::string task_artifact_submission_blocker(ScheduledTaskStatus status, std::int64_t output_count);

// A task can take an artifact while it has no output and is running,
// streaming, writing its artifact or gate checking.
bool task_can_take_artifact(ScheduledTaskStatus status, std::int64_t output_count);

// The command submit_task_artifact.
Result<SubmitTaskArtifactResultRecord> submit_task_artifact(const OpenedProject& project,
                                                            const SubmitTaskArtifactRequest& request);

// Writes one version created by the task and links it to the task, its first
// unwritten unit, an artifact.committed event and a submit_artifact attempt.
// Refuses a cancelled task, a review task writing body text, and a retry
// writing the path of an artifact its completed original created. A failure
// of the link leaves the version committed.
Result<ArtifactVersionRecord> commit_scheduled_task_artifact(const OpenedProject& project, std::string_view task_id,
                                                             std::string_view relative_path,
                                                             std::string_view artifact_type, std::string_view contents,
                                                             std::optional<Uuid> chapter_id);

// The command get_task_artifact_submission_workspace.
Result<TaskArtifactSubmissionWorkspaceRecord> get_task_artifact_submission_workspace(const OpenedProject& project);

}  // namespace folioxen
