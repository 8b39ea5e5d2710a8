/*
 * Builds the stale remediation view from the artifact_stale_marks of one project. Mark rows joined
 * to their artifact, chapter and section fold into one aggregate per artifact id. Each aggregate
 * becomes an item whose status comes from the latest task of its section and any retry of that
 * task. Items are then sorted by status rank and path and counted. get_stale_remediation_workspace
 * wraps build_stale_remediation_workspace in a read transaction so that every lookup sees one
 * snapshot.
 */
#include "tasks/stale_remediation.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"

namespace folioxen {

namespace {

// The three statuses an item can take; status_rank orders the list by them.
constexpr std::string_view NEEDS_RERUN = "needs_rerun";
constexpr std::string_view RETRY_CREATED = "retry_created";
constexpr std::string_view BLOCKED = "blocked";

// What the marks of one artifact add up to.
struct StaleRemediationAggregate {
    std::string artifact_id;
    std::string artifact_type;
    std::string path;
    std::string newest_mark_at;
    std::optional<std::string> chapter_id;
    std::optional<std::string> chapter_title;
    std::optional<std::string> section_id;
    std::optional<std::string> section_title;
    std::int64_t current_version = 0;
    std::set<std::string> source_ids;
    std::set<std::string> reasons;
};

// One mark with its artifact, chapter and section.
struct StaleMarkRow {
    StaleRemediationAggregate artifact;
    std::string source_id;
    std::string reason;
    std::string created_at;
};

// Column indexes 0 to 10 must match the SELECT list in read_aggregates. Changing either side alone
// shifts every field.
Result<StaleMarkRow> read_mark_row(const Statement& row) {
    StaleMarkRow mark;
    mark.artifact.artifact_id = TRY(row.text(0));
    mark.artifact.artifact_type = TRY(row.text(1));
    mark.artifact.path = TRY(row.text(2));
    mark.artifact.current_version = TRY(row.integer(3));
    // Holds the artifact's own chapter, or else the chapter of the section that has it as current
    // artifact; the title follows the same choice.
    mark.artifact.chapter_id = TRY(row.optional_text(4));
    mark.artifact.chapter_title = TRY(row.optional_text(5));
    mark.artifact.section_id = TRY(row.optional_text(6));
    mark.artifact.section_title = TRY(row.optional_text(7));
    mark.source_id = TRY(row.text(8));
    mark.reason = TRY(row.text(9));
    mark.created_at = TRY(row.text(10));
    return mark;
}

// Newest mark first, so the first row of an artifact decides its section
// when it is the current artifact of several.
Result<std::map<std::string, StaleRemediationAggregate>> read_aggregates(Connection& connection,
                                                                         std::string_view project_id) {
    // The section join is on current_artifact_id, so an artifact that is current for two sections
    // gives two rows per mark.
    const std::vector<StaleMarkRow> rows = TRY(query_rows(
        connection,
        "SELECT a.id, a.artifact_type, a.path, a.current_version, COALESCE(a.chapter_id, s.chapter_id), "
        "COALESCE(ac.title, sc.title), s.id, s.heading, m.source_id, m.reason, m.created_at "
        "FROM artifact_stale_marks m JOIN artifacts a ON a.id = m.artifact_id "
        "LEFT JOIN chapters ac ON ac.id = a.chapter_id "
        "LEFT JOIN sections s ON s.current_artifact_id = a.id "
        "LEFT JOIN chapters sc ON sc.id = s.chapter_id "
        "WHERE a.project_id = ?1 ORDER BY m.created_at DESC, a.path ASC, m.source_id ASC",
        {project_id}, read_mark_row));
    std::map<std::string, StaleRemediationAggregate> aggregates;
    for (const StaleMarkRow& row : rows) {
        // try_emplace copies the row's artifact fields only when the id is new. Later rows for
        // that artifact add just their source and reason.
        auto [entry, created] = aggregates.try_emplace(row.artifact.artifact_id, row.artifact);
        StaleRemediationAggregate& aggregate = entry->second;
        if (created) aggregate.newest_mark_at = row.created_at;
        aggregate.source_ids.insert(row.source_id);
        aggregate.reasons.insert(row.reason);
        // Timestamps compare as text, which orders them correctly only while they share one
        // fixed-width format. With the descending order the first row already holds the newest
        // time.
        aggregate.newest_mark_at = std::max(aggregate.newest_mark_at, row.created_at);
    }
    return aggregates;
}

// Any status outside the first two ranks with blocked at 3, so it sorts last.
int status_rank(std::string_view status) {
    if (status == NEEDS_RERUN) return 1;
    if (status == RETRY_CREATED) return 2;
    return 3;
}

// Example: a section whose newest task has a retry link gives retry_created. A section whose task
// has no retry gives needs_rerun. An item with no section, or a section with no task, gives
// blocked.
Result<StaleRemediationItemRecord> remediation_item(Connection& connection, std::string_view project_id,
                                                    const StaleRemediationAggregate& aggregate) {
    std::optional<SectionRetryContext> context;
    if (aggregate.section_id) {
        // Stays empty when there is no section or the section has no task, and both cases lead to
        // blocked.
        context = TRY(latest_section_retry_context(connection, project_id, *aggregate.section_id));
    }
    StaleRemediationItemRecord item;
    item.remediation_id = "stale-" + aggregate.artifact_id;
    item.artifact_id = aggregate.artifact_id;
    item.artifact_type = aggregate.artifact_type;
    item.artifact_path = aggregate.path;
    item.artifact_version = aggregate.current_version;
    item.chapter_id = aggregate.chapter_id;
    item.chapter_title = aggregate.chapter_title;
    item.section_id = aggregate.section_id;
    item.section_title = aggregate.section_title;
    // Copied from the sets, so both lists come out ascending and without duplicates.
    item.source_ids.assign(aggregate.source_ids.begin(), aggregate.source_ids.end());
    item.stale_reasons.assign(aggregate.reasons.begin(), aggregate.reasons.end());
    item.propagation_path = stale_remediation_path(item.source_ids, item.section_id, item.artifact_id);
    item.updated_at = aggregate.newest_mark_at;
    // When the newest task is itself a retry, this holds the task it retries, and retry_task_id
    // holds the newest task.
    if (context) item.latest_task_id = context->latest_task_id;
    if (context && context->retry_task_id) {
        item.status = RETRY_CREATED;
        item.retry_task_id = context->retry_task_id;
        item.next_action = "查看已创建的重试任务";
    } else if (context && item.section_id) {
        item.status = NEEDS_RERUN;
        item.can_rerun_section = true;
        item.next_action = "局部重跑分节 " + *item.section_id;
    } else {
        item.status = BLOCKED;
        item.next_action = "需要先绑定分节任务或处理上游产物";
    }
    return item;
}

}  // namespace

// Gives write_json_record the camelCase key for each item field.
template <>
struct RecordSchema<StaleRemediationItemRecord> {
    using Record = StaleRemediationItemRecord;
    static constexpr auto keys = std::tuple{
        field("remediationId", &Record::remediation_id),
        field("artifactId", &Record::artifact_id),
        field("artifactType", &Record::artifact_type),
        field("artifactPath", &Record::artifact_path),
        field("artifactVersion", &Record::artifact_version),
        field("chapterId", &Record::chapter_id),
        field("chapterTitle", &Record::chapter_title),
        field("sectionId", &Record::section_id),
        field("sectionTitle", &Record::section_title),
        field("sourceIds", &Record::source_ids),
        field("staleReasons", &Record::stale_reasons),
        field("propagationPath", &Record::propagation_path),
        field("latestTaskId", &Record::latest_task_id),
        field("retryTaskId", &Record::retry_task_id),
        field("canRerunSection", &Record::can_rerun_section),
        field("status", &Record::status),
        field("nextAction", &Record::next_action),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const StaleRemediationItemRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<StaleRemediationWorkspaceRecord> {
    using Record = StaleRemediationWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("itemCount", &Record::item_count),
        field("staleArtifactCount", &Record::stale_artifact_count),
        field("staleSectionCount", &Record::stale_section_count),
        field("retryCreatedCount", &Record::retry_created_count),
        field("blockedCount", &Record::blocked_count),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("items", &Record::items),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const StaleRemediationWorkspaceRecord& record) {
    write_json_record(json, record);
}

Result<std::optional<SectionRetryContext>> latest_section_retry_context(Connection& connection,
                                                                        std::string_view project_id,
                                                                        std::string_view section_id) {
    // CROSS JOIN starts from the section index; left to itself the planner
    // walks every task of the project for each section.
    Statement newest = TRY(connection.prepare(
        "SELECT t.id, m.retry_of_task_id FROM scheduled_task_metadata m CROSS JOIN tasks t ON t.id = m.task_id "
        "WHERE t.project_id = ?1 AND m.section_id = ?2 ORDER BY t.created_at DESC, t.id DESC LIMIT 1"));
    TRY(newest.bind({project_id, section_id}));
    // A section with no task answers none, and its item becomes blocked.
    if (!TRY(newest.step())) return std::nullopt;
    std::string newest_id = TRY(newest.text(0));
    std::optional<std::string> retry_of = TRY(newest.optional_text(1));
    // Example: task A, then B with retry_of_task_id A. B is newest, so the answer is {A, B} and
    // the item reads retry_created.
    if (retry_of) return SectionRetryContext{std::move(*retry_of), std::move(newest_id)};

    // The newest task is not a retry, so its newest retry link, if any, is looked up by its own
    // id. Without a link the item needs a rerun.
    std::optional<std::string> retry_task_id = TRY(query_single_text(
        connection,
        "SELECT retry_task_id FROM task_retry_links WHERE original_task_id = ?1 "
        "ORDER BY created_at DESC, retry_task_id DESC LIMIT 1",
        {newest_id}));
    return SectionRetryContext{std::move(newest_id), std::move(retry_task_id)};
}

// Example: sources s1 and s2, section sec-1 and artifact a give source:s1, source:s2,
// section:sec-1, artifact:a.
std::vector<std::string> stale_remediation_path(const std::vector<std::string>& source_ids,
                                                const std::optional<std::string>& section_id,
                                                std::string_view artifact_id) {
    std::vector<std::string> path;
    // Room for every source plus the optional section and the artifact entry.
    path.reserve(source_ids.size() + 2);
    for (const std::string& source_id : source_ids) path.push_back("source:" + source_id);
    if (section_id) path.push_back("section:" + *section_id);
    path.push_back("artifact:" + std::string(artifact_id));
    return path;
}

Result<StaleRemediationWorkspaceRecord> build_stale_remediation_workspace(Connection& connection,
                                                                          std::string_view project_id) {
    const std::map<std::string, StaleRemediationAggregate> aggregates =
        TRY(read_aggregates(connection, project_id));
    StaleRemediationWorkspaceRecord workspace;
    workspace.items.reserve(aggregates.size());
    // The map yields artifacts in id order, and the stable sort below keeps that order among items
    // of equal rank and path.
    for (const auto& [artifact_id, aggregate] : aggregates) {
        workspace.items.push_back(TRY(remediation_item(connection, project_id, aggregate)));
    }
    std::stable_sort(workspace.items.begin(), workspace.items.end(),
                     [](const StaleRemediationItemRecord& left, const StaleRemediationItemRecord& right) {
                         const int left_rank = status_rank(left.status);
                         const int right_rank = status_rank(right.status);
                         if (left_rank != right_rank) return left_rank < right_rank;
                         return left.artifact_path < right.artifact_path;
                     });

    // Counts distinct sections, so two stale artifacts of one section count once. No needs_rerun
    // count is kept; it is item_count less the other two.
    std::set<std::string> sections;
    for (const StaleRemediationItemRecord& item : workspace.items) {
        if (item.section_id) sections.insert(*item.section_id);
        if (item.status == RETRY_CREATED) ++workspace.retry_created_count;
        if (item.status == BLOCKED) ++workspace.blocked_count;
        // Starts from an empty string, so the first item's time always replaces it.
        workspace.updated_at = std::max(workspace.updated_at, item.updated_at);
    }
    workspace.item_count = static_cast<std::int64_t>(workspace.items.size());
    // One item per stale artifact, so the two counts are always equal.
    workspace.stale_artifact_count = workspace.item_count;
    workspace.stale_section_count = static_cast<std::int64_t>(sections.size());
    // Without items no mark time exists, so the view is stamped with the current time instead.
    if (workspace.items.empty()) workspace.updated_at = utc_now();
    return workspace;
}

Result<StaleRemediationWorkspaceRecord> get_stale_remediation_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    // A read transaction: one shared lock and one snapshot for all lookups.
    Transaction snapshot = TRY(Transaction::begin(connection));
    return build_stale_remediation_workspace(connection, project.project_id());
}

}  // namespace folioxen
