#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "manuscript/line_diff.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One stored version of an artifact.
struct ArtifactVersionDetailRecord {
    std::string artifact_id;
    std::string version_id;
    std::int64_t version_no = 0;
    std::string sha256;
    std::int64_t word_count = 0;  // 0 when the row holds none
    std::optional<std::string> created_by_task_id;
    std::string created_at;
    std::string snapshot_path;  // "versions/{artifact id}/{version:04}.md"
};
void to_json(Json& json, const ArtifactVersionDetailRecord& record);

// The keys every record of one stored version carries (base/json_record.h).
template <typename Record>
inline constexpr std::tuple ARTIFACT_VERSION_KEYS{
    field("artifactId", &Record::artifact_id),
    field("versionId", &Record::version_id),
    field("versionNo", &Record::version_no),
    field("sha256", &Record::sha256),
    field("wordCount", &Record::word_count),
};

// Every version of the artifact, oldest first. ArtifactNotFound when no
// artifact of this project has exactly that id.
Result<std::vector<ArtifactVersionDetailRecord>> list_artifact_versions(const OpenedProject& project,
                                                                        std::string_view artifact_id);

// The line diff from the snapshot of `from_version_no` to that of
// `to_version_no` (see diff_text_lines). Versions are looked up, and their
// snapshots read, `from` first; an unknown artifact is ArtifactVersionNotFound
// for `from`.
Result<std::vector<ArtifactDiffLineRecord>> diff_artifact_versions(const OpenedProject& project,
                                                                   std::string_view artifact_id,
                                                                   std::int64_t from_version_no,
                                                                   std::int64_t to_version_no);

// Succeeds when an artifact of the project has exactly this id; otherwise
// ArtifactNotFound naming the id as given.
Result<void> ensure_artifact_in_project(Connection& connection, std::string_view project_id,
                                        std::string_view artifact_id);

// One version of an artifact of the project; ArtifactVersionNotFound when the
// artifact (of this project) has no such version.
Result<ArtifactVersionDetailRecord> get_artifact_version_detail(Connection& connection, std::string_view project_id,
                                                                std::string_view artifact_id,
                                                                std::int64_t version_no);

// Maps one row of the version query (artifact id, id, number, hash, word count,
// task id, time) and adds the snapshot path.
Result<ArtifactVersionDetailRecord> artifact_version_detail_from_row(const Statement& row);

// The whole UTF-8 text of a project file named by a project-relative path.
// The path is normalised first (UnsafeRelativePath when refused), so nothing
// outside the project is read. A missing or unreadable file, or one that is
// not valid UTF-8, is IoAtPath naming the full path.
Result<std::string> read_project_text_file(const std::filesystem::path& root, std::string_view relative_path);

// The text of a version snapshot, read through read_project_text_file.
Result<std::string> read_artifact_snapshot(const std::filesystem::path& root, std::string_view snapshot_path);

}  // namespace folioxen
