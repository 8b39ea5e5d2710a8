/*
 * Tests the error type: each kind's factory fills its message template and reports its own kind,
 * only some kinds carry a path, a path that is not valid UTF-8 is shown with replacement
 * characters, and TRY either passes a value on or returns the failure early. The message table
 * also works as a completeness check. Its length must equal error_kind_count and each row's kind
 * must equal its index, so a kind added without a row, or with its row out of order, fails the
 * first test.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace folioxen {
namespace {

// One row of the table: an error built by its factory, the kind it must report, and its whole
// expected message.
struct MessageCase {
    LocalCoreError error;
    ErrorKind kind;
    std::string_view message;
};

// The rows cover every kind, ending with command_aborted, and each message is compared in full,
// not by prefix.
TEST(LocalCoreError, EveryKindFillsItsTemplate) {
    // The path holds a non-ASCII character, so every path message shows that valid UTF-8 comes
    // through unchanged. The sequence row passes the largest 64-bit value, which must print as
    // 18446744073709551615 and not wrap negative.
    const std::filesystem::path p = "/tmp/书/p";
    const std::vector<MessageCase> cases = {
        {LocalCoreError::empty_project_name(), ErrorKind::EmptyProjectName, "project name must not be empty"},
        {LocalCoreError::project_path_not_found(p), ErrorKind::ProjectPathNotFound, "project path does not exist: /tmp/书/p"},
        {LocalCoreError::project_path_not_directory(p), ErrorKind::ProjectPathNotDirectory, "project path is not a directory: /tmp/书/p"},
        {LocalCoreError::project_already_exists(p), ErrorKind::ProjectAlreadyExists, "project already exists at: /tmp/书/p"},
        {LocalCoreError::project_directory_not_empty(p), ErrorKind::ProjectDirectoryNotEmpty, "project directory must be empty before creation: /tmp/书/p"},
        {LocalCoreError::project_manifest_missing(p), ErrorKind::ProjectManifestMissing, "project manifest is missing: /tmp/书/p"},
        {LocalCoreError::non_utf8_project_path(p), ErrorKind::NonUtf8ProjectPath, "project path is not valid UTF-8: /tmp/书/p"},
        {LocalCoreError::unsafe_relative_path("../x"), ErrorKind::UnsafeRelativePath, "unsafe relative path: ../x"},
        {LocalCoreError::io_at_path(p, std::make_error_code(std::errc::no_such_file_or_directory)), ErrorKind::IoAtPath, "I/O error at /tmp/书/p: No such file or directory"},
        {LocalCoreError::database_failure("database is locked"), ErrorKind::DatabaseFailure, "SQLite error: database is locked"},
        {LocalCoreError::json_at_path("<local-command-payload:search_project>", "missing field `query`"), ErrorKind::JsonAtPath, "JSON error at <local-command-payload:search_project>: missing field `query`"},
        {LocalCoreError::unsupported_source_file_type("rtf"), ErrorKind::UnsupportedSourceFileType, "unsupported source file type: rtf"},
        {LocalCoreError::document_parse(p, "bad zip"), ErrorKind::DocumentParse, "document parse failed at /tmp/书/p: bad zip"},
        {LocalCoreError::event_sequence_not_increasing(18446744073709551615ULL, 3), ErrorKind::EventSequenceNotIncreasing, "event sequence must increase: last=18446744073709551615, incoming=3"},
        {LocalCoreError::invalid_task_request("x"), ErrorKind::InvalidTaskRequest, "invalid task request: x"},
        {LocalCoreError::task_not_found("t1"), ErrorKind::TaskNotFound, "task not found: t1"},
        {LocalCoreError::task_status_transition_not_allowed("t1", "completed", "running"), ErrorKind::TaskStatusTransitionNotAllowed, "task status transition t1: completed -> running is not allowed"},
        {LocalCoreError::cancelled_task_commit("t1"), ErrorKind::CancelledTaskCommit, "cancelled task cannot commit formal artifact: t1"},
        {LocalCoreError::review_agent_writes_manuscript(), ErrorKind::ReviewAgentWritesManuscript, "review agent cannot directly write manuscript body artifacts"},
        {LocalCoreError::retry_overwrites_completed_artifact("a.md"), ErrorKind::RetryOverwritesCompletedArtifact, "retry task cannot directly overwrite completed artifact path: a.md"},
        {LocalCoreError::task_without_valid_artifact("t1"), ErrorKind::TaskWithoutValidArtifact, "task must write at least one valid artifact before completion: t1"},
        {LocalCoreError::artifact_not_found("NOPE"), ErrorKind::ArtifactNotFound, "artifact not found in project: NOPE"},
        {LocalCoreError::artifact_version_not_found("a1", 7), ErrorKind::ArtifactVersionNotFound, "artifact version not found: artifact=a1, version=7"},
        {LocalCoreError::invalid_editor_request("e"), ErrorKind::InvalidEditorRequest, "invalid editor request: e"},
        {LocalCoreError::invalid_local_command_request("unknown command: x"), ErrorKind::InvalidLocalCommandRequest, "invalid local command request: unknown command: x"},
        {LocalCoreError::invalid_delivery_request("d"), ErrorKind::InvalidDeliveryRequest, "invalid delivery request: d"},
        {LocalCoreError::archive_write_failed(p, "dup"), ErrorKind::ArchiveWriteFailed, "archive write failed at /tmp/书/p: dup"},
        {LocalCoreError::invalid_backup_request("b"), ErrorKind::InvalidBackupRequest, "invalid backup request: b"},
        {LocalCoreError::invalid_backup_package(p, "b"), ErrorKind::InvalidBackupPackage, "invalid backup package at /tmp/书/p: b"},
        {LocalCoreError::invalid_diagnostic_request("g"), ErrorKind::InvalidDiagnosticRequest, "invalid diagnostic request: g"},
        {LocalCoreError::invalid_fact_claim_request("f"), ErrorKind::InvalidFactClaimRequest, "invalid fact claim request: f"},
        {LocalCoreError::invalid_citation_export_request("c"), ErrorKind::InvalidCitationExportRequest, "invalid citation export request: c"},
        {LocalCoreError::invalid_source_policy_request("s"), ErrorKind::InvalidSourcePolicyRequest, "invalid source privacy policy request: s"},
        {LocalCoreError::invalid_project_settings_request("name: x"), ErrorKind::InvalidProjectSettingsRequest, "invalid project settings request: name: x"},
        {LocalCoreError::command_aborted("open_project", "std::bad_alloc"), ErrorKind::CommandAborted, "command open_project stopped by an unexpected failure: std::bad_alloc"},
    };
    // With the size equal to the kind count and each row's kind equal to its index, the kinds 0 to
    // n-1 each appear exactly once, so no kind can be missing or repeated.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(error_kind_count));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MessageCase& c = cases[i];
        // Holds the enum order to the table order, so a new kind must take its row at its own
        // position.
        EXPECT_EQ(static_cast<std::size_t>(c.kind), i) << "kinds keep their table order";
        // The kind's name is streamed as the failure label, naming the row that broke.
        EXPECT_EQ(c.error.kind(), c.kind) << to_string(c.kind);
        EXPECT_EQ(c.error.message(), c.message) << to_string(c.kind);
    }
}

// path() returns a pointer: set for kinds built from a filesystem path, null for the rest, even
// when their text looks like a path, as "/a" does here.
TEST(LocalCoreError, OnlyPathKindsCarryAPath) {
    EXPECT_EQ(*LocalCoreError::project_path_not_found("/a").path(), "/a");
    EXPECT_EQ(*LocalCoreError::invalid_backup_package("/b", "x").path(), "/b");
    EXPECT_EQ(LocalCoreError::unsafe_relative_path("/a").path(), nullptr);
    EXPECT_EQ(LocalCoreError::database_failure("x").path(), nullptr);
}

// The byte 0xFF cannot occur in UTF-8. The literal is split before "b" so that b is not read as
// another hex digit of the escape.
TEST(LocalCoreError, InvalidUtf8PathIsShownWithReplacementCharacters) {
    const auto error = LocalCoreError::project_path_not_found(std::filesystem::path("/tmp/a\xff" "b"));
    // The bad byte becomes U+FFFD, encoded as EF BF BD, and the rest of the path is kept.
    EXPECT_EQ(error.message(), "project path does not exist: /tmp/a\xEF\xBF\xBD" "b");
}

// Fails on any odd value, giving TRY a failure to carry.
Result<int> half(int value) {
    if (value % 2 != 0) return fail(LocalCoreError::invalid_task_request("odd"));
    return value / 2;
}

Result<int> quarter(int value) {
    // Each TRY yields the value on success; on failure it returns the error from quarter at once,
    // so the later call never runs.
    const int halved = TRY(half(value));
    return TRY(half(halved));
}

// quarter(8): half(8) gives 4, then half(4) gives 2. quarter(6): half(6) gives 3, then half(3)
// fails, and the second TRY returns that error with its "odd" message unchanged.
TEST(Result, TryPassesValuesAndErrorsThrough) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().message(), "invalid task request: odd");
}

}  // namespace
}  // namespace folioxen
