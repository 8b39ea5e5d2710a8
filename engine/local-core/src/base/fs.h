#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/json.h"

namespace folioxen {

// IoAtPath carrying the path and the system error.
LocalCoreError io_error(const std::filesystem::path& path, std::error_code code);
// The same for the current errno.
LocalCoreError io_error_from_errno(const std::filesystem::path& path);

// The only way the engine writes a file. Creates the target's folder, writes
// ".{name}.{uuid}.tmp" beside the target (exclusive create, 0666 less the
// umask; the name cut to its first TEMPORARY_NAME_STEM_BYTES bytes, so the
// temporary name fits wherever the target's does), writes it in full, fsyncs it, renames it over the target, then
// fsyncs the target's folder (and the parent of every folder it created), so
// a write reported as done survives a power cut.
// Readers see the old file or the new one, never a mixture; on failure the
// temporary file is removed and the old file is unchanged (except when the
// last flush fails: the new file is then in place but not known to be kept).
// Failures name the path of the failed step: the parent folder, the temporary
// file, the target for the rename, or the folder for its flush; a target without a UTF-8 file name (ending in `.`,
// `..` or `/`) is UnsafeRelativePath.
Result<void> atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes);

// How much of the target's name the temporary file's name repeats.
inline constexpr std::size_t TEMPORARY_NAME_STEM_BYTES = 32;

// True for a name of the form the atomic writer gives its temporary files:
// "." + a name + "." + a lowercase hyphenated UUID + ".tmp". A process killed
// mid-write leaves such a file; it is never part of a project's content.
bool is_atomic_write_temporary_name(std::string_view name);

// The longest file name the engine writes, in bytes (the limit of the usual
// file systems).
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

// The same protocol for a file written piece by piece: create() makes the
// target's folder and the exclusive temporary file; append() and write_at()
// fill it; commit() fsyncs it and renames it over the target. Until commit()
// succeeds the target is untouched, and a writer dropped without committing
// removes its temporary file, so a failure part-way never leaves a partial
// file at the target. A process killed mid-way leaves only the hidden
// temporary file.
// When a committed file reaches the device.
enum class FileDurability {
    FlushEach,     // new folders, the file and its folder are flushed: durable once commit() returns
    FlushedLater,  // nothing is flushed; the caller flushes the whole new folder (flush_file_system)
};

class AtomicFileWriter {
public:
    static Result<AtomicFileWriter> create(const std::filesystem::path& target,
                                           FileDurability durability = FileDurability::FlushEach);

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Writes at the current end of the file.
    Result<void> append(std::string_view bytes);
    // Overwrites bytes already written, at `offset`; the end does not move.
    Result<void> write_at(std::uint64_t offset, std::string_view bytes);
    // Reads back up to buffer.size() bytes written at `offset` (to check what
    // reached the file); answers how many were read, 0 at the end.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) const;
    std::uint64_t size() const { return size_; }

    Result<void> commit();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, int descriptor,
                     FileDurability durability)
        : target_(std::move(target)), temporary_(std::move(temporary)), descriptor_(descriptor),
          durability_(durability) {}
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;  // -1 once committed or discarded
    FileDurability durability_ = FileDurability::FlushEach;
    std::uint64_t size_ = 0;
};

// Renders the value as pretty JSON (no final newline) and writes it with
// atomic_write_bytes. Rendering failures are JsonAtPath at `target`.
Result<void> write_json_atomic(const std::filesystem::path& target, const Json& value);
Result<void> write_json_atomic(const std::filesystem::path& target, const OrderedJson& value);

// Checks and normalises a project-relative path: `/` separates parts, empty
// and non-leading `.` parts are dropped; empty text, absolute text, a leading
// `.` part, any `..` part and any part holding U+0000 fail with
// UnsafeRelativePath carrying the input unchanged; text that is not UTF-8
// fails too, carried with U+FFFD in place of the bad bytes.
Result<std::string> normalize_relative_path(std::string_view text);

// Where a write into `folder` would land: the deepest of `folder` and its
// ancestors that exists (any entry, a dangling link included), resolved
// through every symbolic link to its real path. The folders below it do not
// exist yet, so the writer creates them inside it. An entry that cannot be
// resolved (a dangling link, a loop of links) is IoAtPath at that entry.
Result<std::filesystem::path> resolve_deepest_existing_folder(const std::filesystem::path& folder);

// Where a write of `file` would land: its folder resolved as above, the
// folders below the deepest existing one (which the writer creates there),
// and the file name unresolved, since a write renames its file over the name
// (a link there included).
Result<std::filesystem::path> resolve_write_landing(const std::filesystem::path& file);

// The most symbolic links resolve_named_landing follows on one path; more
// are taken for a loop.
inline constexpr int MAX_FOLLOWED_LINKS = 40;

// The place `file` names, where a write would land once the places its links
// name exist: as resolve_write_landing, but a dangling link on the way is
// followed too, to the place its target names (relative to the link's folder
// unless absolute, its own links and `..` parts resolved the same way), and
// the parts from the first missing one on are kept as text, the folders a
// writer would make there; a `..` below a missing part leads back to the
// part's folder. The file name stays unresolved, as there. More than
// MAX_FOLLOWED_LINKS links on the way (a loop) is IoAtPath (too many levels
// of symbolic links) at `file`; an entry whose status or link cannot be read
// is IoAtPath at that entry.
Result<std::filesystem::path> resolve_named_landing(const std::filesystem::path& file);

// True when `path` is `folder` or lies below it, compared part by part (both
// absolute and normal, as real paths are).
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// A path holding a NUL byte would be cut short at the system call and name
// another file than the one given. Every caller that hands a path to the
// system tests it with this and refuses it with its own error kind.
bool has_embedded_nul(std::string_view path);
// The engine's usual refusal of such a path: IoAtPath (invalid argument),
// before anything touches the disk.
Result<void> refuse_embedded_nul(const std::filesystem::path& path);

// A file's modification time in the engine's time form (UTC, whole seconds,
// "Z"), following symbolic links; none when the file system gives none.
std::optional<std::string> modification_time_text(const std::filesystem::path& path);

// Flushes every written file and folder of the file system holding
// `folder` to the device (syncfs); failures are IoAtPath at `folder`.
Result<void> flush_file_system(const std::filesystem::path& folder);

// A file opened for reading in pieces; failures are IoAtPath at its path.
class InputFile {
public:
    static Result<InputFile> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Fills as much of `buffer` as the file still holds; 0 only at the end.
    Result<std::size_t> read(std::span<char> buffer);

    const std::filesystem::path& path() const { return path_; }

private:
    InputFile(std::filesystem::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

    std::filesystem::path path_;
    int descriptor_ = -1;
};

// Reads a whole regular file (following links); failures are IoAtPath at
// `path`. A FIFO, device, socket or folder is refused without blocking
// ("not a regular file"), and a file longer than `max_size` bytes is refused
// with std::errc::file_too_large before more than max_size + 1 bytes are read.
inline constexpr std::size_t UNLIMITED_FILE_SIZE = static_cast<std::size_t>(-1);
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_size = UNLIMITED_FILE_SIZE);

}  // namespace folioxen
