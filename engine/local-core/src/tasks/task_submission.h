#pragma once

// Taking a submitted artifact from the workbench for a started task: the
// checks, the versioned write with the task as author, then in one commit the
// output link, the unit, the event, the attempt row and (unless asked not to)
// the completion. A task left open with its output completes when the same
// text is submitted again at the same path.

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

// The submission the workbench sends: the task, where and as what type the
// artifact goes, its complete text, and whether to complete the task after
// the commit (absent: yes).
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

// The command submit_task_artifact. A task that holds its committed output
// and is still open (running, streaming, writing its artifact or gate
// checking) takes a submission of that output's current text at its path as
// the request to complete it: no new version is written. Any other text or
// path is refused with "任务已有正式产物".
Result<SubmitTaskArtifactResultRecord> submit_task_artifact(const OpenedProject& project,
                                                            const SubmitTaskArtifactRequest& request);

// Whether a commit completes its task in the same transaction.
enum class TaskCompletion { Complete, LeaveOpen };

// A committed task artifact: the version, and the task as the commit left it.
struct TaskArtifactCommit {
    struct TaskAfter {
        std::string status;
        bool completed = false;  // the completion was asked for and the state machine allowed it
    };
    ArtifactVersionRecord version;
    TaskAfter task;
};

// Writes one version created by the task, then in one transaction links it to
// the task, its first unwritten unit, an artifact.committed event and a
// submit_artifact attempt and, for TaskCompletion::Complete, completes the
// task when the state machine allows it from the task's status. Refuses a
// cancelled task, a review task writing body text, and a retry writing the
// path of an artifact its completed original created. A failure of the link
// leaves the version committed and the task without output, open to a new
// submission.
Result<TaskArtifactCommit> commit_scheduled_task_artifact(const OpenedProject& project, std::string_view task_id,
                                                          std::string_view relative_path,
                                                          std::string_view artifact_type, std::string_view contents,
                                                          std::optional<Uuid> chapter_id, TaskCompletion completion);

// The command get_task_artifact_submission_workspace.
Result<TaskArtifactSubmissionWorkspaceRecord> get_task_artifact_submission_workspace(const OpenedProject& project);

}  // namespace folioxen
