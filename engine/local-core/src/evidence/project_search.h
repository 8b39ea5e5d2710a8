#pragma once

// Substring search over the project's source paragraphs, artifact files,
// fact claims and workbench events, merged into one ranked list. Reads the
// database and the artifact files; writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

struct ProjectSearchResultRecord {
    std::string result_id;    // "{section}:{id}", unique within a result
    std::string result_type;  // "source", "artifact", "fact_claim" or "event"
    std::string title;
    std::string snippet;      // whitespace-collapsed, redacted, at most 160 characters plus "..."
    std::int64_t score = 0;   // 100, 90, 84 or 60 by section
    std::optional<std::string> source_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> claim_id;
    std::optional<std::string> event_id;
    std::optional<std::string> chapter_id;
    std::optional<std::string> path;
    std::optional<std::string> occurred_at;
};
void to_json(Json& json, const ProjectSearchResultRecord& record);

struct ProjectSearchWorkspaceRecord {
    std::string query;  // trimmed
    std::int64_t result_count = 0;
    std::vector<ProjectSearchResultRecord> results;  // score descending, then result id
    std::string updated_at;
};
void to_json(Json& json, const ProjectSearchWorkspaceRecord& record);

// The LIKE pattern of the trimmed text, with `\` as the escape character:
// "%" + text with `\` doubled and `%`, `_` escaped + "%".
std::string search_like_pattern(std::string_view text);

// Collapses white space, redacts sensitive words and cuts the result to 160
// scalar values followed by "...".
std::string search_snippet(std::string_view text);

// Searches with the limit clamped to 1..50. A query of only white space
// answers no hits without running a statement.
Result<ProjectSearchWorkspaceRecord> search_project(const OpenedProject& project, std::string_view query,
                                                    std::int64_t limit);

}  // namespace folioxen
