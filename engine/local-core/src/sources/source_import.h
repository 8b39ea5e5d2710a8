#pragma once

// The source import: managed copies, the source rows, the paragraph index,
// and the staleness of whatever depends on a source that changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "sources/source_types.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

inline constexpr std::size_t MAX_IMPORT_PATHS = 500;

struct ImportSourcesCommandPayload {
    std::vector<std::filesystem::path> paths;    // 1 to 500, imported in this order
    std::optional<SourceSendPolicy> send_policy;  // none: local_only
};

// One imported file, typed; its JSON form is the page's imported-source record.
struct ImportedSource {
    std::string source_id;
    std::string managed_path;  // "sources/{source id}/{file name}"
    std::filesystem::path original_path;  // canonical
    SourceFileType file_type = SourceFileType::Txt;
    std::string sha256;
    std::uint64_t size_bytes = 0;
    std::optional<std::string> modified_at;
    bool parsed = false;
    std::optional<std::string> title;
    std::uint64_t chunk_count = 0;
    bool changed = false;  // the source existed with another hash
    std::uint64_t stale_artifact_count = 0;
};
void to_json(Json& json, const ImportedSource& source);

struct ImportSourceFailureRecord {
    std::string path;     // the payload's path, unresolved
    std::string message;  // the failure's message
};
void to_json(Json& json, const ImportSourceFailureRecord& failure);

struct ImportSourcesCommandResult {
    std::vector<ImportedSource> imported;
    std::vector<ImportSourceFailureRecord> failed;
};
void to_json(Json& json, const ImportSourcesCommandResult& result);

// Marks what depends on a changed source stale, on the import's connection
// and inside its open transaction; answers the number of artifacts marked.
// A failure rolls the file's import back. The task pipeline supplies it; the
// sources area does not depend on that area, so the command layer hands it in.
using MarkSourceDependentsStale = Result<std::uint64_t> (*)(const OpenedProject& project, Connection& connection,
                                                             std::string_view source_id);

// "src_" and the first 32 hex digits of SHA-256("{project id}:{canonical path}").
std::string stable_source_id(std::string_view project_id, const std::filesystem::path& canonical_path);

// Imports each path on its own: a failure is recorded with the path and its
// message, and the import goes on with the next path. Only a wrong number of
// paths fails the command (InvalidLocalCommandRequest), before any file is
// touched. With `mark_stale` null a changed source marks nothing.
Result<ImportSourcesCommandResult> import_sources_for_command(const OpenedProject& project,
                                                              const ImportSourcesCommandPayload& payload,
                                                              MarkSourceDependentsStale mark_stale);

}  // namespace folioxen
