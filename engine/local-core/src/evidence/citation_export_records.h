#pragma once

// The rows of `citation_exports`: written once by create_citation_export and
// then only read (the citation workspace's latest export, the export's own
// read-back, the activity view).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"

namespace folioxen {

struct CitationExportRecord {
    std::string export_id;
    std::string project_id;  // lowercase hyphenated
    std::string package_path;
    std::string markdown_path;
    std::string json_path;
    std::string csl_json_path;
    std::string markdown_sha256;
    std::string json_sha256;
    std::string csl_json_sha256;
    std::string sha256;  // of the ZIP
    std::int64_t claim_count = 0;
    std::int64_t source_count = 0;
    std::int64_t citation_count = 0;
    std::int64_t pending_claim_count = 0;
    std::string created_at;
};
void to_json(Json& json, const CitationExportRecord& record);

// One file of an export as the citation workspace lists it.
struct CitationExportFileRecord {
    std::string format;  // "markdown", "json", "csl_json" or "zip"
    std::string path;
    std::string sha256;
};
void to_json(Json& json, const CitationExportFileRecord& record);

// The columns of `citation_exports` in table order, for SELECT lists.
inline constexpr std::string_view CITATION_EXPORT_COLUMNS =
    "id, project_id, package_path, markdown_path, json_path, csl_json_path, markdown_sha256, json_sha256, "
    "csl_json_sha256, sha256, claim_count, source_count, citation_count, pending_claim_count, created_at";

// A row of the fifteen columns above. A project id that is not a UUID, a null
// text or a count that is not an integer is DatabaseFailure.
Result<CitationExportRecord> citation_export_from_row(const Statement& row);

// The export `export_id` of the project; a missing row, or one of another
// project, is InvalidCitationExportRequest "citation export not found: {}".
Result<CitationExportRecord> get_citation_export(Connection& connection, std::string_view project_id,
                                                 std::string_view export_id);

// The newest export of the project (by created_at, the greater id breaking a
// tie within one second), or none.
Result<std::optional<CitationExportRecord>> latest_citation_export(Connection& connection,
                                                                   std::string_view project_id);

}  // namespace folioxen
