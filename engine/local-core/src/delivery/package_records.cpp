/*
 * Maps delivery_packages rows to DeliveryPackageRecord and then to JSON. package_columns fixes the
 * column order that delivery_package_from_row reads by index, and both queries select through it,
 * so the string and the reader must change together. Listing returns a project's packages newest
 * first. Fetching one package requires both its id and its project to match.
 */
#include "delivery/package_records.h"

#include "base/json_record.h"

#include <fmt/format.h>
#include <tuple>

namespace folioxen {

namespace {

// The order matches the indices read in delivery_package_from_row and the column list of the
// INSERT in package.cpp.
constexpr std::string_view package_columns =
    "id, project_id, package_path, manifest_path, markdown_path, docx_path, verification_report_path, "
    "manifest_sha256, markdown_sha256, docx_sha256, verification_report_sha256, sha256, chapter_count, "
    "artifact_count, total_words, status, created_at";

// A column of an unexpected type fails the whole row through TRY. Column 1 must parse as a UUID.
Result<DeliveryPackageRecord> delivery_package_from_row(const Statement& row) {
    DeliveryPackageRecord record;
    record.package_id = TRY(row.text(0));
    record.project_id = TRY(uuid_column(row, 1));
    record.package_path = TRY(row.text(2));
    record.manifest_path = TRY(row.text(3));
    record.markdown_path = TRY(row.text(4));
    record.docx_path = TRY(row.text(5));
    record.verification_report_path = TRY(row.text(6));
    record.manifest_sha256 = TRY(row.text(7));
    record.markdown_sha256 = TRY(row.text(8));
    record.docx_sha256 = TRY(row.text(9));
    record.verification_report_sha256 = TRY(row.text(10));
    record.sha256 = TRY(row.text(11));
    record.chapter_count = TRY(row.integer(12));
    record.artifact_count = TRY(row.integer(13));
    record.total_words = TRY(row.integer(14));
    record.status = TRY(row.text(15));
    record.created_at = TRY(row.text(16));
    return record;
}

}  // namespace

template <>
struct RecordSchema<DeliveryPackageRecord> {
    using Record = DeliveryPackageRecord;
    // Each key reads one member directly, except projectId, which is computed as the UUID's text
    // form.
    static constexpr auto keys = std::tuple{
        field("packageId", &Record::package_id),
        computed_field("projectId", [](const Record& record) { return record.project_id.to_string(); }),
        field("packagePath", &Record::package_path),
        field("manifestPath", &Record::manifest_path),
        field("markdownPath", &Record::markdown_path),
        field("docxPath", &Record::docx_path),
        field("verificationReportPath", &Record::verification_report_path),
        field("manifestSha256", &Record::manifest_sha256),
        field("markdownSha256", &Record::markdown_sha256),
        field("docxSha256", &Record::docx_sha256),
        field("verificationReportSha256", &Record::verification_report_sha256),
        field("sha256", &Record::sha256),
        field("chapterCount", &Record::chapter_count),
        field("artifactCount", &Record::artifact_count),
        field("totalWords", &Record::total_words),
        field("status", &Record::status),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const DeliveryPackageRecord& record) {
    write_json_record(json, record);
}

// Opens its own connection. Rows are sorted by the created_at text, newest first, with id breaking
// ties, so equal timestamps still come out in a fixed order.
Result<std::vector<DeliveryPackageRecord>> list_delivery_packages(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_rows(connection,
                      fmt::format("SELECT {} FROM delivery_packages WHERE project_id = ?1 "
                                  "ORDER BY created_at DESC, id DESC",
                                  package_columns),
                      {project.project_id()}, delivery_package_from_row);
}

Result<DeliveryPackageRecord> get_delivery_package(Connection& connection, const Uuid& project_id,
                                                   std::string_view package_id) {
    std::vector<DeliveryPackageRecord> records = TRY(query_rows(
        connection, fmt::format("SELECT {} FROM delivery_packages WHERE id = ?1 AND project_id = ?2", package_columns),
        {package_id, project_id.to_string()}, delivery_package_from_row));
    // No match, including a package that belongs to another project, is reported as a database
    // failure rather than as a missing package.
    if (records.empty()) return fail(LocalCoreError::database_failure("query returned no rows"));
    return std::move(records.front());
}

}  // namespace folioxen
