#include "care/overview.h"

#include <algorithm>

#include "store/db.h"
#include "tasks/events.h"

namespace folioxen {

void to_json(Json& json, const ProjectOverview& record) {
    json = Json::object();
    json["projectId"] = record.project_id;
    json["name"] = record.name;
    json["projectType"] = to_string(record.project_type);
    json["currentStage"] = record.current_stage;
    json["currentWords"] = record.current_words;
    json["targetWords"] = record.target_words;
    json["completedTasks"] = record.completed_tasks;
    json["runningTasks"] = record.running_tasks;
    json["waitingTasks"] = record.waiting_tasks;
    json["sourceCount"] = record.source_count;
    json["issueCount"] = record.issue_count;
    json["staleArtifactCount"] = record.stale_artifact_count;
    json["simulatedChargedPoints"] = record.simulated_charged_points;
}

namespace {

constexpr std::string_view DEFAULT_STAGE = "chapter_plan";

}  // namespace

Result<ProjectOverview> get_project_overview(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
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
    overview.current_stage = TRY(latest_event_stage(connection, project_id)).value_or(std::string(DEFAULT_STAGE));
    std::int64_t chapter_targets = 0;
    if (chapter_words) std::tie(overview.current_words, chapter_targets) = *chapter_words;
    overview.target_words = std::max(chapter_targets, project.manifest.target_words.value_or(0));
    return overview;
}

}  // namespace folioxen
