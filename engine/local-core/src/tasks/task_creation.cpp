/*
 * Puts tasks into the local queue. create_scheduled_task validates the input and derives the task
 * id from the project and the idempotency key. In one immediate transaction it either returns the
 * task already stored under that id or writes the rows and two events through insert_task_rows.
 * retry_scheduled_task rebuilds a creation input from a stored task with retry_input, creates the
 * task and then links it with link_retry in a second transaction. rerun_section_task picks the
 * section's task to retry and hands it over.
 */
#include "tasks/task_creation.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/unicode.h"
#include "tasks/events.h"

namespace folioxen {

namespace {

// The limit is checked against the byte length of the trimmed key, so multibyte characters count
// several times. A key of three 3-byte characters passes, while "abc" padded with spaces does not.
constexpr std::size_t MINIMUM_KEY_BYTES = 8;

Result<void> validate_creation(const CreateScheduledTaskInput& input) {
    if (trim_unicode_white_space(input.idempotency_key).size() < MINIMUM_KEY_BYTES) {
        return fail(LocalCoreError::invalid_task_request("idempotency key must contain at least 8 characters"));
    }
    // Only a literal JSON true refuses a review task. A string "true", a number or a missing
    // writesBody lets it through, and other roles are not checked.
    if (input.agent_role == AgentRole::ReviewAgent && input.output_contract.is_object()) {
        auto writes_body = input.output_contract.find("writesBody");
        if (writes_body != input.output_contract.end() && writes_body->is_boolean() && writes_body->get<bool>()) {
            return fail(LocalCoreError::review_agent_writes_manuscript());
        }
    }
    // Each allowed id is looked up in the forbidden list, so the error names the first allowed id,
    // in input order, that is also forbidden.
    for (const std::string& source_id : input.allowed_source_ids) {
        if (std::ranges::find(input.forbidden_source_ids, source_id) != input.forbidden_source_ids.end()) {
            return fail(LocalCoreError::invalid_task_request(
                fmt::format("source cannot be both allowed and forbidden: {}", source_id)));
        }
    }
    return {};
}

Result<std::string> compact_contract(const Json& contract) {
    // A serialisation failure comes back as an invalid task request carrying the serialiser's
    // message.
    auto text = to_compact_json(contract, "<task-output-contract>");
    if (!text) return fail(LocalCoreError::invalid_task_request(text.error().message()));
    return std::move(*text);
}

// The rows and the two events of a new task, on the caller's transaction.
Result<void> insert_task_rows(Connection& connection, std::string_view project_id, std::string_view task_id,
                              const CreateScheduledTaskInput& input, std::string_view contract,
                              std::string_view now) {
    const std::string_view stage = to_string(input.stage);
    const std::string_view role = to_string(input.agent_role);
    // A new task starts queued with charged_points 0 and no start time, finish time or error.
    // Either point value may be null.
    TRY(connection.execute(
        "INSERT INTO tasks (id, project_id, chapter_id, stage, agent_role, status, idempotency_key, "
        "estimated_points, authorized_points, charged_points, created_by_user_id, created_at, started_at, "
        "completed_at, error_code) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6, ?7, ?8, 0, NULL, ?9, NULL, NULL, NULL)",
        {task_id, project_id, input.chapter_id, stage, role, input.idempotency_key, input.estimated_points,
         input.authorized_points, now}));
    TRY(connection.execute("INSERT INTO scheduled_task_metadata (task_id, section_id, output_contract_json, "
                           "retry_of_task_id, created_at, updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?4)",
                           {task_id, input.section_id, contract, now}));
    // With INSERT OR IGNORE, a row that conflicts with a uniqueness constraint of the table is
    // skipped rather than failing the whole creation.
    for (const std::string& artifact_id : input.input_artifact_ids) {
        TRY(connection.execute("INSERT OR IGNORE INTO task_input_artifacts (task_id, artifact_id, created_at) "
                               "VALUES (?1, ?2, ?3)",
                               {task_id, artifact_id, now}));
    }
    auto bind_sources = [&](const std::vector<std::string>& source_ids, std::string_view binding) -> Result<void> {
        for (const std::string& source_id : source_ids) {
            TRY(connection.execute("INSERT OR IGNORE INTO task_source_bindings (task_id, source_id, binding, "
                                   "created_at) VALUES (?1, ?2, ?3, ?4)",
                                   {task_id, source_id, binding, now}));
        }
        return {};
    };
    TRY(bind_sources(input.allowed_source_ids, "allowed"));
    TRY(bind_sources(input.forbidden_source_ids, "forbidden"));

    std::vector<CreateTaskUnitInput> units = input.units;
    // The fallback unit means every task has at least one unit for the state machine's running,
    // completed and cancelled moves to update.
    if (units.empty()) units.push_back({.unit_type = "stage", .label = std::string(stage)});
    for (std::size_t index = 0; index < units.size(); ++index) {
        // unit_order starts at 1 and also feeds the stable unit id: the second unit gets order 2,
        // and the same task id and position always give the same unit id.
        const auto order = static_cast<std::int64_t>(index + 1);
        TRY(connection.execute("INSERT INTO task_units (id, task_id, unit_type, unit_order, label, status, "
                               "artifact_version_id) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', NULL)",
                               {stable_task_unit_id(task_id, order), task_id, units[index].unit_type, order,
                                units[index].label}));
    }

    auto creation_event = [&](std::string_view type, std::string_view message, Json payload) {
        return scheduler_event({
            .project_id = std::string(project_id),
            .task_id = std::string(task_id),
            .agent_id = std::string(role),
            .event_type = std::string(type),
            .stage = std::string(stage),
            .message = std::string(message),
            .chapter_id = input.chapter_id,
            .section_id = input.section_id,
            .artifact_id = std::nullopt,
            .payload = std::move(payload),
        });
    };
    // task.created comes before task.queued and carries the idempotency key. Both events use the
    // role text as agent id.
    TRY(insert_workbench_event(connection, creation_event("task.created", "任务已创建",
                                                          {{"idempotencyKey", input.idempotency_key}})));
    TRY(insert_workbench_event(connection, creation_event("task.queued", "任务已进入本地队列", Json::object())));
    return {};
}

Result<CreateScheduledTaskInput> retry_input(const ScheduledTaskRecord& task, std::string_view idempotency_key) {
    // Stage and role are stored as text. A value that no longer parses stops the retry as an
    // invalid request before anything is created.
    auto stage = parse_workflow_stage(task.stage);
    if (!stage) return fail(LocalCoreError::invalid_task_request(stage.error().message()));
    auto role = parse_agent_role(task.agent_role);
    if (!role) return fail(LocalCoreError::invalid_task_request(role.error().message()));
    CreateScheduledTaskInput input{
        .idempotency_key = std::string(idempotency_key),
        .chapter_id = task.chapter_id,
        .section_id = task.section_id,
        .stage = *stage,
        .agent_role = *role,
        .estimated_points = task.estimated_points,
        .authorized_points = task.authorized_points,
        .input_artifact_ids = task.input_artifact_ids,
        .allowed_source_ids = task.allowed_source_ids,
        .forbidden_source_ids = task.forbidden_source_ids,
        .units = {},
        .output_contract = task.output_contract,
    };
    // Only the type and label of each unit are copied. Creation inserts them as fresh queued
    // units, whatever state the original units reached.
    for (const TaskUnitRecord& unit : task.units) input.units.push_back({unit.unit_type, unit.label});
    return input;
}

Result<void> link_retry(Connection& connection, std::string_view project_id, const ScheduledTaskRecord& retry,
                        std::string_view original_task_id, std::string_view reason) {
    // This runs after the retry's creation has committed, so a failure here leaves the retry
    // created but unlinked. A later call with the same key finds that task and links it.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // retry_of_task_id is overwritten on every call, and OR IGNORE keeps one link row per pair.
    // The event below, however, is added each time.
    TRY(connection.execute("UPDATE scheduled_task_metadata SET retry_of_task_id = ?1, updated_at = ?2 "
                           "WHERE task_id = ?3",
                           {original_task_id, utc_now(), retry.id}));
    TRY(connection.execute("INSERT OR IGNORE INTO task_retry_links (original_task_id, retry_task_id, reason, "
                           "created_at) VALUES (?1, ?2, ?3, ?4)",
                           {original_task_id, retry.id, reason, utc_now()}));
    TRY(insert_workbench_event(connection, scheduler_event({
                                               .project_id = std::string(project_id),
                                               .task_id = retry.id,
                                               .agent_id = retry.agent_role,
                                               .event_type = "task.retry_created",
                                               .stage = retry.stage,
                                               .message = "已创建重试任务",
                                               .chapter_id = retry.chapter_id,
                                               .section_id = retry.section_id,
                                               .artifact_id = std::nullopt,
                                               .payload = {{"originalTaskId", original_task_id},
                                                           {"reason", reason}},
                                           })));
    return transaction.commit();
}

}  // namespace

Result<ScheduledTaskRecord> create_scheduled_task(const OpenedProject& project, const CreateScheduledTaskInput& input) {
    TRY(validate_creation(input));
    const std::string project_id = project.project_id();
    // The id depends only on the project and the key. A second call with the same key but
    // different fields therefore returns the first task unchanged.
    const std::string task_id = stable_task_id(project_id, input.idempotency_key);
    Connection connection = TRY(open_connection(project.db_path));
    {
        // The existence check that makes creation idempotent runs inside the
        // write transaction, so two writers cannot both pass it.
        Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
        auto existing = get_scheduled_task(connection, project_id, task_id);
        // Returning here drops the transaction without a commit, and nothing has been written by
        // this point.
        if (existing) return std::move(*existing);
        // Any read error other than a missing task ends creation instead of being taken to mean
        // the task is absent.
        if (existing.error().kind() != ErrorKind::TaskNotFound) return fail(std::move(existing).error());

        const std::string now = utc_now();
        // The contract is serialised inside the transaction, so a contract that fails to serialise
        // ends the call with nothing written.
        const std::string contract = TRY(compact_contract(input.output_contract));
        TRY(insert_task_rows(connection, project_id, task_id, input, contract, now));
        TRY(transaction.commit());
    }
    return get_scheduled_task(connection, project_id, task_id);
}

Result<ScheduledTaskRecord> retry_scheduled_task(const OpenedProject& project, std::string_view task_id,
                                                 std::string_view idempotency_key, std::string_view reason) {
    const std::string project_id = project.project_id();
    ScheduledTaskRecord original;
    {
        // The original is read on its own connection, which is closed before create_scheduled_task
        // opens another.
        Connection connection = TRY(open_connection(project.db_path));
        original = TRY(get_scheduled_task(connection, project_id, task_id));
    }
    const CreateScheduledTaskInput input = TRY(retry_input(original, idempotency_key));
    // When idempotency_key was used before, this returns that earlier task instead of a new copy.
    ScheduledTaskRecord retry = TRY(create_scheduled_task(project, input));
    // A rerun whose newest task is a retry that lost its link finds that task
    // itself; linking it to itself would make it its own original.
    if (retry.id == task_id) return retry;

    Connection connection = TRY(open_connection(project.db_path));
    TRY(link_retry(connection, project_id, retry, task_id, reason));
    return get_scheduled_task(connection, project_id, retry.id);
}

Result<ScheduledTaskRecord> rerun_section_task(const OpenedProject& project, std::string_view section_id,
                                               std::string_view idempotency_key, std::string_view reason) {
    std::optional<std::string> task_to_retry;
    {
        Connection connection = TRY(open_connection(project.db_path));
        // Picks the section's newest task, ordered by created_at with id breaking ties, and
        // COALESCE swaps a retry for the task it retries. With task A and its retry B as the
        // newest, this yields A, so the rerun becomes another retry of A.
        task_to_retry = TRY(query_single_text(connection,
                                              "SELECT COALESCE(m.retry_of_task_id, t.id) FROM tasks t "
                                              "JOIN scheduled_task_metadata m ON m.task_id = t.id "
                                              "WHERE t.project_id = ?1 AND m.section_id = ?2 "
                                              "ORDER BY t.created_at DESC, t.id DESC LIMIT 1",
                                              {project.project_id(), section_id}));
    }
    // When the section has no task, the error names the section id because no task id is known.
    if (!task_to_retry) return fail(LocalCoreError::task_not_found(std::string(section_id)));
    return retry_scheduled_task(project, *task_to_retry, idempotency_key, reason);
}

template <>
struct RecordSchema<RetryStaleSectionCommandResult> {
    using Record = RetryStaleSectionCommandResult;
    // These are the JSON keys of the result, in camelCase; write_json_record writes each field
    // under its key.
    static constexpr auto keys = std::tuple{
        field("sectionId", &Record::section_id),
        field("originalTaskId", &Record::original_task_id),
        field("retryTaskId", &Record::retry_task_id),
        field("status", &Record::status),
        field("idempotencyKey", &Record::idempotency_key),
    };
};

void to_json(Json& json, const RetryStaleSectionCommandResult& record) {
    write_json_record(json, record);
}

RetryStaleSectionCommandResult retry_stale_section_result(std::string section_id, const ScheduledTaskRecord& retry) {
    return RetryStaleSectionCommandResult{
        .section_id = std::move(section_id),
        .original_task_id = retry.retry_of_task_id,
        .retry_task_id = retry.id,
        .status = retry.status,
        .idempotency_key = retry.idempotency_key,
    };
}

}  // namespace folioxen
