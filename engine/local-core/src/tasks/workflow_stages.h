#pragma once

// The twelve workbench stages and their statuses. Like the agent cards they
// are folded from the whole event stream on every read; the artifact count of
// a stage comes from the project's artifact list.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "manuscript/artifacts.h"
#include "store/project.h"
#include "tasks/events.h"

namespace folioxen {

// One workbench stage: its id, Chinese name, the workflow stage text whose
// events count for it, and its owning agent role.
struct WorkbenchStageDefinition {
    std::string_view stage_id;
    std::string_view display_name;
    std::string_view stage_key;
    std::string_view owner_agent;
};

// The twelve stages from project_planning to assembly_delivery, in order.
// Events of stage fact_check count for source_preparation; word_delivery has
// no workbench stage.
std::span<const WorkbenchStageDefinition> workbench_stage_definitions();

struct WorkflowStageRecord {
    std::string stage_id;
    std::string display_name;
    std::string status;  // not_started, queued, running, awaiting_user, blocked, failed, completed or stale
    std::string owner_agent;
    std::int64_t artifact_count = 0;  // artifacts whose type contains the stage key
    std::int64_t issue_count = 0;     // sum of the positive issue deltas of the stage's events
    bool stale = false;               // an artifact.stale event counted for the stage
};
void to_json(Json& json, const WorkflowStageRecord& record);

// The stage status after an event of this type. stale, blocked and failed
// stay whatever comes; a type outside the table (the simulation's controls
// among them) leaves the status as it is.
std::string_view stage_status_for_event(std::string_view event_type, std::string_view current_status);

// One record per definition, in the definitions' order, after the events (in
// stream order).
std::vector<WorkflowStageRecord> build_workflow_stage_records(std::span<const WorkbenchStageDefinition> stages,
                                                              std::span<const WorkbenchAgentEvent> events,
                                                              std::span<const ArtifactRecord> artifacts);

// The stage records folded from the project's stream as it stands in the
// database, with no artifacts counted; a long stream is read in parts at once
// (see visit_workbench_events_in_parts): the same records and failures as
// build_workflow_stage_records over the event list and no artifacts.
Result<std::vector<WorkflowStageRecord>> fold_workflow_stages(Connection& connection,
                                                              const std::filesystem::path& database_path,
                                                              std::string_view project_id,
                                                              const EventStreamPartitioning& partitioning = {});

// The command get_workflow_stages.
Result<std::vector<WorkflowStageRecord>> get_workflow_stages(const OpenedProject& project);

}  // namespace folioxen
