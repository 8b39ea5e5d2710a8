/*
 * Runs the task-pipeline commands. Each reads its payload, opens the project named by the request
 * and passes both to the task area, then answers the result through command_value.
 */
#include "command/task_commands.h"

#include "command/command_steps.h"
#include "command/payloads.h"
#include "tasks/simulation.h"
#include "tasks/task_creation.h"

namespace folioxen {

Result<CommandData> run_retry_stale_section(const LocalCommandRequest& request) {
    // A payload that fails to read returns before anything else runs.
    const auto payload = TRY(command_payload<RetryStaleSectionCommandPayload>(request));
    StaleSectionRetry retry = TRY(prepare_stale_section_retry(payload));
    const OpenedProject project = TRY(open_command_project(request));
    const ScheduledTaskRecord task =
        TRY(rerun_section_task(project, retry.section_id, retry.idempotency_key, retry.reason));
    // section_id is moved into the result only after rerun_section_task has finished reading it.
    return command_value(retry_stale_section_result(std::move(retry.section_id), task));
}

Result<CommandData> run_simulate_agent_workflow(const LocalCommandRequest& request) {
    const auto payload = TRY(command_payload<SimulateWorkflowCommandPayload>(request));
    const OpenedProject project = TRY(open_command_project(request));
    const DemoScenario scenario = TRY(parse_demo_scenario(payload.scenario));
    return command_value(TRY(simulate_agent_workflow(project, scenario)));
}

}  // namespace folioxen
