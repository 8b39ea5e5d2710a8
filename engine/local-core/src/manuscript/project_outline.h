#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/project.h"

namespace folioxen {

inline constexpr std::int64_t DEFAULT_INITIAL_SECTION_COUNT = 3;

// The default outline a new project may start with.
struct InitialOutline {
    std::string chapter_title;  // trimmed; must not be empty after trimming
    std::int64_t section_count = DEFAULT_INITIAL_SECTION_COUNT;
};

// The default outline of a new project: chapter "chapter-1", sections
// "section-1".."section-N" (each insert-or-ignore, one statement at a time),
// the first section's draft through the versioned write, and the link from
// "section-1" to it. The title is trimmed and must not be empty; the count
// must be 1 to 24; both are checked before anything is written.
Result<void> initialize_project_outline(const OpenedProject& project, std::string_view chapter_title,
                                        std::int64_t section_count);

// create_project, then, with an outline, initialize_project_outline. Nothing made before a failure is undone: a refused
// outline leaves a complete project without one.
Result<OpenedProject> create_project_with_outline(const std::filesystem::path& folder,
                                                  const CreateProjectRequest& request,
                                                  const std::optional<InitialOutline>& outline);

}  // namespace folioxen
