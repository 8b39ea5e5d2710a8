#include "base/zip_reader.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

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

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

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
    // The system call would stop at a NUL byte and open another file.
    if (path.native().find('\0') != std::string::npos) {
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

ZipResult<std::string> ZipReader::read_entry(std::string_view name, std::uint64_t max_inflated_bytes) const {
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
    const auto too_large = [&] {
        return failure(Reason::EntryTooLarge,
                       fmt::format("entry {} inflates past {} bytes", name, max_inflated_bytes));
    };
    // The declared size is only a hint: a lying header is caught by the
    // count below, which never lets the inflater run past the cap.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > max_inflated_bytes) return std::unexpected(too_large());

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive_.get()));
        const Reason reason = code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD
                                  ? Reason::EntryEncrypted
                                  : Reason::EntryDamaged;
        return std::unexpected(failure(reason, zip_strerror(archive_.get())));
    }

    std::string contents;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) contents.reserve(static_cast<std::size_t>(stat.size));
    std::string chunk(read_chunk, '\0');
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), chunk.data(), chunk.size());
        if (count < 0) return std::unexpected(failure(Reason::EntryDamaged, zip_file_strerror(file.get())));
        if (count == 0) break;
        if (contents.size() + static_cast<std::uint64_t>(count) > max_inflated_bytes) {
            return std::unexpected(too_large());
        }
        contents.append(chunk.data(), static_cast<std::size_t>(count));
    }
    // libzip checks the CRC as the last bytes come out; checking again here
    // keeps the guarantee whatever layer of libzip produced the data.
    if ((stat.valid & ZIP_STAT_CRC) != 0 &&
        libdeflate_crc32(0, contents.data(), contents.size()) != stat.crc) {
        return std::unexpected(failure(Reason::EntryDamaged, fmt::format("CRC-32 mismatch in entry {}", name)));
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && contents.size() != stat.size) {
        return std::unexpected(failure(Reason::EntryDamaged, fmt::format("size mismatch in entry {}", name)));
    }
    return contents;
}

}  // namespace folioxen
