/*
 * Tests ZipReader on archives built by render_zip_from_owned and opened from memory or from a
 * file. Checks cover listing, lookup and capped reads, plus the failure reason for missing,
 * oversized, encrypted and corrupt entries and for input that is not an archive. Faults are forged
 * by editing the archive bytes at fixed header offsets.
 */
#include "base/zip_reader.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/zip.h"
#include "support/archive_bytes.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

using Reason = ZipReadFailure::Reason;

// EXPECT_TRUE is used because gtest's ASSERT macros only work in void functions.
std::string sample_archive() {
    auto archive = render_zip_from_owned("sample.zip", {{"a.txt", "alpha"}, {"dir/b.txt", std::string(1000, 'b')}});
    EXPECT_TRUE(archive.has_value());
    return *archive;
}

TEST(ZipReader, ReadsEntriesFromMemoryAndFromAFile) {
    const std::string bytes = sample_archive();
    testing::TempFolder folder;
    ASSERT_TRUE(atomic_write_bytes(folder.path() / "sample.zip", bytes).has_value());

    auto from_memory = ZipReader::open_memory(bytes);
    auto from_file = ZipReader::open_file(folder.path() / "sample.zip");
    // Both readers run through the same checks by looping over pointers to the two results.
    for (auto* reader : {&from_memory, &from_file}) {
        ASSERT_TRUE(reader->has_value()) << reader->error().description;
        EXPECT_EQ((*reader)->entry_names(), (std::vector<std::string>{"a.txt", "dir/b.txt"}));
        EXPECT_TRUE((*reader)->contains("dir/b.txt"));
        EXPECT_FALSE((*reader)->contains("b.txt"));
        // The cap is inclusive: a cap equal to the entry size (5 or 1000) reads the whole entry.
        EXPECT_EQ((*reader)->read_entry("a.txt", 5), "alpha");
        EXPECT_EQ((*reader)->read_entry("dir/b.txt", 1000), std::string(1000, 'b'));
    }
}

TEST(ZipReader, RefusesWhatItCannotTrust) {
    const std::string bytes = sample_archive();
    auto reader = ZipReader::open_memory(bytes);
    ASSERT_TRUE(reader.has_value());

    struct Case {
        std::string name;
        std::string entry;
        std::uint64_t cap;
        Reason reason;
    };
    // A 1000-byte entry is refused under a cap of 999, and a cap of 0 refuses even a 5-byte entry.
    const std::vector<Case> cases = {
        {"missing entry", "c.txt", 100, Reason::EntryMissing},
        {"one byte over the cap", "dir/b.txt", 999, Reason::EntryTooLarge},
        {"zero cap", "a.txt", 0, Reason::EntryTooLarge},
    };
    for (const Case& test : cases) {
        auto entry = reader->read_entry(test.entry, test.cap);
        ASSERT_FALSE(entry.has_value()) << test.name;
        EXPECT_EQ(entry.error().reason, test.reason) << test.name << ": " << entry.error().description;
    }
}

TEST(ZipReader, RefusesBrokenArchivesAndEncryptedOrCorruptEntries) {
    const std::string bytes = sample_archive();
    // Cutting a valid archive in half drops its central directory and end record, so it reads as
    // not an archive at all.
    for (const std::string& broken : {std::string(), std::string("not a zip at all"), bytes.substr(0, bytes.size() / 2)}) {
        auto reader = ZipReader::open_memory(broken);
        ASSERT_FALSE(reader.has_value()) << broken.size();
        EXPECT_EQ(reader.error().reason, Reason::NotAnArchive);
    }
    testing::TempFolder folder;
    ASSERT_TRUE(atomic_write_bytes(folder.path() / "empty.zip", "").has_value());
    // A missing file and a zero-length file both give NotAnArchive rather than an IO error.
    for (const char* name : {"none.zip", "empty.zip"}) {
        auto unreadable = ZipReader::open_file(folder.path() / name);
        ASSERT_FALSE(unreadable.has_value()) << name;
        EXPECT_EQ(unreadable.error().reason, Reason::NotAnArchive) << name;
    }

    std::string encrypted = bytes;
    testing::mark_entries_encrypted(encrypted);
    auto locked = ZipReader::open_memory(encrypted);
    // Encryption does not stop the archive from opening; only reading the entry is refused.
    ASSERT_TRUE(locked.has_value()) << locked.error().description;
    auto locked_entry = locked->read_entry("a.txt", 100);
    ASSERT_FALSE(locked_entry.has_value());
    EXPECT_EQ(locked_entry.error().reason, Reason::EntryEncrypted);

    // The stored data of "a.txt" changed under an unchanged CRC-32.
    std::string corrupt = bytes;
    // The twin archive differs in one content byte and has the same entry lengths, so its deflated
    // data for "a.txt" can be spliced in place.
    const auto archive = render_zip_from_owned("x.zip", {{"a.txt", "alphb"}, {"dir/b.txt", std::string(1000, 'b')}});
    ASSERT_TRUE(archive.has_value());
    // The data starts after the 30-byte fixed local header and the 5-byte name. It ends where the
    // next local header signature begins, searched from offset 4 to skip the first.
    const std::size_t data_offset = 30 + 5;  // local header, then the name "a.txt"
    const std::size_t data_length = archive->find("PK\x03\x04", 4) - data_offset;
    // Both deflated streams must have the same length, or the splice would shift every later
    // offset.
    ASSERT_EQ(data_length, corrupt.find("PK\x03\x04", 4) - data_offset);
    // The original CRC now covers different data: the entry inflates, but the check fails with
    // EntryDamaged.
    corrupt.replace(data_offset, data_length, archive->substr(data_offset, data_length));
    auto damaged = ZipReader::open_memory(corrupt);
    ASSERT_TRUE(damaged.has_value()) << damaged.error().description;
    auto damaged_entry = damaged->read_entry("a.txt", 100);
    ASSERT_FALSE(damaged_entry.has_value());
    EXPECT_EQ(damaged_entry.error().reason, Reason::EntryDamaged);
    // The damage stays confined to one entry.
    EXPECT_EQ(damaged->read_entry("dir/b.txt", 1000), std::string(1000, 'b'));
}

TEST(ZipReader, EntryWhoseHeadersUnderstateItsSizeIsNeverReadWhole) {
    // 100000 repeated bytes deflate to very little, so the stored data is small while the real
    // content is large.
    std::string archive = *render_zip_from_owned("lying.zip", {{"big.txt", std::string(100000, 'x')}});
    // Uncompressed size: offset 22 of the local header, 24 of the central one.
    const auto declare_size = [&](std::size_t offset) {
        // Writes 10 as a little-endian 32-bit value, bytes 10 0 0 0.
        archive[offset] = 10;
        archive[offset + 1] = archive[offset + 2] = archive[offset + 3] = 0;
    };
    declare_size(22);
    declare_size(archive.find("PK\x01\x02") + 24);
    auto reader = ZipReader::open_memory(archive);
    ASSERT_TRUE(reader.has_value()) << reader.error().description;
    // The declared 10 bytes pass the 1000 cap, so the reader must stop during inflation, by cap or
    // declared size, instead of producing all 100000 bytes.
    auto entry = reader->read_entry("big.txt", 1000);
    ASSERT_FALSE(entry.has_value());
    EXPECT_TRUE(entry.error().reason == Reason::EntryTooLarge || entry.error().reason == Reason::EntryDamaged)
        << entry.error().description;
}

}  // namespace
}  // namespace folioxen
