#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// The first entry of every backup archive.
inline constexpr std::string_view BACKUP_MANIFEST_ENTRY = "folioxen-backup-manifest.json";

// One packed file; also an element of the manifest's `files`.
struct ProjectBackupFileRecord {
    std::string relative_path;  // `/`-separated; also the entry name
    std::string sha256;
    std::int64_t size_bytes = 0;
};
void to_json(Json& json, const ProjectBackupFileRecord& record);

// One backup as its package row records it.
struct ProjectBackupRecord {
    std::string backup_id;
    std::string project_id;
    std::string package_path;  // "backups/{backup id}/{package name}.zip"
    std::string sha256;        // of the whole archive file
    std::int64_t file_count = 0;
    std::int64_t total_bytes = 0;
    std::string status;
    std::string created_at;
};
void to_json(Json& json, const ProjectBackupRecord& record);

enum class ManagedSources { Exclude, Include };

// Walks `folder` (the root on the first call) and appends the project-relative
// path of every regular file the backup keeps. Skipped by name, on folders and
// files alike: a first part in the fixed tool and output list ("sources" too
// unless included), a name ".env", ".env.*" or ".DS_Store", a path ending in
// ".db-shm", ".db-wal" or ".log". Symbolic links and special files are never
// followed or packed.
Result<void> collect_backup_paths(const std::filesystem::path& root, const std::filesystem::path& folder,
                                  ManagedSources sources, std::vector<std::string>& paths);

// Writes the archive at `archive_path`: the manifest text first, then each
// file under `root` in the given order, streamed and hashed as it is packed.
// A file whose bytes no longer match its record fails with
// InvalidBackupRequest "file changed while the backup was made: {path}" and
// leaves no archive. Answers the archive's SHA-256.
Result<std::string> pack_backup_archive(const std::filesystem::path& root, const std::filesystem::path& archive_path,
                                        std::string_view manifest_text,
                                        const std::vector<ProjectBackupFileRecord>& files);

// Packs the project into "backups/{id}/{name}.zip" and records it. The
// manifest (first entry) comes from a first pass that hashes every file; the
// second pass streams each file into the archive's temporary file and hashes
// it again, so a file that changed in between fails the backup with
// InvalidBackupRequest naming it, before anything appears at the final path
// or in the database. The package row and its item rows are written in one
// transaction after the archive is in place.
Result<ProjectBackupRecord> create_project_backup(const OpenedProject& project,
                                                  const std::optional<std::string>& package_name,
                                                  ManagedSources sources);

// Every backup of the project, newest first (then by id, descending).
Result<std::vector<ProjectBackupRecord>> list_project_backups(const OpenedProject& project);

// The backup row `backup_id` of the project; no row is DatabaseFailure.
Result<ProjectBackupRecord> get_project_backup(Connection& connection, std::string_view project_id,
                                               std::string_view backup_id);

// `created_at` of the project's newest backup, if any.
Result<std::optional<std::string>> latest_backup_created_at(Connection& connection, std::string_view project_id);

}  // namespace folioxen
