#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

namespace folioxen {

struct ZipEntry {
    std::string name;     // relative, `/`-separated, used unchanged
    std::string content;  // bytes
};

// Builds a whole ZIP archive in memory, entries in the given order: Deflate
// level 6, DOS time 1980-01-01 00:00, mode 0100644, made by 0x032D, needed 20,
// flag bit 11 only for non-ASCII names, CRC and sizes in the local header, no
// extras or comments. The same entries always give the same bytes. Duplicate,
// empty or non-UTF-8 names, more than 65535 entries or anything past 4 GiB
// fail with ArchiveWriteFailed at `target` (used only for messages).
Result<std::string> render_zip_from_owned(const std::filesystem::path& target, std::vector<ZipEntry> entries);

// Pulls the bytes of one streamed entry: fills the buffer as far as it can and
// answers the count; 0 means the entry has ended.
using ZipByteSource = std::function<Result<std::size_t>(std::span<char>)>;

// Writes a ZIP archive entry by entry into the temporary file of an atomic
// write of `target`, with the same entry settings as render_zip_from_owned
// (its Deflate data comes from zlib at the same level, so its bytes differ).
// The calling thread reads each entry's bytes, in order; a few worker threads
// deflate them while the next entries are read, and pieces reach the file in
// entry order. Memory stays bounded by a fixed budget of pieces in flight
// however large the entries are. Past the classic limits (more than 65535
// entries, an entry, offset or central directory at 4 GiB or more) the
// archive carries ZIP64 records for exactly the fields that overflow. Nothing
// appears at the target before finish() succeeds; a writer dropped earlier
// removes its temporary file. One thread uses a writer at a time.
class ZipFileWriter {
public:
    static Result<ZipFileWriter> create(const std::filesystem::path& target);

    ZipFileWriter(ZipFileWriter&&) noexcept;
    ZipFileWriter& operator=(ZipFileWriter&&) = delete;
    ~ZipFileWriter();

    // An entry whose bytes are at hand.
    Result<void> add_entry(std::string_view name, std::string_view content);

    // An entry read from `source` until it ends; answers its length once the
    // source has ended (the entry may still be deflating). `expected_size`
    // decides whether the local header reserves ZIP64 sizes; an entry that
    // grows past 4 GiB without them fails. Entries up to the writer's buffer
    // are compressed in one piece, longer ones in buffer-sized chunks that
    // together form one Deflate stream. A failure to deflate or write an
    // entry may be reported by a later call or by finish(); after a source
    // fails, the writer refuses further entries and finish().
    Result<std::uint64_t> add_entry_from(std::string_view name, std::uint64_t expected_size,
                                         const ZipByteSource& source);

    // Writes the central directory and end records, reads the archive back to
    // compute its SHA-256, flushes it to disk and renames it over the target.
    // Answers the SHA-256 (64 lowercase hexadecimal digits).
    Result<std::string> finish();

private:
    struct State;
    explicit ZipFileWriter(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// The writer's first buffer for an entry: entries up to this length are
// compressed in one piece, longer ones in chunks.
inline constexpr std::size_t ZIP_WHOLE_ENTRY_LIMIT = 2u << 20;

}  // namespace folioxen
