/*
 * Specializes the ValueSet and RecordSchema templates from base/json_record.h for the command
 * payload records and two enumerations. Each RecordSchema pairs a record name with a tuple of
 * keys. Each key binds a camelCase JSON name to the member it fills and marks it as required,
 * optional or defaulted. The tuple order gives both the key order and the array position. The
 * ValueSet lists name the values each enumeration may take.
 */
#pragma once

// The payload records of the engine commands and their JSON descriptions.
// Keys are listed in record order, which is also the order of the array form.
// Required keys must be present and not null; optional keys may be absent or
// null (both mean none). Ids and texts are kept exactly as received: the
// dispatcher trims only where a command's own steps say so.
//
// Records that an area's operation takes whole are that area's own types
// (SaveEditorDraftRequest lives in manuscript/editor.h,
// ImportSourcesCommandPayload in sources/source_import.h,
// SubmitTaskArtifactRequest in tasks/task_submission.h); this header only
// describes them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "manuscript/editor.h"
#include "sources/source_import.h"
#include "sources/source_types.h"
#include "store/manifest.h"
#include "store/settings.h"
#include "tasks/task_submission.h"

namespace folioxen {

// Accepted project types come straight from ALL_PROJECT_TYPES, so that list and this set cannot
// drift apart.
template <>
struct ValueSet<ProjectType> {
    static constexpr std::string_view name = "ProjectType";
    static constexpr std::array values = ALL_PROJECT_TYPES;
};

// This list is written out by hand. An enumerator added to SourceSendPolicy stays out of this set
// until it is added here, and to_string in payloads.cpp needs its own case too.
template <>
struct ValueSet<SourceSendPolicy> {
    static constexpr std::string_view name = "SourceSendPolicy";
    static constexpr std::array values = {SourceSendPolicy::AllowSend, SourceSendPolicy::DenySend,
                                          SourceSendPolicy::LocalOnly};
};

struct TaskIdCommandPayload {
    std::string task_id;
};

struct ArtifactIdCommandPayload {
    std::string artifact_id;
};

// The zero defaults only show in a record built in code. Both version numbers are required keys,
// so a payload that was read carries its own.
struct DiffArtifactVersionsCommandPayload {
    std::string artifact_id;
    std::int64_t from_version_no = 0;
    std::int64_t to_version_no = 0;
};

struct SearchProjectCommandPayload {
    std::string query;
    std::optional<std::int64_t> limit;  // the dispatcher's default when none
};

struct ProjectActivityCommandPayload {
    std::optional<std::int64_t> limit;  // the dispatcher's default when none
};

struct DeliveryReadinessCommandPayload {
    std::vector<std::string> chapter_ids;  // empty: every chapter
};

struct SimulateWorkflowCommandPayload {
    std::string scenario;  // parsed only after the project is open
};

struct RetryStaleSectionCommandPayload {
    std::string section_id;
    std::optional<std::string> reason;
};

struct RestoreProjectBackupCommandPayload {
    std::filesystem::path package_path;  // relative: against the open project's root
    std::filesystem::path target_root;   // as received
};

struct CreateProjectBackupRequest {
    std::optional<std::string> package_name;
    bool include_managed_sources = false;
};

struct CreateCitationExportRequest {
    std::vector<std::string> chapter_ids;
    std::optional<std::string> package_name;
};

// Only rootPath is required; every other field may be absent or null. run_create_test_project
// fills in its defaults for name, type and target words, and an absent initialChapterTitle means
// no starting outline.
struct CreateTestProjectCommandPayload {
    std::filesystem::path root_path;
    std::optional<std::string> name;
    std::optional<ProjectType> project_type;
    std::optional<std::int64_t> target_words;
    std::optional<std::string> time_boundary;
    std::optional<std::string> initial_chapter_title;
    std::optional<std::int64_t> initial_section_count;
};

// UpdateProjectSettingsRequest is the settings operation's own input (store/settings.h),
// ImportSourcesCommandPayload the source import's (sources/source_import.h).
// The delivery area's own inputs are described in command/delivery_payloads.h.

template <>
struct RecordSchema<TaskIdCommandPayload> {
    // Each schema's name is the record's type name, written out by hand.
    static constexpr std::string_view name = "TaskIdCommandPayload";
    // There is a single required key, so the payload must be an object with a non-null taskId or a
    // one-element array.
    static constexpr auto keys = std::tuple{
        required_key("taskId", &TaskIdCommandPayload::task_id),
    };
};

template <>
struct RecordSchema<ArtifactIdCommandPayload> {
    static constexpr std::string_view name = "ArtifactIdCommandPayload";
    static constexpr auto keys = std::tuple{
        required_key("artifactId", &ArtifactIdCommandPayload::artifact_id),
    };
};

template <>
struct RecordSchema<DiffArtifactVersionsCommandPayload> {
    static constexpr std::string_view name = "DiffArtifactVersionsCommandPayload";
    // In array form the order is artifact id, from version, to version. Swapping the two numbers
    // in this tuple would swap them in arrays too.
    static constexpr auto keys = std::tuple{
        required_key("artifactId", &DiffArtifactVersionsCommandPayload::artifact_id),
        required_key("fromVersionNo", &DiffArtifactVersionsCommandPayload::from_version_no),
        required_key("toVersionNo", &DiffArtifactVersionsCommandPayload::to_version_no),
    };
};

template <>
struct RecordSchema<SearchProjectCommandPayload> {
    static constexpr std::string_view name = "SearchProjectCommandPayload";
    // query must be present and not null, though empty text passes. limit may be left out, and
    // then the dispatcher picks its default.
    static constexpr auto keys = std::tuple{
        required_key("query", &SearchProjectCommandPayload::query),
        optional_key("limit", &SearchProjectCommandPayload::limit),
    };
};

template <>
struct RecordSchema<ProjectActivityCommandPayload> {
    static constexpr std::string_view name = "ProjectActivityCommandPayload";
    // The only key is optional, so an empty object is a complete payload.
    static constexpr auto keys = std::tuple{
        optional_key("limit", &ProjectActivityCommandPayload::limit),
    };
};

template <>
struct RecordSchema<DeliveryReadinessCommandPayload> {
    static constexpr std::string_view name = "DeliveryReadinessCommandPayload";
    // Required even though an empty list has a meaning: every chapter needs an explicit [], and an
    // absent or null chapterIds is refused.
    static constexpr auto keys = std::tuple{
        required_key("chapterIds", &DeliveryReadinessCommandPayload::chapter_ids),
    };
};

template <>
struct RecordSchema<SimulateWorkflowCommandPayload> {
    static constexpr std::string_view name = "SimulateWorkflowCommandPayload";
    // Read as plain text here; it is checked against the known scenarios later, inside the
    // command.
    static constexpr auto keys = std::tuple{
        required_key("scenario", &SimulateWorkflowCommandPayload::scenario),
    };
};

template <>
struct RecordSchema<RetryStaleSectionCommandPayload> {
    static constexpr std::string_view name = "RetryStaleSectionCommandPayload";
    static constexpr auto keys = std::tuple{
        required_key("sectionId", &RetryStaleSectionCommandPayload::section_id),
        optional_key("reason", &RetryStaleSectionCommandPayload::reason),
    };
};

template <>
struct RecordSchema<RestoreProjectBackupCommandPayload> {
    static constexpr std::string_view name = "RestoreProjectBackupCommandPayload";
    // Neither path is optional, so a restore always names both the package and the target root.
    static constexpr auto keys = std::tuple{
        required_key("packagePath", &RestoreProjectBackupCommandPayload::package_path),
        required_key("targetRoot", &RestoreProjectBackupCommandPayload::target_root),
    };
};

template <>
struct RecordSchema<CreateProjectBackupRequest> {
    static constexpr std::string_view name = "CreateProjectBackupRequest";
    // includeManagedSources is required even though the member defaults to false. A payload
    // without it is refused rather than read as false.
    static constexpr auto keys = std::tuple{
        optional_key("packageName", &CreateProjectBackupRequest::package_name),
        required_key("includeManagedSources", &CreateProjectBackupRequest::include_managed_sources),
    };
};

template <>
struct RecordSchema<CreateCitationExportRequest> {
    static constexpr std::string_view name = "CreateCitationExportRequest";
    // chapterIds is required here too; packageName may be absent or null.
    static constexpr auto keys = std::tuple{
        required_key("chapterIds", &CreateCitationExportRequest::chapter_ids),
        optional_key("packageName", &CreateCitationExportRequest::package_name),
    };
};

template <>
struct RecordSchema<SaveEditorDraftRequest> {
    static constexpr std::string_view name = "SaveEditorDraftRequest";
    // The only schema here that uses defaulted_key: acknowledgedLockedBlockIds is described apart
    // from the required and optional keys every other schema in this file uses.
    static constexpr auto keys = std::tuple{
        required_key("artifactId", &SaveEditorDraftRequest::artifact_id),
        required_key("baseVersionNo", &SaveEditorDraftRequest::base_version_no),
        required_key("contents", &SaveEditorDraftRequest::contents),
        defaulted_key("acknowledgedLockedBlockIds", &SaveEditorDraftRequest::acknowledged_locked_block_ids),
    };
};

template <>
struct RecordSchema<SubmitTaskArtifactRequest> {
    static constexpr std::string_view name = "SubmitTaskArtifactRequest";
    // Four keys are required; completeAfterCommit alone may be absent or null.
    static constexpr auto keys = std::tuple{
        required_key("taskId", &SubmitTaskArtifactRequest::task_id),
        required_key("relativePath", &SubmitTaskArtifactRequest::relative_path),
        required_key("artifactType", &SubmitTaskArtifactRequest::artifact_type),
        required_key("contents", &SubmitTaskArtifactRequest::contents),
        optional_key("completeAfterCommit", &SubmitTaskArtifactRequest::complete_after_commit),
    };
};

template <>
struct RecordSchema<ImportSourcesCommandPayload> {
    static constexpr std::string_view name = "ImportSourcesCommandPayload";
    // paths must be present; sendPolicy may be absent or null, and both mean none.
    static constexpr auto keys = std::tuple{
        required_key("paths", &ImportSourcesCommandPayload::paths),
        optional_key("sendPolicy", &ImportSourcesCommandPayload::send_policy),
    };
};

template <>
struct RecordSchema<CreateTestProjectCommandPayload> {
    static constexpr std::string_view name = "CreateTestProjectCommandPayload";
    // Key order fixes the array form, with rootPath first and initialSectionCount seventh.
    static constexpr auto keys = std::tuple{
        required_key("rootPath", &CreateTestProjectCommandPayload::root_path),
        optional_key("name", &CreateTestProjectCommandPayload::name),
        optional_key("projectType", &CreateTestProjectCommandPayload::project_type),
        optional_key("targetWords", &CreateTestProjectCommandPayload::target_words),
        optional_key("timeBoundary", &CreateTestProjectCommandPayload::time_boundary),
        optional_key("initialChapterTitle", &CreateTestProjectCommandPayload::initial_chapter_title),
        optional_key("initialSectionCount", &CreateTestProjectCommandPayload::initial_section_count),
    };
};

template <>
struct RecordSchema<UpdateProjectSettingsRequest> {
    static constexpr std::string_view name = "UpdateProjectSettingsRequest";
    // Unlike the test-project payload, name and projectType are required here, so a settings
    // update always restates both. targetWords and timeBoundary may be absent or null.
    static constexpr auto keys = std::tuple{
        required_key("name", &UpdateProjectSettingsRequest::name),
        required_key("projectType", &UpdateProjectSettingsRequest::project_type),
        optional_key("targetWords", &UpdateProjectSettingsRequest::target_words),
        optional_key("timeBoundary", &UpdateProjectSettingsRequest::time_boundary),
    };
};

}  // namespace folioxen
