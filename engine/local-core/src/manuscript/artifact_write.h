#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/ids.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// The input of the versioned write; it borrows the caller's texts.
struct ArtifactWriteRequest {
    std::string_view relative_path;  // before normalisation
    std::string_view artifact_type;  // used only when the write creates the artifact
    std::string_view contents;       // the complete text of the new version
    std::optional<Uuid> chapter_id;  // used only when the write creates the artifact
    std::optional<Uuid> created_by_task_id;
};

// The result of a successful write. The version's time is only in its row.
struct ArtifactVersionRecord {
    Uuid artifact_id;
    Uuid version_id;
    std::string path;  // normalised relative path
    std::int64_t version_no = 0;
    std::string sha256;
    std::int64_t word_count = 0;
};

// A check the caller runs inside the write's transaction, once the artifact's
// current version is known (0 when the write creates it) and before any file
// is written; its failure ends the write with nothing written.
using ArtifactWriteGuard = std::function<Result<void>(Connection& connection, std::int64_t current_version)>;

// The one versioned write of an artifact. It refuses with
// UnsafeRelativePath, naming the path (and, where a link takes it elsewhere,
// where it lands), before anything is written:
// - a path that normalisation refuses, or whose text names a place the
//   project keeps for itself (its manifest, its database and journal files,
//   its own folders such as versions);
// - a current file whose folder resolves through a symbolic link to outside
//   the project's real folder, or that lands, links inside the project
//   followed, on a place the project keeps for itself;
// - a current file that lands on another artifact's current file, judged by
//   that artifact's stored path and by the place that path names, a dangling
//   link on its way followed (the write may make the place it names);
// - a snapshot that would land anywhere but its own place under versions.
// In order: normalises the path and refuses reserved text, takes the
// database's write lock (BEGIN IMMEDIATE), judges where the current file
// lands, reads the artifact's current version and the other artifacts' paths
// and compares their files with the landing, runs the guard, judges the
// snapshot's place, writes the snapshot versions/{artifact id}/{version:04}.md,
// then the current file, then inserts or advances the `artifacts` row,
// inserts the `artifact_versions` row and commits. Holding the lock from the
// landing's judgement to the commit keeps a second writer from writing the
// same version's files, or from adding an artifact at this file or making
// the folders that turn another artifact's path into this file, between the
// checks and the commit. Files are written before the rows that name them; a
// failure after a file write leaves the file. Call it outside any
// transaction of your own: it opens and commits its own connection.
Result<ArtifactVersionRecord> write_artifact_with_mode(const OpenedProject& project,
                                                       const ArtifactWriteRequest& request,
                                                       const ArtifactWriteGuard& guard = {});

// The project-relative path of a version's snapshot: "versions/{id}/{no:04}.md".
std::string artifact_snapshot_path(std::string_view artifact_id, std::int64_t version_no);
std::string artifact_snapshot_path(const Uuid& artifact_id, std::int64_t version_no);

// The number of maximal runs of non-white-space characters (Unicode White_Space).
std::uint64_t count_words(std::string_view text);

// True exactly for body, draft, final, revision, finalize and manuscript.
bool artifact_type_writes_body(std::string_view artifact_type);

}  // namespace folioxen
