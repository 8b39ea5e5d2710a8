#include "store/event_rows.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ids.h"

namespace folioxen {

namespace {

constexpr int PROJECT_ID_COLUMN = 1;
constexpr int PAYLOAD_COLUMN = 16;

// The stored project id as lowercase hyphenated text, for a row whose text
// differs from the queried id (the read filters on the canonical id, so a
// row normally holds exactly that text and needs no parse).
Result<std::string> canonical_event_project_id(std::string_view stored) {
    auto uuid = parse_uuid_for_db(stored);
    if (!uuid) {
        return fail(LocalCoreError::database_failure(fmt::format("Conversion error from type Text at index: {}, {}",
                                                                 PROJECT_ID_COLUMN, uuid.error().message())));
    }
    return uuid->to_string();
}

}  // namespace

// The values of the payload texts parsed last. A stream repeats a handful of
// payloads (the state machine's moves, empty objects), and copying a parsed
// value costs a fraction of parsing its text again.
class WorkbenchEventRowReader::PayloadCache {
public:
    Result<Json> value(std::string_view text) {
        for (std::size_t index = 0; index < filled_; ++index) {
            if (entries_[index].text == text) return entries_[index].value;
        }
        Json parsed = TRY(json_column_value(text, PAYLOAD_COLUMN));
        Entry& entry = entries_[next_];
        entry.text = text;
        entry.value = parsed;
        next_ = (next_ + 1) % entries_.size();
        filled_ = std::max(filled_, next_ == 0 ? entries_.size() : next_);
        return parsed;
    }

private:
    struct Entry {
        std::string text;
        Json value;
    };
    std::array<Entry, 8> entries_;
    std::size_t filled_ = 0;  // entries before this index hold a parsed text
    std::size_t next_ = 0;    // the entry replaced next, in turn
};

WorkbenchEventRowReader::WorkbenchEventRowReader(std::string_view project_id, PayloadReading reading)
    : project_id_(project_id),
      reading_(reading),
      payloads_(reading == PayloadReading::Parse ? std::make_unique<PayloadCache>() : nullptr) {}

WorkbenchEventRowReader::~WorkbenchEventRowReader() = default;

Result<void> WorkbenchEventRowReader::read(const Statement& row, WorkbenchEventView& view) {
    view.project_id = TRY(row.text_view(PROJECT_ID_COLUMN));
    if (view.project_id != project_id_) {
        canonical_project_id_ = TRY(canonical_event_project_id(view.project_id));
        view.project_id = canonical_project_id_;
    }
    view.payload_json = TRY(row.text_view(PAYLOAD_COLUMN));
    view.parsed_payload.reset();
    if (reading_ == PayloadReading::Parse) {
        view.parsed_payload = TRY(payloads_->value(view.payload_json));
    } else if (!is_compact_json(view.payload_json)) {
        view.parsed_payload = TRY(json_column_value(view.payload_json, PAYLOAD_COLUMN));
    }
    view.event_id = TRY(row.text_view(0));
    view.task_id = TRY(row.optional_text_view(2));
    view.agent_id = TRY(row.text_view(3));
    view.event_type = TRY(row.text_view(4));
    view.stage = TRY(row.optional_text_view(5));
    view.chapter_id = TRY(row.optional_text_view(6));
    view.section_id = TRY(row.optional_text_view(7));
    view.artifact_id = TRY(row.optional_text_view(8));
    view.source_id = TRY(row.optional_text_view(9));
    view.message = TRY(row.text_view(10));
    view.completed_units = TRY(row.optional_integer(11));
    view.total_units = TRY(row.optional_integer(12));
    view.issue_delta = TRY(row.optional_integer(13));
    view.charged_points_delta = TRY(row.optional_integer(14));
    view.occurred_at = TRY(row.text_view(15));
    return {};
}

Result<Statement> prepare_event_rows_in_stream_order(Connection& connection, std::string_view project_id,
                                                     const EventRowRun& run) {
    constexpr std::string_view ORDERED_ROWS =
        "SELECT {} FROM workbench_events WHERE project_id = ?1 ORDER BY occurred_at, id";
    const bool whole = run.first == 0 && run.count < 0;
    Statement statement = TRY(connection.prepare(fmt::format(
        fmt::runtime(whole ? std::string(ORDERED_ROWS) : fmt::format("{} LIMIT ?2 OFFSET ?3", ORDERED_ROWS)),
        WORKBENCH_EVENT_COLUMNS)));
    TRY(statement.bind(whole ? SqlValues{project_id} : SqlValues{project_id, run.count, run.first}));
    return statement;
}

Result<Statement> prepare_event_rows_in_storage_order(Connection& connection, std::string_view project_id) {
    // `+project_id` keeps the planner off the project index.
    Statement statement = TRY(connection.prepare(
        fmt::format("SELECT {} FROM workbench_events WHERE +project_id = ?1", WORKBENCH_EVENT_COLUMNS)));
    TRY(statement.bind({project_id}));
    return statement;
}

}  // namespace folioxen
