#include "care/chapter_progress.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"

namespace folioxen {

void to_json(Json& json, const ChapterProgressItemRecord& record) {
    json = Json::object();
    json["chapterId"] = record.chapter_id;
    json["title"] = record.title;
    json["targetWords"] = record.target_words;
    json["currentWords"] = record.current_words;
    json["wordProgress"] = record.word_progress;
    json["stageStatus"] = record.stage_status;
    json["sectionCount"] = record.section_count;
    json["completedSectionCount"] = record.completed_section_count;
    json["runningSectionCount"] = record.running_section_count;
    json["blockedSectionCount"] = record.blocked_section_count;
    json["staleSectionCount"] = record.stale_section_count;
    json["artifactCount"] = record.artifact_count;
    json["staleArtifactCount"] = record.stale_artifact_count;
    json["sourceCount"] = record.source_count;
    json["openIssueCount"] = record.open_issue_count;
    json["blockingIssueCount"] = record.blocking_issue_count;
    json["lastActivityAt"] = json_or_null(record.last_activity_at);
    json["nextAction"] = record.next_action;
    json["status"] = record.status;
}

void to_json(Json& json, const ChapterProgressWorkspaceRecord& record) {
    json = Json::object();
    json["chapterCount"] = record.chapter_count;
    json["completedChapterCount"] = record.completed_chapter_count;
    json["activeChapterCount"] = record.active_chapter_count;
    json["blockedChapterCount"] = record.blocked_chapter_count;
    json["staleChapterCount"] = record.stale_chapter_count;
    json["totalTargetWords"] = record.total_target_words;
    json["totalCurrentWords"] = record.total_current_words;
    json["overallWordProgress"] = record.overall_word_progress;
    json["containsFullManuscript"] = false;
    json["containsProviderCredentials"] = false;
    json["chapters"] = record.chapters;
    json["updatedAt"] = record.updated_at;
}

namespace {

// Section status words, compared exactly.
constexpr std::array<std::string_view, 3> COMPLETED_WORDS = {"completed", "已完成", "已锁定"};
constexpr std::array<std::string_view, 4> RUNNING_WORDS = {"queued", "running", "排队中", "正在生成"};
constexpr std::array<std::string_view, 5> BLOCKED_WORDS = {"failed", "blocked", "等待资料", "需要修改", "执行失败"};
constexpr std::array<std::string_view, 2> STALE_WORDS = {"stale", "已过期"};

template <std::size_t Size>
bool is_one_of(const std::array<std::string_view, Size>& words, std::string_view text) {
    return std::ranges::find(words, text) != words.end();
}

// An artifact belongs to the chapter by its own chapter or as the current
// artifact of one of the chapter's sections; ?1 the project, ?2 the chapter.
// Written as a union of two indexed lookups: the equivalent join with an OR
// made SQLite build a temporary index of the sections for every statement.
constexpr std::string_view CHAPTER_ARTIFACTS =
    "SELECT a.id FROM artifacts a WHERE a.project_id = ?1 AND a.chapter_id = ?2 "
    "UNION SELECT a.id FROM sections s JOIN artifacts a ON a.id = s.current_artifact_id "
    "WHERE s.chapter_id = ?2 AND a.project_id = ?1";

double clamped_progress(std::int64_t current, std::int64_t target) {
    if (target <= 0) return 0;
    return std::clamp(static_cast<double>(current) / static_cast<double>(target), 0.0, 1.0);
}

Result<void> count_sections(Connection& connection, ChapterProgressItemRecord& item) {
    // One row per section: the stale flag is an EXISTS, not a join, so a
    // section whose artifact carries many marks still counts once.
    Statement sections = TRY(connection.prepare(
        "SELECT s.status, EXISTS (SELECT 1 FROM artifact_stale_marks m WHERE m.artifact_id = s.current_artifact_id) "
        "FROM sections s WHERE s.chapter_id = ?1"));
    TRY(sections.bind({item.chapter_id}));
    while (TRY(sections.step())) {
        const std::string status = TRY(sections.text(0));
        const std::int64_t stale_flag = TRY(sections.integer(1));
        ++item.section_count;
        if (is_one_of(COMPLETED_WORDS, status)) ++item.completed_section_count;
        if (is_one_of(RUNNING_WORDS, status)) ++item.running_section_count;
        if (is_one_of(BLOCKED_WORDS, status)) ++item.blocked_section_count;
        if (stale_flag > 0 || is_one_of(STALE_WORDS, status)) ++item.stale_section_count;
    }
    return {};
}

// Column 0 of the first row as nullable text; no row reads as null.
Result<std::optional<std::string>> first_nullable_text(Statement& statement, const SqlValues& values) {
    TRY(statement.bind(values));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return statement.optional_text(0);
}

Result<std::optional<std::string>> latest_chapter_activity(Connection& connection, std::string_view project_id,
                                                           std::string_view chapter_id,
                                                           const std::vector<std::string>& artifact_ids) {
    Statement events = TRY(connection.prepare(
        "SELECT MAX(occurred_at) FROM workbench_events WHERE project_id = ?1 AND (chapter_id = ?2 OR section_id IN "
        "(SELECT id FROM sections WHERE chapter_id = ?2))"));
    std::optional<std::string> latest = TRY(first_nullable_text(events, {project_id, chapter_id}));
    Statement versions = TRY(connection.prepare("SELECT MAX(created_at) FROM artifact_versions WHERE artifact_id = ?1"));
    for (const std::string& artifact_id : artifact_ids) {
        const std::optional<std::string> created = TRY(first_nullable_text(versions, {artifact_id}));
        if (created && (!latest || *created > *latest)) latest = created;
    }
    return latest;
}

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

Result<void> fill_chapter(Connection& connection, std::string_view project_id, ChapterProgressItemRecord& item) {
    TRY(count_sections(connection, item));
    const std::vector<std::string> artifact_ids =
        TRY(query_rows(connection, fmt::format("{} ORDER BY id", CHAPTER_ARTIFACTS), {project_id, item.chapter_id},
                       [](const Statement& row) { return row.text(0); }));
    item.artifact_count = static_cast<std::int64_t>(artifact_ids.size());
    item.stale_artifact_count =
        TRY(query_single_i64(connection,
                             fmt::format("SELECT COUNT(DISTINCT m.artifact_id) FROM artifact_stale_marks m "
                                         "WHERE m.artifact_id IN ({})",
                                         CHAPTER_ARTIFACTS),
                             {project_id, item.chapter_id}))
            .value_or(0);
    item.source_count = TRY(query_single_i64(connection,
                                             fmt::format("SELECT COUNT(DISTINCT d.source_id) FROM "
                                                         "artifact_source_dependencies d WHERE d.artifact_id IN ({})",
                                                         CHAPTER_ARTIFACTS),
                                             {project_id, item.chapter_id}))
                            .value_or(0);
    const auto findings = TRY(query_i64_pair(
        connection,
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN severity IN ('major', 'critical') THEN 1 ELSE 0 END), 0) "
        "FROM quality_findings WHERE project_id = ?1 AND chapter_id = ?2 AND status NOT IN ('resolved', 'dismissed')",
        {project_id, item.chapter_id}));
    if (findings) std::tie(item.open_issue_count, item.blocking_issue_count) = *findings;
    item.last_activity_at = TRY(latest_chapter_activity(connection, project_id, item.chapter_id, artifact_ids));
    item.word_progress = clamped_progress(item.current_words, item.target_words);
    settle_status(item);
    return {};
}

Result<ChapterProgressItemRecord> chapter_item_from_row(const Statement& row) {
    ChapterProgressItemRecord item;
    item.chapter_id = TRY(row.text(0));
    item.title = TRY(row.text(1));
    item.target_words = TRY(row.integer(2));
    item.current_words = TRY(row.integer(3));
    item.stage_status = TRY(row.text(4));
    return item;
}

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
    for (ChapterProgressItemRecord& item : items) TRY(fill_chapter(connection, project_id, item));
    std::ranges::stable_sort(items, [](const auto& left, const auto& right) {
        const int left_rank = status_rank(left.status);
        const int right_rank = status_rank(right.status);
        if (left_rank != right_rank) return left_rank > right_rank;
        return left.chapter_id < right.chapter_id;
    });

    ChapterProgressWorkspaceRecord workspace;
    std::optional<std::string> latest;
    for (const ChapterProgressItemRecord& item : items) {
        workspace.completed_chapter_count += item.status == "completed";
        workspace.active_chapter_count += item.status == "in_progress";
        workspace.blocked_chapter_count += item.status == "blocked";
        workspace.stale_chapter_count += item.status == "stale";
        workspace.total_target_words += item.target_words;
        workspace.total_current_words += item.current_words;
        if (item.last_activity_at && (!latest || *item.last_activity_at > *latest)) latest = item.last_activity_at;
    }
    workspace.chapter_count = static_cast<std::int64_t>(items.size());
    workspace.overall_word_progress = clamped_progress(workspace.total_current_words, workspace.total_target_words);
    workspace.chapters = std::move(items);
    workspace.updated_at = latest ? *latest : utc_now();
    return workspace;
}

Result<ChapterProgressWorkspaceRecord> get_chapter_progress_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return build_chapter_progress_workspace(connection, project.project_id());
}

}  // namespace folioxen
