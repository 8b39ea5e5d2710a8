/*
 * Maps export rows to records and records to JSON. The two RecordSchema specializations pair each
 * member with its camelCase JSON key for write_json_record. citation_export_from_row turns a row
 * selected with CITATION_EXPORT_COLUMNS into a record, and both queries go through it via
 * query_rows.
 */
#include "evidence/citation_export_records.h"

#include <string>
#include <tuple>

#include "base/ids.h"
#include "base/json_record.h"

namespace folioxen {

template <>
struct RecordSchema<CitationExportRecord> {
    using Record = CitationExportRecord;
    // These are the JSON names: exportId, for one, holds the value read from the `id` column.
    static constexpr auto keys = std::tuple{
        field("exportId", &Record::export_id),
        field("projectId", &Record::project_id),
        field("packagePath", &Record::package_path),
        field("markdownPath", &Record::markdown_path),
        field("jsonPath", &Record::json_path),
        field("cslJsonPath", &Record::csl_json_path),
        field("markdownSha256", &Record::markdown_sha256),
        field("jsonSha256", &Record::json_sha256),
        field("cslJsonSha256", &Record::csl_json_sha256),
        field("sha256", &Record::sha256),
        field("claimCount", &Record::claim_count),
        field("sourceCount", &Record::source_count),
        field("citationCount", &Record::citation_count),
        field("pendingClaimCount", &Record::pending_claim_count),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const CitationExportRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<CitationExportFileRecord> {
    using Record = CitationExportFileRecord;
    static constexpr auto keys = std::tuple{
        field("format", &Record::format),
        field("path", &Record::path),
        field("sha256", &Record::sha256),
    };
};

void to_json(Json& json, const CitationExportFileRecord& record) {
    write_json_record(json, record);
}

// Indices follow CITATION_EXPORT_COLUMNS, so reordering that list breaks every read here. The
// project id is read and checked before anything else, and is stored as parse_uuid_for_db's result
// prints it rather than as the raw text.
Result<CitationExportRecord> citation_export_from_row(const Statement& row) {
    const std::string project_id = TRY(row.text(1));
    auto uuid = parse_uuid_for_db(project_id);
    if (!uuid) return fail(LocalCoreError::database_failure("invalid project id in row: " + project_id));
    CitationExportRecord record;
    record.export_id = TRY(row.text(0));
    record.project_id = uuid->to_string();
    record.package_path = TRY(row.text(2));
    record.markdown_path = TRY(row.text(3));
    record.json_path = TRY(row.text(4));
    record.csl_json_path = TRY(row.text(5));
    record.markdown_sha256 = TRY(row.text(6));
    record.json_sha256 = TRY(row.text(7));
    record.csl_json_sha256 = TRY(row.text(8));
    record.sha256 = TRY(row.text(9));
    record.claim_count = TRY(row.integer(10));
    record.source_count = TRY(row.integer(11));
    record.citation_count = TRY(row.integer(12));
    record.pending_claim_count = TRY(row.integer(13));
    record.created_at = TRY(row.text(14));
    return record;
}

Result<CitationExportRecord> get_citation_export(Connection& connection, std::string_view project_id,
                                                 std::string_view export_id) {
    const std::string sql =
        std::string("SELECT ").append(CITATION_EXPORT_COLUMNS).append(" FROM citation_exports "
                                                                      "WHERE project_id = ?1 AND id = ?2");
    std::vector<CitationExportRecord> rows =
        TRY(query_rows(connection, sql, {project_id, export_id}, citation_export_from_row));
    // Only the first row is used when any exist.
    if (rows.empty()) {
        return fail(LocalCoreError::invalid_citation_export_request("citation export not found: " +
                                                                    std::string(export_id)));
    }
    return std::move(rows.front());
}

Result<std::optional<CitationExportRecord>> latest_citation_export(Connection& connection,
                                                                   std::string_view project_id) {
    // id DESC with LIMIT 1 makes the pick deterministic even when several exports share
    // created_at.
    const std::string sql = std::string("SELECT ")
                                .append(CITATION_EXPORT_COLUMNS)
                                .append(" FROM citation_exports WHERE project_id = ?1 "
                                        "ORDER BY created_at DESC, id DESC LIMIT 1");
    std::vector<CitationExportRecord> rows = TRY(query_rows(connection, sql, {project_id}, citation_export_from_row));
    // Having no export yet is an empty optional, not an error as in get_citation_export.
    if (rows.empty()) return std::optional<CitationExportRecord>();
    return std::optional<CitationExportRecord>(std::move(rows.front()));
}

}  // namespace folioxen
