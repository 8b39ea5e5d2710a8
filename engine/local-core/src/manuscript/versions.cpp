/*
 * Reads the stored versions of an artifact from the project database and compares their snapshot
 * files. version_query is the shared SELECT; callers append a condition or an ordering, and rows
 * are mapped through artifact_version_detail_from_row. diff_artifact_versions looks up both
 * versions on one connection and ends that connection's lifetime. It then reads both snapshots as
 * UTF-8 through read_project_text_file and passes the texts to diff_text_lines.
 */
#include "manuscript/versions.h"

#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"
#include "manuscript/artifact_write.h"

namespace folioxen {

template <>
struct RecordSchema<ArtifactVersionDetailRecord> {
    using Record = ArtifactVersionDetailRecord;
    // The shared version keys come first, followed by the three keys only this record carries.
    static constexpr auto keys = std::tuple{
        ARTIFACT_VERSION_KEYS<Record>,
        field("createdByTaskId", &Record::created_by_task_id),
        field("createdAt", &Record::created_at),
        field("snapshotPath", &Record::snapshot_path),
    };
};

void to_json(Json& json, const ArtifactVersionDetailRecord& record) {
    write_json_record(json, record);
}

namespace {

// The versions of one artifact of one project; callers add their condition
// and order.
constexpr std::string_view version_query = R"sql(
SELECT v.artifact_id, v.id, v.version_no, v.sha256, v.word_count, v.created_by_task_id, v.created_at
FROM artifact_versions v
JOIN artifacts a ON a.id = v.artifact_id
WHERE a.project_id = ?1 AND v.artifact_id = ?2
)sql";

}  // namespace

// Column indices follow the SELECT order of version_query. A NULL word count becomes 0.
Result<ArtifactVersionDetailRecord> artifact_version_detail_from_row(const Statement& row) {
    ArtifactVersionDetailRecord record;
    record.artifact_id = TRY(row.text(0));
    record.version_id = TRY(row.text(1));
    record.version_no = TRY(row.integer(2));
    record.sha256 = TRY(row.text(3));
    record.word_count = TRY(row.optional_integer(4)).value_or(0);
    record.created_by_task_id = TRY(row.optional_text(5));
    record.created_at = TRY(row.text(6));
    // The snapshot path is not read from the row; it is derived from the artifact id and version
    // number.
    record.snapshot_path = artifact_snapshot_path(record.artifact_id, record.version_no);
    return record;
}

Result<void> ensure_artifact_in_project(Connection& connection, std::string_view project_id,
                                        std::string_view artifact_id) {
    // A row comes back only when the id and the project both match, so an artifact of another
    // project counts as not found.
    const std::optional<std::int64_t> found = TRY(query_single_i64(
        connection, "SELECT 1 FROM artifacts WHERE id = ?1 AND project_id = ?2", {artifact_id, project_id}));
    if (!found) return fail(LocalCoreError::artifact_not_found(std::string(artifact_id)));
    return {};
}

Result<ArtifactVersionDetailRecord> get_artifact_version_detail(Connection& connection, std::string_view project_id,
                                                                std::string_view artifact_id,
                                                                std::int64_t version_no) {
    // The appended condition binds the version number as ?3, after the project and artifact ids
    // used by the base query.
    Statement statement =
        TRY(connection.prepare(fmt::format("{} AND v.version_no = ?3 LIMIT 1", version_query)));
    TRY(statement.bind({project_id, artifact_id, version_no}));
    // No row covers an unknown version, an unknown artifact, and an artifact of another project
    // alike.
    if (!TRY(statement.step())) {
        return fail(LocalCoreError::artifact_version_not_found(std::string(artifact_id), version_no));
    }
    return artifact_version_detail_from_row(statement);
}

Result<std::vector<ArtifactVersionDetailRecord>> list_artifact_versions(const OpenedProject& project,
                                                                        std::string_view artifact_id) {
    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
    // The explicit check makes an unknown artifact an error; a known artifact with no versions
    // yields an empty list.
    TRY(ensure_artifact_in_project(connection, project_id, artifact_id));
    return query_rows(connection, fmt::format("{} ORDER BY v.version_no", version_query), {project_id, artifact_id},
                      artifact_version_detail_from_row);
}

Result<std::string> read_project_text_file(const std::filesystem::path& root, std::string_view relative_path) {
    // A refused path returns before anything is joined to the root or read.
    const std::string normalized = TRY(normalize_relative_path(relative_path));
    const std::filesystem::path path = root / normalized;
    std::string text = TRY(read_file_bytes(path));
    // UTF-8 validity is checked on the whole file after it has been read.
    if (!is_valid_utf8(text)) {
        return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::illegal_byte_sequence),
                                               "stream did not contain valid UTF-8"));
    }
    return text;
}

Result<std::string> read_artifact_snapshot(const std::filesystem::path& root, std::string_view snapshot_path) {
    return read_project_text_file(root, snapshot_path);
}

Result<std::vector<ArtifactDiffLineRecord>> diff_artifact_versions(const OpenedProject& project,
                                                                   std::string_view artifact_id,
                                                                   std::int64_t from_version_no,
                                                                   std::int64_t to_version_no) {
    ArtifactVersionDetailRecord from;
    ArtifactVersionDetailRecord to;
    {
        // Closed before the snapshots are read.
        Connection connection = TRY(open_connection(project.db_path));
        const std::string project_id = project.project_id();
        // from is looked up first, so when both lookups would fail, the error names
        // from_version_no.
        from = TRY(get_artifact_version_detail(connection, project_id, artifact_id, from_version_no));
        to = TRY(get_artifact_version_detail(connection, project_id, artifact_id, to_version_no));
    }
    const std::string old_text = TRY(read_artifact_snapshot(project.root, from.snapshot_path));
    const std::string new_text = TRY(read_artifact_snapshot(project.root, to.snapshot_path));
    // The diff itself can still fail when the versions are too large to compare.
    return diff_text_lines(old_text, new_text);
}

}  // namespace folioxen
