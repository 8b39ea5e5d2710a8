#pragma once

// A project's whole state, for tests that show an operation changed nothing:
// every entry under the project folder, none followed (a file by the SHA-256
// of its bytes, a folder as such, a symbolic link by its target), and the
// database as `sqlite3 .dump` writes it. The database file and its journal
// are left out of the entries: a read or a rolled-back write may touch their
// bytes without changing a row.

#include <filesystem>
#include <map>
#include <string>

#include "base/fs.h"
#include "base/ids.h"
#include "store/project.h"
#include "support/run_tool.h"

namespace folioxen::testing {

struct ProjectState {
    std::map<std::string, std::string> entries;  // relative path -> "file <sha256>", "folder", "link <target>"
    std::string database_dump;

    friend bool operator==(const ProjectState&, const ProjectState&) = default;
};

// The entries under `folder`, none followed, keyed by their path relative to it.
inline std::map<std::string, std::string> folder_entries(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_symlink()) {
            entries[relative] = "link " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[relative] = "folder";
        } else {
            auto bytes = read_file_bytes(entry.path());
            entries[relative] = "file " + (bytes ? sha256_hex(*bytes) : "unreadable: " + bytes.error().message());
        }
    }
    return entries;
}

inline ProjectState project_state(const OpenedProject& project) {
    ProjectState state;
    state.entries = folder_entries(project.root);
    std::erase_if(state.entries, [](const auto& entry) { return entry.first.starts_with(PROJECT_DATABASE_FILE_NAME); });
    state.database_dump = tool_output({"sqlite3", project.db_path.string(), ".dump"});
    return state;
}

}  // namespace folioxen::testing
