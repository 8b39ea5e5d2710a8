#include "tasks/events.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/ids.h"
#include "tasks/task_store.h"

namespace folioxen {

namespace {

constexpr std::string_view EVENT_COLUMNS =
    "id, project_id, task_id, agent_id, event_type, stage, chapter_id, section_id, artifact_id, source_id, "
    "message, completed_units, total_units, issue_delta, charged_points_delta, occurred_at, payload_json";

Result<std::string> compact_payload(const Json& payload) {
    auto text = to_compact_json(payload, "<workbench-event-payload>");
    if (!text) return fail(LocalCoreError::database_failure(text.error().message()));
    return std::move(*text);
}

// The stored project id as lowercase hyphenated text. The read filters on the
// canonical id, so a row normally holds exactly that text and needs no parse.
Result<std::string> event_project_id(const Statement& row, std::string_view queried_project_id) {
    std::string project_id = TRY(row.text(1));
    if (project_id == queried_project_id) return project_id;
    auto uuid = parse_uuid_for_db(project_id);
    if (!uuid) {
        return fail(LocalCoreError::database_failure(
            fmt::format("Conversion error from type Text at index: 1, {}", uuid.error().message())));
    }
    return uuid->to_string();
}

Result<Json> event_payload(const Statement& row) {
    return json_column_value(TRY(row.text(16)), 16);
}

Result<WorkbenchAgentEvent> event_from_row(const Statement& row, std::string_view queried_project_id) {
    WorkbenchAgentEvent event;
    event.project_id = TRY(event_project_id(row, queried_project_id));
    event.payload = TRY(event_payload(row));
    event.event_id = TRY(row.text(0));
    event.task_id = TRY(row.optional_text(2));
    event.agent_id = TRY(row.text(3));
    event.event_type = TRY(row.text(4));
    event.stage = TRY(row.optional_text(5));
    event.chapter_id = TRY(row.optional_text(6));
    event.section_id = TRY(row.optional_text(7));
    event.artifact_id = TRY(row.optional_text(8));
    event.source_id = TRY(row.optional_text(9));
    event.message = TRY(row.text(10));
    event.completed_units = TRY(row.optional_integer(11));
    event.total_units = TRY(row.optional_integer(12));
    event.issue_delta = TRY(row.optional_integer(13));
    event.charged_points_delta = TRY(row.optional_integer(14));
    event.occurred_at = TRY(row.text(15));
    return event;
}

}  // namespace

void to_json(Json& json, const WorkbenchAgentEvent& event) {
    // The keys go in already in ascending byte order, each at the end of the
    // object, so building a record never searches the keys before it: a
    // stream of tens of thousands of events is converted in one pass.
    Json::object_t object;
    const auto append = [&object](std::string_view key, Json value) {
        object.emplace_hint(object.end(), key, std::move(value));
    };
    append("agentId", event.agent_id);
    append("artifactId", json_or_null(event.artifact_id));
    append("chapterId", json_or_null(event.chapter_id));
    append("chargedPointsDelta", json_or_null(event.charged_points_delta));
    append("completedUnits", json_or_null(event.completed_units));
    append("eventId", event.event_id);
    append("eventType", event.event_type);
    append("issueDelta", json_or_null(event.issue_delta));
    append("message", event.message);
    append("occurredAt", event.occurred_at);
    append("payload", event.payload);
    append("projectId", event.project_id);
    append("sectionId", json_or_null(event.section_id));
    append("sourceId", json_or_null(event.source_id));
    append("stage", json_or_null(event.stage));
    append("taskId", json_or_null(event.task_id));
    append("totalUnits", json_or_null(event.total_units));
    json = Json(std::move(object));
}

Result<void> insert_workbench_event(Connection& connection, const WorkbenchAgentEvent& event) {
    const std::string payload = TRY(compact_payload(event.payload));
    TRY(connection.execute(
        fmt::format("INSERT OR IGNORE INTO workbench_events ({}) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
                    EVENT_COLUMNS),
        {event.event_id, event.project_id, event.task_id, event.agent_id, event.event_type, event.stage,
         event.chapter_id, event.section_id, event.artifact_id, event.source_id, event.message,
         event.completed_units, event.total_units, event.issue_delta, event.charged_points_delta, event.occurred_at,
         payload}));
    return {};
}

Result<std::vector<WorkbenchAgentEvent>> query_workbench_events(Connection& connection, std::string_view project_id) {
    // Counting first (from the index alone) lets the list be allocated once:
    // a stream of tens of thousands of events otherwise spends much of its
    // read moving events into ever larger blocks.
    const std::int64_t count = TRY(require_row(
        query_single_i64(connection, "SELECT COUNT(*) FROM workbench_events WHERE project_id = ?1", {project_id})));
    Statement statement = TRY(connection.prepare(
        fmt::format("SELECT {} FROM workbench_events WHERE project_id = ?1 ORDER BY occurred_at, id", EVENT_COLUMNS)));
    TRY(statement.bind({project_id}));
    std::vector<WorkbenchAgentEvent> events;
    events.reserve(static_cast<std::size_t>(count));
    while (TRY(statement.step())) events.push_back(TRY(event_from_row(statement, project_id)));
    return events;
}

Result<std::optional<std::string>> latest_event_stage(Connection& connection, std::string_view project_id) {
    return query_single_text(connection,
                             "SELECT stage FROM workbench_events WHERE project_id = ?1 AND stage IS NOT NULL "
                             "ORDER BY occurred_at DESC, id DESC LIMIT 1",
                             {project_id});
}

Result<std::int64_t> count_distinct_tasks(Connection& connection, std::string_view project_id,
                                          std::string_view event_type) {
    return require_row(query_single_i64(connection,
                                        "SELECT COUNT(DISTINCT task_id) FROM workbench_events "
                                        "WHERE project_id = ?1 AND event_type = ?2 AND task_id IS NOT NULL",
                                        {project_id, event_type}));
}

std::string event_type_id_words(std::string_view event_type) {
    std::string words(event_type);
    std::ranges::replace(words, '.', '-');
    return words;
}

WorkbenchAgentEvent scheduler_event(SchedulerEventInput input) {
    return WorkbenchAgentEvent{
        .event_id = fmt::format("evt-{}-{}", event_type_id_words(input.event_type), random_uuid_text()),
        .project_id = std::move(input.project_id),
        .task_id = std::move(input.task_id),
        .agent_id = std::move(input.agent_id),
        .event_type = std::move(input.event_type),
        .stage = std::move(input.stage),
        .chapter_id = std::move(input.chapter_id),
        .section_id = std::move(input.section_id),
        .artifact_id = std::move(input.artifact_id),
        .source_id = std::nullopt,
        .message = std::move(input.message),
        .completed_units = std::nullopt,
        .total_units = std::nullopt,
        .issue_delta = std::nullopt,
        .charged_points_delta = std::nullopt,
        .occurred_at = utc_now(),
        .payload = std::move(input.payload),
    };
}

WorkbenchAgentEvent task_scheduler_event(std::string_view project_id, const ScheduledTaskRecord& task,
                                         std::string_view event_type, std::string_view message,
                                         std::optional<std::string> artifact_id, Json payload) {
    return scheduler_event({
        .project_id = std::string(project_id),
        .task_id = task.id,
        .agent_id = task.agent_role,
        .event_type = std::string(event_type),
        .stage = task.stage,
        .message = std::string(message),
        .chapter_id = task.chapter_id,
        .section_id = task.section_id,
        .artifact_id = std::move(artifact_id),
        .payload = std::move(payload),
    });
}

WorkbenchAgentEvent workbench_event(std::string event_id, std::string project_id, std::string agent_id,
                                    std::string event_type, std::string stage, std::string message,
                                    std::string occurred_at) {
    std::string task_id = "task-" + stage;
    return WorkbenchAgentEvent{
        .event_id = std::move(event_id),
        .project_id = std::move(project_id),
        .task_id = std::move(task_id),
        .agent_id = std::move(agent_id),
        .event_type = std::move(event_type),
        .stage = std::move(stage),
        .chapter_id = "chapter-1",
        .section_id = std::nullopt,
        .artifact_id = std::nullopt,
        .source_id = std::nullopt,
        .message = std::move(message),
        .completed_units = std::nullopt,
        .total_units = std::nullopt,
        .issue_delta = std::nullopt,
        .charged_points_delta = std::nullopt,
        .occurred_at = std::move(occurred_at),
        .payload = Json::object(),
    };
}

void add_positive_delta(std::int64_t& total, const std::optional<std::int64_t>& delta) {
    if (!delta || *delta <= 0) return;
    total = *delta > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                       : total + *delta;
}

Result<std::vector<WorkbenchAgentEvent>> list_agent_events(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_workbench_events(connection, project.project_id());
}

}  // namespace folioxen
