/*
 * Builds a project's activity feed from six tables of its database: agent events, diagnostics,
 * backups, delivery packages, citation exports and source-policy audits. query_items reads each
 * table newest first and passes each row to a reader for that kind. The reader makes a
 * ProjectActivityItemRecord, prefixes the row id with the kind to form activity_id, and picks a
 * severity. build_project_activity_workspace appends the six lists, sorts them newest first, drops
 * repeated ids and cuts the list to the clamped limit. It then counts kinds and severities over
 * what is kept. The RecordSchema specializations set the camelCase JSON names that to_json writes
 * through write_json_record.
 */
#include "care/activity.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"
#include "base/text.h"
#include "base/unicode.h"

namespace folioxen {

// Pairs each camelCase JSON key with the member of ProjectActivityItemRecord it is read from when
// to_json writes an item.
template <>
struct RecordSchema<ProjectActivityItemRecord> {
    using Record = ProjectActivityItemRecord;
    static constexpr auto keys = std::tuple{
        field("activityId", &Record::activity_id),
        field("activityType", &Record::activity_type),
        field("severity", &Record::severity),
        field("title", &Record::title),
        field("message", &Record::message),
        field("occurredAt", &Record::occurred_at),
        field("agentId", &Record::agent_id),
        field("eventId", &Record::event_id),
        field("taskId", &Record::task_id),
        field("artifactId", &Record::artifact_id),
        field("sourceId", &Record::source_id),
        field("packagePath", &Record::package_path),
        field("locator", &Record::locator),
    };
};

void to_json(Json& json, const ProjectActivityItemRecord& record) {
    write_json_record(json, record);
}

// Mixes the counters and items with the NO_ entries. Those entries name no member of the record,
// so what they write cannot depend on the record's contents.
template <>
struct RecordSchema<ProjectActivityWorkspaceRecord> {
    using Record = ProjectActivityWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("itemCount", &Record::item_count),
        field("agentEventCount", &Record::agent_event_count),
        field("diagnosticCount", &Record::diagnostic_count),
        field("backupCount", &Record::backup_count),
        field("deliveryCount", &Record::delivery_count),
        field("citationExportCount", &Record::citation_export_count),
        field("sourcePolicyAuditCount", &Record::source_policy_audit_count),
        field("warningCount", &Record::warning_count),
        field("errorCount", &Record::error_count),
        NO_RAW_PAYLOAD,
        NO_PROVIDER_CREDENTIALS,
        NO_FULL_MANUSCRIPT,
        NO_FULL_SOURCES,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const ProjectActivityWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

// Joins locator parts, and a diagnostic's component and code; for example, stage "draft" and
// chapter "c1" become "draft · c1".
constexpr std::string_view LOCATOR_SEPARATOR = " · ";

// Event types are matched exactly and with case; a type in neither array counts as info.
constexpr std::array<std::string_view, 3> ERROR_EVENT_TYPES = {"task.failed", "gate.failed", "task.cancelled"};
constexpr std::array<std::string_view, 4> WARNING_EVENT_TYPES = {"task.stale", "issue.found", "artifact.stale",
                                                                 "task.awaiting_user"};

// The error list is checked first. "gate.failed" gives "error", "task.awaiting_user" gives
// "warning" and any other type gives "info".
std::string agent_event_severity(std::string_view event_type) {
    if (std::ranges::find(ERROR_EVENT_TYPES, event_type) != ERROR_EVENT_TYPES.end()) return "error";
    if (std::ranges::find(WARNING_EVENT_TYPES, event_type) != WARNING_EVENT_TYPES.end()) return "warning";
    return "info";
}

// False for a missing text and for a text made only of Unicode white space, so " " counts as
// absent just like nullopt.
bool has_visible_character(const std::optional<std::string>& text) {
    return text && !trim_unicode_white_space(*text).empty();
}

// Stage, chapter and section, those with a visible character, joined.
std::optional<std::string> event_locator(const std::array<std::optional<std::string>, 3>& parts) {
    // Parts that fail has_visible_character are skipped without adding a separator. Stage "draft",
    // no chapter and section "s2" give "draft · s2"; three blank parts give nullopt, not an empty
    // string.
    std::string locator;
    for (const std::optional<std::string>& part : parts) {
        if (!has_visible_character(part)) continue;
        if (!locator.empty()) locator.append(LOCATOR_SEPARATOR);
        locator.append(*part);
    }
    if (locator.empty()) return std::nullopt;
    return locator;
}

// Only the exact status "failed" is an error; every other status, unknown ones included, is info.
std::string status_severity(std::string_view status) { return status == "failed" ? "error" : "info"; }

// Reads the eleven columns in the order of the workbench_events SELECT in
// build_project_activity_workspace; changing that column list means changing the indexes here.
Result<ProjectActivityItemRecord> agent_event_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "agent_event:" + id;
    item.activity_type = "agent_event";
    item.task_id = TRY(row.optional_text(1));
    item.agent_id = TRY(row.text(2));
    // The event type serves as the title, and the severity is derived from it.
    item.title = TRY(row.text(3));
    item.severity = agent_event_severity(item.title);
    const std::optional<std::string> stage = TRY(row.optional_text(4));
    const std::optional<std::string> chapter_id = TRY(row.optional_text(5));
    const std::optional<std::string> section_id = TRY(row.optional_text(6));
    item.artifact_id = TRY(row.optional_text(7));
    item.source_id = TRY(row.optional_text(8));
    // The free-text message passes through sanitize_diagnostic_message before it can reach the
    // JSON output.
    item.message = sanitize_diagnostic_message(TRY(row.text(9)));
    item.occurred_at = TRY(row.text(10));
    // event_id keeps the bare row id, while activity_id carries the "agent_event:" prefix that
    // keeps it apart from rows of other tables with the same id.
    item.event_id = id;
    item.locator = event_locator({stage, chapter_id, section_id});
    return item;
}

// Reads the columns of the diagnostic_events SELECT in build_project_activity_workspace, in that
// order.
Result<ProjectActivityItemRecord> diagnostic_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "diagnostic:" + id;
    item.activity_type = "diagnostic";
    // The stored severity is used as is; only the values "warning" and "error" are counted later.
    item.severity = TRY(row.text(1));
    const std::string component = TRY(row.text(2));
    const std::string code = TRY(row.text(3));
    // The title is component and code joined by the separator, e.g. "store · E12"; the component
    // alone also serves as the locator.
    item.title = fmt::format("{}{}{}", component, LOCATOR_SEPARATOR, code);
    item.message = sanitize_diagnostic_message(TRY(row.text(4)));
    item.occurred_at = TRY(row.text(5));
    item.event_id = id;
    item.locator = component;
    return item;
}

// The severity depends only on the status. The title is fixed, the message reports the status and
// file count, and the backup id serves as the locator.
Result<ProjectActivityItemRecord> backup_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "backup:" + id;
    item.activity_type = "backup";
    item.package_path = TRY(row.text(1));
    const std::int64_t file_count = TRY(row.integer(2));
    const std::string status = TRY(row.text(3));
    item.severity = status_severity(status);
    item.title = "本地备份";
    item.message = fmt::format("备份包状态 {}，包含 {} 个文件。", status, file_count);
    item.occurred_at = TRY(row.text(4));
    item.locator = id;
    return item;
}

// Same shape as backup_item, with the artifact count and word total in the message. These messages
// are built from a status and numbers and do not pass through sanitize_diagnostic_message.
Result<ProjectActivityItemRecord> delivery_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "delivery:" + id;
    item.activity_type = "delivery";
    item.package_path = TRY(row.text(1));
    const std::int64_t artifact_count = TRY(row.integer(2));
    const std::int64_t total_words = TRY(row.integer(3));
    const std::string status = TRY(row.text(4));
    item.severity = status_severity(status);
    item.title = "合稿交付包";
    item.message = fmt::format("交付包状态 {}，包含 {} 个Artifact，合计 {} 字。", status, artifact_count, total_words);
    item.occurred_at = TRY(row.text(5));
    item.locator = id;
    return item;
}

Result<ProjectActivityItemRecord> citation_export_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "citation_export:" + id;
    item.activity_type = "citation_export";
    item.package_path = TRY(row.text(1));
    const std::int64_t citation_count = TRY(row.integer(2));
    const std::int64_t pending_claim_count = TRY(row.integer(3));
    // An export with any pending claim, e.g. 12 citations with 1 pending, is a warning; with 0
    // pending it is info.
    item.severity = pending_claim_count > 0 ? "warning" : "info";
    item.title = "引用导出";
    item.message = fmt::format("引用导出包已创建，引用 {} 条，待核查 {} 条。", citation_count, pending_claim_count);
    item.occurred_at = TRY(row.text(4));
    item.locator = id;
    return item;
}

Result<ProjectActivityItemRecord> source_policy_item(const Statement& row) {
    ProjectActivityItemRecord item;
    const std::string id = TRY(row.text(0));
    item.activity_id = "source_policy:" + id;
    item.activity_type = "source_policy";
    item.source_id = TRY(row.text(1));
    const std::string old_policy = TRY(row.text(2));
    const std::string new_policy = TRY(row.text(3));
    const std::optional<std::string> reason = TRY(row.optional_text(4));
    // Any new policy other than exactly "allow_send" marks the change as a warning.
    item.severity = new_policy == "allow_send" ? "info" : "warning";
    item.title = "资料发送策略变更";
    // source_id was set from a required text column just above, so it holds a value here; the
    // message reads like "src1: block -> allow_send".
    std::string message = fmt::format("{}: {} -> {}", *item.source_id, old_policy, new_policy);
    // A reason is appended after a full-width semicolon only when it has a visible character, and
    // the whole message is sanitized afterwards.
    if (has_visible_character(reason)) message += "；" + *reason;
    item.message = sanitize_diagnostic_message(message);
    item.occurred_at = TRY(row.text(5));
    item.locator = id;
    return item;
}

// Every activity SQL takes the project id as ?1 and the row cap as ?2; read_row turns each
// returned row into one item.
template <typename ReadRow>
Result<std::vector<ProjectActivityItemRecord>> query_items(Connection& connection, std::string_view sql,
                                                           std::string_view project_id, std::int64_t limit,
                                                           ReadRow read_row) {
    return query_rows(connection, sql, {project_id, limit}, read_row);
}

}  // namespace

// Equal created_at values fall back to id, descending, so rows with the same time keep one order
// across calls.
Result<std::vector<ProjectActivityItemRecord>> query_citation_activity_items(Connection& connection,
                                                                             std::string_view project_id,
                                                                             std::int64_t limit) {
    return query_items(connection,
                       "SELECT id, package_path, citation_count, pending_claim_count, created_at FROM citation_exports "
                       "WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                       project_id, limit, citation_export_item);
}

// Same ordering rule for the source-policy audit rows, read by source_policy_item.
Result<std::vector<ProjectActivityItemRecord>> query_source_policy_activity_items(Connection& connection,
                                                                                  std::string_view project_id,
                                                                                  std::int64_t limit) {
    return query_items(connection,
                       "SELECT id, source_id, old_policy, new_policy, reason, created_at FROM source_policy_audit "
                       "WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                       project_id, limit, source_policy_item);
}

// Counts exact matches only; called once per kind on the list after it has been cut.
std::int64_t activity_count(const std::vector<ProjectActivityItemRecord>& items, std::string_view activity_type) {
    return std::ranges::count_if(items, [&](const auto& item) { return item.activity_type == activity_type; });
}

Result<ProjectActivityWorkspaceRecord> build_project_activity_workspace(Connection& connection,
                                                                        std::string_view project_id,
                                                                        std::int64_t limit) {
    // A zero or negative limit still reads one item, and for example 900 becomes
    // MAX_ACTIVITY_LIMIT, 500.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, MAX_ACTIVITY_LIMIT);
    std::vector<ProjectActivityItemRecord> items;
    // Moves each kind's items onto the end of the merged list; the sort below sets the final
    // order, not the order of appends.
    const auto append = [&items](std::vector<ProjectActivityItemRecord> kind) {
        std::ranges::move(kind, std::back_inserter(items));
    };
    // Each kind is capped at clamped rows on its own, so the merge can hold up to six times the
    // limit (60 for limit 10) before the cut below. Any query failure returns its error and
    // nothing is built.
    append(TRY(query_items(connection,
                           "SELECT id, task_id, agent_id, event_type, stage, chapter_id, section_id, artifact_id, "
                           "source_id, message, occurred_at FROM workbench_events WHERE project_id = ?1 "
                           "ORDER BY occurred_at DESC, id DESC LIMIT ?2",
                           project_id, clamped, agent_event_item)));
    append(TRY(query_items(connection,
                           "SELECT id, severity, component, code, message, created_at FROM diagnostic_events "
                           "WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                           project_id, clamped, diagnostic_item)));
    append(TRY(query_items(connection,
                           "SELECT id, package_path, file_count, status, created_at FROM project_backup_packages "
                           "WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                           project_id, clamped, backup_item)));
    append(TRY(query_items(connection,
                           "SELECT id, package_path, artifact_count, total_words, status, created_at FROM "
                           "delivery_packages WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                           project_id, clamped, delivery_item)));
    append(TRY(query_citation_activity_items(connection, project_id, clamped)));
    append(TRY(query_source_policy_activity_items(connection, project_id, clamped)));

    // Sorts newest first by comparing the stored time strings as text, without parsing them. Equal
    // times fall back to activity_id ascending, so "backup:…" comes before "diagnostic:…".
    std::ranges::stable_sort(items, [](const auto& left, const auto& right) {
        if (left.occurred_at != right.occurred_at) return left.occurred_at > right.occurred_at;
        return left.activity_id < right.activity_id;
    });
    std::unordered_set<std::string> seen;
    // Keeps the first item of each activity_id in sorted order and erases later items with the
    // same id.
    std::erase_if(items, [&seen](const auto& item) { return !seen.insert(item.activity_id).second; });
    // The cut comes after the sort and the removal of repeats, so the kept items are the newest
    // across all kinds, not the newest of each kind.
    if (items.size() > static_cast<std::size_t>(clamped)) items.resize(static_cast<std::size_t>(clamped));

    ProjectActivityWorkspaceRecord workspace;
    // Every count below covers the kept items only, not whole tables; with limit 10 and 40 stored
    // diagnostics, diagnostic_count is at most 10.
    workspace.item_count = static_cast<std::int64_t>(items.size());
    workspace.agent_event_count = activity_count(items, "agent_event");
    workspace.diagnostic_count = activity_count(items, "diagnostic");
    workspace.backup_count = activity_count(items, "backup");
    workspace.delivery_count = activity_count(items, "delivery");
    workspace.citation_export_count = activity_count(items, "citation_export");
    workspace.source_policy_audit_count = activity_count(items, "source_policy");
    workspace.warning_count = std::ranges::count_if(items, [](const auto& item) { return item.severity == "warning"; });
    workspace.error_count = std::ranges::count_if(items, [](const auto& item) { return item.severity == "error"; });
    // The newest kept item's time, or the current time when nothing was found.
    workspace.updated_at = items.empty() ? utc_now() : items.front().occurred_at;
    workspace.items = std::move(items);
    return workspace;
}

// Opens its own connection to the project database for this one read.
Result<ProjectActivityWorkspaceRecord> get_project_activity_workspace(const OpenedProject& project,
                                                                      std::int64_t limit) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_project_activity_workspace(connection, project.project_id(), limit);
}

}  // namespace folioxen
