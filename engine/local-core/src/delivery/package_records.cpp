#include "delivery/package_records.h"

#include <fmt/format.h>

namespace folioxen {

namespace {

constexpr std::string_view package_columns =
    "id, project_id, package_path, manifest_path, markdown_path, docx_path, verification_report_path, "
    "manifest_sha256, markdown_sha256, docx_sha256, verification_report_sha256, sha256, chapter_count, "
    "artifact_count, total_words, status, created_at";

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

void to_json(Json& json, const DeliveryPackageRecord& record) {
    json = Json::object();
    json["packageId"] = record.package_id;
    json["projectId"] = record.project_id.to_string();
    json["packagePath"] = record.package_path;
    json["manifestPath"] = record.manifest_path;
    json["markdownPath"] = record.markdown_path;
    json["docxPath"] = record.docx_path;
    json["verificationReportPath"] = record.verification_report_path;
    json["manifestSha256"] = record.manifest_sha256;
    json["markdownSha256"] = record.markdown_sha256;
    json["docxSha256"] = record.docx_sha256;
    json["verificationReportSha256"] = record.verification_report_sha256;
    json["sha256"] = record.sha256;
    json["chapterCount"] = record.chapter_count;
    json["artifactCount"] = record.artifact_count;
    json["totalWords"] = record.total_words;
    json["status"] = record.status;
    json["createdAt"] = record.created_at;
}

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
    if (records.empty()) return fail(LocalCoreError::database_failure("query returned no rows"));
    return std::move(records.front());
}

}  // namespace folioxen
