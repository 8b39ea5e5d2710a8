/*
 * Turns each ErrorKind into its name and its English message, tells which kinds carry a path, and
 * defines the named factory functions that build LocalCoreError values. A factory records the kind
 * and fills only the slots that kind's message reads: path_, the text_ slots, numbers_ and, for
 * I/O errors, io_code_. message() later formats from those same slots, so each factory and its
 * message case must agree on which slot holds what. Most factories come from four small macros;
 * the kinds needing more slots are written out by hand.
 */
#include "base/error.h"

#include <array>
#include <fmt/format.h>

#include "base/unicode.h"

namespace folioxen {

namespace {

// Indexed by the numeric value of ErrorKind, so the names must stay in the enumerators'
// declaration order. Adding a kind means adding its name at the matching position, spelled as the
// enumerator.
constexpr std::array<std::string_view, error_kind_count> kind_names = {
    "EmptyProjectName",
    "ProjectPathNotFound",
    "ProjectPathNotDirectory",
    "ProjectAlreadyExists",
    "ProjectDirectoryNotEmpty",
    "ProjectManifestMissing",
    "NonUtf8ProjectPath",
    "UnsafeRelativePath",
    "IoAtPath",
    "DatabaseFailure",
    "JsonAtPath",
    "UnsupportedSourceFileType",
    "DocumentParse",
    "EventSequenceNotIncreasing",
    "InvalidTaskRequest",
    "TaskNotFound",
    "TaskStatusTransitionNotAllowed",
    "CancelledTaskCommit",
    "ReviewAgentWritesManuscript",
    "RetryOverwritesCompletedArtifact",
    "TaskWithoutValidArtifact",
    "ArtifactNotFound",
    "ArtifactVersionNotFound",
    "InvalidEditorRequest",
    "InvalidLocalCommandRequest",
    "InvalidDeliveryRequest",
    "ArchiveWriteFailed",
    "InvalidBackupRequest",
    "InvalidBackupPackage",
    "InvalidDiagnosticRequest",
    "InvalidFactClaimRequest",
    "InvalidCitationExportRequest",
    "InvalidSourcePolicyRequest",
    "InvalidProjectSettingsRequest",
    "CommandAborted",
};

}  // namespace

// Looks the name up by position with no range check, so `kind` must be one of the declared
// enumerators.
std::string_view to_string(ErrorKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

// True for exactly the kinds whose factory below stores path_ (the FOLIOXEN_PATH and
// FOLIOXEN_PATH_TEXT ones and io_at_path). Every kind is listed with no default, so a compiler
// switch warning can flag a new kind left out. The final return covers values outside the
// enumerators.
bool error_kind_carries_path(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::ProjectPathNotFound:
    case ErrorKind::ProjectPathNotDirectory:
    case ErrorKind::ProjectAlreadyExists:
    case ErrorKind::ProjectDirectoryNotEmpty:
    case ErrorKind::ProjectManifestMissing:
    case ErrorKind::NonUtf8ProjectPath:
    case ErrorKind::IoAtPath:
    case ErrorKind::JsonAtPath:
    case ErrorKind::DocumentParse:
    case ErrorKind::ArchiveWriteFailed:
    case ErrorKind::InvalidBackupPackage:
        return true;
    case ErrorKind::EmptyProjectName:
    case ErrorKind::UnsafeRelativePath:
    case ErrorKind::DatabaseFailure:
    case ErrorKind::UnsupportedSourceFileType:
    case ErrorKind::EventSequenceNotIncreasing:
    case ErrorKind::InvalidTaskRequest:
    case ErrorKind::TaskNotFound:
    case ErrorKind::TaskStatusTransitionNotAllowed:
    case ErrorKind::CancelledTaskCommit:
    case ErrorKind::ReviewAgentWritesManuscript:
    case ErrorKind::RetryOverwritesCompletedArtifact:
    case ErrorKind::TaskWithoutValidArtifact:
    case ErrorKind::ArtifactNotFound:
    case ErrorKind::ArtifactVersionNotFound:
    case ErrorKind::InvalidEditorRequest:
    case ErrorKind::InvalidLocalCommandRequest:
    case ErrorKind::InvalidDeliveryRequest:
    case ErrorKind::InvalidBackupRequest:
    case ErrorKind::InvalidDiagnosticRequest:
    case ErrorKind::InvalidFactClaimRequest:
    case ErrorKind::InvalidCitationExportRequest:
    case ErrorKind::InvalidSourcePolicyRequest:
    case ErrorKind::InvalidProjectSettingsRequest:
    case ErrorKind::CommandAborted:
        return false;
    }
    return false;
}

// display_path runs once up front even for kinds that ignore it. `a` and `b` alias the first two
// text slots, filled by the factories below. For example, task_status_transition_not_allowed("t1",
// "queued", "done") gives "task status transition t1: queued -> done is not allowed".
std::string LocalCoreError::message() const {
    const std::string path = display_path(path_);
    const std::string& a = text_[0];
    const std::string& b = text_[1];
    switch (kind_) {
    case ErrorKind::EmptyProjectName: return "project name must not be empty";
    case ErrorKind::ProjectPathNotFound: return fmt::format("project path does not exist: {}", path);
    case ErrorKind::ProjectPathNotDirectory: return fmt::format("project path is not a directory: {}", path);
    case ErrorKind::ProjectAlreadyExists: return fmt::format("project already exists at: {}", path);
    case ErrorKind::ProjectDirectoryNotEmpty:
        return fmt::format("project directory must be empty before creation: {}", path);
    case ErrorKind::ProjectManifestMissing: return fmt::format("project manifest is missing: {}", path);
    case ErrorKind::NonUtf8ProjectPath: return fmt::format("project path is not valid UTF-8: {}", path);
    case ErrorKind::UnsafeRelativePath: return fmt::format("unsafe relative path: {}", a);
    case ErrorKind::IoAtPath: return fmt::format("I/O error at {}: {}", path, a);
    case ErrorKind::DatabaseFailure: return fmt::format("SQLite error: {}", a);
    case ErrorKind::JsonAtPath: return fmt::format("JSON error at {}: {}", path, a);
    case ErrorKind::UnsupportedSourceFileType: return fmt::format("unsupported source file type: {}", a);
    case ErrorKind::DocumentParse: return fmt::format("document parse failed at {}: {}", path, a);
    case ErrorKind::EventSequenceNotIncreasing:
        // The factory stored both counters as signed int64, so they are cast back to uint64 here.
        // A value above the int64 range, such as 2^63, therefore prints as the number originally
        // passed in.
        return fmt::format("event sequence must increase: last={}, incoming={}",
                           static_cast<std::uint64_t>(numbers_[0]), static_cast<std::uint64_t>(numbers_[1]));
    case ErrorKind::InvalidTaskRequest: return fmt::format("invalid task request: {}", a);
    case ErrorKind::TaskNotFound: return fmt::format("task not found: {}", a);
    case ErrorKind::TaskStatusTransitionNotAllowed:
        return fmt::format("task status transition {}: {} -> {} is not allowed", a, b, text_[2]);
    case ErrorKind::CancelledTaskCommit: return fmt::format("cancelled task cannot commit formal artifact: {}", a);
    case ErrorKind::ReviewAgentWritesManuscript:
        return "review agent cannot directly write manuscript body artifacts";
    case ErrorKind::RetryOverwritesCompletedArtifact:
        return fmt::format("retry task cannot directly overwrite completed artifact path: {}", a);
    case ErrorKind::TaskWithoutValidArtifact:
        return fmt::format("task must write at least one valid artifact before completion: {}", a);
    case ErrorKind::ArtifactNotFound: return fmt::format("artifact not found in project: {}", a);
    case ErrorKind::ArtifactVersionNotFound:
        // The version is stored as a signed int64 and printed as such.
        return fmt::format("artifact version not found: artifact={}, version={}", a, numbers_[0]);
    case ErrorKind::InvalidEditorRequest: return fmt::format("invalid editor request: {}", a);
    case ErrorKind::InvalidLocalCommandRequest: return fmt::format("invalid local command request: {}", a);
    case ErrorKind::InvalidDeliveryRequest: return fmt::format("invalid delivery request: {}", a);
    case ErrorKind::ArchiveWriteFailed: return fmt::format("archive write failed at {}: {}", path, a);
    case ErrorKind::InvalidBackupRequest: return fmt::format("invalid backup request: {}", a);
    case ErrorKind::InvalidBackupPackage: return fmt::format("invalid backup package at {}: {}", path, a);
    case ErrorKind::InvalidDiagnosticRequest: return fmt::format("invalid diagnostic request: {}", a);
    case ErrorKind::InvalidFactClaimRequest: return fmt::format("invalid fact claim request: {}", a);
    case ErrorKind::InvalidCitationExportRequest: return fmt::format("invalid citation export request: {}", a);
    case ErrorKind::InvalidSourcePolicyRequest:
        return fmt::format("invalid source privacy policy request: {}", a);
    case ErrorKind::InvalidProjectSettingsRequest:
        return fmt::format("invalid project settings request: {}", a);
    case ErrorKind::CommandAborted: return fmt::format("command {} stopped by an unexpected failure: {}", a, b);
    }
    // Reached only for a value outside the enumerators, which yields an empty message.
    return {};
}

// Each macro defines one static factory. PLAIN sets only the kind, PATH adds path_, TEXT fills
// text_[0], and PATH_TEXT does both.
#define FOLIOXEN_PLAIN(function, kind) \
    LocalCoreError LocalCoreError::function() { return LocalCoreError(ErrorKind::kind); }
#define FOLIOXEN_PATH(function, kind)                                  \
    LocalCoreError LocalCoreError::function(std::filesystem::path path) { \
        LocalCoreError error(ErrorKind::kind);                         \
        error.path_ = std::move(path);                                 \
        return error;                                                  \
    }
#define FOLIOXEN_TEXT(function, kind)                         \
    LocalCoreError LocalCoreError::function(std::string text) { \
        LocalCoreError error(ErrorKind::kind);                \
        error.text_[0] = std::move(text);                     \
        return error;                                         \
    }
#define FOLIOXEN_PATH_TEXT(function, kind)                                                \
    LocalCoreError LocalCoreError::function(std::filesystem::path path, std::string text) { \
        LocalCoreError error(ErrorKind::kind);                                            \
        error.path_ = std::move(path);                                                    \
        error.text_[0] = std::move(text);                                                 \
        return error;                                                                     \
    }

// One factory per line. The five kinds needing other slots (IoAtPath, EventSequenceNotIncreasing,
// TaskStatusTransitionNotAllowed, CommandAborted, ArtifactVersionNotFound) are written out after
// the macros, which are undefined first so they stay local to this list.
FOLIOXEN_PLAIN(empty_project_name, EmptyProjectName)
FOLIOXEN_PATH(project_path_not_found, ProjectPathNotFound)
FOLIOXEN_PATH(project_path_not_directory, ProjectPathNotDirectory)
FOLIOXEN_PATH(project_already_exists, ProjectAlreadyExists)
FOLIOXEN_PATH(project_directory_not_empty, ProjectDirectoryNotEmpty)
FOLIOXEN_PATH(project_manifest_missing, ProjectManifestMissing)
FOLIOXEN_PATH(non_utf8_project_path, NonUtf8ProjectPath)
FOLIOXEN_TEXT(unsafe_relative_path, UnsafeRelativePath)
FOLIOXEN_TEXT(database_failure, DatabaseFailure)
FOLIOXEN_PATH_TEXT(json_at_path, JsonAtPath)
FOLIOXEN_TEXT(unsupported_source_file_type, UnsupportedSourceFileType)
FOLIOXEN_PATH_TEXT(document_parse, DocumentParse)
FOLIOXEN_TEXT(invalid_task_request, InvalidTaskRequest)
FOLIOXEN_TEXT(task_not_found, TaskNotFound)
FOLIOXEN_TEXT(cancelled_task_commit, CancelledTaskCommit)
FOLIOXEN_PLAIN(review_agent_writes_manuscript, ReviewAgentWritesManuscript)
FOLIOXEN_TEXT(retry_overwrites_completed_artifact, RetryOverwritesCompletedArtifact)
FOLIOXEN_TEXT(task_without_valid_artifact, TaskWithoutValidArtifact)
FOLIOXEN_TEXT(artifact_not_found, ArtifactNotFound)
FOLIOXEN_TEXT(invalid_editor_request, InvalidEditorRequest)
FOLIOXEN_TEXT(invalid_local_command_request, InvalidLocalCommandRequest)
FOLIOXEN_TEXT(invalid_delivery_request, InvalidDeliveryRequest)
FOLIOXEN_PATH_TEXT(archive_write_failed, ArchiveWriteFailed)
FOLIOXEN_TEXT(invalid_backup_request, InvalidBackupRequest)
FOLIOXEN_PATH_TEXT(invalid_backup_package, InvalidBackupPackage)
FOLIOXEN_TEXT(invalid_diagnostic_request, InvalidDiagnosticRequest)
FOLIOXEN_TEXT(invalid_fact_claim_request, InvalidFactClaimRequest)
FOLIOXEN_TEXT(invalid_citation_export_request, InvalidCitationExportRequest)
FOLIOXEN_TEXT(invalid_source_policy_request, InvalidSourcePolicyRequest)
FOLIOXEN_TEXT(invalid_project_settings_request, InvalidProjectSettingsRequest)

#undef FOLIOXEN_PLAIN
#undef FOLIOXEN_PATH
#undef FOLIOXEN_TEXT
#undef FOLIOXEN_PATH_TEXT

LocalCoreError LocalCoreError::io_at_path(std::filesystem::path path, std::error_code code, std::string detail) {
    // Keeps the std::error_code alongside the path. When `detail` is empty, the code's own system
    // message becomes the text, so the message is never left without a reason.
    LocalCoreError error(ErrorKind::IoAtPath);
    error.path_ = std::move(path);
    error.io_code_ = code;
    error.text_[0] = detail.empty() ? code.message() : std::move(detail);
    return error;
}

// Both sequence numbers are kept in the signed slots and cast back to unsigned when message()
// formats them.
LocalCoreError LocalCoreError::event_sequence_not_increasing(std::uint64_t last, std::uint64_t incoming) {
    LocalCoreError error(ErrorKind::EventSequenceNotIncreasing);
    error.numbers_[0] = static_cast<std::int64_t>(last);
    error.numbers_[1] = static_cast<std::int64_t>(incoming);
    return error;
}

// Uses all three text slots: task id, current status, requested status. message() prints them in
// that order.
LocalCoreError LocalCoreError::task_status_transition_not_allowed(std::string task_id, std::string current,
                                                                  std::string requested) {
    LocalCoreError error(ErrorKind::TaskStatusTransitionNotAllowed);
    error.text_[0] = std::move(task_id);
    error.text_[1] = std::move(current);
    error.text_[2] = std::move(requested);
    return error;
}

// text_[0] holds the command name and text_[1] the failure detail. They are printed as "command
// <name> stopped by an unexpected failure: <detail>".
LocalCoreError LocalCoreError::command_aborted(std::string command, std::string detail) {
    LocalCoreError error(ErrorKind::CommandAborted);
    error.text_[0] = std::move(command);
    error.text_[1] = std::move(detail);
    return error;
}

// The artifact id goes in the first text slot and the version number in the first number slot,
// which is where message() reads them.
LocalCoreError LocalCoreError::artifact_version_not_found(std::string artifact_id, std::int64_t version_no) {
    LocalCoreError error(ErrorKind::ArtifactVersionNotFound);
    error.text_[0] = std::move(artifact_id);
    error.numbers_[0] = version_no;
    return error;
}

}  // namespace folioxen
