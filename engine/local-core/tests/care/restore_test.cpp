/*
 * Exercises restore_project_backup end to end. It covers a round trip through
 * create_project_backup, cleanup after a failure partway, the command route, archives bent to
 * break one rule each, the order of manifest field checks, and archives big enough to need ZIP64
 * records. Package holds a manifest Json and entries, renders them with render_zip_from_owned and
 * then applies byte patches to the rendered ZIP. This lets a case forge header fields the writer
 * would never produce, and headers_of finds where to patch by the entry's name. Each hostile case
 * also compares listings of the scratch folder before and after, to show nothing changed outside
 * the targets area.
 */
#include "care/restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/zip.h"
#include "care/care_fixture.h"
#include "command/command_test_support.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::CareProjectTest;

// Gives the relative paths of everything under folder, leaving out any path whose text starts with
// skip's text. The hostile-archive test uses it to snapshot scratch while ignoring the targets
// area that restores may create.
std::set<std::string> listing(const fs::path& folder, const fs::path& skip) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().string().starts_with(skip.string())) continue;
        paths.insert(entry.path().lexically_relative(folder).string());
    }
    return paths;
}

// The SHA-256 of a file read in pieces, so a file of gigabytes is never held.
std::string file_sha256(const fs::path& path) {
    InputFile file = InputFile::open(path).value();
    Sha256 hash;
    std::string buffer(1u << 20, '\0');
    // The loop ends when a read returns zero bytes. Only the first count bytes are hashed, because
    // the last read may fill the buffer only partly.
    for (std::size_t count; (count = file.read(std::span<char>(buffer.data(), buffer.size())).value()) > 0;) {
        hash.update(std::string_view(buffer.data(), count));
    }
    return hash.finish_hex();
}

// Writes a file without the atomic write's flush: fixtures of many files.
void write_plain(const fs::path& path, std::string_view bytes) {
    // The parent folders are made first, because ofstream does not create them.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Overwrites `bytes.size()` bytes at `offset` (little-endian fields).
void patch(std::string& archive, std::size_t offset, std::string_view bytes) {
    // Writes over existing characters and never grows the string, so offset plus bytes.size() must
    // stay within the archive.
    std::ranges::copy(bytes, archive.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string le32(std::uint32_t value) {
    std::string out;
    // The low byte goes first, so 0x01020304 becomes the bytes 04 03 02 01, the order that ZIP
    // header fields use.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The offsets of the local and central headers of the entry `name`.
std::pair<std::size_t, std::size_t> headers_of(const std::string& archive, std::string_view name) {
    std::size_t local = std::string::npos;
    std::size_t central = std::string::npos;
    // Every occurrence of the name is tried. A local header is a fixed 30 bytes followed by the
    // name, and a central header is 46 bytes, so each is found by checking its signature that far
    // back. Copies of the name inside the manifest's JSON text have no signature before them and
    // are passed over, and a header that is never found stays npos.
    for (std::size_t at = archive.find(name); at != std::string::npos; at = archive.find(name, at + 1)) {
        if (archive.compare(at - 30, 4, "PK\x03\x04") == 0) local = at - 30;
        if (archive.compare(at - 46, 4, "PK\x01\x02") == 0) central = at - 46;
    }
    return {local, central};
}

// A backup archive assembled piece by piece so each case can bend one rule.
struct Package {
    Json manifest;
    std::vector<ZipEntry> entries;                      // after the manifest entry
    std::vector<std::function<void(std::string&)>> patches;  // applied to the rendered bytes
    // When false, the manifest entry is left out of the archive, while manifest still lists the
    // files for the entries.
    bool with_manifest = true;

    std::string render() const {
        std::vector<ZipEntry> all;
        // The manifest entry goes first, indented by two, ahead of every file entry.
        if (with_manifest) all.push_back({std::string(BACKUP_MANIFEST_ENTRY), manifest.dump(2)});
        all.insert(all.end(), entries.begin(), entries.end());
        std::string archive = render_zip_from_owned("/p/x.zip", all).value();
        // Patches run on the finished bytes, so the offsets headers_of finds are those of the
        // final archive.
        for (const auto& change : patches) change(archive);
        return archive;
    }

    void add_file(std::string path, std::string bytes) {
        // Records path, SHA-256 and size in the manifest and appends the entry in the same call.
        // Because of this, manifest["files"][i] and entries[i] describe the same file until a case
        // edits one side.
        manifest["files"].push_back({{"relativePath", path}, {"sha256", sha256_hex(bytes)},
                                     {"sizeBytes", static_cast<std::int64_t>(bytes.size())}});
        entries.push_back({std::move(path), std::move(bytes)});
    }
};

class RestoreTest : public CareProjectTest {
protected:
    // Files go in as artifacts/a.md, the database and project.json, in that order, and cases
    // address them as files[0], [1] and [2]. The live database and project.json are copied so the
    // restore opens as this fixture's project.
    Package valid_package() {
        Package package;
        package.manifest = {{"backupId", "b1"}, {"projectId", project_.project_id()},
                            {"projectName", project_.manifest.name}, {"createdAt", "2026-12-14T00:00:00Z"},
                            {"files", Json::array()}};
        package.add_file("artifacts/a.md", "# 第一章\n");
        package.add_file("folioxen.sqlite3", read_file_bytes(project_.db_path).value());
        package.add_file("project.json", read_file_bytes(project_.root / "project.json").value());
        return package;
    }

    fs::path write_package(const Package& package, std::string_view name) {
        const fs::path path = scratch() / "packages" / fmt::format("{}.zip", name);
        // EXPECT is used rather than ASSERT, because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(atomic_write_bytes(path, package.render()).has_value());
        return path;
    }
};

TEST_F(RestoreTest, ABackupRestoresIntoANewFolderAsTheSameProject) {
    write("artifacts/ch1.md", "# 第一章\n正文。\n");
    write("sources/s1/paper.txt", "source text");
    write("exports/e1/manuscript.md", "manuscript");
    // The first backup leaves out managed sources and the second includes them, so
    // sources/s1/paper.txt can only come from the second package.
    const ProjectBackupRecord earlier = create_project_backup(project_, "first", ManagedSources::Exclude).value();
    const ProjectBackupRecord record = create_project_backup(project_, "second", ManagedSources::Include).value();

    // Neither restored nor deeper exists yet; the restore has to create the missing parents, and
    // the root it returns is the canonical path.
    const fs::path target = scratch() / "restored" / "deeper";
    const Result<OpenedProject> restored = restore_project_backup(project_.root / record.package_path, target);
    ASSERT_TRUE(restored.has_value()) << restored.error().message();
    EXPECT_EQ(restored->manifest.project_id, project_.manifest.project_id);
    EXPECT_EQ(restored->root, fs::canonical(target));
    for (const char* path : {"artifacts/ch1.md", "sources/s1/paper.txt", "exports/e1/manuscript.md", "project.json"}) {
        EXPECT_EQ(read_file_bytes(target / path).value(), read_file_bytes(project_.root / path).value()) << path;
    }
    // The backup's own manifest entry is read but not written into the restored project.
    EXPECT_FALSE(fs::exists(target / BACKUP_MANIFEST_ENTRY));
    // The second package does not carry the first backup's folder under backups.
    EXPECT_FALSE(fs::exists(target / "backups" / earlier.backup_id));
    // The database copy predates the second backup's own rows.
    const std::vector<ProjectBackupRecord> listed = list_project_backups(*restored).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].backup_id, earlier.backup_id);

    // A second folder gives a second project with the same id.
    const OpenedProject twin = restore_project_backup(project_.root / record.package_path, scratch() / "twin").value();
    EXPECT_EQ(twin.manifest.project_id, project_.manifest.project_id);
}

TEST_F(RestoreTest, AFailedRestoreLeavesNoTemporaryFile) {
    // The database's bytes differ from its listed hash, found only once they
    // are streamed into the temporary file of its write.
    Package package = valid_package();
    package.manifest["files"][1]["sha256"] = sha256_hex("other bytes");
    const fs::path target = scratch() / "failed";
    const Result<OpenedProject> restored = restore_project_backup(write_package(package, "mismatch"), target);
    ASSERT_FALSE(restored.has_value());
    EXPECT_TRUE(restored.error().message().ends_with("hash mismatch for folioxen.sqlite3")) << restored.error().message();
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
        if (entry.is_regular_file()) left.push_back(entry.path().lexically_relative(target).string());
    }
    // artifacts/a.md was written before the database and remains. project.json, listed after the
    // database, is never reached, and the database's temporary file is gone.
    EXPECT_EQ(left, std::vector<std::string>{"artifacts/a.md"});
}

TEST_F(RestoreTest, TheCommandResolvesAProjectRelativePackagePath) {
    // package_path is relative to the project root, so the command must resolve it against
    // projectPath.
    const ProjectBackupRecord record = create_project_backup(project_, std::nullopt, ManagedSources::Exclude).value();
    const fs::path target = scratch() / "via-command";
    const Result<std::string> response = testing::run_request(
        {{"command", "restore_project_backup"},
         {"projectPath", project_.root.string()},
         {"payload", {{"packagePath", record.package_path}, {"targetRoot", target.string()}}}});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    const Json data = Json::parse(*response).at("data");
    EXPECT_EQ(data.at("projectId"), project_.project_id());
    EXPECT_EQ(data.at("rootPath"), fs::canonical(target).string());
    EXPECT_EQ(data.at("projectType"), "history_book");
    // The reply's keys must appear in this order in the dumped text.
    EXPECT_EQ(testing::keys_in_text_order(Json::parse(*response).at("data").dump()),
              (std::vector<std::string>{"name", "projectId", "projectType", "rootPath"}));
}

TEST_F(RestoreTest, HostileArchivesAreRefusedAndNothingLandsOutsideTheTarget) {
    struct Case {
        std::string name;
        std::function<void(Package&)> bend;
        std::string detail;  // after "invalid backup package at {package}: " unless it starts with '!'
    };
    // Builds a patch that finds entry's headers in the rendered archive and hands their offsets to
    // change. The lookup has to wait until rendering, because the offsets are not known before.
    const auto entry_patch = [](std::string entry, auto change) {
        return [entry, change](std::string& archive) {
            const auto [local, central] = headers_of(archive, entry);
            change(archive, local, central);
        };
    };
    const Case cases[] = {
        {"dot-dot", [](Package& p) { p.add_file("../evil.md", "x"); }, "!unsafe relative path: ../evil.md"},
        {"absolute", [](Package& p) { p.add_file("/tmp/evil.md", "x"); }, "!unsafe relative path: /tmp/evil.md"},
        {"uppercase-hash",
         [](Package& p) {
             // The manifest hash becomes upper-case hex. Restore still reports a mismatch, so the
             // hash comparison is case-sensitive.
             std::string& hash = p.manifest["files"][0]["sha256"].get_ref<std::string&>();
             for (char& digit : hash) digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
         },
         "hash mismatch for artifacts/a.md"},
        {"size-lie",
         [&](Package& p) {
             // 64 << 20 is 67,108,864 zero bytes, which compress to very little inside the
             // archive.
             p.entries[0].content = std::string(64 << 20, '\0');  // inflates to 64 MiB
             p.manifest["files"][0]["sha256"] = sha256_hex("# 第一章\n");
             // The central directory agrees with the manifest; the data does not.
             const auto listed = static_cast<std::uint32_t>(p.manifest["files"][0]["sizeBytes"].get<std::int64_t>());
             p.patches.push_back(entry_patch("artifacts/a.md", [listed](std::string& archive, std::size_t local,
                                                                           std::size_t central) {
                 // Offset 22 of a local header and offset 24 of a central header hold the
                 // uncompressed size. Both are set to 12, so only the inflated stream shows the
                 // lie, and it shows it while being read.
                 patch(archive, local + 22, le32(listed));
                 patch(archive, central + 24, le32(listed));
             }));
         },
         "size mismatch for artifacts/a.md"},
        {"missing-manifest", [](Package& p) { p.with_manifest = false; },
         "no entry named folioxen-backup-manifest.json"},
        {"no-project-json",
         [](Package& p) {
             // The project.json entry stays in the archive, but without its manifest record the
             // package counts as lacking a project manifest.
             p.manifest["files"].erase(2);
         },
         "backup package is missing project manifest"},
        {"duplicate-entry-names",
         [&](Package& p) {
             // This entry has no manifest record and exists only to be renamed.
             p.entries.push_back({"artifacts/b.md", "other"});
             p.patches.push_back(entry_patch("artifacts/b.md", [](std::string& archive, std::size_t local,
                                                                     std::size_t central) {
                 // Byte 10 of "artifacts/b.md" is the b. Changing it to a in both headers gives
                 // two entries named artifacts/a.md.
                 patch(archive, local + 30 + 10, "a");
                 patch(archive, central + 46 + 10, "a");
             }));
         },
         // The reader refuses such an archive as it opens it.
         "File already exists"},
        {"a/b-and-a//b",
         [](Package& p) {
             p.add_file("a/b", "one");
             // Copies a/b's record, with its hash and size, and renames it a//b. The archive still
             // has one a/b entry, and the manifest's two paths name the same file.
             p.manifest["files"].push_back(p.manifest["files"].back());
             p.manifest["files"].back()["relativePath"] = "a//b";
         },
         "duplicate path in backup manifest: a//b"},
        {"symlink-entry",
         [&](Package& p) {
             p.entries.push_back({"link.md", "/etc/passwd"});
             p.patches.push_back(entry_patch("link.md", [](std::string& archive, std::size_t, std::size_t central) {
                 // Offset 38 of a central header holds the external attributes, whose high 16 bits
                 // carry a Unix mode. Here that mode is 0120777, a symbolic link with every
                 // permission.
                 patch(archive, central + 38, le32(0120777u << 16));
             }));
         },
         "symbolic link entry: link.md"},
        {"encrypted-entry",
         [&](Package& p) {
             p.patches.push_back(entry_patch("artifacts/a.md", [](std::string& archive, std::size_t local,
                                                                     std::size_t central) {
                 // Bit 0 of the general-purpose flags, at offset 6 in a local header and offset 8
                 // in a central one, marks an entry as encrypted.
                 archive[local + 6] = static_cast<char>(archive[local + 6] | 1);
                 archive[central + 8] = static_cast<char>(archive[central + 8] | 1);
             }));
         },
         "encrypted entry: artifacts/a.md"},
        {"negative-size", [](Package& p) { p.manifest["files"][0]["sizeBytes"] = -1; },
         "negative size for artifacts/a.md"},
        {"wrong-project-id", [](Package& p) { p.manifest["projectId"] = random_uuid_text(); },
         "restored project id does not match backup manifest"},
    };
    for (const Case& c : cases) {
        Package package = valid_package();
        c.bend(package);
        const fs::path archive = write_package(package, c.name);
        const fs::path target = scratch() / "targets" / c.name;
        // The snapshot ignores scratch/targets, where each case's own target may be made.
        const std::set<std::string> before = listing(scratch(), scratch() / "targets");
        const Result<OpenedProject> restored = restore_project_backup(archive, target);
        ASSERT_FALSE(restored.has_value()) << c.name;
        const std::string expected = c.detail.starts_with('!')
                                         ? c.detail.substr(1)
                                         : fmt::format("invalid backup package at {}: {}", archive.string(), c.detail);
        EXPECT_EQ(restored.error().message(), expected) << c.name;
        // Outside the targets area, the scratch folder's listing must be unchanged after the
        // refusal.
        EXPECT_EQ(listing(scratch(), scratch() / "targets"), before) << c.name;
        if (fs::exists(scratch() / "targets")) {
            for (const auto& entry : fs::directory_iterator(scratch() / "targets")) {
                // Anything under targets must be named after a case, so no stray entry was written
                // beside them.
                EXPECT_TRUE(std::ranges::any_of(cases, [&](const Case& other) {
                    return entry.path().filename() == other.name;
                })) << entry.path();
            }
        }
        // Only what shows while the data is read, or after, is refused once
        // the target exists.
        if (c.name != "wrong-project-id" && c.name != "uppercase-hash" && c.name != "size-lie") {
            EXPECT_FALSE(fs::exists(target)) << c.name << ": refused before the target was made";
        } else if (c.name != "wrong-project-id") {
            EXPECT_FALSE(fs::exists(target / "artifacts/a.md")) << c.name;
        }
    }

    // A target that already holds something, even a hidden file.
    const fs::path occupied = scratch() / "targets" / "occupied";
    // A single hidden file is enough for the target to count as not empty.
    ASSERT_TRUE(atomic_write_bytes(occupied / ".hidden", "x").has_value());
    EXPECT_EQ(restore_project_backup(write_package(valid_package(), "fine"), occupied).error().message(),
              fmt::format("invalid backup request: restore target must be empty: {}", occupied.string()));
    // A regular file at the target path is refused as not being a directory.
    ASSERT_TRUE(atomic_write_bytes(scratch() / "a-file", "x").has_value());
    EXPECT_EQ(restore_project_backup(write_package(valid_package(), "fine"), scratch() / "a-file").error().message(),
              fmt::format("invalid backup request: restore target is not a directory: {}",
                          (scratch() / "a-file").string()));
}

TEST_F(RestoreTest, ManifestFieldsAreCheckedInOrder) {
    struct Case {
        std::function<void(Json&)> bend;
        std::string message;  // "{}" stands for the package path
    };
    // Each case breaks one field of an otherwise valid manifest, so the message names the first
    // failing field in the order the parser checks them. A wrong type, such as a projectName of 5
    // or a sizeBytes of 2.5, is reported as missing, and an array manifest fails on the first
    // field, backupId.
    const Case cases[] = {
        {[](Json& m) { m.erase("backupId"); }, "invalid backup package at {}: backup manifest missing backupId"},
        {[](Json& m) { m["projectId"] = "not-a-uuid"; }, "!invalid task request:"},
        {[](Json& m) { m["projectName"] = 5; }, "invalid backup package at {}: backup manifest missing projectName"},
        {[](Json& m) { m["files"] = Json::object(); }, "invalid backup package at {}: backup manifest missing files"},
        {[](Json& m) { m["files"][0].erase("sha256"); }, "invalid backup package at {}: backup manifest missing sha256"},
        {[](Json& m) { m["files"][0]["sizeBytes"] = 2.5; },
         "invalid backup package at {}: backup manifest missing sizeBytes"},
        {[](Json& m) { m = Json::array(); }, "invalid backup package at {}: backup manifest missing backupId"},
    };
    int index = 0;
    for (const Case& c : cases) {
        Package package = valid_package();
        c.bend(package.manifest);
        const fs::path archive = write_package(package, fmt::format("manifest-{}", index++));
        // The bent manifest still reads; parse_backup_inspection is where the field is rejected.
        const Result<Json> manifest = read_backup_manifest(archive);
        ASSERT_TRUE(manifest.has_value());
        const Result<ProjectBackupInspectionRecord> inspection = parse_backup_inspection(archive, *manifest);
        ASSERT_FALSE(inspection.has_value()) << c.message;
        // The bad projectId fails with the id parser's own message, so only its prefix is
        // compared.
        if (c.message.starts_with('!')) {
            EXPECT_TRUE(inspection.error().message().starts_with(c.message.substr(1))) << inspection.error().message();
        } else {
            // fmt::runtime is needed because this format string is only known at run time.
            EXPECT_EQ(inspection.error().message(), fmt::format(fmt::runtime(c.message), archive.string()));
        }
    }
    const fs::path not_zip = scratch() / "not.zip";
    ASSERT_TRUE(atomic_write_bytes(not_zip, "plain text").has_value());
    // Text that is not a ZIP is an invalid package, while a path with no file is an I/O error at
    // that path.
    EXPECT_EQ(read_backup_manifest(not_zip).error().kind(), ErrorKind::InvalidBackupPackage);
    EXPECT_EQ(read_backup_manifest(scratch() / "missing.zip").error().kind(), ErrorKind::IoAtPath);
}

// Archives past the classic ZIP limits carry ZIP64 records; restore reads them.
TEST_F(RestoreTest, ABackupOfMoreThan65535FilesRestoresEveryFile) {
    // 65600 entries is past 65535, the most the classic end-of-central-directory record can count.
    constexpr int version_count = 65600;
    // Files are grouped a thousand to a folder: index 7 gives versions/v00/00007.md and index
    // 65599 gives versions/v65/65599.md.
    const auto version_path = [](int index) { return fmt::format("versions/v{:02}/{:05}.md", index / 1000, index); };
    for (int index = 0; index < version_count; ++index) {
        write_plain(project_.root / version_path(index), fmt::format("version {}\n", index));
    }
    const ProjectBackupRecord record = create_project_backup(project_, "many", ManagedSources::Exclude).value();
    // The count includes the fixture's own files as well as the versions.
    ASSERT_GT(record.file_count, 65535);

    const fs::path target = scratch() / "restored";
    const Result<OpenedProject> restored = restore_project_backup(project_.root / record.package_path, target);
    ASSERT_TRUE(restored.has_value()) << restored.error().message();
    std::vector<std::string> differing;
    for (int index = 0; index < version_count; ++index) {
        const Result<std::string> bytes = read_file_bytes(target / version_path(index));
        // Differences are collected and compared once, so a failure reports one list instead of up
        // to 65600 failures.
        if (!bytes || *bytes != fmt::format("version {}\n", index)) differing.push_back(version_path(index));
    }
    EXPECT_EQ(differing, std::vector<std::string>{});
}

// Writes more than 8 GiB in all, so only the optimised test builds run it.
TEST_F(RestoreTest, AnEntryPast4GiBRestoresWithItsSizeAndHash) {
#ifndef FOLIOXEN_HEAVY_TESTS
    // GTEST_SKIP returns from the test body, so nothing below runs unless the heavy-test macro is
    // defined.
    GTEST_SKIP() << "needs an optimised build without sanitizers";
#endif
    // Mostly a hole, so it costs no disk in the project; marks near both ends
    // and across the 4 GiB line catch bytes restored out of place.
    constexpr std::uint64_t size = (4ull << 30) + (3u << 20) + 5;
    const fs::path large = project_.root / "artifacts" / "large.bin";
    write_plain(large, "start");
    // Extends the file with zeros after the five bytes of "start".
    fs::resize_file(large, size);
    {
        // The stream is scoped so it is closed, and its writes flushed, before the file is hashed.
        std::fstream file(large, std::ios::binary | std::ios::in | std::ios::out);
        // The first mark covers bytes from 4 GiB − 2 up to and including the 4 GiB byte,
        // straddling the line. The second ends at the file's last byte.
        for (const std::uint64_t at : std::initializer_list<std::uint64_t>{(4ull << 30) - 2, size - 3}) {
            file.seekp(static_cast<std::streamoff>(at));
            file << "end";
        }
    }
    // The hash is taken from the source file before the backup, so the restored copy is compared
    // with the bytes that were packed.
    const std::string original = file_sha256(large);
    const ProjectBackupRecord record = create_project_backup(project_, "large", ManagedSources::Exclude).value();

    const fs::path target = scratch() / "restored";
    const Result<OpenedProject> restored = restore_project_backup(project_.root / record.package_path, target);
    ASSERT_TRUE(restored.has_value()) << restored.error().message();
    EXPECT_EQ(fs::file_size(target / "artifacts" / "large.bin"), size);
    EXPECT_EQ(file_sha256(target / "artifacts" / "large.bin"), original);
}

}  // namespace
}  // namespace folioxen
