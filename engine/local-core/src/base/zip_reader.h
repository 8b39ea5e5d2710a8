#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

namespace folioxen {

// Why an archive or one of its entries could not be read. Callers turn it
// into the error of their own setting (a failed document parse, an invalid
// backup package), keeping `description` as the detail.
struct ZipReadFailure {
    enum class Reason {
        NotAnArchive,    // not a ZIP archive, or damaged beyond reading
        EntryMissing,    // no entry of that name
        EntryEncrypted,  // the entry is encrypted; encrypted entries are never read
        EntryTooLarge,   // the entry inflates past the caller's cap
        EntryDamaged,    // the entry's data cannot be inflated, or its CRC-32 differs
    };
    Reason reason;
    std::string description;
};

template <typename T>
using ZipResult = std::expected<T, ZipReadFailure>;

// What the central directory says of one entry.
struct ZipEntryInfo {
    std::string name;
    std::uint64_t size = 0;  // inflated length
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;  // 0 stored, 8 Deflate, others as numbered by the format
    bool encrypted = false;
    std::uint32_t unix_mode = 0;  // file type and permission bits of an entry made on Unix; 0 otherwise
};

// One entry being read in pieces. It never inflates past its cap and, once
// the data ends, checks the length and CRC-32 the central directory gives.
class ZipEntryReader {
public:
    ZipEntryReader(ZipEntryReader&&) noexcept = default;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept = default;
    ~ZipEntryReader();

    // Fills part of `buffer`; 0 once the entry has ended and passed its checks.
    ZipResult<std::size_t> read(std::span<char> buffer);

private:
    friend class ZipReader;
    struct FileCloser {
        void operator()(zip_file* file) const;
    };
    ZipEntryReader(zip_file* file, std::string name, std::uint64_t cap, std::uint64_t declared_size,
                   std::optional<std::uint32_t> declared_crc)
        : file_(file), name_(std::move(name)), cap_(cap), declared_size_(declared_size), declared_crc_(declared_crc) {}

    std::unique_ptr<zip_file, FileCloser> file_;
    std::string name_;
    std::uint64_t cap_ = 0;
    std::uint64_t declared_size_ = 0;
    std::optional<std::uint32_t> declared_crc_;
    std::uint64_t read_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
};

// A ZIP archive opened for reading, from memory or from a file. Entries are
// found by their exact name and read whole, each with a cap on its inflated
// size; every entry read is checked against its CRC-32.
class ZipReader {
public:
    // Reads the archive in `bytes`, which must outlive the reader.
    static ZipResult<ZipReader> open_memory(std::string_view bytes);
    // Reads the archive in the file at `path`.
    static ZipResult<ZipReader> open_file(const std::filesystem::path& path);

    ZipReader(ZipReader&&) noexcept = default;
    ZipReader& operator=(ZipReader&&) noexcept = default;
    ~ZipReader();

    // The entry names in the order of the central directory.
    std::vector<std::string> entry_names() const;
    // Every entry's central-directory facts, in the same order; an entry
    // whose facts cannot be read fails with EntryDamaged.
    ZipResult<std::vector<ZipEntryInfo>> entries() const;
    bool contains(std::string_view name) const;

    // The whole inflated contents of the entry named exactly `name`. An entry
    // that declares or inflates to more than `max_inflated_bytes` fails with
    // EntryTooLarge without inflating past the cap.
    ZipResult<std::string> read_entry(std::string_view name, std::uint64_t max_inflated_bytes) const;

    // The entry named exactly `name`, opened to be read in pieces with the
    // same cap and checks as read_entry. The reader must outlive it.
    ZipResult<ZipEntryReader> open_entry(std::string_view name, std::uint64_t max_inflated_bytes) const;

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const;
    };
    explicit ZipReader(zip* archive) : archive_(archive) {}

    std::unique_ptr<zip, ArchiveCloser> archive_;
};

}  // namespace folioxen
