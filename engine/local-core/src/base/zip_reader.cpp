#include "base/zip_reader.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

#include "base/fs.h"

namespace folioxen {

namespace {

using Reason = ZipReadFailure::Reason;

ZipReadFailure failure(Reason reason, std::string description) {
    return ZipReadFailure{reason, std::move(description)};
}

// libzip's text for an error held in a zip_error_t, which is released here.
std::string error_text(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string error_text_for_code(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return error_text(error);
}

// ZIP_CHECKCONS makes libzip compare the local headers with the central
// directory, which catches truncated and spliced archives at open.
constexpr int open_flags = ZIP_RDONLY | ZIP_CHECKCONS;

constexpr std::size_t read_chunk = 64 * 1024;

ZipReadFailure too_large(std::string_view name, std::uint64_t cap) {
    return failure(Reason::EntryTooLarge, fmt::format("entry {} inflates past {} bytes", name, cap));
}

}  // namespace

void ZipReader::ArchiveCloser::operator()(zip* archive) const {
    // Read-only: nothing to write back.
    zip_discard(archive);
}

ZipReader::~ZipReader() = default;

ZipResult<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    // libzip reads no bytes at all as an empty archive; a file of no bytes
    // is not one (the smallest archive is its 22-byte end record).
    if (bytes.empty()) return std::unexpected(failure(Reason::NotAnArchive, "empty file"));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return std::unexpected(failure(Reason::NotAnArchive, error_text(error)));
    zip_t* archive = zip_open_from_source(source, open_flags, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        return std::unexpected(failure(Reason::NotAnArchive, error_text(error)));
    }
    zip_error_fini(&error);
    return ZipReader(archive);
}

ZipResult<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
    if (has_embedded_nul(path.native())) {
        return std::unexpected(failure(Reason::NotAnArchive, "path holds a NUL byte"));
    }
    std::error_code code_ignored;
    if (std::filesystem::file_size(path, code_ignored) == 0 && !code_ignored) {
        return std::unexpected(failure(Reason::NotAnArchive, "empty file"));
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), open_flags, &code);
    if (archive == nullptr) return std::unexpected(failure(Reason::NotAnArchive, error_text_for_code(code)));
    return ZipReader(archive);
}

std::vector<std::string> ZipReader::entry_names() const {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(index), 0);
        if (name != nullptr) names.emplace_back(name);
    }
    return names;
}

bool ZipReader::contains(std::string_view name) const {
    const std::string key(name);
    return zip_name_locate(archive_.get(), key.c_str(), 0) >= 0;
}

ZipResult<std::vector<ZipEntryInfo>> ZipReader::entries() const {
    std::vector<ZipEntryInfo> entries;
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto at = static_cast<zip_uint64_t>(index);
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_stat_index(archive_.get(), at, ZIP_FL_UNCHANGED, &stat) != 0 ||
            zip_file_get_external_attributes(archive_.get(), at, ZIP_FL_UNCHANGED, &system, &attributes) != 0 ||
            stat.name == nullptr) {
            return std::unexpected(failure(Reason::EntryDamaged, zip_strerror(archive_.get())));
        }
        ZipEntryInfo entry;
        entry.name = stat.name;
        entry.size = stat.size;
        entry.compressed_size = stat.comp_size;
        entry.method = static_cast<std::uint16_t>(stat.comp_method);
        entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
        entry.unix_mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

ZipResult<ZipEntryReader> ZipReader::open_entry(std::string_view name, std::uint64_t max_inflated_bytes) const {
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive_.get(), key.c_str(), 0);
    if (index < 0) return std::unexpected(failure(Reason::EntryMissing, fmt::format("no entry named {}", name)));

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return std::unexpected(failure(Reason::EntryDamaged, zip_strerror(archive_.get())));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        return std::unexpected(failure(Reason::EntryEncrypted, fmt::format("entry {} is encrypted", name)));
    }
    // The declared size is only a hint: a lying header is caught while
    // reading, which never lets the inflater run past the cap.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > max_inflated_bytes) {
        return std::unexpected(too_large(name, max_inflated_bytes));
    }
    zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        const int code = zip_error_code_zip(zip_get_error(archive_.get()));
        const Reason reason = code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD
                                  ? Reason::EntryEncrypted
                                  : Reason::EntryDamaged;
        return std::unexpected(failure(reason, zip_strerror(archive_.get())));
    }
    const std::uint64_t declared_size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : max_inflated_bytes;
    std::optional<std::uint32_t> declared_crc;
    if ((stat.valid & ZIP_STAT_CRC) != 0) declared_crc = stat.crc;
    return ZipEntryReader(file, key, max_inflated_bytes, declared_size, declared_crc);
}

ZipResult<std::string> ZipReader::read_entry(std::string_view name, std::uint64_t max_inflated_bytes) const {
    ZipResult<ZipEntryReader> entry = open_entry(name, max_inflated_bytes);
    if (!entry) return std::unexpected(std::move(entry).error());
    std::string contents;
    std::string chunk(read_chunk, '\0');
    for (;;) {
        ZipResult<std::size_t> count = entry->read(std::span<char>(chunk.data(), chunk.size()));
        if (!count) return std::unexpected(std::move(count).error());
        if (*count == 0) return contents;
        contents.append(chunk.data(), *count);
    }
}

void ZipEntryReader::FileCloser::operator()(zip_file* file) const { zip_fclose(file); }

ZipEntryReader::~ZipEntryReader() = default;

ZipResult<std::size_t> ZipEntryReader::read(std::span<char> buffer) {
    if (ended_ || buffer.empty()) return 0;
    // Ask for at most one byte past the cap: enough to tell an entry that
    // runs over from one that ends exactly there.
    const std::uint64_t remaining = cap_ - read_;
    const std::size_t wanted = remaining >= buffer.size() ? buffer.size() : static_cast<std::size_t>(remaining + 1);
    const zip_int64_t count = zip_fread(file_.get(), buffer.data(), wanted);
    if (count < 0) return std::unexpected(failure(Reason::EntryDamaged, zip_file_strerror(file_.get())));
    if (count == 0) {
        ended_ = true;
        // libzip checks the CRC as the last bytes come out; checking again here
        // keeps the guarantee whatever layer of libzip produced the data.
        if (declared_crc_ && crc_ != *declared_crc_) {
            return std::unexpected(failure(Reason::EntryDamaged, fmt::format("CRC-32 mismatch in entry {}", name_)));
        }
        if (read_ != declared_size_) {
            return std::unexpected(failure(Reason::EntryDamaged, fmt::format("size mismatch in entry {}", name_)));
        }
        return 0;
    }
    read_ += static_cast<std::uint64_t>(count);
    if (read_ > cap_) return std::unexpected(too_large(name_, cap_));
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, buffer.data(), static_cast<std::size_t>(count)));
    return static_cast<std::size_t>(count);
}

}  // namespace folioxen
