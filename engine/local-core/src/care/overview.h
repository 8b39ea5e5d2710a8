#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

// The head-line figures of one project.
struct ProjectOverview {
    std::string project_id;
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::string current_stage;  // of the newest event with a stage; "chapter_plan" without one
    std::int64_t current_words = 0;
    std::int64_t target_words = 0;  // the larger of the chapters' sum and the manifest's target
    std::int64_t completed_tasks = 0;
    std::int64_t running_tasks = 0;
    std::int64_t waiting_tasks = 0;
    std::int64_t source_count = 0;
    std::int64_t issue_count = 0;  // positive issue deltas of the events
    std::int64_t stale_artifact_count = 0;
    std::int64_t simulated_charged_points = 0;  // positive charge deltas of the events
};
void to_json(Json& json, const ProjectOverview& record);

Result<ProjectOverview> get_project_overview(const OpenedProject& project);

}  // namespace folioxen
