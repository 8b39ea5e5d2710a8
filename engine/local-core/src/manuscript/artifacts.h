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

// One artifact of the project's artifact list.
struct ArtifactRecord {
    std::string artifact_id;
    std::string artifact_type;
    std::string path;  // normalised project-relative path, as stored
    std::int64_t current_version = 0;
    std::optional<std::string> sha256;  // absent when the current version's row is missing
    bool stale = false;                 // some stale mark names the artifact
};
void to_json(Json& json, const ArtifactRecord& record);

// The sources one artifact depends on and the reasons of its stale marks.
struct ArtifactDependencyRecord {
    std::string artifact_id;                 // exactly as asked for
    std::vector<std::string> source_ids;     // ascending
    std::vector<std::string> stale_reasons;  // "{reason}:{source id}", oldest mark first
};
void to_json(Json& json, const ArtifactDependencyRecord& record);

// Every artifact of the project with its current version's hash and stale
// flag, ordered by path (byte order). Reads no file.
Result<std::vector<ArtifactRecord>> list_artifacts(const OpenedProject& project);

// The records as a JSON array, written directly in the compact form the
// generic value (to_json) would take; a book lists thousands of artifacts.
CompactJsonText write_artifacts_json(const std::vector<ArtifactRecord>& artifacts);
// list_artifacts written so.
Result<CompactJsonText> list_artifacts_json(const OpenedProject& project);

// The number of the project's artifacts whose current file is missing: its
// metadata cannot be read (following symbolic links), or its stored path is not
// a safe project-relative path, which is never looked up outside the project.
// A folder at the path counts as present. Reads on the caller's connection,
// inside whatever transaction the caller holds.
Result<std::uint64_t> count_missing_current_artifact_files(const OpenedProject& project, Connection& connection);

// The dependencies of the artifact whose id is exactly `artifact_id`. The
// artifact is not looked up: an unknown id answers two empty lists.
Result<ArtifactDependencyRecord> get_artifact_dependencies(const OpenedProject& project,
                                                           std::string_view artifact_id);

}  // namespace folioxen
