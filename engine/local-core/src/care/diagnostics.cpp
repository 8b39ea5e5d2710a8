/*
 * Serves the diagnostics view and the diagnostic packages a user creates. The view gathers recent
 * events, a fixed set of integrity checks and the newest package row. A package reads events,
 * migration versions and checks on one connection, sanitizes every text and payload, and renders a
 * zip in memory with a README, diagnostics.json and manifest.json. The zip is written atomically
 * under diagnostics/{package id}/, and only after that is its row inserted on a fresh connection
 * and read back. Payload sanitizing recurses through the JSON, keeping the structure but replacing
 * the values of credential-named members.
 */
#include "care/diagnostics.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"
#include "base/text.h"
#include "base/zip.h"
#include "manuscript/artifacts.h"

namespace folioxen {

template <>
struct RecordSchema<DiagnosticIntegrityCheckRecord> {
    using Record = DiagnosticIntegrityCheckRecord;
    static constexpr auto keys = std::tuple{
        field("code", &Record::code),
        field("status", &Record::status),
        field("message", &Record::message),
    };
};

void to_json(Json& json, const DiagnosticIntegrityCheckRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<DiagnosticEventRecord> {
    using Record = DiagnosticEventRecord;
    static constexpr auto keys = std::tuple{
        field("eventId", &Record::event_id),
        field("projectId", &Record::project_id),
        field("severity", &Record::severity),
        field("component", &Record::component),
        field("code", &Record::code),
        field("message", &Record::message),
        field("payload", &Record::payload),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const DiagnosticEventRecord& record) {
    write_json_record(json, record);
}

// Only constant entries, so every DiagnosticPolicyRecord{} writes the same JSON; the package
// embeds it both as diagnosticPolicy and as privacy.
template <>
struct RecordSchema<DiagnosticPolicyRecord> {
    static constexpr auto keys = std::tuple{
        constant_field("userInitiated", true),
        NO_FULL_MANUSCRIPT,
        NO_FULL_SOURCES,
        NO_PROVIDER_CREDENTIALS,
        NO_PAYMENT_DATA,
    };
};

void to_json(Json& json, const DiagnosticPolicyRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<DiagnosticPackageRecord> {
    using Record = DiagnosticPackageRecord;
    static constexpr auto keys = std::tuple{
        field("packageId", &Record::package_id),
        field("projectId", &Record::project_id),
        field("packagePath", &Record::package_path),
        field("sha256", &Record::sha256),
        field("eventCount", &Record::event_count),
        field("integrityIssueCount", &Record::integrity_issue_count),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const DiagnosticPackageRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<DiagnosticWorkspaceRecord> {
    using Record = DiagnosticWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("policy", &Record::policy),
        field("events", &Record::events),
        field("integrityChecks", &Record::integrity_checks),
        field("latestPackage", &Record::latest_package),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const DiagnosticWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

// The view shows up to 50 events and a package carries up to 200; any limit passed in is clamped
// to [1, 500].
constexpr std::int64_t WORKSPACE_EVENT_LIMIT = 50;
constexpr std::int64_t PACKAGE_EVENT_LIMIT = 200;
constexpr std::int64_t MAX_EVENT_LIMIT = 500;
constexpr std::string_view PACKAGE_FILE_NAME = "folioxen-diagnostics.zip";

// The column order diagnostic_package_from_row reads.
constexpr std::string_view PACKAGE_COLUMNS =
    "id, project_id, package_path, sha256, event_count, integrity_issue_count, created_at";

// Present when its metadata can be read following links: a folder counts, a
// dangling link does not.
bool entry_exists(const std::filesystem::path& path) {
    // stat follows symbolic links, so a link to an existing file counts and a dangling link does
    // not.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string passed_or(bool passed, std::string_view otherwise) {
    return passed ? "passed" : std::string(otherwise);
}

// The project id must parse as a UUID and the payload as JSON; a bad payload fails the whole query
// as DatabaseFailure carrying the parser's message.
Result<DiagnosticEventRecord> diagnostic_event_from_row(const Statement& row) {
    DiagnosticEventRecord record;
    record.event_id = TRY(row.text(0));
    record.project_id = TRY(uuid_column(row, 1)).to_string();
    record.severity = TRY(row.text(2));
    record.component = TRY(row.text(3));
    record.code = TRY(row.text(4));
    record.message = TRY(row.text(5));
    const std::string payload = TRY(row.text(6));
    Result<Json> parsed = parse_json(payload, "payload_json");
    if (!parsed) return fail(LocalCoreError::database_failure(parsed.error().message()));
    record.payload = std::move(*parsed);
    record.created_at = TRY(row.text(7));
    return record;
}

Result<DiagnosticPackageRecord> diagnostic_package_from_row(const Statement& row) {
    DiagnosticPackageRecord record;
    record.package_id = TRY(row.text(0));
    record.project_id = TRY(uuid_column(row, 1)).to_string();
    record.package_path = TRY(row.text(2));
    record.sha256 = TRY(row.text(3));
    record.event_count = TRY(row.integer(4));
    record.integrity_issue_count = TRY(row.integer(5));
    record.created_at = TRY(row.text(6));
    return record;
}

// Parts of a member name that say its value is a credential, compared with
// the name's ASCII letters in lower case.
constexpr std::array<std::string_view, 5> CREDENTIAL_NAME_PARTS = {"key", "token", "secret", "password",
                                                                   "authorization"};

// Substring match, so any name containing one of the parts counts: "apiKey", "AccessToken" and
// also "keyboard". Only ASCII letters are lowered.
bool names_a_credential(std::string_view member_name) {
    std::string lowered(member_name);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return std::ranges::any_of(CREDENTIAL_NAME_PARTS,
                               [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

// Whether a member name is a plain word (ASCII letters, digits, `_`, `-`).
bool is_plain_member_name(std::string_view name) {
    // An empty name is never plain, and neither is one with a space, dot or non-ASCII character.
    return !name.empty() && std::ranges::all_of(name, [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
               (character >= '0' && character <= '9') || character == '_' || character == '-';
    });
}

// A member name as a package may carry it. A plain word that says its value
// is a credential ("apiKey", "authorization") names what was there and
// stays, its value being replaced; every other name is a text like any other
// (a map keyed by the credentials themselves would carry them in its names).
// Two names that read alike once sanitized keep the later member.
std::string package_member_name(const std::string& name) {
    // For example, "apiKey" is returned as is, while "api key" is sanitized like any text. A plain
    // credential name containing a word that starts with TEXT_PROVIDER_KEY_PREFIX is sanitized
    // too.
    if (is_plain_member_name(name) && names_a_credential(name) && !contains_word_start(name, TEXT_PROVIDER_KEY_PREFIX))
        return name;
    return sanitize_diagnostic_package_text(name);
}

// The payload as a package may carry it: every text and every member name
// sanitized, and the value of every member whose name says it holds a
// credential replaced whole (whatever its type; a null or a flag tells
// nothing and stays). The structure is kept.
Json sanitized_payload(const Json& value) {
    // Strings are sanitized; numbers, flags and null fall through to the unchanged return below.
    if (value.is_string()) return sanitize_diagnostic_package_text(value.get_ref<const std::string&>());
    if (value.is_array()) {
        Json copy = Json::array();
        for (const Json& item : value) copy.push_back(sanitized_payload(item));
        return copy;
    }
    if (!value.is_object()) return value;
    Json copy = Json::object();
    for (const auto& [name, member] : value.items()) {
        // For example, {"token": 42} and {"passwordHash": {...}} become the placeholder, while
        // {"token": null} and {"secret": false} keep their value.
        const bool credential = names_a_credential(name) && !member.is_null() && !member.is_boolean();
        copy[package_member_name(name)] =
            credential ? Json(std::string(REDACTION_PLACEHOLDER)) : sanitized_payload(member);
    }
    return copy;
}

// An event as a package carries it: every text read from its row sanitized
// like its message (the project id is the parsed UUID, written anew).
void sanitize_for_package(DiagnosticEventRecord& event) {
    // project_id is left out because it was rebuilt from the parsed UUID when the row was read.
    for (std::string* text : {&event.event_id, &event.severity, &event.component, &event.code, &event.message,
                              &event.created_at}) {
        *text = sanitize_diagnostic_package_text(*text);
    }
    event.payload = sanitized_payload(event.payload);
}

// Receives the project name already sanitized by create_diagnostic_package.
std::string readme_text(std::string_view package_id, std::string_view project_name, std::string_view created_at) {
    return fmt::format(
        "Folioxen diagnostic package\n\nPackage: {}\nProject: {}\nCreated: {}\n\n"
        "This package contains sanitized local metadata only.\n"
        "It does not contain full manuscript text, full source material, provider credentials, payment data, "
        "wallet data, or request headers.\n",
        package_id, project_name, created_at);
}

// What the package is made from, read on one connection closed before the
// archive is written.
struct PackageContents {
    std::vector<DiagnosticEventRecord> events;
    std::vector<std::string> migrations;
    std::vector<DiagnosticIntegrityCheckRecord> checks;
};

Result<PackageContents> read_package_contents(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    PackageContents contents;
    contents.events = TRY(query_diagnostic_events(connection, project.project_id(), PACKAGE_EVENT_LIMIT));
    // Each event is sanitized as soon as it is read, before anything serializes it.
    for (DiagnosticEventRecord& event : contents.events) sanitize_for_package(event);
    contents.migrations = TRY(query_rows(connection, "SELECT version FROM schema_migrations ORDER BY version", {},
                                         [](const Statement& row) { return row.text(0); }));
    for (std::string& migration : contents.migrations) migration = sanitize_diagnostic_package_text(migration);
    // Run on the same connection, so the checks see the same database the events came from.
    contents.checks = TRY(run_diagnostic_integrity_checks(project, connection));
    return contents;
}

}  // namespace

// Any status other than "passed" counts, so both "warning" and "failed" raise the issue count.
std::int64_t integrity_issue_count(const std::vector<DiagnosticIntegrityCheckRecord>& checks) {
    return std::ranges::count_if(checks, [](const auto& check) { return check.status != "passed"; });
}

Result<std::vector<DiagnosticIntegrityCheckRecord>> run_diagnostic_integrity_checks(const OpenedProject& project,
                                                                                     Connection& connection) {
    // Counts missing current artifact files first, then runs the overload that takes that count.
    const std::uint64_t missing = TRY(count_missing_current_artifact_files(project, connection));
    return run_diagnostic_integrity_checks(project, connection, missing);
}

Result<std::vector<DiagnosticIntegrityCheckRecord>> run_diagnostic_integrity_checks(
    const OpenedProject& project, Connection& connection, std::uint64_t missing) {
    // Distinct artifact ids, so an artifact with several marks counts once; with no rows at all,
    // value_or gives 0.
    const std::int64_t stale =
        TRY(query_single_i64(connection, "SELECT COUNT(DISTINCT artifact_id) FROM artifact_stale_marks", {}))
            .value_or(0);
    // Always four checks in this order; an absent manifest or database file, or a missing artifact
    // file, fails, while stale artifacts only warn.
    return std::vector<DiagnosticIntegrityCheckRecord>{
        {"PROJECT_MANIFEST_PRESENT", passed_or(entry_exists(project.root / "project.json"), "failed"),
         "项目清单文件存在性检查。"},
        {"LOCAL_DB_PRESENT", passed_or(entry_exists(project.root / "folioxen.sqlite3"), "failed"),
         "本地SQLite文件存在性检查。"},
        {"STALE_ARTIFACT_COUNT", passed_or(stale == 0, "warning"), fmt::format("stale Artifact 数量：{}", stale)},
        {"CURRENT_ARTIFACT_FILES", passed_or(missing == 0, "failed"), fmt::format("缺失当前Artifact文件数量：{}", missing)},
    };
}

Result<std::vector<DiagnosticEventRecord>> query_diagnostic_events(Connection& connection,
                                                                   std::string_view project_id, std::int64_t limit) {
    // For example, a limit of 0 becomes 1 and 1000 becomes 500.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, MAX_EVENT_LIMIT);
    std::vector<DiagnosticEventRecord> events = TRY(query_rows(
        connection,
        "SELECT id, project_id, severity, component, code, message, payload_json, created_at FROM diagnostic_events "
        "WHERE project_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
        {project_id, clamped}, diagnostic_event_from_row));
    // The query takes the newest events; reversing returns those same events oldest first.
    std::ranges::reverse(events);
    return events;
}

Result<DiagnosticPackageRecord> get_diagnostic_package(Connection& connection, std::string_view project_id,
                                                       std::string_view package_id) {
    std::vector<DiagnosticPackageRecord> rows = TRY(query_rows(
        connection,
        fmt::format("SELECT {} FROM diagnostic_packages WHERE id = ?1 AND project_id = ?2", PACKAGE_COLUMNS),
        {package_id, project_id}, diagnostic_package_from_row));
    // The row must match both the package id and the project; otherwise this is DatabaseFailure.
    if (rows.empty()) return fail(LocalCoreError::database_failure("query returned no rows"));
    return std::move(rows.front());
}

Result<DiagnosticWorkspaceRecord> get_diagnostic_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    DiagnosticWorkspaceRecord workspace;
    workspace.events = TRY(query_diagnostic_events(connection, project.project_id(), WORKSPACE_EVENT_LIMIT));
    workspace.integrity_checks = TRY(run_diagnostic_integrity_checks(project, connection));
    // The newest package by created_at, then by id; latest_package stays empty when the project
    // has none.
    std::vector<DiagnosticPackageRecord> latest = TRY(query_rows(
        connection,
        fmt::format("SELECT {} FROM diagnostic_packages WHERE project_id = ?1 ORDER BY created_at DESC, id DESC "
                    "LIMIT 1",
                    PACKAGE_COLUMNS),
        {project.project_id()}, diagnostic_package_from_row));
    if (!latest.empty()) workspace.latest_package = std::move(latest.front());
    // Always the time of the call, not the time of any event.
    workspace.updated_at = utc_now();
    return workspace;
}

Result<DiagnosticPackageRecord> create_diagnostic_package(const OpenedProject& project) {
    PackageContents contents = TRY(read_package_contents(project));

    // A fresh random id keeps each package in its own folder.
    const std::string package_id = random_uuid_text();
    const std::string package_path = fmt::format("diagnostics/{}/{}", package_id, PACKAGE_FILE_NAME);
    const std::string created_at = utc_now();
    const std::filesystem::path target = project.root / package_path;
    const std::int64_t issue_count = integrity_issue_count(contents.checks);
    // The manifest's texts are the author's to edit, and pass the rule too.
    const std::string project_name = sanitize_diagnostic_package_text(project.manifest.name);
    const std::string workflow_version = sanitize_diagnostic_package_text(project.manifest.workflow_version);
    const auto event_count = static_cast<std::int64_t>(contents.events.size());

    const Json diagnostics = {
        {"createdAt", created_at},
        {"diagnosticPolicy", DiagnosticPolicyRecord{}},
        {"eventCount", event_count},
        {"events", contents.events},
        {"integrityChecks", contents.checks},
        {"integrityIssueCount", issue_count},
        {"migrations", contents.migrations},
        {"packageId", package_id},
        {"projectId", project.project_id()},
        {"projectName", project_name},
        {"schemaVersion", 1},
        {"workflowVersion", workflow_version},
    };
    const Json manifest = {
        {"createdAt", created_at},
        {"files", {"README.txt", "diagnostics.json", "manifest.json"}},
        {"packageId", package_id},
        {"privacy", DiagnosticPolicyRecord{}},
        {"schemaVersion", 1},
    };
    // A serialization failure returns here, before any file is written.
    std::string diagnostics_text = TRY(to_pretty_json(diagnostics, target));
    std::string manifest_text = TRY(to_pretty_json(manifest, target));
    std::vector<ZipEntry> entries;
    entries.push_back({"README.txt", readme_text(package_id, project_name, created_at)});
    entries.push_back({"diagnostics.json", std::move(diagnostics_text)});
    entries.push_back({"manifest.json", std::move(manifest_text)});
    // The archive bytes are built in memory and written atomically; the hash stored at the insert
    // is taken from these same bytes, so the row matches the file.
    const std::string archive = TRY(render_zip_from_owned(target, std::move(entries)));
    TRY(atomic_write_bytes(target, archive));

    // A new connection, opened only after the archive is in place; a failing insert leaves the
    // archive on disk with no row.
    Connection connection = TRY(open_connection(project.db_path));
    TRY(connection.execute(
        "INSERT INTO diagnostic_packages (id, project_id, package_path, sha256, event_count, integrity_issue_count, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {package_id, project.project_id(), package_path, sha256_hex(archive), event_count, issue_count, created_at}));
    // Reads the row back, so the caller gets the record as the database stored it.
    return get_diagnostic_package(connection, project.project_id(), package_id);
}

}  // namespace folioxen
