#pragma once

// The four agent cards of the workbench. Nothing about them is stored: every
// read folds the project's whole event stream, in stream order, into fixed
// records, so clearing the stream returns every card to idle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"
#include "tasks/events.h"

namespace folioxen {

struct AgentCardViewRecord {
    std::string agent_id;
    std::string display_name;
    std::string status;  // idle, queued, waiting, blocked, failed, completed or running
    std::optional<std::string> current_task;  // the task of the agent's last event that names one
    std::int64_t issue_count = 0;               // sum of the positive issue deltas
    std::int64_t simulated_charged_points = 0;  // sum of the positive charged-points deltas
    std::string updated_at;                     // time of the agent's last event; empty without one
};
void to_json(Json& json, const AgentCardViewRecord& record);

// A card before any event: idle, no task, zero counts, empty time.
AgentCardViewRecord agent_card_record(std::string_view agent_id, std::string_view display_name);

// The card status an event of this type sets (exact, case-sensitive). Every
// type outside the table, the simulation's resume included, reads as running.
std::string_view agent_card_status_for_event(std::string_view event_type);

// The four cards after the events (in stream order), in ascending byte order
// of their agent ids. Events of any other agent change nothing.
std::vector<AgentCardViewRecord> build_agent_cards(std::span<const WorkbenchAgentEvent> events);

// The cards folded from the project's stream as it stands in the database, a
// long stream read in parts at once (see visit_workbench_events_in_parts):
// the same cards and failures as build_agent_cards over the event list.
Result<std::vector<AgentCardViewRecord>> fold_agent_cards(Connection& connection,
                                                          const std::filesystem::path& database_path,
                                                          std::string_view project_id,
                                                          const EventStreamPartitioning& partitioning = {});

// The command get_agent_cards.
Result<std::vector<AgentCardViewRecord>> get_agent_cards(const OpenedProject& project);

}  // namespace folioxen
