#include "tasks/agent_cards.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "base/json_record.h"

namespace folioxen {

namespace {

struct AgentCardDefinition {
    std::string_view agent_id;  // an agent role text
    std::string_view display_name;
};

// plan_agent, source_agent, write_agent, review_agent, with their names.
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

template <>
struct RecordSchema<AgentCardViewRecord> {
    using Record = AgentCardViewRecord;
    static constexpr auto keys = std::tuple{
        field("agentId", &Record::agent_id),
        field("displayName", &Record::display_name),
        field("status", &Record::status),
        field("currentTask", &Record::current_task),
        field("issueCount", &Record::issue_count),
        field("simulatedChargedPoints", &Record::simulated_charged_points),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const AgentCardViewRecord& record) {
    write_json_record(json, record);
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

namespace {

// The cards keyed by agent id, so that they come out in ascending byte order
// of it.
using AgentCardMap = std::map<std::string, AgentCardViewRecord, std::less<>>;

AgentCardMap idle_agent_cards() {
    AgentCardMap cards;
    for (const AgentCardDefinition& definition : AGENT_CARDS) {
        cards.emplace(definition.agent_id, agent_card_record(definition.agent_id, definition.display_name));
    }
    return cards;
}

// One event's step of the fold; `Event` is a record or a row view, which name
// their fields alike.
template <typename Event>
void fold_agent_card_event(AgentCardMap& cards, const Event& event) {
    const auto card = cards.find(event.agent_id);
    if (card == cards.end()) return;
    AgentCardViewRecord& record = card->second;
    record.status = agent_card_status_for_event(event.event_type);
    if (event.task_id) record.current_task = std::string(*event.task_id);
    add_positive_delta(record.issue_count, event.issue_delta);
    add_positive_delta(record.simulated_charged_points, event.charged_points_delta);
    record.updated_at = event.occurred_at;
}

// The cards as a part of the stream leaves them: a card whose status stays
// empty saw no event of its agent there (every event sets a status).
AgentCardMap untouched_agent_cards() {
    AgentCardMap cards = idle_agent_cards();
    for (auto& [agent_id, record] : cards) record.status.clear();
    return cards;
}

// Applies what a later part of the stream did to the cards before it: its
// last status, time and task win, its counts add up (saturating, as the
// fold adds).
void merge_agent_cards(AgentCardMap& cards, const AgentCardMap& later) {
    for (auto& [agent_id, record] : cards) {
        const AgentCardViewRecord& part = later.find(agent_id)->second;
        if (part.status.empty()) continue;
        record.status = part.status;
        record.updated_at = part.updated_at;
        if (part.current_task) record.current_task = part.current_task;
        add_positive_delta(record.issue_count, part.issue_count);
        add_positive_delta(record.simulated_charged_points, part.simulated_charged_points);
    }
}

std::vector<AgentCardViewRecord> ordered_cards(AgentCardMap cards) {
    std::vector<AgentCardViewRecord> ordered;
    ordered.reserve(cards.size());
    for (auto& [agent_id, record] : cards) ordered.push_back(std::move(record));
    return ordered;
}

}  // namespace

std::vector<AgentCardViewRecord> build_agent_cards(std::span<const WorkbenchAgentEvent> events) {
    AgentCardMap cards = idle_agent_cards();
    for (const WorkbenchAgentEvent& event : events) fold_agent_card_event(cards, event);
    return ordered_cards(std::move(cards));
}

Result<std::vector<AgentCardViewRecord>> fold_agent_cards(Connection& connection,
                                                          const std::filesystem::path& database_path,
                                                          std::string_view project_id,
                                                          const EventStreamPartitioning& partitioning) {
    // Folded over row views: the stream's rows are checked as the event list
    // checks them, without building a record per event.
    std::vector<AgentCardMap> parts;
    TRY(visit_workbench_events_in_parts(
        connection, database_path, project_id,
        [&parts](std::size_t count) { parts.assign(count, untouched_agent_cards()); },
        [&parts](std::size_t part, const WorkbenchEventView& event) { fold_agent_card_event(parts[part], event); },
        partitioning));
    AgentCardMap cards = idle_agent_cards();
    for (const AgentCardMap& part : parts) merge_agent_cards(cards, part);
    return ordered_cards(std::move(cards));
}

Result<std::vector<AgentCardViewRecord>> get_agent_cards(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return fold_agent_cards(connection, project.db_path, project.project_id());
}

}  // namespace folioxen
