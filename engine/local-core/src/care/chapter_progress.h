/*
 * Declares the per-chapter progress record, the project-wide summary that lists those records, and
 * their JSON writers. The table can be built on a connection the caller already holds, or through
 * the project-level call, which opens the project database itself.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One chapter's progress.
struct ChapterProgressItemRecord {
    std::string chapter_id;
    std::string title;
    std::int64_t target_words = 0;
    std::int64_t current_words = 0;
    // current_words over target_words, clamped to [0, 1]; 0 when the target is 0 or below.
    double word_progress = 0;
    std::string stage_status;
    std::int64_t section_count = 0;
    std::int64_t completed_section_count = 0;
    std::int64_t running_section_count = 0;
    std::int64_t blocked_section_count = 0;
    std::int64_t stale_section_count = 0;
    std::int64_t artifact_count = 0;
    std::int64_t stale_artifact_count = 0;
    std::int64_t source_count = 0;
    std::int64_t open_issue_count = 0;
    std::int64_t blocking_issue_count = 0;
    // The latest artifact version time or chapter or section event; empty when there is neither.
    std::optional<std::string> last_activity_at;
    // Chosen together with status, one fixed message per status.
    std::string next_action;
    std::string status;  // blocked, stale, completed, not_started, in_progress
};
void to_json(Json& json, const ChapterProgressItemRecord& record);

struct ChapterProgressWorkspaceRecord {
    std::int64_t chapter_count = 0;
    std::int64_t completed_chapter_count = 0;
    std::int64_t active_chapter_count = 0;
    std::int64_t blocked_chapter_count = 0;
    std::int64_t stale_chapter_count = 0;
    std::int64_t total_target_words = 0;
    std::int64_t total_current_words = 0;
    double overall_word_progress = 0;
    std::vector<ChapterProgressItemRecord> chapters;  // by status rank, then chapter id
    // The latest activity across all chapters, or the build time when none exists.
    std::string updated_at;
};
void to_json(Json& json, const ChapterProgressWorkspaceRecord& record);

// The per-chapter table. Each section counts once, however many stale marks
// its current artifact carries.
Result<ChapterProgressWorkspaceRecord> build_chapter_progress_workspace(Connection& connection,
                                                                        std::string_view project_id);

// Opens the project's database and builds the table for the project's own id.
Result<ChapterProgressWorkspaceRecord> get_chapter_progress_workspace(const OpenedProject& project);

}  // namespace folioxen
