#pragma once

// The demonstration of the agent workflow of one chapter. No agent runs and
// no task row is made: the simulation seeds a demo chapter with its sections
// and a section draft, writes a fixed sequence of events for a scenario (and,
// for a failed source gate, the two demo findings), and records the
// simulation's state. The controls each add one event and set the state;
// clearing empties the project's event stream. The recorded state is written
// for the record only: nothing reads it, and every operation is allowed in
// every state.

#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/db.h"
#include "store/project.h"
#include "tasks/events.h"

namespace folioxen {

enum class DemoScenario {
    Normal,
    GateFailure,
    StalePropagation,
};

// The seeded events of a scenario, in stream order: the four every scenario
// shares, then its own two. Fixed ids and times, so seeding twice adds nothing.
std::vector<WorkbenchAgentEvent> demo_scenario_events(std::string_view project_id, DemoScenario scenario);

// Seeds the outline and the draft (each statement on its own, kept when a
// later step fails), then writes the scenario's events, its findings and the
// state `running` in one transaction. Answers the project's whole stream.
Result<std::vector<WorkbenchAgentEvent>> simulate_agent_workflow(const OpenedProject& project,
                                                                 DemoScenario scenario);

// Writes one control event ("{type with '.' as '-'}-{random UUID}", task
// task-simulation-control, agent plan_agent, stage chapter_plan, the current
// time, payload {"control": true}) and, once it is written, sets the state.
// The two statements run on their own: a failed state write leaves the event.
Result<void> write_simulation_control_event(const OpenedProject& project, std::string_view event_type,
                                            std::string_view message, std::string_view state);

// The four controls, each one write_simulation_control_event.
Result<void> pause_simulation(const OpenedProject& project);           // simulation.paused, state paused
Result<void> resume_simulation(const OpenedProject& project);          // simulation.resumed, state running
Result<void> cancel_simulation(const OpenedProject& project);          // task.cancelled, state cancelled
Result<void> retry_simulated_task(const OpenedProject& project);       // simulation.retry_requested, state running

// Deletes every event of the project, the task pipeline's included, then
// sets the state idle. Chapters, sections, artifacts, findings and tasks stay.
Result<void> clear_demo_events(const OpenedProject& project);

// Upserts the project's simulation_state row with the status and the current
// time, on the caller's connection (inside its transaction, when it holds one).
Result<void> set_simulation_state(Connection& connection, std::string_view project_id, std::string_view status);

}  // namespace folioxen
