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

}  // namespace folioxen
