#include "manuscript/artifacts.h"

#include <filesystem>
#include <system_error>
#include <tuple>

#include "base/fs.h"
#include "base/json_record.h"

namespace folioxen {

template <>
struct RecordSchema<ArtifactRecord> {
    using Record = ArtifactRecord;
    static constexpr auto keys = std::tuple{
        field("artifactId", &Record::artifact_id),
        field("artifactType", &Record::artifact_type),
        field("path", &Record::path),
        field("currentVersion", &Record::current_version),
        field("sha256", &Record::sha256),
        field("stale", &Record::stale),
    };
};

void to_json(Json& json, const ArtifactRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<ArtifactDependencyRecord> {
    using Record = ArtifactDependencyRecord;
    static constexpr auto keys = std::tuple{
        field("artifactId", &Record::artifact_id),
        field("sourceIds", &Record::source_ids),
        field("staleReasons", &Record::stale_reasons),
    };
};

void to_json(Json& json, const ArtifactDependencyRecord& record) {
    write_json_record(json, record);
}

namespace {

// One row per artifact however many marks it has; the version join finds at
// most one row thanks to UNIQUE(artifact_id, version_no).
constexpr std::string_view list_artifacts_sql = R"sql(
SELECT a.id, a.artifact_type, a.path, a.current_version, v.sha256,
       EXISTS (SELECT 1 FROM artifact_stale_marks m WHERE m.artifact_id = a.id)
FROM artifacts a
LEFT JOIN artifact_versions v ON v.artifact_id = a.id AND v.version_no = a.current_version
WHERE a.project_id = ?1
ORDER BY a.path
)sql";

// Both lists of one artifact in one statement, so from one snapshot: its
// sources (kind 0) by id, then its stale reasons (kind 1) as
// "{reason}:{source}", marks of one second in the order they were recorded.
constexpr std::string_view artifact_dependencies_sql = R"sql(
SELECT 0, source_id, source_id, NULL FROM artifact_source_dependencies WHERE artifact_id = ?1
UNION ALL
SELECT 1, reason || ':' || source_id, created_at, rowid FROM artifact_stale_marks WHERE artifact_id = ?1
ORDER BY 1, 3, 4
)sql";

Result<ArtifactRecord> artifact_from_row(const Statement& row) {
    ArtifactRecord artifact;
    artifact.artifact_id = TRY(row.text(0));
    artifact.artifact_type = TRY(row.text(1));
    artifact.path = TRY(row.text(2));
    artifact.current_version = TRY(row.integer(3));
    artifact.sha256 = TRY(row.optional_text(4));
    artifact.stale = TRY(row.integer(5)) != 0;
    return artifact;
}

Result<std::string> first_text(const Statement& row) { return row.text(0); }

// True when the artifact's current file can be found: the stored path must be
// a safe relative path (a refused one is never joined to the root) and the
// file system must answer for it, following symbolic links.
bool current_file_present(const std::filesystem::path& root, std::string_view stored_path) {
    auto relative = normalize_relative_path(stored_path);
    if (!relative) return false;
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(root / *relative, code);
    return !code && std::filesystem::exists(status);
}

}  // namespace

Result<std::vector<ArtifactRecord>> list_artifacts(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_rows(connection, list_artifacts_sql, {project.project_id()}, artifact_from_row);
}

CompactJsonText write_artifacts_json(const std::vector<ArtifactRecord>& artifacts) {
    CompactJsonText json;
    CompactJsonWriter writer(json);
    writer.begin_array();
    for (const ArtifactRecord& artifact : artifacts) {
        writer.begin_object();
        writer.text("artifactId", artifact.artifact_id);
        writer.text("artifactType", artifact.artifact_type);
        writer.integer("currentVersion", artifact.current_version);
        writer.text("path", artifact.path);
        writer.text_or_null("sha256", artifact.sha256);
        writer.boolean("stale", artifact.stale);
        writer.end_object();
    }
    writer.end_array();
    return json;
}

Result<CompactJsonText> list_artifacts_json(const OpenedProject& project) {
    return write_artifacts_json(TRY(list_artifacts(project)));
}

Result<std::uint64_t> count_missing_current_artifact_files(const OpenedProject& project, Connection& connection) {
    const std::vector<std::string> paths =
        TRY(query_rows(connection, "SELECT path FROM artifacts WHERE project_id = ?1 ORDER BY path",
                       {project.project_id()}, first_text));
    std::uint64_t missing = 0;
    for (const std::string& path : paths) {
        if (!current_file_present(project.root, path)) ++missing;
    }
    return missing;
}

Result<ArtifactDependencyRecord> get_artifact_dependencies(const OpenedProject& project,
                                                           std::string_view artifact_id) {
    Connection connection = TRY(open_connection(project.db_path));
    Statement statement = TRY(connection.prepare(artifact_dependencies_sql));
    TRY(statement.bind({artifact_id}));
    ArtifactDependencyRecord record;
    record.artifact_id = std::string(artifact_id);
    while (TRY(statement.step())) {
        std::vector<std::string>& list = TRY(statement.integer(0)) == 0 ? record.source_ids : record.stale_reasons;
        list.push_back(TRY(statement.text(1)));
    }
    return record;
}

}  // namespace folioxen
