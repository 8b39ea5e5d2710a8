#include "tasks/events.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json_record.h"
#include "tasks/task_store.h"

namespace folioxen {

namespace {

Result<std::string> compact_payload(const Json& payload) {
    auto text = to_compact_json(payload, "<workbench-event-payload>");
    if (!text) return fail(LocalCoreError::database_failure(text.error().message()));
    return std::move(*text);
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

WorkbenchAgentEvent event_from_view(WorkbenchEventView& view) {
    return WorkbenchAgentEvent{
        .event_id = std::string(view.event_id),
        .project_id = std::string(view.project_id),
        .task_id = owned(view.task_id),
        .agent_id = std::string(view.agent_id),
        .event_type = std::string(view.event_type),
        .stage = owned(view.stage),
        .chapter_id = owned(view.chapter_id),
        .section_id = owned(view.section_id),
        .artifact_id = owned(view.artifact_id),
        .source_id = owned(view.source_id),
        .message = std::string(view.message),
        .completed_units = view.completed_units,
        .total_units = view.total_units,
        .issue_delta = view.issue_delta,
        .charged_points_delta = view.charged_points_delta,
        .occurred_at = std::string(view.occurred_at),
        .payload = std::move(*view.parsed_payload),
    };
}

// Writes event objects the way to_json(WorkbenchAgentEvent) and the compact
// writer together would: keys in ascending byte order, absent values as null,
// objects separated by commas. Each event is written into room reserved for
// its longest possible form, then the text is cut to what was written, so a
// stream of tens of thousands of events costs one pass and no small appends.
// Strings are checked for UTF-8 as they are written.
class EventJsonWriter {
public:
    // `follows_events`: the text already ends with an event, or is a piece
    // of a list that continues one, so the first event written needs a comma.
    EventJsonWriter(CompactJsonText& out, bool follows_events) : out_(out), follows_events_(follows_events) {}

    void event(const WorkbenchEventView& row) {
        // A stored payload already in the compact form goes in as it stands;
        // any other was parsed and is written as the record would carry it.
        std::string rewritten_payload;
        std::string_view payload = row.payload_json;
        if (row.parsed_payload) {
            rewritten_payload = row.parsed_payload->dump(-1, ' ', false, Json::error_handler_t::replace);
            payload = rewritten_payload;
        }
        const std::size_t written = out_.text.size();
        out_.text.resize_and_overwrite(written + room_for(row, payload), [&](char* buffer, std::size_t) {
            at_ = buffer + written;
            if (follows_events_) put(",");
            put("{");
            text(R"("agentId":)", row.agent_id);
            text(R"(,"artifactId":)", row.artifact_id);
            text(R"(,"chapterId":)", row.chapter_id);
            integer(R"(,"chargedPointsDelta":)", row.charged_points_delta);
            integer(R"(,"completedUnits":)", row.completed_units);
            text(R"(,"eventId":)", row.event_id);
            text(R"(,"eventType":)", row.event_type);
            integer(R"(,"issueDelta":)", row.issue_delta);
            text(R"(,"message":)", row.message);
            text(R"(,"occurredAt":)", row.occurred_at);
            put(R"(,"payload":)");
            put(payload);
            text(R"(,"projectId":)", row.project_id);
            text(R"(,"sectionId":)", row.section_id);
            text(R"(,"sourceId":)", row.source_id);
            text(R"(,"stage":)", row.stage);
            text(R"(,"taskId":)", row.task_id);
            integer(R"(,"totalUnits":)", row.total_units);
            put("}");
            return static_cast<std::size_t>(at_ - buffer);
        });
        follows_events_ = true;
    }

private:
    // Room for the comma, the braces, the seventeen keys, four integers of at
    // most twenty characters and nulls: well under this.
    static constexpr std::size_t FIXED_ROOM = 512;

    static std::size_t room_for(const WorkbenchEventView& row, std::string_view payload) {
        std::size_t room = FIXED_ROOM + payload.size();
        for (std::string_view text : {row.agent_id, row.event_id, row.event_type, row.message, row.occurred_at,
                                      row.project_id}) {
            room += json_string_bound(text.size());
        }
        for (const std::optional<std::string_view>& text :
             {row.artifact_id, row.chapter_id, row.section_id, row.source_id, row.stage, row.task_id}) {
            if (text) room += json_string_bound(text->size());
        }
        return room;
    }

    void put(std::string_view bytes) {
        std::memcpy(at_, bytes.data(), bytes.size());
        at_ += bytes.size();
    }

    void text(std::string_view key, std::string_view value) {
        put(key);
        at_ = write_json_string(at_, value, out_.valid_utf8);
    }

    void text(std::string_view key, const std::optional<std::string_view>& value) {
        if (value) return text(key, *value);
        put(key);
        put("null");
    }

    void integer(std::string_view key, const std::optional<std::int64_t>& value) {
        put(key);
        if (value) at_ = std::to_chars(at_, at_ + std::numeric_limits<std::int64_t>::digits10 + 2, *value).ptr;
        else put("null");
    }

    CompactJsonText& out_;
    bool follows_events_;
    char* at_ = nullptr;  // the write position while an event is written
};

// Appends the events of a run to `out` as they stand in the reply (see
// EventJsonWriter for `follows_events`). The text is sized once, after the
// first event, for `sized_for` events of that size and a little more:
// growing a reply of many megabytes by doubling copies it over and over and
// touches twice the memory. Returns the number of events written.
Result<std::int64_t> write_event_run(Connection& connection, std::string_view project_id, const EventRowRun& run,
                                     std::int64_t sized_for, bool follows_events, CompactJsonText& out) {
    EventJsonWriter writer(out, follows_events);
    const std::size_t start = out.text.size();
    bool sized = false;
    return visit_event_run(connection, project_id, run, PayloadReading::ParseUnlessCompact,
                           [&](const WorkbenchEventView& view) {
                               writer.event(view);
                               if (sized) return;
                               const std::size_t first = out.text.size() - start;
                               out.text.reserve(start + static_cast<std::size_t>(sized_for) * (first + 64) + 2);
                               sized = true;
                           });
}

Result<std::int64_t> count_project_events(Connection& connection, std::string_view project_id) {
    return require_row(
        query_single_i64(connection, "SELECT COUNT(*) FROM workbench_events WHERE project_id = ?1", {project_id}));
}

// The whole stream as the reply text, in one pass on the caller's thread.
Result<CompactJsonText> write_stream_json(Connection& connection, std::string_view project_id,
                                          std::int64_t event_count) {
    CompactJsonText json;
    json.text.push_back('[');
    TRY(write_event_run(connection, project_id, EventRowRun{}, event_count, false, json));
    json.text.push_back(']');
    return json;
}

// ---- The stream read in partitions ----------------------------------------
//
// A long stream is cut by rank into consecutive runs of rows, each read on
// its own thread and connection into its own piece of the result; the caller
// reads the first run itself and joins the pieces in order. All of it
// happens inside the caller's read transaction: under the rollback journal
// the caller's shared lock keeps any writer from committing until the pieces
// are read, so every connection sees the one committed state the caller
// counted, and the runs split exactly the rows the single pass would step.

// The runs of a stream of `event_count` events, or none when the stream is
// to be read in one pass: it is short, the caller's transaction has written
// (other connections cannot see that), or the database is in WAL mode
// (where the caller's lock does not hold writers back).
Result<std::vector<EventRowRun>> partition_stream(Connection& connection, std::int64_t event_count,
                                                  const EventStreamPartitioning& partitioning) {
    const auto parts = std::min<std::int64_t>(static_cast<std::int64_t>(partitioning.max_threads), event_count);
    if (event_count < partitioning.min_events || parts < 2 || connection.in_write_transaction())
        return std::vector<EventRowRun>{};
    const std::optional<std::string> journal_mode = TRY(query_single_text(connection, "PRAGMA journal_mode", {}));
    if (!journal_mode || *journal_mode == "wal") return std::vector<EventRowRun>{};
    std::vector<EventRowRun> runs;
    for (std::int64_t part = 0; part < parts; ++part) {
        const std::int64_t first = event_count * part / parts;
        runs.push_back({.first = first, .count = event_count * (part + 1) / parts - first});
    }
    return runs;
}

// How a worker's part ended.
enum class PartState { NotRead, Read, Failed };

// Reads a part on a connection of its own, which never waits for a lock: a
// writer that already waits for the caller's lock refuses new shared locks,
// and waiting here would hold that writer back until its timeout. A part
// that cannot start (no connection, a lock refused, no memory) is left
// NotRead, untouched, for the caller to read itself.
template <typename ReadPart>
PartState read_part_on_own_connection(const std::filesystem::path& database_path, std::size_t part,
                                      std::int64_t expected_rows, ReadPart& read) noexcept {
    bool started = false;
    try {
        auto connection = open_connection(database_path);
        if (!connection || !connection->set_busy_timeout(std::chrono::milliseconds(0))) return PartState::NotRead;
        auto transaction = Transaction::begin(*connection);
        // Reading the schema version takes the shared lock: from here on the
        // read cannot be refused a lock.
        if (!transaction || !query_single_i64(*connection, "PRAGMA schema_version", {})) return PartState::NotRead;
        started = true;
        const Result<std::int64_t> rows = read(*connection, part);
        return rows && *rows == expected_rows ? PartState::Read : PartState::Failed;
    } catch (...) {
        return started ? PartState::Failed : PartState::NotRead;
    }
}

// Reads every part with `read(Connection&, part) -> Result<std::int64_t>`
// (the rows read), which is called at once on several threads, each time
// with another part: the caller reads part 0 on its own connection while
// workers read the others; a part no worker could start is then read by the
// caller too. True when every part read the rows the caller counted in it;
// false when one failed (or, which the one committed state rules out, read
// another number of rows): the caller then drops the parts and reads the
// stream in one pass, which reports the first faulty row in stream order.
template <typename ReadPart>
bool read_parts(Connection& connection, const std::filesystem::path& database_path,
                const std::vector<EventRowRun>& partitions, ReadPart&& read) {
    std::vector<PartState> states(partitions.size(), PartState::NotRead);
    Result<std::int64_t> first_rows = 0;
    {
        std::vector<std::jthread> workers;
        workers.reserve(partitions.size() - 1);
        for (std::size_t part = 1; part < partitions.size(); ++part) {
            try {
                workers.emplace_back([&, part] {
                    states[part] =
                        read_part_on_own_connection(database_path, part, partitions[part].count, read);
                });
            } catch (const std::system_error&) {
                // No thread: the part stays NotRead and is read below.
            }
        }
        first_rows = read(connection, 0);
    }  // every worker has ended here
    if (!first_rows || *first_rows != partitions.front().count) return false;
    for (std::size_t part = 1; part < partitions.size(); ++part) {
        if (states[part] == PartState::NotRead) {
            const Result<std::int64_t> rows = read(connection, part);
            if (!rows || *rows != partitions[part].count) return false;
        } else if (states[part] == PartState::Failed) {
            return false;
        }
    }
    return true;
}

// The reply read in the given partitions, or none when the stream is to be
// read in one pass after all (see read_parts).
std::optional<CompactJsonText> read_partitioned_stream_json(Connection& connection,
                                                            const std::filesystem::path& database_path,
                                                            std::string_view project_id, std::int64_t event_count,
                                                            const std::vector<EventRowRun>& partitions) {
    std::vector<CompactJsonText> pieces(partitions.size());
    // The first piece is the reply itself, sized for all of it.
    pieces.front().text.push_back('[');
    const bool whole = read_parts(connection, database_path, partitions, [&](Connection& reader, std::size_t part) {
        return write_event_run(reader, project_id, partitions[part], part == 0 ? event_count : partitions[part].count,
                               part > 0, pieces[part]);
    });
    if (!whole) return std::nullopt;
    CompactJsonText json = std::move(pieces.front());
    std::size_t size = json.text.size() + 1;
    for (const CompactJsonText& piece : pieces) size += piece.text.size();
    json.text.reserve(size);
    for (std::size_t part = 1; part < pieces.size(); ++part) {
        json.text += pieces[part].text;
        json.valid_utf8 = json.valid_utf8 && pieces[part].valid_utf8;
        pieces[part].text = std::string();  // gives the memory back as the reply grows
    }
    json.text.push_back(']');
    return json;
}

// The start of a read of the whole stream: the read transaction (none when
// the caller already holds one), the number of events and the partitions.
struct StreamRead {
    std::optional<Transaction> transaction;
    std::int64_t event_count = 0;
    std::vector<EventRowRun> partitions;  // none: one pass
};

Result<StreamRead> begin_stream_read(Connection& connection, std::string_view project_id,
                                     const EventStreamPartitioning& partitioning) {
    StreamRead read;
    if (!connection.in_transaction()) read.transaction.emplace(TRY(Transaction::begin(connection)));
    // The count is the transaction's first read: it takes the shared lock
    // that holds every writer back until the read is done.
    read.event_count = TRY(count_project_events(connection, project_id));
    read.partitions = TRY(partition_stream(connection, read.event_count, partitioning));
    return read;
}

}  // namespace

// The keys are declared in ascending byte order, so each goes in at the end
// of the object without a search: a stream of tens of thousands of events is
// converted in one pass.
template <>
struct RecordSchema<WorkbenchAgentEvent> {
    using Record = WorkbenchAgentEvent;
    static constexpr auto keys = std::tuple{
        field("agentId", &Record::agent_id),
        field("artifactId", &Record::artifact_id),
        field("chapterId", &Record::chapter_id),
        field("chargedPointsDelta", &Record::charged_points_delta),
        field("completedUnits", &Record::completed_units),
        field("eventId", &Record::event_id),
        field("eventType", &Record::event_type),
        field("issueDelta", &Record::issue_delta),
        field("message", &Record::message),
        field("occurredAt", &Record::occurred_at),
        field("payload", &Record::payload),
        field("projectId", &Record::project_id),
        field("sectionId", &Record::section_id),
        field("sourceId", &Record::source_id),
        field("stage", &Record::stage),
        field("taskId", &Record::task_id),
        field("totalUnits", &Record::total_units),
    };
};

void to_json(Json& json, const WorkbenchAgentEvent& event) {
    write_json_record(json, event);
}

Result<void> insert_workbench_event(Connection& connection, const WorkbenchAgentEvent& event) {
    const std::string payload = TRY(compact_payload(event.payload));
    TRY(connection.execute(
        fmt::format("INSERT OR IGNORE INTO workbench_events ({}) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
                    WORKBENCH_EVENT_COLUMNS),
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
    const std::int64_t count = TRY(count_project_events(connection, project_id));
    std::vector<WorkbenchAgentEvent> events;
    events.reserve(static_cast<std::size_t>(count));
    TRY(visit_event_run(connection, project_id, EventRowRun{}, PayloadReading::Parse,
                        [&events](WorkbenchEventView& view) { events.push_back(event_from_view(view)); }));
    return events;
}

Result<void> visit_workbench_events(Connection& connection, std::string_view project_id,
                                    const std::function<void(const WorkbenchEventView&)>& visit) {
    TRY(visit_event_run(connection, project_id, EventRowRun{}, PayloadReading::ParseUnlessCompact, visit));
    return {};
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

Result<EventStreamTotals> event_stream_totals(Connection& connection, std::string_view project_id) {
    // COUNT(DISTINCT CASE ...) counts what count_distinct_tasks counts: the
    // CASE yields NULL for other types and for a NULL task id, and COUNT
    // skips NULL. `+project_id` keeps the planner off the project index: a
    // project's database holds its own stream, so the index would select
    // every row anyway and look each one up in the table out of order.
    Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(SUM(CASE WHEN issue_delta > 0 THEN issue_delta ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN charged_points_delta > 0 THEN charged_points_delta ELSE 0 END), 0), "
        "COUNT(DISTINCT CASE WHEN event_type = ?2 THEN task_id END), "
        "COUNT(DISTINCT CASE WHEN event_type = ?3 THEN task_id END), "
        "COUNT(DISTINCT CASE WHEN event_type = ?4 THEN task_id END) "
        "FROM workbench_events WHERE +project_id = ?1"));
    TRY(statement.bind({project_id, "task.completed", "agent.started", "task.awaiting_user"}));
    if (!TRY(statement.step())) return fail(LocalCoreError::database_failure("query returned no rows"));
    EventStreamTotals totals;
    totals.issue_count = TRY(statement.integer(0));
    totals.charged_points = TRY(statement.integer(1));
    totals.completed_tasks = TRY(statement.integer(2));
    totals.running_tasks = TRY(statement.integer(3));
    totals.waiting_tasks = TRY(statement.integer(4));
    return totals;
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

Result<CompactJsonText> write_workbench_events_json(Connection& connection, std::string_view project_id) {
    return write_stream_json(connection, project_id, TRY(count_project_events(connection, project_id)));
}

Result<CompactJsonText> read_workbench_events_json(Connection& connection, const std::filesystem::path& database_path,
                                                   std::string_view project_id,
          const EventStreamPartitioning& partitioning) {
    const StreamRead read = TRY(begin_stream_read(connection, project_id, partitioning));
    if (!read.partitions.empty()) {
        if (auto json = read_partitioned_stream_json(connection, database_path, project_id, read.event_count,
                                                     read.partitions))
            return std::move(*json);
    }
    return write_stream_json(connection, project_id, read.event_count);
}

Result<void> visit_workbench_events_in_parts(
    Connection& connection, const std::filesystem::path& database_path, std::string_view project_id,
    const std::function<void(std::size_t parts)>& start,
    const std::function<void(std::size_t part, const WorkbenchEventView&)>& visit,
    const EventStreamPartitioning& partitioning) {
    const StreamRead read = TRY(begin_stream_read(connection, project_id, partitioning));
    if (!read.partitions.empty()) {
        start(read.partitions.size());
        const auto read_part = [&](Connection& reader, std::size_t part) {
            return visit_event_run(reader, project_id, read.partitions[part], PayloadReading::ParseUnlessCompact,
                                   [&](const WorkbenchEventView& view) { visit(part, view); });
        };
        const bool whole = read_parts(connection, database_path, read.partitions, read_part);
        if (whole) return {};
    }
    start(1);
    TRY(visit_event_run(connection, project_id, EventRowRun{}, PayloadReading::ParseUnlessCompact,
                        [&](const WorkbenchEventView& view) { visit(0, view); }));
    return {};
}

Result<CompactJsonText> list_agent_events_json(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return read_workbench_events_json(connection, project.db_path, project.project_id());
}

}  // namespace folioxen
