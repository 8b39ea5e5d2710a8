#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace folioxen {

// The engine's one error vocabulary. The order is part of the contract: it is
// the order of the message table and of the host's mapping.
enum class ErrorKind {
    EmptyProjectName,
    ProjectPathNotFound,
    ProjectPathNotDirectory,
    ProjectAlreadyExists,
    ProjectDirectoryNotEmpty,
    ProjectManifestMissing,
    NonUtf8ProjectPath,
    UnsafeRelativePath,
    IoAtPath,
    DatabaseFailure,
    JsonAtPath,
    UnsupportedSourceFileType,
    DocumentParse,
    EventSequenceNotIncreasing,
    InvalidTaskRequest,
    TaskNotFound,
    TaskStatusTransitionNotAllowed,
    CancelledTaskCommit,
    ReviewAgentWritesManuscript,
    RetryOverwritesCompletedArtifact,
    TaskWithoutValidArtifact,
    ArtifactNotFound,
    ArtifactVersionNotFound,
    InvalidEditorRequest,
    InvalidLocalCommandRequest,
    InvalidDeliveryRequest,
    ArchiveWriteFailed,
    InvalidBackupRequest,
    InvalidBackupPackage,
    InvalidDiagnosticRequest,
    InvalidFactClaimRequest,
    InvalidCitationExportRequest,
    InvalidSourcePolicyRequest,
    InvalidProjectSettingsRequest,
    CommandAborted,
};

inline constexpr int error_kind_count = 35;

// The kind's name as written above ("IoAtPath").
std::string_view to_string(ErrorKind kind);

// Whether errors of the kind carry a path: the kinds about the project
// folder (ProjectPathNotFound, ProjectPathNotDirectory, ProjectAlreadyExists,
// ProjectDirectoryNotEmpty, ProjectManifestMissing, NonUtf8ProjectPath) and
// the failures at a file (IoAtPath, JsonAtPath, DocumentParse,
// ArchiveWriteFailed, InvalidBackupPackage).
bool error_kind_carries_path(ErrorKind kind);

// One engine failure: its kind and the fields its message template needs.
// Wrapped I/O, database and JSON failures keep their own message text (and,
// for I/O, the system error code) so nothing of the cause is lost.
class LocalCoreError {
public:
    ErrorKind kind() const { return kind_; }

    // The error's path when its kind carries one (error_kind_carries_path);
    // null for every other kind.
    const std::filesystem::path* path() const { return error_kind_carries_path(kind_) ? &path_ : nullptr; }

    // The system error of an IoAtPath failure, when it came from the system.
    std::error_code io_code() const { return io_code_; }

    // The message template of the kind filled with its fields.
    std::string message() const;

    static LocalCoreError empty_project_name();
    static LocalCoreError project_path_not_found(std::filesystem::path path);
    static LocalCoreError project_path_not_directory(std::filesystem::path path);
    static LocalCoreError project_already_exists(std::filesystem::path path);
    static LocalCoreError project_directory_not_empty(std::filesystem::path path);
    static LocalCoreError project_manifest_missing(std::filesystem::path path);
    static LocalCoreError non_utf8_project_path(std::filesystem::path path);
    static LocalCoreError unsafe_relative_path(std::string text);
    // Prefer io_error() from base/fs.h for system failures; this form takes a
    // ready message for failures the engine detects itself.
    static LocalCoreError io_at_path(std::filesystem::path path, std::error_code code, std::string detail = {});
    static LocalCoreError database_failure(std::string database_message);
    static LocalCoreError json_at_path(std::filesystem::path path, std::string json_message);
    static LocalCoreError unsupported_source_file_type(std::string text);
    static LocalCoreError document_parse(std::filesystem::path path, std::string reason);
    static LocalCoreError event_sequence_not_increasing(std::uint64_t last, std::uint64_t incoming);
    static LocalCoreError invalid_task_request(std::string text);
    static LocalCoreError task_not_found(std::string id);
    static LocalCoreError task_status_transition_not_allowed(std::string task_id, std::string current,
                                                             std::string requested);
    static LocalCoreError cancelled_task_commit(std::string text);
    static LocalCoreError review_agent_writes_manuscript();
    static LocalCoreError retry_overwrites_completed_artifact(std::string artifact_path);
    static LocalCoreError task_without_valid_artifact(std::string text);
    static LocalCoreError artifact_not_found(std::string artifact_id);
    static LocalCoreError artifact_version_not_found(std::string artifact_id, std::int64_t version_no);
    static LocalCoreError invalid_editor_request(std::string text);
    static LocalCoreError invalid_local_command_request(std::string text);
    static LocalCoreError invalid_delivery_request(std::string text);
    static LocalCoreError archive_write_failed(std::filesystem::path path, std::string text);
    static LocalCoreError invalid_backup_request(std::string text);
    static LocalCoreError invalid_backup_package(std::filesystem::path path, std::string text);
    static LocalCoreError invalid_diagnostic_request(std::string text);
    static LocalCoreError invalid_fact_claim_request(std::string text);
    static LocalCoreError invalid_citation_export_request(std::string text);
    static LocalCoreError invalid_source_policy_request(std::string text);
    static LocalCoreError invalid_project_settings_request(std::string text);
    // A command whose steps ended in an exception rather than an error value
    // (memory exhausted, a library that throws); `detail` is its description.
    static LocalCoreError command_aborted(std::string command, std::string detail);

private:
    explicit LocalCoreError(ErrorKind kind) : kind_(kind) {}

    ErrorKind kind_;
    std::filesystem::path path_;
    // Up to three text fields in the order of the kind's template; a wrapped
    // failure's own message is text_[0].
    std::string text_[3];
    std::int64_t numbers_[2] = {0, 0};
    std::error_code io_code_;
};

template <typename T>
using Result = std::expected<T, LocalCoreError>;

inline std::unexpected<LocalCoreError> fail(LocalCoreError error) {
    return std::unexpected<LocalCoreError>(std::move(error));
}

}  // namespace folioxen

// Evaluates a std::expected expression (Result or any other); on failure
// returns its error from the enclosing function, whose own std::expected must
// take that error type; otherwise yields the value (nothing for void).
// Never inside an aggregate initialiser, braced or parenthesised: GCC does not
// destroy the members already built when TRY returns from there. Read the
// values into locals or into a default-constructed record's fields first.
#define TRY(expression)                                                   \
    __extension__({                                                       \
        auto _try_result = (expression);                                  \
        if (!_try_result) [[unlikely]]                                    \
            return std::unexpected(std::move(_try_result).error());       \
        std::move(_try_result).value();                                   \
    })
