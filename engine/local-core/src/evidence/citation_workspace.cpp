/*
 * Builds the citation workspace for a chapter selection, which citation export reads.
 * build_citation_workspace checks each selected chapter, counts claims from their fact-claim
 * records, and loads every claim-chunk-source row of the project in one query. It then drops rows
 * outside the selection, sorts the rest, and takes files and updatedAt from the latest export if
 * there is one.
 */
#include "evidence/citation_workspace.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/ids.h"
#include "base/json_record.h"
#include "evidence/fact_claims.h"

namespace folioxen {

namespace {

constexpr std::string_view CITATION_ID_PREFIX = "citation-";
// Ids are the prefix plus this many leading hex digits of a SHA-256, 25 characters in all.
constexpr std::size_t CITATION_ID_DIGITS = 16;

// One statement over the whole project; the chapter selection is applied in
// memory afterwards.
constexpr std::string_view entries_sql = R"sql(
SELECT f.id, f.chapter_id, f.verification_status, f.claim_text, f.allowed_expression,
       s.id, m.title, s.path, s.sha256, c.id, cs.support_type, c.start_locator, f.risk_level
FROM fact_claims f
JOIN claim_sources cs ON cs.claim_id = f.id
JOIN source_chunks c ON c.id = cs.chunk_id
JOIN local_sources s ON s.id = c.source_id
LEFT JOIN source_import_metadata m ON m.source_id = s.id
WHERE f.project_id = ?1
ORDER BY f.created_at, f.id, c.ordinal
)sql";

// Indices follow the SELECT list of entries_sql. The title comes from the LEFT JOIN and is empty
// without import metadata; the inner joins mean a claim with no source binding yields no entry.
Result<CitationEntryRecord> entry_from_row(const Statement& row) {
    CitationEntryRecord entry;
    entry.claim_id = TRY(row.text(0));
    entry.chapter_id = TRY(row.optional_text(1));
    entry.claim_status = TRY(row.text(2));
    entry.claim_text = TRY(row.text(3));
    entry.allowed_expression = TRY(row.optional_text(4));
    entry.source_id = TRY(row.text(5));
    entry.source_title = TRY(row.optional_text(6));
    entry.source_path = TRY(row.optional_text(7));
    entry.source_sha256 = TRY(row.text(8));
    entry.chunk_id = TRY(row.text(9));
    entry.support_type = TRY(row.text(10));
    entry.locator = TRY(row.optional_text(11));
    entry.risk_level = TRY(row.text(12));
    // Derived, not stored, so a given claim, chunk and support type have the same id in every
    // workspace and export.
    entry.citation_id = citation_id(entry.claim_id, entry.chunk_id, entry.support_type);
    return entry;
}

bool in_selection(const std::optional<std::string>& chapter_id, const std::set<std::string, std::less<>>& selection) {
    // An empty selection admits every claim, chapterless ones included; a non-empty one never
    // admits a claim without a chapter.
    return selection.empty() || (chapter_id && selection.contains(*chapter_id));
}

std::vector<CitationExportFileRecord> export_files(const CitationExportRecord& latest) {
    return {
        {.format = "markdown", .path = latest.markdown_path, .sha256 = latest.markdown_sha256},
        {.format = "json", .path = latest.json_path, .sha256 = latest.json_sha256},
        {.format = "csl_json", .path = latest.csl_json_path, .sha256 = latest.csl_json_sha256},
        {.format = "zip", .path = latest.package_path, .sha256 = latest.sha256},
    };
}

}  // namespace

template <>
struct RecordSchema<CitationEntryRecord> {
    using Record = CitationEntryRecord;
    static constexpr auto keys = std::tuple{
        field("citationId", &Record::citation_id),
        field("claimId", &Record::claim_id),
        field("chapterId", &Record::chapter_id),
        field("claimStatus", &Record::claim_status),
        field("claimText", &Record::claim_text),
        field("allowedExpression", &Record::allowed_expression),
        field("sourceId", &Record::source_id),
        field("sourceTitle", &Record::source_title),
        field("sourcePath", &Record::source_path),
        field("sourceSha256", &Record::source_sha256),
        field("chunkId", &Record::chunk_id),
        field("supportType", &Record::support_type),
        field("locator", &Record::locator),
        field("riskLevel", &Record::risk_level),
    };
};

void to_json(Json& json, const CitationEntryRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<CitationWorkspaceRecord> {
    using Record = CitationWorkspaceRecord;
    // formats comes from CITATION_EXPORT_FORMATS, not the record, so every workspace lists the
    // same formats.
    static constexpr auto keys = std::tuple{
        field("entries", &Record::entries),
        field("claimCount", &Record::claim_count),
        field("sourceCount", &Record::source_count),
        field("pendingClaimCount", &Record::pending_claim_count),
        field("unsupportedClaimCount", &Record::unsupported_claim_count),
        field("exportReady", &Record::export_ready),
        constant_field("formats", CITATION_EXPORT_FORMATS),
        field("files", &Record::files),
        field("latestExportPath", &Record::latest_export_path),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const CitationWorkspaceRecord& record) {
    write_json_record(json, record);
}

// Example: claim c1, chunk k1, support direct hash "c1:k1:direct" and keep its first 16 hex digits
// after "citation-".
std::string citation_id(std::string_view claim_id, std::string_view chunk_id, std::string_view support_type) {
    std::string key;
    key.append(claim_id).append(":").append(chunk_id).append(":").append(support_type);
    return std::string(CITATION_ID_PREFIX).append(sha256_hex(key).substr(0, CITATION_ID_DIGITS));
}

Result<void> ensure_chapter_in_project(Connection& connection, std::string_view project_id,
                                       std::string_view chapter_id) {
    // No row covers both an unknown chapter and one of another project; the failure is
    // InvalidFactClaimRequest.
    const std::optional<std::int64_t> found = TRY(query_single_i64(
        connection, "SELECT 1 FROM chapters WHERE id = ?1 AND project_id = ?2", {chapter_id, project_id}));
    if (!found) {
        return fail(LocalCoreError::invalid_fact_claim_request("chapter does not belong to project: " +
                                                               std::string(chapter_id)));
    }
    return {};
}

Result<CitationWorkspaceRecord> build_citation_workspace(Connection& connection, const OpenedProject& project,
                                                         std::span<const std::string> chapter_ids) {
    const std::string project_id = project.project_id();
    // Every id is checked before counting, so one bad id fails the call; repeats are checked again
    // and then collapse in the set.
    for (const std::string& chapter_id : chapter_ids) TRY(ensure_chapter_in_project(connection, project_id, chapter_id));
    const std::set<std::string, std::less<>> selection(chapter_ids.begin(), chapter_ids.end());

    CitationWorkspaceRecord workspace;
    std::optional<std::string> latest_claim_update;
    // Counts come from claim records, not entries, so a claim without bindings still counts.
    // Example: three selected claims, one pending and one unbound, give claim, pending and
    // unsupported counts of 3, 1 and 1.
    for (const FactClaimRecord& claim : TRY(query_fact_claims_by_id(connection, project_id, std::nullopt))) {
        if (!in_selection(claim.chapter_id, selection)) continue;
        ++workspace.claim_count;
        workspace.pending_claim_count += claim.verification_status == "pending";
        workspace.unsupported_claim_count += claim.source_bindings.empty();
        if (!latest_claim_update || *latest_claim_update < claim.updated_at) latest_claim_update = claim.updated_at;
    }

    std::vector<CitationEntryRecord> entries = TRY(query_rows(connection, entries_sql, {project_id}, entry_from_row));
    std::erase_if(entries, [&](const CitationEntryRecord& entry) { return !in_selection(entry.chapter_id, selection); });
    // Stable, so the final order is claim id, chunk id, support type, with full ties keeping the
    // SQL order.
    std::ranges::stable_sort(entries, {}, [](const CitationEntryRecord& entry) {
        return std::tie(entry.claim_id, entry.chunk_id, entry.support_type);
    });
    // Views into the entries' strings, read for the size before the entries are moved.
    std::set<std::string_view> sources;
    for (const CitationEntryRecord& entry : entries) sources.insert(entry.source_id);
    workspace.source_count = static_cast<std::int64_t>(sources.size());
    workspace.entries = std::move(entries);
    // In the example above, the unbound claim alone makes the selection not export-ready, however
    // many sources the others have.
    workspace.export_ready =
        workspace.claim_count >= 1 && workspace.unsupported_claim_count == 0 && workspace.source_count >= 1;

    if (std::optional<CitationExportRecord> latest = TRY(latest_citation_export(connection, project_id))) {
        workspace.files = export_files(*latest);
        workspace.latest_export_path = latest->package_path;
        workspace.updated_at = latest->created_at;
    } else {
        // The current time is used only when no claim is selected, since latest_claim_update is
        // set by any selected claim.
        workspace.updated_at = latest_claim_update ? *latest_claim_update : utc_now();
    }
    return workspace;
}

Result<CitationWorkspaceRecord> get_citation_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_citation_workspace(connection, project, {});
}

}  // namespace folioxen
