#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

struct ChapterRecord {
    std::string chapter_id;
    std::string title;
    std::int64_t target_words = 0;  // 0 when the row has none
    std::int64_t current_words = 0;
    std::string status;  // stage_status, unchanged
};
void to_json(Json& json, const ChapterRecord& record);

struct SectionRecord {
    std::string section_id;
    std::string chapter_id;
    std::string heading;
    std::string status;  // unchanged
    std::optional<std::string> artifact_id;
};
void to_json(Json& json, const SectionRecord& record);

// The project's chapters by chapter number.
Result<std::vector<ChapterRecord>> list_chapters(const OpenedProject& project);
// The project's sections by chapter number, then sort order.
Result<std::vector<SectionRecord>> list_sections(const OpenedProject& project);

inline constexpr std::int64_t DEFAULT_INITIAL_SECTION_COUNT = 3;

// The default outline of a new project: chapter "chapter-1", sections
// "section-1".."section-N" (each insert-or-ignore, one statement at a time),
// the first section's draft through the versioned write, and the link from
// "section-1" to it. The title is trimmed and must not be empty; the count
// must be 1 to 24; both are checked before anything is written.
Result<void> initialize_project_outline(const OpenedProject& project, std::string_view chapter_title,
                                        std::int64_t section_count);

}  // namespace folioxen
