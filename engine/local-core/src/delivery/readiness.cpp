/*
 * Checks whether chosen chapters can be delivered and gathers what a delivery needs to know of
 * them. Chapters are selected (all of the project, or the requested ids) and the selection is
 * checked for titles and numbering. One query then finds each selected chapter's final artifact.
 * Each chapter is checked for its stage, its artifact row, the artifact file's existence, hash and
 * body, stale marks and word count. Every issue raised here is critical, so a readiness record is
 * ready exactly when it has at least one chapter and no issue.
 */
#include "delivery/readiness.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/unicode.h"
#include "delivery/manuscript_render.h"

namespace folioxen {

namespace {

// The column order fixes the indices read by delivery_chapter_row.
constexpr std::string_view chapter_columns = "id, chapter_no, title, stage, stage_status, current_words";

// Each chapter's final artifact joined with its current version: of the
// chapter's final artifacts, the highest version wins, ties go to the smaller
// path (paths are unique in a project). LIKE ignores ASCII case. One
// statement for the whole project: a lookup per chapter read every artifact
// of the project each time (artifacts have no index by chapter).
constexpr std::string_view final_artifacts_sql = R"sql(
SELECT chapter_id, artifact_id, version_id, path, sha256, word_count FROM (
    SELECT a.chapter_id, a.id AS artifact_id, v.id AS version_id, a.path, v.sha256, v.word_count,
           ROW_NUMBER() OVER (PARTITION BY a.chapter_id ORDER BY a.current_version DESC, a.path ASC) AS rank
    FROM artifacts a
    JOIN artifact_versions v ON v.artifact_id = a.id AND v.version_no = a.current_version
    WHERE a.project_id = ?1 AND a.chapter_id IS NOT NULL
      AND (a.artifact_type IN ('final', 'finalize', 'chapter_final', 'chapter_finalization', 'final_manuscript')
           OR a.path LIKE '%final%')
)
WHERE rank = 1
)sql";

struct DeliveryChapterRow {
    std::string id;
    std::int64_t chapter_no = 0;
    std::string title;
    std::string stage;
    std::string stage_status;
    std::int64_t current_words = 0;
};

// The winning final artifact of a chapter, as read from final_artifacts_sql.
struct DeliveryArtifactRow {
    std::string artifact_id;
    std::string version_id;
    std::string path;
    std::string sha256;
    std::int64_t word_count = 0;
};

// Indices 0 to 5 follow chapter_columns, and a column that cannot be read as its type fails the
// whole query.
Result<DeliveryChapterRow> delivery_chapter_row(const Statement& row) {
    DeliveryChapterRow chapter;
    chapter.id = TRY(row.text(0));
    chapter.chapter_no = TRY(row.integer(1));
    chapter.title = TRY(row.text(2));
    chapter.stage = TRY(row.text(3));
    chapter.stage_status = TRY(row.text(4));
    chapter.current_words = TRY(row.integer(5));
    return chapter;
}

// Chapter id to its final artifact.
using FinalArtifacts = std::unordered_map<std::string, DeliveryArtifactRow>;

// The final artifacts of the selected chapters; rows of other chapters are
// not read.
Result<FinalArtifacts> final_artifacts(Connection& connection, const std::string& project_id,
                                       const std::vector<DeliveryChapterRow>& selected) {
    // Views into the rows of selected, which outlive this call.
    std::unordered_set<std::string_view> selected_ids;
    for (const DeliveryChapterRow& row : selected) selected_ids.insert(row.id);
    Statement statement = TRY(connection.prepare(final_artifacts_sql));
    TRY(statement.bind({project_id}));
    FinalArtifacts artifacts;
    // The query returns a row for every chapter of the project that has a final artifact. Only
    // selected chapters are kept, so the cost grows with the project rather than with the
    // selection.
    while (TRY(statement.step())) {
        std::string chapter_id = TRY(statement.text(0));
        if (!selected_ids.contains(chapter_id)) continue;
        DeliveryArtifactRow artifact;
        artifact.artifact_id = TRY(statement.text(1));
        artifact.version_id = TRY(statement.text(2));
        artifact.path = TRY(statement.text(3));
        artifact.sha256 = TRY(statement.text(4));
        // A NULL word count is taken as 0, which check_chapter then reports as ARTIFACT_EMPTY.
        artifact.word_count = TRY(statement.optional_integer(5)).value_or(0);
        // rank = 1 leaves at most one row per chapter, so each key is written once.
        artifacts.insert_or_assign(std::move(chapter_id), std::move(artifact));
    }
    return artifacts;
}

// Every issue in this file comes from here and so is critical; build_delivery_readiness treats any
// critical issue as not ready.
DeliveryValidationIssueRecord delivery_issue(std::string_view code, std::string message,
                                             std::optional<std::string> chapter_id = std::nullopt,
                                             std::optional<std::string> artifact_id = std::nullopt) {
    return DeliveryValidationIssueRecord{
        .code = std::string(code),
        .severity = "critical",
        .message = std::move(message),
        .chapter_id = std::move(chapter_id),
        .artifact_id = std::move(artifact_id),
    };
}

// Either test is enough. A chapter at stage draft whose stage_status is completed counts as
// finalized, and so does a chapter at stage assemble with any status.
bool chapter_is_finalized(const DeliveryChapterRow& row) {
    constexpr std::string_view final_stages[] = {"word_delivery", "finalize", "assemble"};
    constexpr std::string_view final_statuses[] = {"定稿", "finalize", "finalized", "completed", "已完成"};
    return std::ranges::find(final_stages, row.stage) != std::end(final_stages) ||
           std::ranges::find(final_statuses, row.stage_status) != std::end(final_statuses);
}

// The selected rows sorted stably by chapter number, and the requested ids
// that named no chapter of the project, in request order.
struct ChapterSelection {
    std::vector<DeliveryChapterRow> rows;
    std::vector<std::string> missing_ids;
};

// With no ids, all chapters come back ordered by chapter_no and none can be missing. With ids, one
// prepared statement runs once per id, and an id requested twice yields its row twice. Example:
// ids c2, c1, c2 with numbers 2 and 1 sort to c1, c2, c2. check_selection then gives the second c2
// a duplicate-number CHAPTER_ORDER_INVALID.
Result<ChapterSelection> select_delivery_chapters(Connection& connection, const std::string& project_id,
                                                  const std::vector<std::string>& chapter_ids) {
    ChapterSelection selection;
    if (chapter_ids.empty()) {
        selection.rows = TRY(query_rows(
            connection,
            fmt::format("SELECT {} FROM chapters WHERE project_id = ?1 ORDER BY chapter_no", chapter_columns),
            {project_id}, delivery_chapter_row));
        return selection;
    }
    Statement statement =
        TRY(connection.prepare(fmt::format("SELECT {} FROM chapters WHERE project_id = ?1 AND id = ?2", chapter_columns)));
    for (const std::string& chapter_id : chapter_ids) {
        std::vector<DeliveryChapterRow> rows = TRY(query_rows(statement, {project_id, chapter_id}, delivery_chapter_row));
        if (rows.empty()) {
            selection.missing_ids.push_back(chapter_id);
        } else {
            selection.rows.push_back(std::move(rows.front()));
        }
    }
    // The sort is stable, so chapters with equal numbers keep their request order.
    std::ranges::stable_sort(selection.rows, {}, &DeliveryChapterRow::chapter_no);
    return selection;
}

// Example: two chapters numbered 0 produce three CHAPTER_ORDER_INVALID issues. Each gets one for
// not being positive, and the second also gets a duplicate.
void check_selection(const std::vector<DeliveryChapterRow>& rows, std::vector<DeliveryValidationIssueRecord>& issues) {
    // An empty selection gets one issue and no further checks. When every requested id missed,
    // this issue follows their CHAPTER_NOT_FOUND issues.
    if (rows.empty()) {
        issues.push_back(delivery_issue("NO_CHAPTERS_SELECTED", "没有可交付章节。"));
        return;
    }
    std::set<std::int64_t> seen_numbers;
    for (const DeliveryChapterRow& row : rows) {
        // The title is decoded leniently before trimming, so invalid UTF-8 never fails the check;
        // a title of only whitespace counts as empty.
        if (trim_unicode_white_space(utf8_lossy(row.title)).empty()) {
            issues.push_back(delivery_issue("CHAPTER_TITLE_EMPTY", "交付章节标题为空。", row.id));
        }
        if (row.chapter_no < 1) {
            issues.push_back(
                delivery_issue("CHAPTER_ORDER_INVALID", fmt::format("章节编号必须为正整数：{}", row.title), row.id));
        }
        if (!seen_numbers.insert(row.chapter_no).second) {
            issues.push_back(
                delivery_issue("CHAPTER_ORDER_INVALID", fmt::format("章节编号重复：{}", row.chapter_no), row.id));
        }
    }
}

// The file checks of a final artifact. A stored path that is not a safe
// project-relative path is never joined to the root: it counts as missing.
Result<void> check_artifact_file(const OpenedProject& project, const DeliveryChapterRow& row,
                                 const DeliveryArtifactRow& artifact,
                                 std::vector<DeliveryValidationIssueRecord>& issues) {
    const auto missing = [&] {
        issues.push_back(delivery_issue("ARTIFACT_FILE_MISSING", fmt::format("定稿Artifact文件不存在：{}", artifact.path),
                                        row.id, artifact.artifact_id));
    };
    auto relative = normalize_relative_path(artifact.path);
    // A rejected path is reported as missing, and the hash and body checks are skipped.
    if (!relative) {
        missing();
        return {};
    }
    const std::filesystem::path file = project.root / *relative;
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(file, code);
    // A status error is treated as absence, not as a failure of the whole build.
    if (code || !std::filesystem::exists(status)) {
        missing();
        return {};
    }
    // A read error, unlike absence, returns through TRY and aborts the whole readiness build.
    const std::string bytes = TRY(read_file_bytes(file));
    // The stored sha256 is the current version's, because the query joins on current_version. The
    // file must match that version byte for byte.
    if (sha256_hex(bytes) != artifact.sha256) {
        issues.push_back(delivery_issue("ARTIFACT_HASH_MISMATCH", fmt::format("定稿Artifact哈希不匹配：{}", artifact.path),
                                        row.id, artifact.artifact_id));
    }
    // The body test runs on the same bytes. A file whose non-blank lines are all headings gets
    // CHAPTER_BODY_EMPTY even when its hash matches.
    if (trim_unicode_white_space(delivery_non_heading_text(utf8_lossy(bytes))).empty()) {
        issues.push_back(delivery_issue("CHAPTER_BODY_EMPTY", fmt::format("定稿章节缺少非标题正文：{}", row.title), row.id,
                                        artifact.artifact_id));
    }
    return {};
}

// An unfinalized chapter is reported but still checked fully; only a missing final artifact ends
// the checks early.
Result<DeliveryChapterRecord> check_chapter(const OpenedProject& project, const FinalArtifacts& final_artifacts,
                                            Statement& stale_count_query, const DeliveryChapterRow& row,
                                            std::vector<DeliveryValidationIssueRecord>& issues) {
    const auto final_artifact = final_artifacts.find(row.id);
    if (!chapter_is_finalized(row)) {
        issues.push_back(delivery_issue("CHAPTER_NOT_FINALIZED", fmt::format("章节未达到定稿状态：{}", row.title), row.id));
    }
    // Until an artifact is found, the record carries the chapter's current_words and no artifact
    // fields.
    DeliveryChapterRecord record{
        .chapter_id = row.id,
        .chapter_no = row.chapter_no,
        .title = row.title,
        .stage = row.stage,
        .stage_status = row.stage_status,
        .artifact_id = std::nullopt,
        .artifact_version_id = std::nullopt,
        .artifact_path = std::nullopt,
        .artifact_sha256 = std::nullopt,
        .word_count = row.current_words,
    };
    if (final_artifact == final_artifacts.end()) {
        issues.push_back(delivery_issue("FINAL_ARTIFACT_MISSING", fmt::format("章节缺少定稿Artifact：{}", row.title), row.id));
        return record;
    }
    const DeliveryArtifactRow& artifact = final_artifact->second;
    TRY(check_artifact_file(project, row, artifact, issues));
    // The prepared COUNT query is reused for every chapter, and it gives 0 when no stale mark
    // exists.
    const std::int64_t stale_marks = TRY(query_single_i64(stale_count_query, {artifact.artifact_id})).value_or(0);
    if (stale_marks > 0) {
        issues.push_back(delivery_issue("ARTIFACT_STALE", fmt::format("定稿Artifact已过期：{}", artifact.path), row.id,
                                        artifact.artifact_id));
    }
    if (artifact.word_count == 0) {
        issues.push_back(delivery_issue("ARTIFACT_EMPTY", fmt::format("定稿Artifact为空：{}", artifact.path), row.id,
                                        artifact.artifact_id));
    }
    record.artifact_id = artifact.artifact_id;
    record.artifact_version_id = artifact.version_id;
    record.artifact_path = artifact.path;
    record.artifact_sha256 = artifact.sha256;
    // From here on, word_count is the artifact version's count, replacing the chapter's
    // current_words.
    record.word_count = artifact.word_count;
    return record;
}

}  // namespace

template <>
struct RecordSchema<DeliveryChapterRecord> {
    using Record = DeliveryChapterRecord;
    static constexpr auto keys = std::tuple{
        field("chapterId", &Record::chapter_id),
        field("chapterNo", &Record::chapter_no),
        field("title", &Record::title),
        field("stage", &Record::stage),
        field("stageStatus", &Record::stage_status),
        field("artifactId", &Record::artifact_id),
        field("artifactVersionId", &Record::artifact_version_id),
        field("artifactPath", &Record::artifact_path),
        field("artifactSha256", &Record::artifact_sha256),
        field("wordCount", &Record::word_count),
    };
};

void to_json(Json& json, const DeliveryChapterRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<DeliveryValidationIssueRecord> {
    using Record = DeliveryValidationIssueRecord;
    static constexpr auto keys = std::tuple{
        field("code", &Record::code),
        field("severity", &Record::severity),
        field("message", &Record::message),
        field("chapterId", &Record::chapter_id),
        field("artifactId", &Record::artifact_id),
    };
};

void to_json(Json& json, const DeliveryValidationIssueRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<DeliveryReadinessRecord> {
    using Record = DeliveryReadinessRecord;
    static constexpr auto keys = std::tuple{
        field("ready", &Record::ready),
        field("selectedChapterCount", &Record::selected_chapter_count),
        field("artifactCount", &Record::artifact_count),
        field("totalWords", &Record::total_words),
        field("chapters", &Record::chapters),
        field("issues", &Record::issues),
    };
};

void to_json(Json& json, const DeliveryReadinessRecord& record) {
    write_json_record(json, record);
}

// Drops blank lines and lines that parse_markdown_heading accepts, then joins the remaining
// trimmed lines with newlines. The result is empty exactly when no body line remains.
std::string delivery_non_heading_text(std::string_view text) {
    std::string body;
    for (const std::string_view line : delivery_text_lines(text)) {
        const std::string_view trimmed = trim_unicode_white_space(line);
        if (trimmed.empty() || parse_markdown_heading(trimmed)) continue;
        if (!body.empty()) body.push_back('\n');
        body.append(trimmed);
    }
    return body;
}

// Issues come in a fixed order: not-found ids in request order, then selection issues, then each
// chapter's issues in chapter order. Every step runs on the caller's connection, and this function
// opens no transaction of its own.
Result<DeliveryReadinessRecord> build_delivery_readiness(const OpenedProject& project, Connection& connection,
                                                         const std::vector<std::string>& chapter_ids) {
    const std::string project_id = project.project_id();
    ChapterSelection selection = TRY(select_delivery_chapters(connection, project_id, chapter_ids));

    DeliveryReadinessRecord record;
    for (const std::string& missing_id : selection.missing_ids) {
        record.issues.push_back(
            delivery_issue("CHAPTER_NOT_FOUND", fmt::format("选定章节不存在：{}", missing_id), missing_id));
    }
    check_selection(selection.rows, record.issues);

    // Read after selection, so only the selected chapters' artifacts are kept.
    const FinalArtifacts finals = TRY(final_artifacts(connection, project_id, selection.rows));
    Statement stale_count_query = TRY(connection.prepare("SELECT COUNT(*) FROM artifact_stale_marks WHERE artifact_id = ?1"));
    for (const DeliveryChapterRow& row : selection.rows) {
        record.chapters.push_back(TRY(check_chapter(project, finals, stale_count_query, row, record.issues)));
    }

    // A chapter requested twice counts twice in each total.
    record.selected_chapter_count = static_cast<std::int64_t>(record.chapters.size());
    for (const DeliveryChapterRecord& chapter : record.chapters) {
        if (chapter.artifact_id) ++record.artifact_count;
        record.total_words += chapter.word_count;
    }
    const bool any_critical = std::ranges::any_of(
        record.issues, [](const DeliveryValidationIssueRecord& issue) { return issue.severity == "critical"; });
    // An empty selection is never ready, and it already carries NO_CHAPTERS_SELECTED.
    record.ready = !record.chapters.empty() && !any_critical;
    return record;
}

// Opens a connection from project.db_path for this single build and lets it go when the call
// returns.
Result<DeliveryReadinessRecord> get_delivery_readiness(const OpenedProject& project,
                                                       const std::vector<std::string>& chapter_ids) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_delivery_readiness(project, connection, chapter_ids);
}

}  // namespace folioxen
