#include "base/zip.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <libdeflate.h>

#include "base/unicode.h"

namespace folioxen {

namespace {

// Every entry carries the same fixed settings, so equal entries in equal
// order always give equal bytes.
constexpr std::uint32_t local_header_signature = 0x04034B50;
constexpr std::uint32_t central_header_signature = 0x02014B50;
constexpr std::uint32_t end_record_signature = 0x06054B50;
constexpr std::uint16_t version_made_by = 0x032D;  // Unix, format 4.5
constexpr std::uint16_t version_needed = 20;       // 2.0: Deflate
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t dos_time = 0x0000;  // 00:00:00
constexpr std::uint16_t dos_date = 0x0021;  // 1980-01-01
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint32_t external_attributes = 0100644u << 16;  // regular file, 0644
constexpr int deflate_level = 6;

constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t max_entries = 0xFFFF;
// 0xFFFFFFFF itself marks a ZIP64 field, so the largest plain size is one less.
constexpr std::uint64_t max_plain_size = 0xFFFFFFFEu;

struct CentralRecord {
    std::string_view name;
    std::uint16_t flags;
    std::uint32_t crc;
    std::uint32_t compressed_size;
    std::uint32_t uncompressed_size;
    std::uint32_t local_header_offset;
};

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void patch32(std::string& out, std::size_t offset, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) out[offset + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
}

bool has_non_ascii_byte(std::string_view name) {
    for (const char character : name) {
        if (static_cast<unsigned char>(character) >= 0x80) return true;
    }
    return false;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Refuses what would make a broken or ambiguous archive before any work.
Result<void> check_entries(const std::filesystem::path& target, const std::vector<ZipEntry>& entries) {
    if (entries.size() > max_entries) {
        return fail(LocalCoreError::archive_write_failed(
            target, fmt::format("too many entries: {} (at most {} without ZIP64)", entries.size(), max_entries)));
    }
    std::unordered_set<std::string_view> names;
    names.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        const auto refuse = [&](std::string_view reason) {
            return fail(LocalCoreError::archive_write_failed(
                target, fmt::format("{}: {}", reason, utf8_lossy(entry.name))));
        };
        if (entry.name.empty()) return refuse("empty entry name");
        if (entry.name.size() > 0xFFFF) return refuse("entry name too long");
        if (!is_valid_utf8(entry.name)) return refuse("entry name is not valid UTF-8");
        if (entry.content.size() > max_plain_size) return refuse("entry larger than 4 GiB");
        if (!names.insert(entry.name).second) return refuse("duplicate entry name");
    }
    return {};
}

// Appends one local header, the name and the Deflate data; compresses straight
// into the archive and fills the CRC and sizes in afterwards.
Result<CentralRecord> append_entry(std::string& archive, libdeflate_compressor* compressor,
                                   const std::filesystem::path& target, const ZipEntry& entry) {
    const auto too_large = [&] {
        return fail(LocalCoreError::archive_write_failed(target, "archive larger than 4 GiB"));
    };
    if (archive.size() > max_plain_size) return too_large();

    CentralRecord record{};
    record.name = entry.name;
    record.flags = has_non_ascii_byte(entry.name) ? flag_utf8_name : 0;
    record.local_header_offset = static_cast<std::uint32_t>(archive.size());
    record.uncompressed_size = static_cast<std::uint32_t>(entry.content.size());
    record.crc = libdeflate_crc32(0, entry.content.data(), entry.content.size());

    const std::size_t header_offset = archive.size();
    put32(archive, local_header_signature);
    put16(archive, version_needed);
    put16(archive, record.flags);
    put16(archive, method_deflate);
    put16(archive, dos_time);
    put16(archive, dos_date);
    put32(archive, record.crc);
    put32(archive, 0);  // compressed size, filled in below
    put32(archive, record.uncompressed_size);
    put16(archive, static_cast<std::uint16_t>(entry.name.size()));
    put16(archive, 0);  // no extra field
    archive.append(entry.name);

    const std::size_t data_offset = archive.size();
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, entry.content.size());
    archive.resize(data_offset + bound);
    const std::size_t compressed = libdeflate_deflate_compress(compressor, entry.content.data(),
                                                               entry.content.size(), archive.data() + data_offset, bound);
    if (compressed == 0) {
        return fail(LocalCoreError::archive_write_failed(
            target, fmt::format("Deflate failed for entry: {}", entry.name)));
    }
    archive.resize(data_offset + compressed);
    if (compressed > max_plain_size) return too_large();
    record.compressed_size = static_cast<std::uint32_t>(compressed);
    patch32(archive, header_offset + 18, record.compressed_size);
    return record;
}

void append_central_header(std::string& archive, const CentralRecord& record) {
    put32(archive, central_header_signature);
    put16(archive, version_made_by);
    put16(archive, version_needed);
    put16(archive, record.flags);
    put16(archive, method_deflate);
    put16(archive, dos_time);
    put16(archive, dos_date);
    put32(archive, record.crc);
    put32(archive, record.compressed_size);
    put32(archive, record.uncompressed_size);
    put16(archive, static_cast<std::uint16_t>(record.name.size()));
    put16(archive, 0);  // extra field length
    put16(archive, 0);  // comment length
    put16(archive, 0);  // disk number start
    put16(archive, 0);  // internal attributes
    put32(archive, external_attributes);
    put32(archive, record.local_header_offset);
    archive.append(record.name);
}

}  // namespace

Result<std::string> render_zip_from_owned(const std::filesystem::path& target, std::vector<ZipEntry> entries) {
    TRY(check_entries(target, entries));

    const Compressor compressor(libdeflate_alloc_compressor(deflate_level));
    if (!compressor) return fail(LocalCoreError::archive_write_failed(target, "cannot allocate the Deflate compressor"));

    std::size_t expected_size = end_record_size;
    for (const ZipEntry& entry : entries) {
        expected_size += local_header_size + central_header_size + 2 * entry.name.size() + entry.content.size() / 2;
    }
    std::string archive;
    archive.reserve(expected_size);

    std::vector<CentralRecord> records;
    records.reserve(entries.size());
    for (const ZipEntry& entry : entries) records.push_back(TRY(append_entry(archive, compressor.get(), target, entry)));

    const std::size_t central_offset = archive.size();
    for (const CentralRecord& record : records) append_central_header(archive, record);
    const std::size_t central_size = archive.size() - central_offset;
    if (central_offset > max_plain_size || archive.size() + end_record_size > max_plain_size) {
        return fail(LocalCoreError::archive_write_failed(target, "archive larger than 4 GiB"));
    }

    put32(archive, end_record_signature);
    put16(archive, 0);  // this disk
    put16(archive, 0);  // disk of the central directory
    put16(archive, static_cast<std::uint16_t>(records.size()));
    put16(archive, static_cast<std::uint16_t>(records.size()));
    put32(archive, static_cast<std::uint32_t>(central_size));
    put32(archive, static_cast<std::uint32_t>(central_offset));
    put16(archive, 0);  // no archive comment
    return archive;
}

}  // namespace folioxen
