#include "tasks/agent_cards.h"

#include <algorithm>
#include <array>
#include <map>

namespace folioxen {

namespace {

constexpr std::array AGENT_CARDS = {
    AgentCardDefinition{"plan_agent", "总编辑Agent"},
    AgentCardDefinition{"source_agent", "资料研究Agent"},
    AgentCardDefinition{"write_agent", "正文写作Agent"},
    AgentCardDefinition{"review_agent", "独立审稿Agent"},
};

struct EventStatus {
    std::string_view event_type;
    std::string_view status;
};

constexpr std::array CARD_STATUS_BY_EVENT = {
    EventStatus{"task.created", "queued"},
    EventStatus{"task.queued", "queued"},
    EventStatus{"task.resumed", "queued"},
    EventStatus{"task.recovered", "queued"},
    EventStatus{"task.retry_created", "queued"},
    EventStatus{"simulation.retry_requested", "queued"},
    EventStatus{"task.paused", "waiting"},
    EventStatus{"simulation.paused", "waiting"},
    EventStatus{"task.awaiting_user", "waiting"},
    EventStatus{"task.stale", "blocked"},
    EventStatus{"gate.failed", "blocked"},
    EventStatus{"artifact.stale", "blocked"},
    EventStatus{"task.failed", "failed"},
    EventStatus{"task.cancelled", "failed"},
    EventStatus{"gate.passed", "completed"},
    EventStatus{"task.completed", "completed"},
};

}  // namespace

std::span<const AgentCardDefinition> agent_card_definitions() {
    return AGENT_CARDS;
}

void to_json(Json& json, const AgentCardViewRecord& record) {
    json = Json::object();
    json["agentId"] = record.agent_id;
    json["displayName"] = record.display_name;
    json["status"] = record.status;
    json["currentTask"] = json_or_null(record.current_task);
    json["issueCount"] = record.issue_count;
    json["simulatedChargedPoints"] = record.simulated_charged_points;
    json["updatedAt"] = record.updated_at;
}

AgentCardViewRecord agent_card_record(std::string_view agent_id, std::string_view display_name) {
    return AgentCardViewRecord{
        .agent_id = std::string(agent_id),
        .display_name = std::string(display_name),
        .status = "idle",
        .current_task = std::nullopt,
        .issue_count = 0,
        .simulated_charged_points = 0,
        .updated_at = "",
    };
}

std::string_view agent_card_status_for_event(std::string_view event_type) {
    const auto found = std::ranges::find(CARD_STATUS_BY_EVENT, event_type, &EventStatus::event_type);
    return found == CARD_STATUS_BY_EVENT.end() ? "running" : found->status;
}

std::vector<AgentCardViewRecord> build_agent_cards(std::span<const WorkbenchAgentEvent> events) {
    // Keyed by agent id, so the cards come out in ascending byte order of it.
    std::map<std::string, AgentCardViewRecord, std::less<>> cards;
    for (const AgentCardDefinition& definition : AGENT_CARDS) {
        cards.emplace(definition.agent_id, agent_card_record(definition.agent_id, definition.display_name));
    }
    for (const WorkbenchAgentEvent& event : events) {
        const auto card = cards.find(event.agent_id);
        if (card == cards.end()) continue;
        AgentCardViewRecord& record = card->second;
        record.status = agent_card_status_for_event(event.event_type);
        if (event.task_id) record.current_task = event.task_id;
        add_positive_delta(record.issue_count, event.issue_delta);
        add_positive_delta(record.simulated_charged_points, event.charged_points_delta);
        record.updated_at = event.occurred_at;
    }
    std::vector<AgentCardViewRecord> ordered;
    ordered.reserve(cards.size());
    for (auto& [agent_id, record] : cards) ordered.push_back(std::move(record));
    return ordered;
}

Result<std::vector<AgentCardViewRecord>> get_agent_cards(const OpenedProject& project) {
    const std::vector<WorkbenchAgentEvent> events = TRY(list_agent_events(project));
    return build_agent_cards(events);
}

}  // namespace folioxen
