#pragma once

// What opening a project has proved, kept per project folder for the life of
// the process. Every command opens its project again; a burst of commands
// (one view load sends more than a thousand) would otherwise parse
// project.json, look for every sub-folder, walk the fourteen migrations and
// rewrite an identical project row each time. A proof holds only while the
// files it was drawn from are the same files: project.json unchanged to the
// nanosecond, the project folder's entries unchanged (any entry added,
// removed or renamed changes the folder's times), the database the same file
// on disk; and an identity too fresh to tell a later change apart
// (settled_identity) proves nothing. Safe to use from several threads.

#include <filesystem>
#include <optional>
#include <string>

#include "store/file_identity.h"
#include "store/manifest.h"

namespace folioxen {

struct OpenProof {
    std::int64_t taken_at = 0;   // file_clock_nanoseconds before the identities were taken
    FileIdentity manifest_file;  // project.json as it was before it was read
    ProjectManifest manifest;    // what it held
    FileIdentity root_folder;    // the project folder, before its sub-folders were found present
    FileIdentity database_file;  // the database, migrated to the current schema
    std::string row_refreshed_at;  // updated_at last written to the project's row

    // Whether the kept identity of a file or folder proves `now` unchanged.
    bool proves(const FileIdentity& kept, const std::optional<FileIdentity>& now) const {
        return now && kept == *now && settled_identity(kept, taken_at);
    }
};

// The proof for a canonical project folder, if one was kept.
std::optional<OpenProof> recall_open_proof(const std::filesystem::path& root);
void keep_open_proof(const std::filesystem::path& root, OpenProof proof);

}  // namespace folioxen
