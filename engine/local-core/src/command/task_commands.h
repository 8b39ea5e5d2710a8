#pragma once

// Handlers of the task-pipeline commands that follow steps of their own.

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen {

// Reads RetryStaleSectionCommandPayload, settles the trimmed section id, the
// key "retry-stale-section:{section id}" and the reason before the project is
// opened (a blank section id never opens it), then reruns the section's task.
Result<CommandData> run_retry_stale_section(const LocalCommandRequest& request);

// Reads SimulateWorkflowCommandPayload, opens the project, and only then
// parses the scenario name (an unknown one is refused before anything is
// written); answers the project's whole event stream after the run.
Result<CommandData> run_simulate_agent_workflow(const LocalCommandRequest& request);

}  // namespace folioxen
