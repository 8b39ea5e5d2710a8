#pragma once

// The one reader of a row of `workbench_events`. The task pipeline owns the
// event stream, but the quality gates read it too (for a `gate.failed`
// event) and sit beside the pipeline, not below it; the row reader lives
// here, below both, so that every reader of the stream checks a row the same
// way and fails on the same rows with the same error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"

namespace folioxen {

// The columns of `workbench_events` in table order: the order in which the
// event is written and the order in which the row reader expects them.
inline constexpr std::string_view WORKBENCH_EVENT_COLUMNS =
    "id, project_id, task_id, agent_id, event_type, stage, chapter_id, section_id, artifact_id, source_id, "
    "message, completed_units, total_units, issue_delta, charged_points_delta, occurred_at, payload_json";

// One event as views into the row being read, valid only while a visit runs.
// The payload is `parsed_payload` when that holds a value, else
// `payload_json`, which is then already in compact form.
struct WorkbenchEventView {
    std::string_view project_id;  // lowercase hyphenated UUID
    std::string_view payload_json;
    std::optional<Json> parsed_payload;
    std::string_view event_id;
    std::optional<std::string_view> task_id;
    std::string_view agent_id;
    std::string_view event_type;
    std::optional<std::string_view> stage;
    std::optional<std::string_view> chapter_id;
    std::optional<std::string_view> section_id;
    std::optional<std::string_view> artifact_id;
    std::optional<std::string_view> source_id;
    std::string_view message;
    std::optional<std::int64_t> completed_units;
    std::optional<std::int64_t> total_units;
    std::optional<std::int64_t> issue_delta;
    std::optional<std::int64_t> charged_points_delta;
    std::string_view occurred_at;
};

// How a row's payload is read: into a value always (for a record), or only
// when the stored text is not already compact (for readers that pass the
// text on or only need it to be JSON). Either way a text that is not JSON
// fails the row.
enum class PayloadReading { Parse, ParseUnlessCompact };

// Reads rows selected with WORKBENCH_EVENT_COLUMNS for one project. Every
// column is checked, in the order the record reader has always read them
// (project id, payload, then the columns in order), so a row with several
// faults fails with the same one: a project id that is not a UUID, a payload
// that is not JSON, a NULL in a required column or a value of another storage
// type than the column's (an integer counter stored as text or a real, a
// text stored as a blob) is DatabaseFailure naming the column.
class WorkbenchEventRowReader {
public:
    WorkbenchEventRowReader(std::string_view project_id, PayloadReading reading);
    WorkbenchEventRowReader(const WorkbenchEventRowReader&) = delete;
    WorkbenchEventRowReader& operator=(const WorkbenchEventRowReader&) = delete;
    ~WorkbenchEventRowReader();

    // The row the statement stands on, into `view`, whose views then point
    // into the row (or into this reader) until the next read or step.
    Result<void> read(const Statement& row, WorkbenchEventView& view);

private:
    class PayloadCache;

    std::string_view project_id_;  // the queried id, lowercase hyphenated
    PayloadReading reading_;
    std::unique_ptr<PayloadCache> payloads_;
    // The canonical text of a stored project id that differs from the queried
    // one; the view's project id then points here.
    std::string canonical_project_id_;
};

// Which rows of the stream a read takes, in stream order (occurred_at, then
// id): `count` rows from the `first`-th (counting from 0), or with a negative
// count all from there.
struct EventRowRun {
    std::int64_t first = 0;
    std::int64_t count = -1;
};

// The project's rows of a run in stream order, stepped along the
// (project_id, occurred_at, id) index: a run that starts further in skips
// index entries only, never reading the rows it passes.
Result<Statement> prepare_event_rows_in_stream_order(Connection& connection, std::string_view project_id,
                                                     const EventRowRun& run);

// Every row of the project in the table's storage order, for a reader whose
// answer does not depend on the order: a scan of the table that reads each
// row once, where the index would select the whole stream of the project's
// own database and look every row up out of order. The first faulty row it
// meets need not be the stream's first.
Result<Statement> prepare_event_rows_in_storage_order(Connection& connection, std::string_view project_id);

// Steps a prepared statement of event rows, reading each row into one reused
// view and handing it to `visit`; the first row that does not convert ends
// the read with its failure. Returns the number of rows visited.
template <typename Visit>
Result<std::int64_t> visit_event_rows(Statement& statement, std::string_view project_id, PayloadReading reading,
                                      Visit&& visit) {
    WorkbenchEventRowReader reader(project_id, reading);
    WorkbenchEventView view;
    std::int64_t rows = 0;
    while (TRY(statement.step())) {
        TRY(reader.read(statement, view));
        visit(view);
        ++rows;
    }
    return rows;
}

// Steps a run of the project's stream in order (see visit_event_rows).
template <typename Visit>
Result<std::int64_t> visit_event_run(Connection& connection, std::string_view project_id, const EventRowRun& run,
                                     PayloadReading reading, Visit&& visit) {
    Statement statement = TRY(prepare_event_rows_in_stream_order(connection, project_id, run));
    return visit_event_rows(statement, project_id, reading, std::forward<Visit>(visit));
}

}  // namespace folioxen
