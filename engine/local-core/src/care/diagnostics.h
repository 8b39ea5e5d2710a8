#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One integrity check: status "passed", "warning" or "failed".
struct DiagnosticIntegrityCheckRecord {
    std::string code;
    std::string status;
    std::string message;
};
void to_json(Json& json, const DiagnosticIntegrityCheckRecord& record);

// One stored diagnostic event.
struct DiagnosticEventRecord {
    std::string event_id;
    std::string project_id;
    std::string severity;
    std::string component;
    std::string code;
    std::string message;
    Json payload;
    std::string created_at;
};
void to_json(Json& json, const DiagnosticEventRecord& record);

// The privacy flags of diagnostics; the same constant values everywhere.
struct DiagnosticPolicyRecord {};
void to_json(Json& json, const DiagnosticPolicyRecord& record);

// One diagnostic package as its row records it.
struct DiagnosticPackageRecord {
    std::string package_id;
    std::string project_id;
    std::string package_path;  // "diagnostics/{id}/folioxen-diagnostics.zip"
    std::string sha256;
    std::int64_t event_count = 0;
    std::int64_t integrity_issue_count = 0;
    std::string created_at;
};
void to_json(Json& json, const DiagnosticPackageRecord& record);

struct DiagnosticWorkspaceRecord {
    DiagnosticPolicyRecord policy;
    std::vector<DiagnosticEventRecord> events;  // newest 50, oldest first
    std::vector<DiagnosticIntegrityCheckRecord> integrity_checks;
    std::optional<DiagnosticPackageRecord> latest_package;
    std::string updated_at;
};
void to_json(Json& json, const DiagnosticWorkspaceRecord& record);

// The four checks in their fixed order: project.json present, database file
// present (both following links), distinct stale-marked artifacts (warning
// when any), missing current artifact files (failed when any).
Result<std::vector<DiagnosticIntegrityCheckRecord>> run_diagnostic_integrity_checks(const OpenedProject& project,
                                                                                     Connection& connection);
// The same with the missing current artifact files already counted
// (count_missing_current_artifact_files), for a caller that needs the count too.
Result<std::vector<DiagnosticIntegrityCheckRecord>> run_diagnostic_integrity_checks(
    const OpenedProject& project, Connection& connection, std::uint64_t missing_artifact_files);

// The number of checks whose status is not exactly "passed".
std::int64_t integrity_issue_count(const std::vector<DiagnosticIntegrityCheckRecord>& checks);

// The project's newest events (limit clamped to 1..500), oldest first. A row
// whose project id is not a UUID or whose payload is not JSON fails the read.
Result<std::vector<DiagnosticEventRecord>> query_diagnostic_events(Connection& connection,
                                                                   std::string_view project_id, std::int64_t limit);

// The package row `package_id` of the project; no row is DatabaseFailure.
Result<DiagnosticPackageRecord> get_diagnostic_package(Connection& connection, std::string_view project_id,
                                                       std::string_view package_id);

Result<DiagnosticWorkspaceRecord> get_diagnostic_workspace(const OpenedProject& project);

// Writes a new metadata-only package and its row. Every text the package
// copies from the project passes sanitize_diagnostic_package_text: each
// event's texts (id, severity, component, code, message, time), the strings
// and member names inside its payload, the migration names and the
// manifest's name and workflow version; so the package holds what its
// README promises.
Result<DiagnosticPackageRecord> create_diagnostic_package(const OpenedProject& project);

}  // namespace folioxen
