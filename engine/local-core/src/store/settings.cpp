/*
 * Reads and updates a project's editable settings (name, type, target words and time boundary),
 * which live in project.json and are mirrored in the projects row. Reading validates the stored
 * manifest and reports its issues without failing, taking updated_at from the row. Updating
 * validates the request, fails on the first issue, writes the trimmed values to the manifest,
 * upserts the row and reads back its updated_at. Both paths build the same record, whose JSON form
 * adds the constant localOnly and editableFields keys.
 */
#include "store/settings.h"

#include <array>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "base/json_record.h"
#include "base/unicode.h"
#include "store/db.h"

namespace folioxen {

namespace {

// Sent unchanged as editableFields in every settings record; three of them are also the field
// names validation issues carry, while projectType is never flagged.
constexpr std::array<std::string_view, 4> editable_settings_fields = {"name", "projectType", "targetWords",
                                                                      "timeBoundary"};

}  // namespace

template <>
struct RecordSchema<ProjectSettingsValidationIssueRecord> {
    using Record = ProjectSettingsValidationIssueRecord;
    static constexpr auto keys = std::tuple{
        field("field", &Record::field),
        field("message", &Record::message),
    };
};

void to_json(Json& json, const ProjectSettingsValidationIssueRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<ProjectSettingsRecord> {
    using Record = ProjectSettingsRecord;
    static constexpr auto keys = std::tuple{
        PROJECT_IDENTITY_KEYS<Record>,
        field("workflowVersion", &Record::workflow_version),
        field("createdAt", &Record::created_at),
        field("updatedAt", &Record::updated_at),
        field("targetWords", &Record::target_words),
        field("timeBoundary", &Record::time_boundary),
        field("collaborationEnabled", &Record::collaboration_enabled),
        constant_field("localOnly", true),
        constant_field("editableFields", editable_settings_fields),
        field("validationIssues", &Record::validation_issues),
    };
};

void to_json(Json& json, const ProjectSettingsRecord& record) {
    write_json_record(json, record);
}

std::vector<ProjectSettingsValidationIssueRecord> validate_project_settings_values(
    std::string_view name, std::optional<std::int64_t> target_words,
    const std::optional<std::string>& time_boundary) {
    std::vector<ProjectSettingsValidationIssueRecord> issues;
    // A name made only of Unicode white space counts as empty.
    if (trim_unicode_white_space(name).empty()) issues.push_back({"name", "project name must not be empty"});
    // An absent target passes; zero and negative values fail, so 0 raises an issue.
    if (target_words && *target_words <= 0)
        issues.push_back({"targetWords", "target words must be greater than zero"});
    // The length is counted in Unicode scalar values after trimming, so 64 CJK characters pass
    // even though they take more than 64 bytes, and surrounding spaces do not count.
    if (time_boundary &&
        count_scalar_values(trim_unicode_white_space(*time_boundary)) > MAX_TIME_BOUNDARY_CHARACTERS)
        issues.push_back({"timeBoundary", "time boundary must be at most 64 characters"});
    return issues;
}

ProjectSettingsRecord build_project_settings_record_from_manifest(
    const std::filesystem::path& root, const ProjectManifest& manifest, std::string updated_at,
    std::vector<ProjectSettingsValidationIssueRecord> issues) {
    return ProjectSettingsRecord{
        manifest.project_id.to_string(),
        manifest.name,
        manifest.project_type,
        root,
        manifest.workflow_version,
        manifest.created_at,
        std::move(updated_at),
        manifest.target_words,
        manifest.time_boundary,
        manifest.collaboration.enabled,
        std::move(issues),
    };
}

Result<ProjectSettingsRecord> get_project_settings_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    const ProjectManifest& manifest = project.manifest;
    auto issues = validate_project_settings_values(manifest.name, manifest.target_words, manifest.time_boundary);
    // A missing row fails the whole read, even though the manifest is already in memory.
    std::string updated_at = TRY(project_row_updated_at(connection, manifest.project_id));
    return build_project_settings_record_from_manifest(project.root, manifest, std::move(updated_at),
                                                       std::move(issues));
}

Result<ProjectSettingsRecord> update_project_settings(const OpenedProject& project,
                                                      const UpdateProjectSettingsRequest& request) {
    const auto issues = validate_project_settings_values(request.name, request.target_words, request.time_boundary);
    // Only the first issue is reported: with a blank name and a target of 0, the error text is
    // "name: project name must not be empty".
    if (!issues.empty())
        return fail(LocalCoreError::invalid_project_settings_request(
            fmt::format("{}: {}", issues.front().field, issues.front().message)));

    ProjectManifest manifest = project.manifest;
    manifest.name = std::string(trim_unicode_white_space(request.name));
    manifest.project_type = request.project_type;
    manifest.target_words = request.target_words;
    // Reset first and set only when non-blank after trimming, so a boundary of only spaces clears
    // the stored value instead of saving an empty string.
    manifest.time_boundary.reset();
    if (request.time_boundary) {
        const std::string_view trimmed = trim_unicode_white_space(*request.time_boundary);
        if (!trimmed.empty()) manifest.time_boundary = std::string(trimmed);
    }
    // The manifest is written first: if the row refresh fails, the next
    // opening of the project refreshes the row from the new manifest.
    TRY(write_manifest(project.root / PROJECT_MANIFEST_FILE_NAME, manifest));

    Connection connection = TRY(open_connection(project.db_path));
    TRY(upsert_project_row(connection, project.root, manifest));
    // updated_at is read back from the row rather than computed here, so the record shows what was
    // actually stored.
    std::string updated_at = TRY(project_row_updated_at(connection, manifest.project_id));
    // No issues are passed, since validation above has already passed.
    return build_project_settings_record_from_manifest(project.root, manifest, std::move(updated_at), {});
}

}  // namespace folioxen
