#pragma once

// ZIP archives read back with unzip, a reader independent of the engine's.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace folioxen::testing {

// One entry of the archive file at `archive`; a missing entry or an archive
// unzip cannot read fails the calling test.
inline std::string zip_file_entry(const std::filesystem::path& archive, std::string_view name) {
    // unzip reads its entry argument as a pattern; brackets are escaped.
    std::string pattern;
    for (const char character : name) {
        if (character == '[' || character == ']') pattern.push_back('\\');
        pattern.push_back(character);
    }
    return tool_output({"unzip", "-p", archive.string(), pattern});
}

// The entry names of the archive file at `archive`, one a line, in their stored order.
inline std::string zip_file_entry_names(const std::filesystem::path& archive) {
    return tool_output({"zipinfo", "-1", archive.string()});
}

// One entry of a ZIP archive held in memory.
inline std::string zip_entry(std::string_view archive, std::string_view name) {
    TempFolder folder;
    write_text(folder / "archive.zip", archive);
    return zip_file_entry(folder / "archive.zip", name);
}

// The entry names of an archive held in memory, in their stored order.
inline std::string zip_entry_names(std::string_view archive) {
    TempFolder folder;
    write_text(folder / "archive.zip", archive);
    return zip_file_entry_names(folder / "archive.zip");
}

}  // namespace folioxen::testing
