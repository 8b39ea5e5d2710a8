/*
 * Tests the two ZIP writers. render_zip_from_owned builds a whole archive in memory, and
 * ZipFileWriter streams entries into a file and returns its SHA-256. Tests read header fields at
 * fixed little-endian offsets through read16 and read32, compare the streaming writer's central
 * records with the in-memory ones, and run the system unzip and zipinfo through tool_output to
 * confirm that another reader accepts the output. Failure tests check the error kind, path and
 * message, and that a refused or dropped writer leaves the folder empty.
 */
#include "base/zip.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/fs.h"
#include "base/ids.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::tool_output;

// Little-endian: bytes 0x50 0x4B read as 0x4B50. The caller keeps offset + 1 inside the view,
// since operator[] does no bounds check.
std::uint16_t read16(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// Joins two 16-bit halves, low half first.
std::uint32_t read32(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(read16(bytes, offset)) | static_cast<std::uint32_t>(read16(bytes, offset + 2)) << 16;
}

// One ASCII name and one Chinese name, so the tests can check the UTF-8 name flag both ways.
std::vector<ZipEntry> sample_entries() {
    return {
        {"README.txt", "Folioxen diagnostic package\nmetadata only\n"},
        {"章节/a.md", "# 第一章\n\n正文第一段。\n"},
    };
}

// With no entries the archive is only the 22-byte end record: the signature, then zero counts,
// sizes, offset and comment length.
TEST(RenderZip, EmptyListIsExactlyTheEndRecord) {
    const Result<std::string> archive = render_zip_from_owned("/p/empty.zip", {});
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(*archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(RenderZip, HeadersCarryTheFixedEntrySettings) {
    const Result<std::string> rendered = render_zip_from_owned("/p/a.zip", sample_entries());
    ASSERT_TRUE(rendered.has_value());
    const std::string_view archive = *rendered;

    // End record: two entries, central directory right before it.
    const std::size_t end = archive.size() - 22;
    ASSERT_EQ(read32(archive, end), 0x06054B50u);
    EXPECT_EQ(read16(archive, end + 8), 2);
    EXPECT_EQ(read16(archive, end + 10), 2);
    EXPECT_EQ(read16(archive, end + 20), 0) << "no archive comment";
    std::size_t central = read32(archive, end + 16);
    // The central directory must end exactly where the end record starts.
    EXPECT_EQ(central + read32(archive, end + 12), end);

    const std::vector<ZipEntry> entries = sample_entries();
    for (const ZipEntry& entry : entries) {
        // README.txt is plain ASCII and expects no flags. The Chinese name expects bit 11, which
        // marks a UTF-8 name.
        const std::uint16_t expected_flags = entry.name == "README.txt" ? 0 : 0x0800;
        ASSERT_EQ(read32(archive, central), 0x02014B50u) << entry.name;
        // The high byte 3 means Unix and the low byte 0x2D is 45, which zipinfo shows as 4.5.
        EXPECT_EQ(read16(archive, central + 4), 0x032D) << "version made by";
        EXPECT_EQ(read16(archive, central + 6), 20) << "version needed";
        EXPECT_EQ(read16(archive, central + 8), expected_flags) << entry.name;
        EXPECT_EQ(read16(archive, central + 10), 8) << "Deflate";
        EXPECT_EQ(read16(archive, central + 12), 0x0000) << "DOS time";
        // 0x0021 holds day 1 in bits 0 to 4, month 1 in bits 5 to 8 and year offset 0, that is
        // 1980 Jan 1. With time 0, the output never depends on the clock.
        EXPECT_EQ(read16(archive, central + 14), 0x0021) << "DOS date";
        EXPECT_EQ(read32(archive, central + 24), entry.content.size());
        EXPECT_EQ(read16(archive, central + 30), 0) << "extra field";
        EXPECT_EQ(read16(archive, central + 32), 0) << "entry comment";
        // 0100644 octal is a regular file with mode rw-r--r--, stored in the upper 16 bits.
        EXPECT_EQ(read32(archive, central + 38), 0100644u << 16) << "external attributes";
        const std::uint16_t name_length = read16(archive, central + 28);
        EXPECT_EQ(archive.substr(central + 46, name_length), entry.name);

        // The local header repeats CRC and sizes: no data descriptor.
        const std::size_t local = read32(archive, central + 42);
        ASSERT_EQ(read32(archive, local), 0x04034B50u);
        EXPECT_EQ(read16(archive, local + 4), 20);
        EXPECT_EQ(read16(archive, local + 6), expected_flags);
        EXPECT_EQ(read32(archive, local + 14), read32(archive, central + 16)) << "CRC";
        EXPECT_EQ(read32(archive, local + 18), read32(archive, central + 20)) << "compressed size";
        EXPECT_EQ(read32(archive, local + 22), entry.content.size());
        EXPECT_EQ(read16(archive, local + 28), 0) << "extra field";
        // The next record starts 46 bytes plus the name later, because the extra field and comment
        // are both empty.
        central += 46 + name_length;
    }
}

TEST(RenderZip, AnIndependentReaderAcceptsTheArchive) {
    const TempFolder folder;
    const fs::path path = folder.path() / "package.zip";
    // 1 MiB from a fixed seed: the same bytes every run, and hard to compress.
    std::string random_bytes(1 << 20, '\0');
    std::mt19937 generator(7);
    for (char& byte : random_bytes) byte = static_cast<char>(generator());
    std::vector<ZipEntry> entries = sample_entries();
    entries.push_back({"empty.txt", ""});
    entries.push_back({"data/random.bin", random_bytes});
    ASSERT_TRUE(atomic_write_bytes(path, render_zip_from_owned(path, entries).value()).has_value());

    // unzip -t decompresses each entry and checks its CRC without extracting.
    const std::string tested = tool_output({"unzip", "-t", path.string()});
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;

    const std::string info = tool_output({"zipinfo", "-v", path.string()});
    ASSERT_FALSE(info.empty());
    const std::string_view expected_lines[] = {
        "file system or operating system of origin:      Unix",
        "version of encoding software:                   4.5",
        "minimum software version required to extract:   2.0",
        "compression method:                             deflated",
        "file security status:                           not encrypted",
        "extended local header:                          no",
        "file last modified on (DOS date/time):          1980 Jan 1 00:00:00",
        "length of extra field:                          0 bytes",
        "length of file comment:                         0 characters",
        "Unix file attributes (100644 octal):            -rw-r--r--",
    };
    // Each line must appear once per entry, four times in all. The search restarts at at + 1.
    for (const std::string_view line : expected_lines) {
        std::size_t count = 0;
        for (std::size_t at = info.find(line); at != std::string::npos; at = info.find(line, at + 1)) ++count;
        EXPECT_EQ(count, entries.size()) << line;
    }
    EXPECT_NE(info.find("There is no zipfile comment."), std::string::npos);
    // Read as UTF-8 only because of flag bit 11.
    EXPECT_NE(info.find("  章节/a.md\n"), std::string::npos) << info;

    for (const ZipEntry& entry : entries) {
        // Comparing with == inside EXPECT_TRUE keeps a failure message to the entry name instead
        // of printing 1 MiB of content.
        EXPECT_TRUE(tool_output({"unzip", "-p", path.string(), entry.name}) == entry.content) << entry.name;
    }
}

TEST(RenderZip, SameEntriesGiveTheSameBytes) {
    // Different output paths give identical bytes, so neither the path nor the time is written
    // into the archive.
    EXPECT_EQ(render_zip_from_owned("/p/a.zip", sample_entries()).value(),
              render_zip_from_owned("/p/b.zip", sample_entries()).value());
}

TEST(RenderZip, RefusesWhatWouldMakeABrokenArchive) {
    struct Case {
        std::vector<ZipEntry> entries;
        std::string message;
    };
    // 65536 is one more than a 16-bit count can hold. The names "f0", "f1" and so on are unique,
    // so only the count fails.
    std::vector<ZipEntry> too_many(65536);
    for (std::size_t index = 0; index < too_many.size(); ++index) too_many[index].name = fmt::format("f{}", index);
    // Each message starts with the archive path. The invalid name is shown with U+FFFD in place of
    // the bad byte.
    const Case cases[] = {
        {{{"a.md", "1"}, {"b.md", "2"}, {"a.md", "3"}}, "archive write failed at /p/x.zip: duplicate entry name: a.md"},
        {{{"", "1"}}, "archive write failed at /p/x.zip: empty entry name: "},
        {{{"bad\xff", "1"}}, "archive write failed at /p/x.zip: entry name is not valid UTF-8: bad\uFFFD"},
        {too_many, "archive write failed at /p/x.zip: too many entries: 65536 (at most 65535 without ZIP64)"},
    };
    for (const Case& c : cases) {
        const Result<std::string> archive = render_zip_from_owned("/p/x.zip", c.entries);
        ASSERT_FALSE(archive.has_value()) << c.message;
        EXPECT_EQ(archive.error().kind(), ErrorKind::ArchiveWriteFailed);
        EXPECT_EQ(*archive.error().path(), fs::path("/p/x.zip"));
        EXPECT_EQ(archive.error().message(), c.message);
    }
}

TEST(RenderZip, HoldsTheLargestPlainEntryCount) {
    // 65535 is the largest count that fits the 16-bit field without ZIP64.
    std::vector<ZipEntry> entries(65535);
    for (std::size_t index = 0; index < entries.size(); ++index) entries[index].name = fmt::format("f{}", index);
    const Result<std::string> archive = render_zip_from_owned("/p/x.zip", std::move(entries));
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(read16(*archive, archive->size() - 22 + 10), 65535);
}


// The streaming writer's archive, its answer and what it left in the folder.
struct Written {
    // Holds either the writer's SHA-256 or the first error met.
    Result<std::string> sha256;
    // The file's bytes, or empty if the file cannot be read.
    std::string bytes;
};

Written write_streamed(const fs::path& path, const std::vector<ZipEntry>& entries) {
    Result<ZipFileWriter> writer = ZipFileWriter::create(path);
    // Returns at the first failure from create or add_entry, without calling finish.
    if (!writer) return {fail(writer.error()), {}};
    for (const ZipEntry& entry : entries) {
        if (Result<void> added = writer->add_entry(entry.name, entry.content); !added) return {fail(added.error()), {}};
    }
    Result<std::string> sha256 = writer->finish();
    // The file is read after finish, so the bytes match what the returned hash covers.
    return {std::move(sha256), read_file_bytes(path).value_or("")};
}

std::string random_text(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    std::mt19937 generator(seed);
    // Half random bytes, half repeated words: both Deflate paths see real work.
    for (std::size_t index = 0; index < length; ++index) {
        // Even positions cycle through the 9-character "folioxen " and odd positions are random.
        // For example, index 0 gives 'f' and index 2 gives 'l'.
        bytes[index] = index % 2 ? static_cast<char>(generator()) : "folioxen "[index % 9];
    }
    return bytes;
}

// Each central-directory record of a plain archive without the fields that
// depend on the Deflate data: compressed size and local header offset.
std::vector<std::string> central_records_without_placement(std::string_view archive) {
    // This assumes no archive comment and no ZIP64 records, so the end record sits at size - 22.
    const std::size_t end = archive.size() - 22;
    std::size_t at = read32(archive, end + 16);
    std::vector<std::string> records;
    for (std::uint16_t index = 0; index < read16(archive, end + 10); ++index) {
        // A record is 46 fixed bytes plus the name, extra field and comment lengths, read from
        // +28, +30 and +32.
        const std::size_t length = 46 + read16(archive, at + 28) + read16(archive, at + 30) + read16(archive, at + 32);
        std::string record(archive.substr(at, length));
        // Zeroes the compressed size (+20) and local header offset (+42), which vary with the
        // Deflate output.
        record.replace(20, 4, 4, '\0');
        record.replace(42, 4, 4, '\0');
        records.push_back(std::move(record));
        at += length;
    }
    return records;
}

TEST(ZipFileWriter, SmallEntriesCarryTheSettingsOfTheInMemoryArchive) {
    const TempFolder folder;
    const fs::path path = folder.path() / "out" / "a.zip";
    const Written written = write_streamed(path, sample_entries());
    ASSERT_TRUE(written.sha256.has_value()) << written.sha256.error().message();
    const std::string in_memory = render_zip_from_owned(path, sample_entries()).value();
    EXPECT_EQ(central_records_without_placement(written.bytes), central_records_without_placement(in_memory));
    // finish returns the hex SHA-256 of the finished file.
    EXPECT_EQ(*written.sha256, sha256_hex(written.bytes));
    // The same entries give the same bytes each time.
    EXPECT_EQ(write_streamed(folder.path() / "again.zip", sample_entries()).bytes, written.bytes);
    // Only the archive: the temporary file was renamed, not copied.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ZipFileWriter, StreamsEntriesLongerThanItsBufferAndAnUnzipperReadsThem) {
    const TempFolder folder;
    const fs::path path = folder.path() / "long.zip";
    // Long entries are cut into chunks deflated in parallel: lengths that end
    // inside, exactly at and one past a chunk, with small entries between.
    const std::vector<ZipEntry> entries = {
        {"manifest.json", "{}"},
        {"db/long.bin", random_text(3 * ZIP_WHOLE_ENTRY_LIMIT + 1024 * 1024 + 17, 3)},
        {"exactly-the-buffer.bin", random_text(ZIP_WHOLE_ENTRY_LIMIT, 4)},
        {"small.md", "between"},
        {"two-buffers.bin", random_text(2 * ZIP_WHOLE_ENTRY_LIMIT, 5)},
        {"two-buffers-and-one.bin", random_text(2 * ZIP_WHOLE_ENTRY_LIMIT + 1, 6)},
        {"empty", ""},
    };
    // The entries mix small and multi-chunk lengths and end with an empty one.
    const Written written = write_streamed(path, entries);
    ASSERT_TRUE(written.sha256.has_value()) << written.sha256.error().message();
    tool_output({"unzip", "-t", path.string()});
    // -Z1 lists one name per line in archive order, so the order of add_entry calls must be kept.
    const std::string names = tool_output({"unzip", "-Z1", path.string()});
    std::string expected_names;
    for (const ZipEntry& entry : entries) expected_names += entry.name + "\n";
    EXPECT_EQ(names, expected_names);
    for (const ZipEntry& entry : entries) {
        // Comparing hashes keeps a failure message to two hex strings.
        EXPECT_EQ(sha256_hex(tool_output({"unzip", "-p", path.string(), entry.name})), sha256_hex(entry.content))
            << entry.name;
    }
}

TEST(ZipFileWriter, ChunksOfALongEntryCompressAsWellAsOneStream) {
    // A random block repeated: each chunk finds its matches in the 32 KiB
    // before it only when it is primed with them.
    std::string block = random_text(20 * 1024, 7);
    // Even positions get a value computed from the index, so the block repeats only as a whole, 20
    // KiB apart, well inside a 32 KiB window.
    for (std::size_t index = 0; index < block.size(); index += 2) block[index] = static_cast<char>(index * 7919 >> 3);
    std::string content;
    while (content.size() < 3 * ZIP_WHOLE_ENTRY_LIMIT + 1000) content += block;

    // The baseline is one zlib stream at level 6. compressBound sizes the buffer for the worst
    // case, and compress2 then sets single_size to the real length.
    uLongf single_size = compressBound(static_cast<uLong>(content.size()));
    std::string single(single_size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(single.data()), &single_size,
                        reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()), 6),
              Z_OK);

    const TempFolder folder;
    const fs::path path = folder.path() / "window.zip";
    const Written written = write_streamed(path, {{"long.bin", content}});
    ASSERT_TRUE(written.sha256.has_value()) << written.sha256.error().message();
    // The archive may exceed the single stream only by 1% plus 256 bytes. Chunks that lost the
    // block matches at each boundary would need more.
    EXPECT_LT(written.bytes.size(), single_size + single_size / 100 + 256);
    EXPECT_TRUE(tool_output({"unzip", "-p", path.string(), "long.bin"}) == content);
}

TEST(ZipFileWriter, PastTheEntryLimitWritesZip64EndRecords) {
    const TempFolder folder;
    const fs::path path = folder.path() / "many.zip";
    // 70000 entries pass 65535 and force ZIP64. The zero-padded names 00000 to 69999 stay unique.
    std::vector<ZipEntry> entries(70000);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        entries[index] = {fmt::format("versions/{:05}.md", index), fmt::format("v{}", index)};
    }
    const Written written = write_streamed(path, entries);
    ASSERT_TRUE(written.sha256.has_value()) << written.sha256.error().message();
    const std::string_view archive = written.bytes;
    const std::size_t end = archive.size() - 22;
    ASSERT_EQ(read32(archive, end), 0x06054B50u);
    // 0xFFFF in the 16-bit total tells a reader to take the real count from the ZIP64 record.
    EXPECT_EQ(read16(archive, end + 10), 0xFFFF);
    // The 20-byte locator sits right before the end record, and the 56-byte ZIP64 end record sits
    // before the locator. Its total count at +32 is 8 bytes, of which read32 reads the low half.
    ASSERT_EQ(read32(archive, end - 20), 0x07064B50u);  // ZIP64 locator
    ASSERT_EQ(read32(archive, end - 20 - 56), 0x06064B50u);
    EXPECT_EQ(read32(archive, end - 20 - 56 + 32), 70000u);

    const std::string listing = tool_output({"unzip", "-Z1", path.string()});
    // One listing line per entry.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 70000);
    EXPECT_EQ(tool_output({"unzip", "-p", path.string(), "versions/69999.md"}), "v69999");
}

TEST(ZipFileWriter, LeavesNothingWhenDroppedOrRefused) {
    const TempFolder folder;
    const fs::path path = folder.path() / "a.zip";
    {
        // Leaving this scope drops the writer without finishing it.
        ZipFileWriter writer = ZipFileWriter::create(path).value();
        ASSERT_TRUE(writer.add_entry("a.md", random_text(1 << 20, 5)).has_value());
        const Result<void> duplicate = writer.add_entry("a.md", "again");
        ASSERT_FALSE(duplicate.has_value());
        EXPECT_EQ(duplicate.error().message(), fmt::format("archive write failed at {}: duplicate entry name: a.md",
                                                           path.string()));
        // This source fails on its first call, so "b.md" gets none of its declared 10 bytes.
        const ZipByteSource failing = [](std::span<char>) -> Result<std::size_t> {
            return fail(LocalCoreError::io_at_path("/p/gone.md", std::make_error_code(std::errc::io_error)));
        };
        EXPECT_EQ(writer.add_entry_from("b.md", 10, failing).error().kind(), ErrorKind::IoAtPath);
        // An archive with an entry cut short can never be finished.
        const Result<std::string> finished = writer.finish();
        ASSERT_FALSE(finished.has_value());
        EXPECT_EQ(finished.error().message(),
                  fmt::format("archive write failed at {}: an earlier entry failed; the archive cannot be finished",
                              path.string()));
    }
    {
        // A source that fails after some chunks are already deflating.
        ZipFileWriter writer = ZipFileWriter::create(path).value();
        const std::string long_text = random_text(3 * ZIP_WHOLE_ENTRY_LIMIT, 8);
        std::size_t served = 0;
        // Serves real text until 2 × ZIP_WHOLE_ENTRY_LIMIT bytes, then fails, so the failure comes
        // after earlier chunks were handed off.
        const ZipByteSource failing_late = [&](std::span<char> buffer) -> Result<std::size_t> {
            if (served >= 2 * ZIP_WHOLE_ENTRY_LIMIT) {
                return fail(LocalCoreError::io_at_path("/p/gone.md", std::make_error_code(std::errc::io_error)));
            }
            const std::size_t count = std::min(buffer.size(), long_text.size() - served);
            std::copy_n(long_text.data() + served, count, buffer.data());
            served += count;
            return count;
        };
        EXPECT_EQ(writer.add_entry_from("c.md", long_text.size(), failing_late).error().kind(), ErrorKind::IoAtPath);
    }
    // Both writers used the same path. Neither the archive nor any temporary file may remain.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace folioxen
