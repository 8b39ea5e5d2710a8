#pragma once

#include <sys/stat.h>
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

// The identity a status already taken tells.
FileIdentity file_identity_of(const struct stat& info);

// The file system's clock now, in the nanoseconds of FileIdentity's times.
std::int64_t file_clock_nanoseconds();

// Whether an identity taken at `taken_at` (file_clock_nanoseconds) can tell
// a later change apart. File times are kept at a coarse grain (a kernel clock
// tick; whole seconds on some file systems, taken to be the case when both
// times are whole seconds), so a write in the same grain as the last one
// leaves size and times as they were; an identity whose times are that close
// to the moment it was taken proves nothing yet.
bool settled_identity(const FileIdentity& file, std::int64_t taken_at);

}  // namespace folioxen
