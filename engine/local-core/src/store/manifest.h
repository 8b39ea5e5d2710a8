#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"

namespace folioxen {

// Fixed names of a project folder's entries.
inline constexpr std::string_view PROJECT_MANIFEST_FILE_NAME = "project.json";
inline constexpr std::string_view PROJECT_DATABASE_FILE_NAME = "folioxen.sqlite3";
// The sub-folders, in the order they are created.
inline constexpr std::array<std::string_view, 8> PROJECT_SUB_FOLDERS = {
    "sources", "artifacts", "versions", "index", "backups", "exports", "diagnostics", ".tmp",
};
// project.json holds a handful of short fields; a larger file is damaged.
inline constexpr std::size_t MAX_MANIFEST_SIZE = 1024 * 1024;

// The workflow version written into new projects.
inline constexpr std::string_view CURRENT_WORKFLOW_VERSION = "2026-07-10.mvp";

enum class ProjectType {
    ProfessionalBook,
    HistoryBook,
    ResearchReport,
    PaperReserved,
};

inline constexpr std::array<ProjectType, 4> ALL_PROJECT_TYPES = {
    ProjectType::ProfessionalBook, ProjectType::HistoryBook, ProjectType::ResearchReport,
    ProjectType::PaperReserved,
};

// The snake_case text ("professional_book").
std::string_view to_string(ProjectType type);
// Exact, case-sensitive match of the four texts. Failure:
// InvalidLocalCommandRequest holding unknown_project_type_message(text).
Result<ProjectType> parse_project_type(std::string_view text);
// The JSON reader's message for a text outside the four values:
// "unknown variant `x`, expected one of `professional_book`, ...".
std::string unknown_project_type_message(std::string_view text);

struct CollaborationManifest {
    bool enabled = false;

    friend bool operator==(const CollaborationManifest&, const CollaborationManifest&) = default;
};

// The contents of project.json, fields in file order.
struct ProjectManifest {
    std::uint32_t schema_version = 1;
    Uuid project_id;
    std::string name;
    ProjectType project_type = ProjectType::ProfessionalBook;
    std::string workflow_version;
    std::optional<std::string> time_boundary;
    std::optional<std::int64_t> target_words;
    std::string created_at;
    CollaborationManifest collaboration;

    friend bool operator==(const ProjectManifest&, const ProjectManifest&) = default;
};

// The manifest as the file holds it: keys in field order, the two optional
// keys left out when absent.
OrderedJson manifest_file_json(const ProjectManifest& manifest);
// The same keys for the page (timeBoundary and targetWords left out when absent).
void to_json(Json& json, const ProjectManifest& manifest);

// Creates the eight sub-folders under `root` in order (0777 less the umask,
// missing parents too); an existing folder is accepted. The first failure is
// IoAtPath naming that sub-folder; folders created before it stay.
Result<void> ensure_project_dirs(const std::filesystem::path& root);

// Replaces `path` (root/project.json) with the manifest's exact text, atomically.
Result<void> write_manifest(const std::filesystem::path& path, const ProjectManifest& manifest);

// Reads project.json strictly: exactly one object (no byte-order mark, nothing
// after it but JSON white space), no repeated key, every required key present
// and of its exact type; unknown keys are skipped. Unreadable or non-UTF-8
// text (and anything but a regular file) is IoAtPath, everything else
// JsonAtPath at `path` with the reader's message, e.g. "missing field `name`
// at line 12 column 1"; a file over MAX_MANIFEST_SIZE is JsonAtPath
// "project.json is larger than 1 MiB".
Result<ProjectManifest> read_manifest(const std::filesystem::path& path);
// The parsing step alone; failures are the reader's message.
std::expected<ProjectManifest, std::string> parse_manifest_text(std::string_view text);

}  // namespace folioxen
