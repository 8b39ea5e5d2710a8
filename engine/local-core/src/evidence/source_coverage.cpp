/*
 * Builds a per-source coverage view of a project. For each source it lists the artifacts that
 * depend on the source and the fact claims bound to its paragraphs, then derives a status of
 * parse_failed, stale, covered or unused and totals these over the project.
 * get_source_coverage_workspace reads the sources, then all artifact links and all claim links in
 * one statement each, hands the links to their sources by id, summarises each source, sorts and
 * counts, in that order. Summaries need the links, and the counts need the statuses.
 * write_source_coverage_json writes the same workspace by hand in ascending key order, while the
 * to_json overloads write it through the generic record writer.
 */
#include "evidence/source_coverage.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"
#include "store/db.h"

namespace folioxen {

// Each schema lists its keys in member order; the hand-written writer below must emit the same key
// names for the two outputs to agree.
template <>
struct RecordSchema<SourceCoverageArtifactLinkRecord> {
    using Record = SourceCoverageArtifactLinkRecord;
    static constexpr auto keys = std::tuple{
        field("artifactId", &Record::artifact_id),
        field("artifactType", &Record::artifact_type),
        field("chapterId", &Record::chapter_id),
        field("sectionId", &Record::section_id),
        field("path", &Record::path),
        field("stale", &Record::stale),
        field("staleReason", &Record::stale_reason),
    };
};

void to_json(Json& json, const SourceCoverageArtifactLinkRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SourceCoverageClaimLinkRecord> {
    using Record = SourceCoverageClaimLinkRecord;
    static constexpr auto keys = std::tuple{
        field("claimId", &Record::claim_id),
        field("chunkId", &Record::chunk_id),
        field("chapterId", &Record::chapter_id),
        field("status", &Record::status),
        field("supportType", &Record::support_type),
        field("locator", &Record::locator),
    };
};

void to_json(Json& json, const SourceCoverageClaimLinkRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SourceCoverageSourceRecord> {
    using Record = SourceCoverageSourceRecord;
    static constexpr auto keys = std::tuple{
        field("sourceId", &Record::source_id),
        field("title", &Record::title),
        field("fileType", &Record::file_type),
        field("managedPath", &Record::managed_path),
        field("originalPath", &Record::original_path),
        field("sha256", &Record::sha256),
        field("sizeBytes", &Record::size_bytes),
        field("modifiedAt", &Record::modified_at),
        field("sendPolicy", &Record::send_policy),
        field("parseStatus", &Record::parse_status),
        field("chunkCount", &Record::chunk_count),
        field("artifactCount", &Record::artifact_count),
        field("claimCount", &Record::claim_count),
        field("staleArtifactCount", &Record::stale_artifact_count),
        field("status", &Record::status),
        field("staleReasons", &Record::stale_reasons),
        field("rebuildRecommended", &Record::rebuild_recommended),
        field("updatedAt", &Record::updated_at),
        field("artifacts", &Record::artifacts),
        field("claims", &Record::claims),
    };
};

void to_json(Json& json, const SourceCoverageSourceRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SourceCoverageWorkspaceRecord> {
    using Record = SourceCoverageWorkspaceRecord;
    // The two privacy markers are fixed entries that carry their own key and value.
    // write_source_coverage_json writes them from the same constants.
    static constexpr auto keys = std::tuple{
        field("totalSourceCount", &Record::total_source_count),
        field("coveredSourceCount", &Record::covered_source_count),
        field("unusedSourceCount", &Record::unused_source_count),
        field("staleSourceCount", &Record::stale_source_count),
        field("parseFailedSourceCount", &Record::parse_failed_source_count),
        field("restrictedSourceCount", &Record::restricted_source_count),
        field("totalArtifactLinks", &Record::total_artifact_links),
        field("totalClaimLinks", &Record::total_claim_links),
        NO_FULL_SOURCE_TEXT,
        NO_PROVIDER_CREDENTIALS,
        field("sources", &Record::sources),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const SourceCoverageWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

// summarise_links assigns these words and status_rank and count_sources compare against them, so a
// renamed word changes every site together.
constexpr std::string_view PARSE_FAILED = "parse_failed";
constexpr std::string_view STALE = "stale";
constexpr std::string_view COVERED = "covered";
constexpr std::string_view UNUSED = "unused";

// The project's sources, newest update first, with their import metadata
// (null columns without a metadata row) and paragraph counts.
constexpr std::string_view sources_sql = R"sql(
SELECT s.id, m.title, s.file_type, s.path, m.original_path, s.sha256, m.size_bytes, m.modified_at,
       s.send_policy, s.parse_status,
       (SELECT COUNT(*) FROM source_chunks c WHERE c.source_id = s.id),
       s.updated_at
FROM local_sources s
LEFT JOIN source_import_metadata m ON m.source_id = s.id
WHERE s.project_id = ?1
ORDER BY s.updated_at DESC, s.id
)sql";

// The links of every source of the project, each source's rows in the order
// its list shows them. Reading all links in two statements keeps the cost
// proportional to the links, not to sources times bindings (claim_sources
// has no index by paragraph).
//
// One row per artifact, section and mark: an artifact that is current for
// two sections, or marked twice for the source, gives two links.
constexpr std::string_view artifact_links_sql = R"sql(
SELECT d.source_id, a.id, a.artifact_type, a.chapter_id, sec.id, a.path, mark.reason
FROM artifact_source_dependencies d
JOIN artifacts a ON a.id = d.artifact_id
LEFT JOIN sections sec ON sec.current_artifact_id = a.id
LEFT JOIN artifact_stale_marks mark ON mark.artifact_id = a.id AND mark.source_id = d.source_id
WHERE a.project_id = ?1
ORDER BY d.source_id, mark.created_at IS NULL, mark.created_at DESC, a.id
)sql";

// Joining through source_chunks drops bindings whose paragraph row is gone. A claim bound to three
// paragraphs of one source gives three rows: claimCount counts it once, while totalClaimLinks
// counts three.
constexpr std::string_view claim_links_sql = R"sql(
SELECT c.source_id, f.id, cs.chunk_id, f.chapter_id, f.verification_status, cs.support_type, c.start_locator
FROM claim_sources cs
JOIN source_chunks c ON c.id = cs.chunk_id
JOIN fact_claims f ON f.id = cs.claim_id
WHERE f.project_id = ?1
ORDER BY c.source_id, f.updated_at DESC, f.id, c.ordinal
)sql";

// A link row with the id of the source it belongs to.
template <typename Link>
struct SourceLink {
    // Link records have no source id member, so the id travels beside the link until distribute
    // places it.
    std::string source_id;
    Link link;
};

// Indices follow sources_sql. Column 10 is a COUNT subquery, so it is never null, while title,
// original path, size and modified time are null when no metadata row exists.
Result<SourceCoverageSourceRecord> source_from_row(const Statement& row) {
    SourceCoverageSourceRecord record;
    record.source_id = TRY(row.text(0));
    record.title = TRY(row.optional_text(1));
    record.file_type = TRY(row.text(2));
    record.managed_path = TRY(row.text(3));
    record.original_path = TRY(row.optional_text(4));
    record.sha256 = TRY(row.text(5));
    record.size_bytes = TRY(row.optional_integer(6));
    record.modified_at = TRY(row.optional_text(7));
    record.send_policy = TRY(row.text(8));
    record.parse_status = TRY(row.text(9));
    record.chunk_count = TRY(row.integer(10));
    record.updated_at = TRY(row.text(11));
    return record;
}

// stale is derived from whether a mark row matched. Without a mark, the LEFT JOIN leaves the
// reason null and the link counts as current.
Result<SourceLink<SourceCoverageArtifactLinkRecord>> artifact_link_from_row(const Statement& row) {
    SourceLink<SourceCoverageArtifactLinkRecord> row_link;
    row_link.source_id = TRY(row.text(0));
    SourceCoverageArtifactLinkRecord& link = row_link.link;
    link.artifact_id = TRY(row.text(1));
    link.artifact_type = TRY(row.text(2));
    link.chapter_id = TRY(row.optional_text(3));
    link.section_id = TRY(row.optional_text(4));
    link.path = TRY(row.text(5));
    link.stale_reason = TRY(row.optional_text(6));
    link.stale = link.stale_reason.has_value();
    return row_link;
}

// Column indices follow claim_links_sql; status is the claim's verification status, and chapter_id
// is the claim's chapter, not the paragraph's.
Result<SourceLink<SourceCoverageClaimLinkRecord>> claim_link_from_row(const Statement& row) {
    SourceLink<SourceCoverageClaimLinkRecord> row_link;
    row_link.source_id = TRY(row.text(0));
    SourceCoverageClaimLinkRecord& link = row_link.link;
    link.claim_id = TRY(row.text(1));
    link.chunk_id = TRY(row.text(2));
    link.chapter_id = TRY(row.optional_text(3));
    link.status = TRY(row.text(4));
    link.support_type = TRY(row.text(5));
    link.locator = TRY(row.optional_text(6));
    return row_link;
}

// Moves each link into the list of its source; links of sources that are
// not listed (none, as both come from the same project) are dropped.
template <typename Link>
void distribute(std::vector<SourceLink<Link>> links, std::vector<SourceCoverageSourceRecord>& sources,
                std::vector<Link> SourceCoverageSourceRecord::*list) {
    // Keys are views into the source records' ids; the sources vector is not resized while the map
    // is in use, so the views stay valid.
    std::unordered_map<std::string_view, SourceCoverageSourceRecord*> by_id;
    for (SourceCoverageSourceRecord& source : sources) by_id.emplace(source.source_id, &source);
    for (SourceLink<Link>& row : links) {
        // Rows arrive grouped by source in list order, so push_back keeps the statement's order
        // within each source's list.
        if (auto found = by_id.find(row.source_id); found != by_id.end()) {
            (found->second->*list).push_back(std::move(row.link));
        }
    }
}

// Counters, status and rebuild advice from the source's links.
void summarise_links(SourceCoverageSourceRecord& source) {
    // Counters start from their defaults and are only incremented here, so each source must be
    // summarised exactly once. The set sorts and removes duplicate reasons: three stale links with
    // reasons b, a and b give a stale count of 3 and reasons [a, b].
    std::set<std::string> reasons;
    for (const SourceCoverageArtifactLinkRecord& link : source.artifacts) {
        if (!link.stale) continue;
        ++source.stale_artifact_count;
        // stale is set only when stale_reason has a value, so this dereference always has a reason
        // to read.
        reasons.insert(*link.stale_reason);
    }
    // Views into the links' claim ids, which outlive the set; a claim bound to several paragraphs
    // of this source counts once.
    std::set<std::string_view> claims;
    for (const SourceCoverageClaimLinkRecord& link : source.claims) claims.insert(link.claim_id);
    // artifact_count counts link rows, not distinct artifacts; an artifact that is current for two
    // sections counts twice.
    source.artifact_count = static_cast<std::int64_t>(source.artifacts.size());
    source.claim_count = static_cast<std::int64_t>(claims.size());
    source.stale_reasons.assign(reasons.begin(), reasons.end());

    // Order gives precedence: a failed parse outranks staleness, and staleness outranks coverage.
    // A source whose parse failed and that has one stale artifact is parse_failed.
    if (source.parse_status == "failed") {
        source.status = PARSE_FAILED;
    } else if (source.stale_artifact_count > 0) {
        source.status = STALE;
    } else if (!source.artifacts.empty() || !source.claims.empty()) {
        source.status = COVERED;
    } else {
        source.status = UNUSED;
    }
    // A source with no paragraphs is advised a rebuild even when it is covered by artifact links.
    source.rebuild_recommended = source.chunk_count == 0 || source.status == PARSE_FAILED;
}

// Higher rank sorts first in the workspace: parse_failed, stale, unused, then covered and any
// other word.
int status_rank(std::string_view status) {
    if (status == PARSE_FAILED) return 4;
    if (status == STALE) return 3;
    if (status == UNUSED) return 2;
    return 1;
}

// restricted counts any send_policy other than exactly "allow_send". updated_at becomes the
// largest source updated_at compared as text, starting from the empty string.
void count_sources(SourceCoverageWorkspaceRecord& workspace) {
    for (const SourceCoverageSourceRecord& source : workspace.sources) {
        ++workspace.total_source_count;
        workspace.parse_failed_source_count += source.status == PARSE_FAILED;
        workspace.stale_source_count += source.status == STALE;
        workspace.covered_source_count += source.status == COVERED;
        workspace.unused_source_count += source.status == UNUSED;
        workspace.restricted_source_count += source.send_policy != "allow_send";
        workspace.total_artifact_links += source.artifact_count;
        workspace.total_claim_links += static_cast<std::int64_t>(source.claims.size());
        workspace.updated_at = std::max(workspace.updated_at, source.updated_at);
    }
}

}  // namespace

// Each call reads the database afresh on its own connection; nothing is cached or written.
Result<SourceCoverageWorkspaceRecord> get_source_coverage_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
    SourceCoverageWorkspaceRecord workspace;
    // Sources come newest update first; the stable sort below keeps that order only among sources
    // that tie on every key.
    workspace.sources = TRY(query_rows(connection, sources_sql, {project_id}, source_from_row));

    // Both link lists must be placed before summarise_links runs, because the status depends on
    // both.
    distribute(TRY(query_rows(connection, artifact_links_sql, {project_id}, artifact_link_from_row)),
               workspace.sources, &SourceCoverageSourceRecord::artifacts);
    distribute(TRY(query_rows(connection, claim_links_sql, {project_id}, claim_link_from_row)), workspace.sources,
               &SourceCoverageSourceRecord::claims);
    for (SourceCoverageSourceRecord& source : workspace.sources) summarise_links(source);

    // Order is rank descending, then stale artifact count descending, then source id ascending.
    // Example: two stale sources with 1 and 4 stale artifacts put the one with 4 first.
    std::ranges::stable_sort(workspace.sources, [](const auto& left, const auto& right) {
        const int left_rank = status_rank(left.status);
        const int right_rank = status_rank(right.status);
        if (left_rank != right_rank) return left_rank > right_rank;
        if (left.stale_artifact_count != right.stale_artifact_count) {
            return left.stale_artifact_count > right.stale_artifact_count;
        }
        return left.source_id < right.source_id;
    });
    // Counting runs after the summaries, since it reads each source's status.
    count_sources(workspace);
    // With no sources, count_sources leaves updated_at empty, so the current time fills it.
    if (workspace.sources.empty()) workspace.updated_at = utc_now();
    return workspace;
}

namespace {

// Keys in ascending byte order, as the generic value holds them.
void write_artifact_link(CompactJsonWriter& writer, const SourceCoverageArtifactLinkRecord& link) {
    // A new key must be inserted at its byte-order position; path sits between chapterId and
    // sectionId because p sorts between c and s.
    writer.begin_object();
    writer.text("artifactId", link.artifact_id);
    writer.text("artifactType", link.artifact_type);
    writer.text_or_null("chapterId", link.chapter_id);
    writer.text("path", link.path);
    writer.text_or_null("sectionId", link.section_id);
    writer.boolean("stale", link.stale);
    writer.text_or_null("staleReason", link.stale_reason);
    writer.end_object();
}

// Byte order puts chapterId, chunkId and claimId first: after the shared c, h sorts before l, and
// hu before ha is decided at the third byte.
void write_claim_link(CompactJsonWriter& writer, const SourceCoverageClaimLinkRecord& link) {
    writer.begin_object();
    writer.text_or_null("chapterId", link.chapter_id);
    writer.text("chunkId", link.chunk_id);
    writer.text("claimId", link.claim_id);
    writer.text_or_null("locator", link.locator);
    writer.text("status", link.status);
    writer.text("supportType", link.support_type);
    writer.end_object();
}

// artifactCount precedes artifacts because uppercase C sorts before lowercase s. chunkCount
// precedes claimCount, and staleArtifactCount precedes staleReasons, by the same byte comparison.
void write_source(CompactJsonWriter& writer, const SourceCoverageSourceRecord& source) {
    writer.begin_object();
    writer.integer("artifactCount", source.artifact_count);
    writer.key("artifacts");
    writer.begin_array();
    for (const SourceCoverageArtifactLinkRecord& link : source.artifacts) write_artifact_link(writer, link);
    writer.end_array();
    writer.integer("chunkCount", source.chunk_count);
    writer.integer("claimCount", source.claim_count);
    writer.key("claims");
    writer.begin_array();
    for (const SourceCoverageClaimLinkRecord& link : source.claims) write_claim_link(writer, link);
    writer.end_array();
    writer.text("fileType", source.file_type);
    writer.text("managedPath", source.managed_path);
    writer.text_or_null("modifiedAt", source.modified_at);
    writer.text_or_null("originalPath", source.original_path);
    writer.text("parseStatus", source.parse_status);
    writer.boolean("rebuildRecommended", source.rebuild_recommended);
    writer.text("sendPolicy", source.send_policy);
    writer.text("sha256", source.sha256);
    writer.integer_or_null("sizeBytes", source.size_bytes);
    writer.text("sourceId", source.source_id);
    writer.integer("staleArtifactCount", source.stale_artifact_count);
    writer.key("staleReasons");
    writer.begin_array();
    for (const std::string& reason : source.stale_reasons) writer.text(reason);
    writer.end_array();
    writer.text("status", source.status);
    writer.text_or_null("title", source.title);
    writer.text("updatedAt", source.updated_at);
    writer.end_object();
}

}  // namespace

// The marker flags' keys and values come from their constants, so this writer does not fix them.
// The remaining keys follow in ascending byte order.
CompactJsonText write_source_coverage_json(const SourceCoverageWorkspaceRecord& workspace) {
    CompactJsonText json;
    CompactJsonWriter writer(json);
    writer.begin_object();
    writer.boolean(NO_FULL_SOURCE_TEXT.key, NO_FULL_SOURCE_TEXT.value);
    writer.boolean(NO_PROVIDER_CREDENTIALS.key, NO_PROVIDER_CREDENTIALS.value);
    writer.integer("coveredSourceCount", workspace.covered_source_count);
    writer.integer("parseFailedSourceCount", workspace.parse_failed_source_count);
    writer.integer("restrictedSourceCount", workspace.restricted_source_count);
    writer.key("sources");
    writer.begin_array();
    for (const SourceCoverageSourceRecord& source : workspace.sources) write_source(writer, source);
    writer.end_array();
    writer.integer("staleSourceCount", workspace.stale_source_count);
    writer.integer("totalArtifactLinks", workspace.total_artifact_links);
    writer.integer("totalClaimLinks", workspace.total_claim_links);
    writer.integer("totalSourceCount", workspace.total_source_count);
    writer.integer("unusedSourceCount", workspace.unused_source_count);
    writer.text("updatedAt", workspace.updated_at);
    writer.end_object();
    return json;
}

// A failed read returns its error before any JSON is written.
Result<CompactJsonText> get_source_coverage_workspace_json(const OpenedProject& project) {
    return write_source_coverage_json(TRY(get_source_coverage_workspace(project)));
}

}  // namespace folioxen
