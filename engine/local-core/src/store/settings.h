#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

struct ProjectSettingsValidationIssueRecord {
    std::string field;    // "name", "targetWords" or "timeBoundary"
    std::string message;  // fixed English text
};
void to_json(Json& json, const ProjectSettingsValidationIssueRecord& record);

struct ProjectSettingsRecord {
    std::string project_id;
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::filesystem::path root_path;
    std::string workflow_version;
    std::string created_at;
    std::string updated_at;  // from the project's row
    std::optional<std::int64_t> target_words;
    std::optional<std::string> time_boundary;
    bool collaboration_enabled = false;
    std::vector<ProjectSettingsValidationIssueRecord> validation_issues;
    // localOnly (always true) and editableFields (always the four names) are
    // constants of the JSON form.
};
void to_json(Json& json, const ProjectSettingsRecord& record);

// The payload of update_project_settings, already decoded.
struct UpdateProjectSettingsRequest {
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::optional<std::int64_t> target_words;
    std::optional<std::string> time_boundary;
};

inline constexpr std::size_t MAX_TIME_BOUNDARY_CHARACTERS = 64;

// Every broken rule, in rule order: a blank name, a target not above zero, a
// trimmed time boundary over 64 characters. Never fails.
std::vector<ProjectSettingsValidationIssueRecord> validate_project_settings_values(
    std::string_view name, std::optional<std::int64_t> target_words,
    const std::optional<std::string>& time_boundary);

ProjectSettingsRecord build_project_settings_record_from_manifest(
    const std::filesystem::path& root, const ProjectManifest& manifest, std::string updated_at,
    std::vector<ProjectSettingsValidationIssueRecord> issues);

// The stored settings with the issues they would raise on update.
Result<ProjectSettingsRecord> get_project_settings_workspace(const OpenedProject& project);

// Validates (InvalidProjectSettingsRequest with the first issue, nothing
// written), rewrites project.json, refreshes the row and returns the new record.
Result<ProjectSettingsRecord> update_project_settings(const OpenedProject& project,
                                                      const UpdateProjectSettingsRequest& request);

}  // namespace folioxen
