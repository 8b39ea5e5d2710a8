/*
 * Gathers the headline figures of one project from its database and manifest. get_project_overview
 * opens one connection, sums the chapters' current and target words, takes task, issue and charge
 * totals from the event stream, counts the project's sources and the stale-marked artifacts, and
 * takes the current stage from the newest event that names one. The RecordSchema specialization
 * gives the record its camelCase JSON keys.
 */
#include "care/overview.h"

#include <algorithm>
#include <tuple>

#include "base/json_record.h"
#include "store/db.h"
#include "tasks/events.h"

namespace folioxen {

template <>
struct RecordSchema<ProjectOverview> {
    using Record = ProjectOverview;
    static constexpr auto keys = std::tuple{
        field("projectId", &Record::project_id),
        field("name", &Record::name),
        field("projectType", &Record::project_type),
        field("currentStage", &Record::current_stage),
        field("currentWords", &Record::current_words),
        field("targetWords", &Record::target_words),
        field("completedTasks", &Record::completed_tasks),
        field("runningTasks", &Record::running_tasks),
        field("waitingTasks", &Record::waiting_tasks),
        field("sourceCount", &Record::source_count),
        field("issueCount", &Record::issue_count),
        field("staleArtifactCount", &Record::stale_artifact_count),
        field("simulatedChargedPoints", &Record::simulated_charged_points),
    };
};

void to_json(Json& json, const ProjectOverview& record) {
    write_json_record(json, record);
}

namespace {

// The stage reported when no event names one.
constexpr std::string_view DEFAULT_STAGE = "chapter_plan";

}  // namespace

Result<ProjectOverview> get_project_overview(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
    // COALESCE turns the sums of a project without chapters into 0 rather than NULL.
    const auto chapter_words = TRY(query_i64_pair(
        connection,
        "SELECT COALESCE(SUM(current_words), 0), COALESCE(SUM(target_words), 0) FROM chapters WHERE project_id = ?1",
        {project_id}));
    const EventStreamTotals totals = TRY(event_stream_totals(connection, project_id));

    ProjectOverview overview;
    overview.project_id = project_id;
    overview.name = project.manifest.name;
    overview.project_type = project.manifest.project_type;
    overview.source_count =
        TRY(query_single_i64(connection, "SELECT COUNT(*) FROM local_sources WHERE project_id = ?1", {project_id}))
            .value_or(0);
    overview.stale_artifact_count =
        TRY(query_single_i64(connection, "SELECT COUNT(DISTINCT artifact_id) FROM artifact_stale_marks", {}))
            .value_or(0);
    overview.issue_count = totals.issue_count;
    overview.simulated_charged_points = totals.charged_points;
    overview.completed_tasks = totals.completed_tasks;
    overview.running_tasks = totals.running_tasks;
    overview.waiting_tasks = totals.waiting_tasks;
    // The stored stage is used as it is; only its absence falls back to DEFAULT_STAGE.
    overview.current_stage = TRY(latest_event_stage(connection, project_id)).value_or(std::string(DEFAULT_STAGE));
    std::int64_t chapter_targets = 0;
    // Without a result row both word figures stay 0.
    if (chapter_words) std::tie(overview.current_words, chapter_targets) = *chapter_words;
    // For example, chapter targets summing to 80000 with a manifest target of 100000 give 100000;
    // a manifest without a target counts as 0, so the chapter sum is used.
    overview.target_words = std::max(chapter_targets, project.manifest.target_words.value_or(0));
    return overview;
}

}  // namespace folioxen
