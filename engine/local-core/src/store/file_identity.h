#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace folioxen {

// A file as the file system tells it apart: a replaced file (an atomic
// rename, a restore, a copy) has another inode; a file written in place has
// another size, modification or change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_nanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    // The same file, whatever has been written into it since.
    bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file at `path` (links followed); none when it cannot be
// read, which proves nothing.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace folioxen
