/*
 * Builds one project's per-chapter progress table and a summary over it. Chapters are loaded in
 * chapter order and indexed by id in a map of pointers into the item vector. Counters are then
 * filled from a few set-wide queries (sections, chapter–artifact pairs, version times, source
 * dependencies, open findings) plus one events query per chapter, each row routed to its chapter's
 * item through that map. After counting, each item gets a word progress and a status with its next
 * action, and the items are sorted by status rank, then id. The totals are summed from the sorted
 * items, and the pointers must stay valid until counting ends, so the vector is neither grown nor
 * reordered before then.
 */
#include "care/chapter_progress.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"

namespace folioxen {

// Maps each item field to its camelCase JSON key; write_json_record reads this tuple to emit the
// record.
template <>
struct RecordSchema<ChapterProgressItemRecord> {
    using Record = ChapterProgressItemRecord;
    static constexpr auto keys = std::tuple{
        field("chapterId", &Record::chapter_id),
        field("title", &Record::title),
        field("targetWords", &Record::target_words),
        field("currentWords", &Record::current_words),
        field("wordProgress", &Record::word_progress),
        field("stageStatus", &Record::stage_status),
        field("sectionCount", &Record::section_count),
        field("completedSectionCount", &Record::completed_section_count),
        field("runningSectionCount", &Record::running_section_count),
        field("blockedSectionCount", &Record::blocked_section_count),
        field("staleSectionCount", &Record::stale_section_count),
        field("artifactCount", &Record::artifact_count),
        field("staleArtifactCount", &Record::stale_artifact_count),
        field("sourceCount", &Record::source_count),
        field("openIssueCount", &Record::open_issue_count),
        field("blockingIssueCount", &Record::blocking_issue_count),
        field("lastActivityAt", &Record::last_activity_at),
        field("nextAction", &Record::next_action),
        field("status", &Record::status),
    };
};

void to_json(Json& json, const ChapterProgressItemRecord& record) {
    write_json_record(json, record);
}

// The summary's keys, with the privacy marker placed among them and the chapters written as nested
// item records.
template <>
struct RecordSchema<ChapterProgressWorkspaceRecord> {
    using Record = ChapterProgressWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("chapterCount", &Record::chapter_count),
        field("completedChapterCount", &Record::completed_chapter_count),
        field("activeChapterCount", &Record::active_chapter_count),
        field("blockedChapterCount", &Record::blocked_chapter_count),
        field("staleChapterCount", &Record::stale_chapter_count),
        field("totalTargetWords", &Record::total_target_words),
        field("totalCurrentWords", &Record::total_current_words),
        field("overallWordProgress", &Record::overall_word_progress),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        field("chapters", &Record::chapters),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const ChapterProgressWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

// Section status words, compared exactly.
constexpr std::array<std::string_view, 3> COMPLETED_WORDS = {"completed", "已完成", "已锁定"};
// The lists share no word, so a status raises at most one of the completed, running and blocked
// counters; a status in none of them only adds to the section total.
constexpr std::array<std::string_view, 4> RUNNING_WORDS = {"queued", "running", "排队中", "正在生成"};
constexpr std::array<std::string_view, 5> BLOCKED_WORDS = {"failed", "blocked", "等待资料", "需要修改", "执行失败"};
constexpr std::array<std::string_view, 2> STALE_WORDS = {"stale", "已过期"};

template <std::size_t Size>
bool is_one_of(const std::array<std::string_view, Size>& words, std::string_view text) {
    // Exact, case-sensitive match, so "Completed" or a status with extra spaces matches no list.
    return std::ranges::find(words, text) != words.end();
}

// The project's chapters with the rows each one counts, read in one
// statement per kind of row rather than several per chapter.
//
// An artifact belongs to a chapter by its own chapter or as the current
// artifact of one of the chapter's sections; each (chapter, artifact) pair
// once. Written as a union of two indexed lookups: the equivalent join with
// an OR made SQLite build a temporary index of the sections.
#define CHAPTER_ARTIFACT_PAIRS "\n" \
    "WITH chapter_artifacts (chapter_id, artifact_id) AS (\n" \
    "    SELECT c.id, a.id FROM chapters c JOIN artifacts a ON a.chapter_id = c.id\n" \
    "    WHERE c.project_id = ?1 AND a.project_id = ?1\n" \
    "    UNION\n" \
    "    SELECT c.id, a.id FROM chapters c\n" \
    "    JOIN sections s ON s.chapter_id = c.id\n" \
    "    JOIN artifacts a ON a.id = s.current_artifact_id\n" \
    "    WHERE c.project_id = ?1 AND a.project_id = ?1\n" \
    ")"

// Each pair with whether the artifact carries a stale mark.
constexpr std::string_view CHAPTER_ARTIFACTS_SQL = CHAPTER_ARTIFACT_PAIRS R"sql(
SELECT p.chapter_id, p.artifact_id, p.artifact_id IN (SELECT m.artifact_id FROM artifact_stale_marks m)
FROM chapter_artifacts p
)sql";

#undef CHAPTER_ARTIFACT_PAIRS

// Read whole and matched to the chapter artifacts in memory: one pass over
// the table costs less than a lookup per artifact, and a chapter's latest
// version time needs every version row anyway (created_at has no index).
constexpr std::string_view VERSION_TIMES_SQL = "SELECT artifact_id, created_at FROM artifact_versions";
// Read whole, like the version times; rows for artifacts outside the project's chapter artifacts
// are dropped in note_artifact_values.
constexpr std::string_view ARTIFACT_SOURCES_SQL = "SELECT artifact_id, source_id FROM artifact_source_dependencies";

// One row per section. The stale flag is a membership test, not a join, so a
// section whose artifact carries many marks still counts once.
constexpr std::string_view CHAPTER_SECTIONS_SQL = R"sql(
SELECT c.id, s.status,
       s.current_artifact_id IS NOT NULL
           AND s.current_artifact_id IN (SELECT m.artifact_id FROM artifact_stale_marks m)
FROM chapters c JOIN sections s ON s.chapter_id = c.id
WHERE c.project_id = ?1
)sql";

// Only chapters with at least one open finding yield a row, so the others keep zero issue counts;
// a finding counts as blocking when its severity is major or critical.
constexpr std::string_view CHAPTER_FINDINGS_SQL = R"sql(
SELECT c.id, COUNT(*), COALESCE(SUM(CASE WHEN f.severity IN ('major', 'critical') THEN 1 ELSE 0 END), 0)
FROM chapters c JOIN quality_findings f ON f.chapter_id = c.id
WHERE c.project_id = ?1 AND f.project_id = ?1 AND f.status NOT IN ('resolved', 'dismissed')
GROUP BY c.id
)sql";

// The latest event of the chapter itself or of one of its sections; ?1 the
// project, ?2 the chapter. One statement per chapter: each stops at the first
// match walking the project's events newest first, where one statement for
// all chapters would read every event.
constexpr std::string_view CHAPTER_EVENTS_SQL = R"sql(
SELECT MAX(occurred_at) FROM workbench_events
WHERE project_id = ?1 AND (chapter_id = ?2 OR section_id IN (SELECT id FROM sections WHERE chapter_id = ?2))
)sql";

// Progress is a fraction in [0, 1]: current 1500 of target 1000 gives 1.0, 400 of 1000 gives 0.4,
// and a target of 0 or below gives 0 instead of dividing.
double clamped_progress(std::int64_t current, std::int64_t target) {
    if (target <= 0) return 0;
    return std::clamp(static_cast<double>(current) / static_cast<double>(target), 0.0, 1.0);
}

using ChapterItems = std::unordered_map<std::string, ChapterProgressItemRecord*>;

// The item of the row's chapter (column 0); every row names a listed chapter.
Result<ChapterProgressItemRecord*> row_chapter(const ChapterItems& items, const Statement& row) {
    // Copied into a std::string because ChapterItems has no view lookup; a chapter id missing from
    // the map is reported as DatabaseFailure instead of being skipped.
    const auto found = items.find(std::string(TRY(row.text_view(0))));
    if (found == items.end()) return fail(LocalCoreError::database_failure("row of an unlisted chapter"));
    return found->second;
}

using RowCounter = Result<void> (*)(ChapterProgressItemRecord& item, const Statement& row);

// Runs `sql` for the project and hands each row with its chapter's item to `count`.
Result<void> count_rows(Connection& connection, std::string_view sql, std::string_view project_id,
                        const ChapterItems& items, RowCounter count) {
    // Every statement run here takes the project id as ?1 and names the chapter in column 0.
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind({project_id}));
    while (TRY(statement.step())) {
        ChapterProgressItemRecord* item = TRY(row_chapter(items, statement));
        TRY(count(*item, std::as_const(statement)));
    }
    return {};
}

// Compares as text, so the greatest string wins; an empty candidate never replaces a value.
void keep_latest(std::optional<std::string>& latest, std::optional<std::string> candidate) {
    if (candidate && (!latest || *candidate > *latest)) latest = std::move(candidate);
}

// Column 1 is the status and column 2 the stale flag. The stale test is independent of the others,
// so a completed section whose artifact is marked stale counts both as completed and as stale.
Result<void> count_section(ChapterProgressItemRecord& item, const Statement& row) {
    const std::string_view status = TRY(row.text_view(1));
    const std::int64_t stale_flag = TRY(row.integer(2));
    ++item.section_count;
    if (is_one_of(COMPLETED_WORDS, status)) ++item.completed_section_count;
    if (is_one_of(RUNNING_WORDS, status)) ++item.running_section_count;
    if (is_one_of(BLOCKED_WORDS, status)) ++item.blocked_section_count;
    if (stale_flag > 0 || is_one_of(STALE_WORDS, status)) ++item.stale_section_count;
    return {};
}

// The chapters each chapter artifact belongs to: one artifact can be current
// for sections of several chapters. Keys are looked up by view.
struct TextHash {
    using is_transparent = void;
    // Transparent hashing lets find take the std::string_view read from a row without building a
    // std::string per lookup.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ArtifactChapters =
    std::unordered_map<std::string, std::vector<ChapterProgressItemRecord*>, TextHash, std::equal_to<>>;

// The UNION already removes duplicate pairs, so each (chapter, artifact) adds one to
// artifact_count. The returned map lists, per artifact id, every chapter that counted it, and the
// following passes over version and source rows use it.
Result<ArtifactChapters> count_artifacts(Connection& connection, std::string_view project_id,
                                         const ChapterItems& items) {
    Statement statement = TRY(connection.prepare(CHAPTER_ARTIFACTS_SQL));
    TRY(statement.bind({project_id}));
    ArtifactChapters chapters;
    while (TRY(statement.step())) {
        ChapterProgressItemRecord* item = TRY(row_chapter(items, statement));
        ++item->artifact_count;
        // Column 2 is the membership test against the stale marks, 1 when the artifact has at
        // least one.
        if (TRY(statement.integer(2)) != 0) ++item->stale_artifact_count;
        chapters[TRY(statement.text(1))].push_back(item);
    }
    return chapters;
}

// Runs `sql` (artifact id, value) and hands each value of a chapter artifact
// with the artifact's chapters to `note`.
template <typename Note>
Result<void> note_artifact_values(Connection& connection, std::string_view sql, const ArtifactChapters& artifacts,
                                  Note note) {
    // These statements take no parameters; the filtering happens through the artifact map.
    Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind({}));
    while (TRY(statement.step())) {
        const auto found = artifacts.find(TRY(statement.text_view(0)));
        // Version and source rows of artifacts that no chapter counted are skipped here.
        if (found == artifacts.end()) continue;
        const std::string_view value = TRY(statement.text_view(1));
        // An artifact shared by several chapters hands the same value to each of them.
        for (ChapterProgressItemRecord* item : found->second) note(*item, value);
    }
    return {};
}

Result<void> count_artifact_rows(Connection& connection, const ArtifactChapters& artifacts) {
    // Each chapter keeps the greatest version created_at among its artifacts; the events pass may
    // later raise it further.
    TRY(note_artifact_values(connection, VERSION_TIMES_SQL, artifacts,
                             [](ChapterProgressItemRecord& item, std::string_view created_at) {
                                 if (!item.last_activity_at || created_at > *item.last_activity_at)
                                     item.last_activity_at = std::string(created_at);
                             }));
    // A set per chapter removes duplicates: two of a chapter's artifacts depending on the same
    // source add it once, giving a source_count of 1. Chapters with no source rows never enter the
    // map and keep 0.
    std::unordered_map<ChapterProgressItemRecord*, std::set<std::string, std::less<>>> sources;
    TRY(note_artifact_values(connection, ARTIFACT_SOURCES_SQL, artifacts,
                             [&sources](ChapterProgressItemRecord& item, std::string_view source_id) {
                                 auto& chapter_sources = sources[&item];
                                 // The contains check avoids building a std::string when the
                                 // source is already listed.
                                 if (!chapter_sources.contains(source_id)) chapter_sources.emplace(source_id);
                             }));
    for (auto& [item, chapter_sources] : sources) item->source_count = static_cast<std::int64_t>(chapter_sources.size());
    return {};
}

// Assigned rather than added, since the grouped query yields at most one row per chapter.
Result<void> count_findings(ChapterProgressItemRecord& item, const Statement& row) {
    item.open_issue_count = TRY(row.integer(1));
    item.blocking_issue_count = TRY(row.integer(2));
    return {};
}

// Sections, artifacts, stale artifacts, sources, open findings and the latest
// activity of every chapter.
Result<void> count_chapter_rows(Connection& connection, std::string_view project_id, const ChapterItems& items) {
    // Artifacts must be counted before count_artifact_rows, which needs their chapter map; the
    // events pass only raises last_activity_at, so it can follow the version times.
    TRY(count_rows(connection, CHAPTER_SECTIONS_SQL, project_id, items, count_section));
    const ArtifactChapters artifacts = TRY(count_artifacts(connection, project_id, items));
    TRY(count_artifact_rows(connection, artifacts));
    TRY(count_rows(connection, CHAPTER_FINDINGS_SQL, project_id, items, count_findings));
    // Prepared once and rebound per chapter. MAX always returns one row, NULL when the chapter has
    // no events, and that NULL reaches keep_latest as an empty optional.
    Statement events = TRY(connection.prepare(CHAPTER_EVENTS_SQL));
    for (auto& [chapter_id, item] : items) {
        TRY(events.bind({project_id, chapter_id}));
        if (TRY(events.step())) keep_latest(item->last_activity_at, TRY(events.optional_text(0)));
    }
    return {};
}

// The first matching case wins, in the order blocked, stale, completed, in progress, not started.
// For example, a chapter whose three sections are all completed but which has one stale artifact
// becomes stale with a rerun count of 1. The blocked message quotes the open issue count,
// including non-blocking findings.
void settle_status(ChapterProgressItemRecord& item) {
    if (item.blocking_issue_count > 0 || item.blocked_section_count > 0) {
        item.status = "blocked";
        item.next_action = fmt::format("处理 {} 个未解决问题", item.open_issue_count);
    } else if (item.stale_artifact_count > 0 || item.stale_section_count > 0) {
        item.status = "stale";
        item.next_action = fmt::format("重跑 {} 个过期项", item.stale_section_count + item.stale_artifact_count);
    } else if (item.section_count > 0 && item.completed_section_count == item.section_count) {
        item.status = "completed";
        item.next_action = "可进入交付检查";
    } else if (item.running_section_count > 0 || item.artifact_count != 0 || item.current_words > 0) {
        item.status = "in_progress";
        item.next_action = "继续完成剩余分节";
    } else {
        item.status = "not_started";
        item.next_action = "启动章节规划";
    }
}

// Columns follow the chapters SELECT in build_chapter_progress_workspace; a NULL target arrives
// there already as 0.
Result<ChapterProgressItemRecord> chapter_item_from_row(const Statement& row) {
    ChapterProgressItemRecord item;
    item.chapter_id = TRY(row.text(0));
    item.title = TRY(row.text(1));
    item.target_words = TRY(row.integer(2));
    item.current_words = TRY(row.integer(3));
    item.stage_status = TRY(row.text(4));
    return item;
}

// A higher rank sorts first; completed, and any status not listed, rank lowest.
int status_rank(std::string_view status) {
    if (status == "blocked") return 5;
    if (status == "stale") return 4;
    if (status == "in_progress") return 3;
    if (status == "not_started") return 2;
    return 1;
}

}  // namespace

Result<ChapterProgressWorkspaceRecord> build_chapter_progress_workspace(Connection& connection,
                                                                        std::string_view project_id) {
    std::vector<ChapterProgressItemRecord> items = TRY(query_rows(
        connection,
        "SELECT id, title, COALESCE(target_words, 0), current_words, stage_status FROM chapters "
        "WHERE project_id = ?1 ORDER BY chapter_no, id",
        {project_id}, chapter_item_from_row));
    // Built only after the vector is complete, so the stored pointers stay valid through counting.
    ChapterItems by_id;
    for (ChapterProgressItemRecord& item : items) by_id.emplace(item.chapter_id, &item);
    TRY(count_chapter_rows(connection, project_id, by_id));
    // Progress and status need every counter, so they are settled after all counting passes.
    for (ChapterProgressItemRecord& item : items) {
        item.word_progress = clamped_progress(item.current_words, item.target_words);
        settle_status(item);
    }
    // Sorting moves the items, which leaves the pointers in by_id stale, so it comes only after
    // count_chapter_rows. Within the same status, chapters are ordered by id.
    std::ranges::stable_sort(items, [](const auto& left, const auto& right) {
        const int left_rank = status_rank(left.status);
        const int right_rank = status_rank(right.status);
        if (left_rank != right_rank) return left_rank > right_rank;
        return left.chapter_id < right.chapter_id;
    });

    ChapterProgressWorkspaceRecord workspace;
    std::optional<std::string> latest;
    for (const ChapterProgressItemRecord& item : items) {
        // Each comparison adds 0 or 1; not_started chapters count only toward chapter_count.
        workspace.completed_chapter_count += item.status == "completed";
        workspace.active_chapter_count += item.status == "in_progress";
        workspace.blocked_chapter_count += item.status == "blocked";
        workspace.stale_chapter_count += item.status == "stale";
        workspace.total_target_words += item.target_words;
        workspace.total_current_words += item.current_words;
        if (item.last_activity_at && (!latest || *item.last_activity_at > *latest)) latest = item.last_activity_at;
    }
    workspace.chapter_count = static_cast<std::int64_t>(items.size());
    // Same clamping over the totals, for example 1200 of 2000 words gives 0.6.
    workspace.overall_word_progress = clamped_progress(workspace.total_current_words, workspace.total_target_words);
    workspace.chapters = std::move(items);
    // With no chapter activity, including a project with no chapters, the time of the call is
    // used.
    workspace.updated_at = latest ? *latest : utc_now();
    return workspace;
}

// Opens its own connection on the project database.
Result<ChapterProgressWorkspaceRecord> get_chapter_progress_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_chapter_progress_workspace(connection, project.project_id());
}

}  // namespace folioxen
