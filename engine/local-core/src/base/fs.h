#pragma once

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
// umask), writes it in full, fsyncs it, renames it over the target, then
// fsyncs the target's folder (and the parent of every folder it created), so
// a write reported as done survives a power cut.
// Readers see the old file or the new one, never a mixture; on failure the
// temporary file is removed and the old file is unchanged (except when the
// last flush fails: the new file is then in place but not known to be kept).
// Failures name the path of the failed step: the parent folder, the temporary
// file, the target for the rename, or the folder for its flush; a target without a UTF-8 file name (ending in `.`,
// `..` or `/`) is UnsafeRelativePath.
Result<void> atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes);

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

// A path holding a NUL byte would be cut short at the system call and name
// another file than the one given; such a path fails with IoAtPath
// (invalid argument) before anything touches the disk.
Result<void> refuse_embedded_nul(const std::filesystem::path& path);

// A file's modification time in the engine's time form (UTC, whole seconds,
// "Z"), following symbolic links; none when the file system gives none.
std::optional<std::string> modification_time_text(const std::filesystem::path& path);

// Reads a whole regular file (following links); failures are IoAtPath at
// `path`. A FIFO, device, socket or folder is refused without blocking
// ("not a regular file"), and a file longer than `max_size` bytes is refused
// with std::errc::file_too_large before more than max_size + 1 bytes are read.
inline constexpr std::size_t UNLIMITED_FILE_SIZE = static_cast<std::size_t>(-1);
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_size = UNLIMITED_FILE_SIZE);

}  // namespace folioxen
