#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "care/backup.h"
#include "store/project.h"

namespace folioxen {

// The largest manifest entry a restore reads.
inline constexpr std::uint64_t MAX_BACKUP_MANIFEST_BYTES = 64u << 20;

// A backup manifest after validation.
struct ProjectBackupInspectionRecord {
    std::string backup_id;
    Uuid project_id;
    std::string project_name;
    std::string created_at;
    std::vector<ProjectBackupFileRecord> files;  // in the manifest's order, texts as written
};

// Nothing when `target` is missing or an empty folder; otherwise
// InvalidBackupRequest ("restore target is not a directory: {}" or
// "restore target must be empty: {}"), or IoAtPath when it cannot be listed.
Result<void> ensure_restore_target_empty(const std::filesystem::path& target);

// The manifest entry (at most 64 MiB, CRC checked, UTF-8) parsed as JSON.
Result<Json> read_backup_manifest(const std::filesystem::path& package_path);

// Checks the manifest's keys in their fixed order. Beyond the keys'
// presence and types it refuses a negative `sizeBytes` and two paths that
// are equal after normalisation, and needs an element "project.json".
Result<ProjectBackupInspectionRecord> parse_backup_inspection(const std::filesystem::path& package_path,
                                                              const Json& manifest);

// Restores the backup at `package_path` into `target` (missing or empty) and
// opens it as a project whose id must be the manifest's. Before the target
// is created, every archive entry is checked (no duplicate names, no
// encryption, stored or Deflate only, no symbolic links) and every listed
// file must have its entry with the listed size. Each file is then inflated
// with a cap at its listed size into the temporary file of an atomic write
// and renamed into place only when its size and SHA-256 match, so the target
// holds only complete, verified files. Only regular files and folders are
// created, each inside the target.
Result<OpenedProject> restore_project_backup(const std::filesystem::path& package_path,
                                             const std::filesystem::path& target);

}  // namespace folioxen
