#include "evidence/project_search.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/text.h"
#include "base/unicode.h"
#include "store/db.h"

namespace folioxen {

template <>
struct RecordSchema<ProjectSearchResultRecord> {
    using Record = ProjectSearchResultRecord;
    static constexpr auto keys = std::tuple{
        field("resultId", &Record::result_id),
        field("resultType", &Record::result_type),
        field("title", &Record::title),
        field("snippet", &Record::snippet),
        field("score", &Record::score),
        field("sourceId", &Record::source_id),
        field("artifactId", &Record::artifact_id),
        field("claimId", &Record::claim_id),
        field("eventId", &Record::event_id),
        field("chapterId", &Record::chapter_id),
        field("path", &Record::path),
        field("occurredAt", &Record::occurred_at),
    };
};

void to_json(Json& json, const ProjectSearchResultRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<ProjectSearchWorkspaceRecord> {
    using Record = ProjectSearchWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("query", &Record::query),
        field("resultCount", &Record::result_count),
        field("results", &Record::results),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const ProjectSearchWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

constexpr std::int64_t MAX_SEARCH_LIMIT = 50;
constexpr std::size_t SNIPPET_LENGTH = 160;
constexpr std::string_view SNIPPET_ELLIPSIS = "...";

constexpr std::int64_t SOURCE_SCORE = 100;
constexpr std::int64_t ARTIFACT_SCORE = 90;
constexpr std::int64_t FACT_CLAIM_SCORE = 84;
constexpr std::int64_t EVENT_SCORE = 60;

// Every searched column is compared with the escaped pattern; `\` escapes
// `\`, `%` and `_` so the query is matched literally.
//
// The sources are walked in id order and their paragraphs through the
// (source_id, ordinal) index, so the rows come out in result order and the
// statement stops at the limit instead of matching and sorting every
// paragraph: CROSS JOIN fixes the loop order and the unary plus keeps the
// planner off the (project_id, path) index, whose order is not the result's.
// The sources whose path or title match are found once, by the subquery,
// rather than once per paragraph.
constexpr std::string_view source_section_sql = R"sql(
SELECT c.id, s.id, s.path, m.title, c.text_content
FROM local_sources s
CROSS JOIN source_chunks c ON c.source_id = s.id
LEFT JOIN source_import_metadata m ON m.source_id = s.id
WHERE +s.project_id = ?1
  AND (s.id IN (SELECT t.id
                FROM local_sources t
                LEFT JOIN source_import_metadata tm ON tm.source_id = t.id
                WHERE t.project_id = ?1 AND (t.path LIKE ?2 ESCAPE '\' OR tm.title LIKE ?2 ESCAPE '\'))
       OR c.text_content LIKE ?2 ESCAPE '\')
ORDER BY s.id, c.ordinal
LIMIT ?3
)sql";

constexpr std::string_view artifact_section_sql = R"sql(
SELECT id, artifact_type, path, chapter_id FROM artifacts WHERE project_id = ?1 ORDER BY path
)sql";

constexpr std::string_view fact_claim_section_sql = R"sql(
SELECT id, chapter_id, claim_text, verification_status
FROM fact_claims
WHERE project_id = ?1
  AND (id LIKE ?2 ESCAPE '\' OR claim_text LIKE ?2 ESCAPE '\' OR allowed_expression LIKE ?2 ESCAPE '\')
ORDER BY updated_at DESC, id
LIMIT ?3
)sql";

constexpr std::string_view event_section_sql = R"sql(
SELECT id, event_type, message, artifact_id, source_id, chapter_id, occurred_at
FROM workbench_events
WHERE project_id = ?1
  AND (id LIKE ?2 ESCAPE '\' OR event_type LIKE ?2 ESCAPE '\' OR message LIKE ?2 ESCAPE '\'
       OR artifact_id LIKE ?2 ESCAPE '\' OR source_id LIKE ?2 ESCAPE '\')
ORDER BY occurred_at DESC, id DESC
LIMIT ?3
)sql";

std::int64_t clamp_search_limit(std::int64_t limit) {
    if (limit < 2) return 1;
    return std::min(limit, MAX_SEARCH_LIMIT);
}

// A hit of one section; the result id is the section's type and the row id.
ProjectSearchResultRecord section_hit(std::string_view result_type, std::string_view id, std::string title,
                                      std::string_view matched_text, std::int64_t score) {
    ProjectSearchResultRecord hit;
    hit.result_id = std::string(result_type).append(":").append(id);
    hit.result_type = std::string(result_type);
    hit.title = std::move(title);
    hit.snippet = search_snippet(matched_text);
    hit.score = score;
    return hit;
}

Result<ProjectSearchResultRecord> source_hit_from_row(const Statement& row) {
    const std::string chunk_id = TRY(row.text(0));
    std::string path = TRY(row.text(2));
    const std::optional<std::string> title = TRY(row.optional_text(3));
    const std::string text = TRY(row.text(4));
    ProjectSearchResultRecord hit = section_hit("source", chunk_id, title ? *title : path, text, SOURCE_SCORE);
    hit.source_id = TRY(row.text(1));
    hit.path = std::move(path);
    return hit;
}

Result<ProjectSearchResultRecord> fact_claim_hit_from_row(const Statement& row) {
    std::string claim_id = TRY(row.text(0));
    const std::string text = TRY(row.text(2));
    const std::string status = TRY(row.text(3));
    ProjectSearchResultRecord hit = section_hit("fact_claim", claim_id, "事实声明 · " + status, text, FACT_CLAIM_SCORE);
    hit.claim_id = std::move(claim_id);
    hit.chapter_id = TRY(row.optional_text(1));
    return hit;
}

Result<ProjectSearchResultRecord> event_hit_from_row(const Statement& row) {
    std::string event_id = TRY(row.text(0));
    std::string event_type = TRY(row.text(1));
    const std::string message = TRY(row.text(2));
    ProjectSearchResultRecord hit = section_hit("event", event_id, std::move(event_type), message, EVENT_SCORE);
    hit.event_id = std::move(event_id);
    hit.artifact_id = TRY(row.optional_text(3));
    hit.source_id = TRY(row.optional_text(4));
    hit.chapter_id = TRY(row.optional_text(5));
    hit.occurred_at = TRY(row.optional_text(6));
    return hit;
}

// Appends the full lower-case form of `text` and answers true, or answers
// false when the text is not UTF-8 (nothing is appended then).
bool append_lowercase(std::string_view text, std::string& out) {
    if (!is_valid_utf8(text)) return false;
    append_full_lowercase(text, out);
    return true;
}

// One artifact row of the scan.
struct ArtifactRow {
    std::string artifact_id;
    std::string artifact_type;
    std::string path;
    std::optional<std::string> chapter_id;
};

Result<ArtifactRow> artifact_row_from_row(const Statement& row) {
    ArtifactRow record;
    record.artifact_id = TRY(row.text(0));
    record.artifact_type = TRY(row.text(1));
    record.path = TRY(row.text(2));
    record.chapter_id = TRY(row.optional_text(3));
    return record;
}

// The bytes of the artifact's current file, or nothing when the stored path
// is refused or the file cannot be read. A refused path is never joined to
// the root.
std::optional<std::string> read_artifact_bytes(const std::filesystem::path& root, std::string_view stored_path) {
    auto relative = normalize_relative_path(stored_path);
    if (!relative) return std::nullopt;
    auto bytes = read_file_bytes(root / *relative);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// "{id} {type} {path}" in lower case, then a blank and the file's text when
// the file gave UTF-8 text; answers whether the text was taken. Stored
// fields are UTF-8 as the engine writes them.
bool fill_artifact_haystack(const ArtifactRow& row, const std::optional<std::string>& bytes, std::string& haystack) {
    haystack.clear();
    append_lowercase(row.artifact_id, haystack);
    haystack.push_back(' ');
    append_lowercase(row.artifact_type, haystack);
    haystack.push_back(' ');
    append_lowercase(row.path, haystack);
    if (!bytes || bytes->empty()) return false;
    const std::size_t fields_end = haystack.size();
    haystack.push_back(' ');
    if (append_lowercase(*bytes, haystack)) return true;
    haystack.resize(fields_end);
    return false;
}

// Scans the artifacts in path order and stops at `limit` matches. Only one
// artifact's text is held at a time; its lower-case form goes into one
// reused buffer.
Result<std::vector<ProjectSearchResultRecord>> artifact_hits(const OpenedProject& project, Connection& connection,
                                                             std::string_view query, std::int64_t limit) {
    const std::vector<ArtifactRow> rows =
        TRY(query_rows(connection, artifact_section_sql, {project.project_id()}, artifact_row_from_row));
    std::string needle;
    append_lowercase(query, needle);
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());

    std::vector<ProjectSearchResultRecord> hits;
    std::string haystack;
    for (const ArtifactRow& row : rows) {
        if (static_cast<std::int64_t>(hits.size()) >= limit) break;
        const std::optional<std::string> bytes = read_artifact_bytes(project.root, row.path);
        const bool has_text = fill_artifact_haystack(row, bytes, haystack);
        if (std::search(haystack.begin(), haystack.end(), searcher) == haystack.end()) continue;
        ProjectSearchResultRecord hit = section_hit("artifact", row.artifact_id, row.artifact_type,
                                                    has_text ? std::string_view(*bytes) : row.path, ARTIFACT_SCORE);
        hit.artifact_id = row.artifact_id;
        hit.chapter_id = row.chapter_id;
        hit.path = row.path;
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Score descending, then result id; a repeated id keeps its first hit.
std::vector<ProjectSearchResultRecord> merge_hits(std::vector<ProjectSearchResultRecord> hits, std::int64_t limit) {
    std::ranges::stable_sort(hits, [](const auto& left, const auto& right) {
        if (left.score != right.score) return left.score > right.score;
        return left.result_id < right.result_id;
    });
    auto repeated = std::ranges::unique(hits, {}, &ProjectSearchResultRecord::result_id);
    hits.erase(repeated.begin(), repeated.end());
    if (static_cast<std::int64_t>(hits.size()) > limit) hits.resize(static_cast<std::size_t>(limit));
    return hits;
}

void append_hits(std::vector<ProjectSearchResultRecord>& all, std::vector<ProjectSearchResultRecord> section) {
    std::ranges::move(section, std::back_inserter(all));
}

}  // namespace

std::string search_like_pattern(std::string_view text) {
    std::string pattern = "%";
    for (const char character : trim_unicode_white_space(text)) {
        if (character == '\\' || character == '%' || character == '_') pattern.push_back('\\');
        pattern.push_back(character);
    }
    pattern.push_back('%');
    return pattern;
}

std::string search_snippet(std::string_view text) {
    // Redaction splits at white space and joins with single spaces, which is
    // also the collapsing a snippet needs.
    return redact_and_truncate(text, SNIPPET_LENGTH, SNIPPET_ELLIPSIS);
}

Result<ProjectSearchWorkspaceRecord> search_project(const OpenedProject& project, std::string_view query,
                                                    std::int64_t limit) {
    Connection connection = TRY(open_connection(project.db_path));
    ProjectSearchWorkspaceRecord workspace;
    workspace.query = std::string(trim_unicode_white_space(query));
    if (workspace.query.empty()) {
        workspace.updated_at = utc_now();
        return workspace;
    }

    const std::int64_t clamped = clamp_search_limit(limit);
    const SqlValues values = {project.project_id(), search_like_pattern(workspace.query), clamped};
    std::vector<ProjectSearchResultRecord> hits;
    append_hits(hits, TRY(query_rows(connection, source_section_sql, values, source_hit_from_row)));
    append_hits(hits, TRY(artifact_hits(project, connection, workspace.query, clamped)));
    append_hits(hits, TRY(query_rows(connection, fact_claim_section_sql, values, fact_claim_hit_from_row)));
    append_hits(hits, TRY(query_rows(connection, event_section_sql, values, event_hit_from_row)));

    workspace.results = merge_hits(std::move(hits), clamped);
    workspace.result_count = static_cast<std::int64_t>(workspace.results.size());
    workspace.updated_at = utc_now();
    return workspace;
}

}  // namespace folioxen
