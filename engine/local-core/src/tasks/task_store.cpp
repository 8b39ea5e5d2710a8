/*
 * Reads the local task queue from the project database. A project-filtered task query, joined to
 * each task's optional metadata row, is mapped into records. Four child queries then fill each
 * record's input artifacts, allowed and forbidden sources, and units. The child statements are
 * prepared once per listing and rebound for each task, and they run only after the task query has
 * finished on the same connection. Smaller helpers count committed outputs, list retry links and
 * derive reproducible task and unit ids by hashing formatted strings into UUIDs.
 */
#include "tasks/task_store.h"

#include <fmt/format.h>

#include "base/ids.h"

namespace folioxen {

namespace {

// The LEFT JOIN keeps tasks that have no metadata row; for those, section, retry link and contract
// come back NULL. The text ends inside the WHERE clause because the caller appends the optional id
// filter and the ORDER BY.
constexpr std::string_view TASK_QUERY = R"sql(
SELECT t.id, t.chapter_id, m.section_id, t.stage, t.agent_role, t.status, t.idempotency_key,
       m.retry_of_task_id, m.output_contract_json, t.estimated_points, t.authorized_points,
       t.charged_points, t.created_at, t.started_at, t.completed_at, t.error_code
FROM tasks t
LEFT JOIN scheduled_task_metadata m ON m.task_id = t.id
WHERE t.project_id = ?1
)sql";

// Each child query binds the task id as ?1 and sorts its rows, which is what makes the record's
// lists ascending.
constexpr std::string_view INPUT_ARTIFACTS_QUERY =
    "SELECT artifact_id FROM task_input_artifacts WHERE task_id = ?1 ORDER BY artifact_id";
// Allowed and forbidden sources share one table and are split by the binding text; a row with any
// other binding value lands in neither list.
constexpr std::string_view ALLOWED_SOURCES_QUERY =
    "SELECT source_id FROM task_source_bindings WHERE task_id = ?1 AND binding = 'allowed' ORDER BY source_id";
constexpr std::string_view FORBIDDEN_SOURCES_QUERY =
    "SELECT source_id FROM task_source_bindings WHERE task_id = ?1 AND binding = 'forbidden' ORDER BY source_id";
constexpr std::string_view UNITS_QUERY =
    "SELECT id, task_id, unit_type, unit_order, label, status, artifact_version_id "
    "FROM task_units WHERE task_id = ?1 ORDER BY unit_order";

// The contract column: NULL (no metadata row) is an empty object; text that is
// not JSON is a conversion failure of the column.
Result<Json> read_output_contract(const Statement& row, int column) {
    const std::optional<std::string> text = TRY(row.optional_text(column));
    if (!text) return Json::object();
    return json_column_value(*text, column);
}

// Columns are read by position, so the select list of TASK_QUERY and these indexes must change
// together. The project id comes from the argument, since the query returns only rows of that
// project. The child lists stay empty here; TaskListStatements::read fills them.
Result<ScheduledTaskRecord> task_from_row(const Statement& row, std::string_view project_id) {
    ScheduledTaskRecord task;
    task.id = TRY(row.text(0));
    task.project_id = std::string(project_id);
    task.output_contract = TRY(read_output_contract(row, 8));
    task.chapter_id = TRY(row.optional_text(1));
    task.section_id = TRY(row.optional_text(2));
    task.stage = TRY(row.text(3));
    task.agent_role = TRY(row.text(4));
    task.status = TRY(row.text(5));
    task.idempotency_key = TRY(row.text(6));
    task.retry_of_task_id = TRY(row.optional_text(7));
    task.estimated_points = TRY(row.optional_integer(9));
    task.authorized_points = TRY(row.optional_integer(10));
    task.charged_points = TRY(row.optional_integer(11));
    task.created_at = TRY(row.text(12));
    task.started_at = TRY(row.optional_text(13));
    task.completed_at = TRY(row.optional_text(14));
    task.error_code = TRY(row.optional_text(15));
    return task;
}

// The positions follow the select list of UNITS_QUERY.
Result<TaskUnitRecord> unit_from_row(const Statement& row) {
    TaskUnitRecord unit;
    unit.id = TRY(row.text(0));
    unit.task_id = TRY(row.text(1));
    unit.unit_type = TRY(row.text(2));
    unit.unit_order = TRY(row.integer(3));
    unit.label = TRY(row.text(4));
    unit.status = TRY(row.text(5));
    unit.artifact_version_id = TRY(row.optional_text(6));
    return unit;
}

// Reads the single id column of the three list queries; a NULL there fails the read.
Result<std::string> first_text(const Statement& row) {
    return row.text(0);
}

// The four per-task reads, prepared once and rebound for every task of a
// listing: preparing them anew per task dominated large listings.
struct TaskListStatements {
    Statement input_artifacts;
    Statement allowed_sources;
    Statement forbidden_sources;
    Statement units;

    // If any one prepare fails, the whole listing fails before any task is read.
    static Result<TaskListStatements> prepare(Connection& connection) {
        Statement input_artifacts = TRY(connection.prepare(INPUT_ARTIFACTS_QUERY));
        Statement allowed_sources = TRY(connection.prepare(ALLOWED_SOURCES_QUERY));
        Statement forbidden_sources = TRY(connection.prepare(FORBIDDEN_SOURCES_QUERY));
        Statement units = TRY(connection.prepare(UNITS_QUERY));
        return TaskListStatements{std::move(input_artifacts), std::move(allowed_sources),
                                  std::move(forbidden_sources), std::move(units)};
    }

    // Replaces all four lists of the task. The same prepared statements are bound to each task id
    // in turn.
    Result<void> read(ScheduledTaskRecord& task) {
        task.input_artifact_ids = TRY(query_rows(input_artifacts, {task.id}, first_text));
        task.allowed_source_ids = TRY(query_rows(allowed_sources, {task.id}, first_text));
        task.forbidden_source_ids = TRY(query_rows(forbidden_sources, {task.id}, first_text));
        task.units = TRY(query_rows(units, {task.id}, unit_from_row));
        return {};
    }
};

}  // namespace

// Example: with a task_id, the SQL gains " AND t.id = ?2" and values becomes {project_id,
// task_id}, so only that id within the project can match. The ORDER BY is appended last in both
// cases.
Result<std::vector<ScheduledTaskRecord>> query_scheduled_tasks(Connection& connection, std::string_view project_id,
                                                               std::optional<std::string_view> task_id) {
    std::vector<ScheduledTaskRecord> tasks;
    {
        // Finished before the per-task reads run on the same connection.
        SqlValues values{project_id};
        std::string sql(TASK_QUERY);
        if (task_id) {
            sql += " AND t.id = ?2";
            values.emplace_back(*task_id);
        }
        sql += " ORDER BY t.created_at, t.id";
        tasks = TRY(query_rows(connection, sql, values,
                               [&](const Statement& row) { return task_from_row(row, project_id); }));
    }
    // With no tasks, no child statements are prepared at all.
    if (tasks.empty()) return tasks;
    TaskListStatements lists = TRY(TaskListStatements::prepare(connection));
    // If any child read fails, the whole listing fails, not just that task.
    for (ScheduledTaskRecord& task : tasks) TRY(lists.read(task));
    return tasks;
}

Result<ScheduledTaskRecord> get_scheduled_task(Connection& connection, std::string_view project_id,
                                               std::string_view task_id) {
    std::vector<ScheduledTaskRecord> tasks = TRY(query_scheduled_tasks(connection, project_id, task_id));
    // An unknown id and an id belonging to another project both end here, since the query filters
    // on both.
    if (tasks.empty()) return fail(LocalCoreError::task_not_found(std::string(task_id)));
    return std::move(tasks.back());
}

Result<std::vector<std::string>> query_task_string_values(Connection& connection, std::string_view sql,
                                                          std::string_view task_id) {
    // The caller's SQL must use ?1 for the task id and return text in column 0.
    return query_rows(connection, sql, {task_id}, [](const Statement& row) { return row.text(0); });
}

Result<std::vector<TaskRetryLinkRecord>> list_task_retry_links(Connection& connection, std::string_view project_id) {
    // Joining on retry_task_id is what restricts the links to the project; a link whose retry task
    // row is missing drops out.
    return query_rows(connection,
                      "SELECT l.original_task_id, l.retry_task_id, l.reason, l.created_at "
                      "FROM task_retry_links l JOIN tasks t ON t.id = l.retry_task_id "
                      "WHERE t.project_id = ?1 ORDER BY l.created_at, l.retry_task_id",
                      {project_id}, [](const Statement& row) -> Result<TaskRetryLinkRecord> {
                          TaskRetryLinkRecord link;
                          link.original_task_id = TRY(row.text(0));
                          link.retry_task_id = TRY(row.text(1));
                          link.reason = TRY(row.text(2));
                          link.created_at = TRY(row.text(3));
                          return link;
                      });
}

Result<std::int64_t> task_output_artifact_count(Connection& connection, std::string_view task_id) {
    // COUNT(*) always yields one row, 0 when the task has no outputs; require_row unwraps that row
    // into the value.
    return require_row(
        query_single_i64(connection, "SELECT COUNT(*) FROM task_output_artifacts WHERE task_id = ?1", {task_id}));
}

// Counts across every task in the database, not just one project. A task with no outputs has no
// key, which the workspace reader takes as 0.
Result<std::map<std::string, std::int64_t>> task_output_artifact_counts(Connection& connection) {
    Statement statement =
        TRY(connection.prepare("SELECT task_id, COUNT(*) FROM task_output_artifacts GROUP BY task_id"));
    std::map<std::string, std::int64_t> counts;
    while (TRY(statement.step())) {
        std::string task_id = TRY(statement.text(0));
        counts.emplace(std::move(task_id), TRY(statement.integer(1)));
    }
    return counts;
}

std::string stable_task_unit_id(std::string_view task_id, std::int64_t unit_order) {
    // The same task id and order always give the same id, so units rebuilt for a task get their
    // earlier ids back.
    return stable_uuid_from_bytes(fmt::format("{}:unit:{}", task_id, unit_order)).to_string();
}

std::string stable_task_id(std::string_view project_id, std::string_view idempotency_key) {
    // The key is hashed untrimmed, so " a" and "a" in one project give two different task ids.
    return stable_uuid_from_bytes(fmt::format("{}:task:{}", project_id, idempotency_key)).to_string();
}

std::vector<std::string> task_ids(const std::vector<ScheduledTaskRecord>& tasks) {
    std::vector<std::string> ids;
    ids.reserve(tasks.size());
    for (const ScheduledTaskRecord& task : tasks) ids.push_back(task.id);
    return ids;
}

}  // namespace folioxen
