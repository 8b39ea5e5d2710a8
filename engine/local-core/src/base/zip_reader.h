#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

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
    bool contains(std::string_view name) const;

    // The whole inflated contents of the entry named exactly `name`. An entry
    // that declares or inflates to more than `max_inflated_bytes` fails with
    // EntryTooLarge without inflating past the cap.
    ZipResult<std::string> read_entry(std::string_view name, std::uint64_t max_inflated_bytes) const;

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const;
    };
    explicit ZipReader(zip* archive) : archive_(archive) {}

    std::unique_ptr<zip, ArchiveCloser> archive_;
};

}  // namespace folioxen
