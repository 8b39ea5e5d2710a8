#pragma once

// Putting tasks into the local queue: idempotent creation, the retry of an
// existing task, and the rerun of a section's task.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"
#include "tasks/task_store.h"
#include "workflow_engine/vocabulary.h"

namespace folioxen {

struct CreateTaskUnitInput {
    std::string unit_type;
    std::string label;
};

struct CreateScheduledTaskInput {
    std::string idempotency_key;  // at least 8 bytes after trimming; stored and hashed as passed in
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;
    WorkflowStage stage = WorkflowStage::ProjectPlan;
    AgentRole agent_role = AgentRole::PlanAgent;
    std::optional<std::int64_t> estimated_points;
    std::optional<std::int64_t> authorized_points;
    std::vector<std::string> input_artifact_ids;
    std::vector<std::string> allowed_source_ids;
    std::vector<std::string> forbidden_source_ids;
    std::vector<CreateTaskUnitInput> units;  // empty: one unit of type `stage` labelled with the stage
    Json output_contract = Json::object();
};

// Creates the task whose id is the stable UUID of "{project id}:task:{key}",
// with its metadata, inputs, bindings, units and the events task.created and
// task.queued, all in one immediate transaction. When the task exists it is
// returned unchanged and nothing is written. Validation (key length, a
// review task writing the body, a source both allowed and forbidden) happens
// before the database is opened.
Result<ScheduledTaskRecord> create_scheduled_task(const OpenedProject& project, const CreateScheduledTaskInput& input);

// Creates (or finds, by `idempotency_key`) the retry of a task: a copy of its
// stage, role, chapter, section, inputs, bindings, contract and units. Then,
// in a second transaction, links it to the task it retries and adds a
// task.retry_created event; a repeated retry links again and adds one more
// event. A retry that comes out as the retried task itself is returned as it
// is, with no link and no event.
Result<ScheduledTaskRecord> retry_scheduled_task(const OpenedProject& project, std::string_view task_id,
                                                 std::string_view idempotency_key, std::string_view reason);

// Retries the task behind a section: the task that the section's newest task
// retries, or the newest task itself when it is no retry. TaskNotFound names
// the section when it has no task.
Result<ScheduledTaskRecord> rerun_section_task(const OpenedProject& project, std::string_view section_id,
                                               std::string_view idempotency_key, std::string_view reason);

// The answer of retry_stale_section.
struct RetryStaleSectionCommandResult {
    std::string section_id;
    std::optional<std::string> original_task_id;
    std::string retry_task_id;
    std::string status;
    std::string idempotency_key;
};
void to_json(Json& json, const RetryStaleSectionCommandResult& result);

RetryStaleSectionCommandResult retry_stale_section_result(std::string section_id, const ScheduledTaskRecord& retry);

}  // namespace folioxen
