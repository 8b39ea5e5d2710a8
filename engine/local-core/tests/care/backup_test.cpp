/*
 * Checks project backups. create_project_backup walks the project root and applies exclusion
 * rules. It packs the kept files into backups/<id>/<name>.zip with a JSON manifest as the first
 * entry, and records a row plus one item row per file. Archives are read back through the system
 * unzip tool, so manifest, record, rows and listing are compared against an independent reader.
 * Further cases cover name filtering and length, newest-first listing, refusal when a file changes
 * after hashing, removal of stale temporaries, and a project with nothing to pack.
 */
#include "care/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/ids.h"
#include "base/zip.h"
#include "care/care_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::CareProjectTest;
using testing::ScopedTestClock;

// The text of one archive entry, through an independent reader.
std::string unzip_entry(const fs::path& archive, std::string_view entry) {
    std::string output;
    // stderr is dropped and only stdout is gathered, so a missing entry reads as an empty string,
    // which the stale-temporary test relies on.
    FILE* pipe = ::popen(fmt::format("unzip -p '{}' '{}' 2>/dev/null", archive.string(), entry).c_str(), "r");
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

// The names in a folder; none when it is missing or not a folder.
std::set<std::string> folder_names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code code;
    // The error_code overload keeps a missing path from throwing.
    if (!fs::is_directory(folder, code)) return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Paths come in manifest order, which is also the archive order after the manifest entry.
std::vector<std::string> manifest_paths(const Json& manifest) {
    std::vector<std::string> paths;
    for (const Json& file : manifest.at("files")) paths.push_back(file.at("relativePath").get<std::string>());
    return paths;
}

class BackupTest : public CareProjectTest {
protected:
    // The archive is found under the project root by the record's package_path.
    Json manifest_of(const ProjectBackupRecord& record) {
        return Json::parse(unzip_entry(project_.root / record.package_path, BACKUP_MANIFEST_ENTRY));
    }

    // Files and links the exclusion rules decide on, at the root and deeper.
    void lay_out_mixed_project() {
        for (const char* path : {".env", ".envrc", ".env.local", "notes/.env", "notes/.env.d/x.md", ".DS_Store",
                                 "logs/run.txt", "a.log", "notes/logs/kept.md", "cache.db-wal", "cache.db-shm",
                                 "node_modules/pkg/index.js", ".vite/deps.json", "dist", "exports/e1/manuscript.md",
                                 "sources/s1/paper.txt", "sources.txt", "index/terms.txt", ".hidden/kept.md",
                                 "cache.sqlite3-wal", "artifacts/ch1.md", "temp/x", "runtime/y", "target/z"}) {
            write(path, fmt::format("bytes of {}", path));
        }
        // An empty folder tree and two links, one to a file and one to a folder, none of which
        // appears in the expected lists.
        fs::create_directories(project_.root / "empty/inner");
        fs::create_symlink(project_.root / "artifacts/ch1.md", project_.root / "link.md");
        fs::create_symlink(project_.root / "artifacts", project_.root / "linked-folder");
    }
};

TEST_F(BackupTest, ManifestListsExactlyTheKeptFilesInByteOrder) {
    // The kept list shows the rules. .env and .env.local go at any depth, along with files inside
    // .env.d, but .envrc stays. logs goes only at the root, so notes/logs/kept.md stays.
    // cache.db-wal and cache.db-shm go, while cache.sqlite3-wal stays. folioxen.sqlite3 and
    // project.json come from the fresh project.
    lay_out_mixed_project();
    // Only a first part of exactly "sources" is the managed copies; "." sorts
    // before "/", so "sources.txt" comes first.
    const std::vector<std::string> common = {
        ".envrc", ".hidden/kept.md", "artifacts/ch1.md", "cache.sqlite3-wal", "exports/e1/manuscript.md",
        "folioxen.sqlite3", "index/terms.txt", "notes/logs/kept.md", "project.json", "sources.txt",
    };
    // Including managed sources adds only the managed copy, at the end.
    std::vector<std::string> with_sources = common;
    with_sources.push_back("sources/s1/paper.txt");
    struct Case {
        ManagedSources sources;
        std::vector<std::string> expected;
    };
    // Both cases back up the same project in turn. The second run's list is unchanged, because the
    // first run's archive under backups/ is not packed.
    const Case cases[] = {{ManagedSources::Exclude, common}, {ManagedSources::Include, with_sources}};
    for (const Case& c : cases) {
        const Result<ProjectBackupRecord> record = create_project_backup(project_, std::nullopt, c.sources);
        ASSERT_TRUE(record.has_value()) << record.error().message();
        const Json manifest = manifest_of(*record);
        EXPECT_EQ(manifest_paths(manifest), c.expected);
        EXPECT_EQ(manifest.at("includeManagedSources"), c.sources == ManagedSources::Include);
    }
}

TEST_F(BackupTest, ArchiveRecordRowsAndManifestAgree) {
    write("artifacts/ch1.md", "# 第一章\n");
    const ScopedTestClock clock("2026-12-14T10:00:00Z");
    // This name filters down to a single "-". The non-ASCII letters and the ! go, and the space
    // becomes a dash.
    const ProjectBackupRecord record = create_project_backup(project_, "月度 备份!", ManagedSources::Exclude).value();

    EXPECT_EQ(record.package_path, fmt::format("backups/{}/-.zip", record.backup_id));
    EXPECT_EQ(record.status, "created");
    EXPECT_EQ(record.created_at, "2026-12-14T10:00:00Z");
    EXPECT_EQ(record.project_id, project_.project_id());
    const fs::path archive = project_.root / record.package_path;
    // The recorded hash covers the whole archive file.
    EXPECT_EQ(record.sha256, sha256_hex(read_file_bytes(archive).value()));

    const Json manifest = manifest_of(record);
    EXPECT_EQ(manifest.at("fileCount"), record.file_count);
    EXPECT_EQ(manifest.at("totalBytes"), record.total_bytes);
    EXPECT_EQ(manifest.at("projectName"), "Care 项目");
    EXPECT_EQ(manifest.at("backupId"), record.backup_id);
    EXPECT_EQ(manifest.at("schemaVersion"), 1);
    EXPECT_EQ(manifest.at("privacy"),
              Json::parse(R"({"containsProviderCredentials":false,"containsRuntimeLogs":false,"containsTempFiles":false})"));
    // Pretty, keys in byte order, no final line break, non-ASCII unescaped.
    const std::string text = unzip_entry(archive, BACKUP_MANIFEST_ENTRY);
    // backupId sorts first among the keys, so the text opens with it at a two-space indent. The
    // final } shows there is no trailing newline.
    EXPECT_TRUE(text.starts_with("{\n  \"backupId\": ")) << text;
    EXPECT_NE(text.find("\"projectName\": \"Care 项目\""), std::string::npos);
    EXPECT_EQ(text.back(), '}');

    // The manifest is the first entry; the files follow in its order.
    FILE* pipe = ::popen(fmt::format("unzip -Z1 '{}'", archive.string()).c_str(), "r");
    // unzip -Z1 prints one entry name per line. A single 64 KiB read is trimmed to the bytes
    // received.
    std::string listing(1 << 16, '\0');
    listing.resize(std::fread(listing.data(), 1, listing.size(), pipe));
    ::pclose(pipe);
    std::string expected = std::string(BACKUP_MANIFEST_ENTRY) + "\n";
    for (const std::string& path : manifest_paths(manifest)) expected += path + "\n";
    EXPECT_EQ(listing, expected);

    // item_order counts from 1 in manifest order. Each row must match path, hash and size, and the
    // last order equals file_count.
    std::int64_t order = 0;
    for (const Json& file : manifest.at("files")) {
        ++order;
        const std::string path = file.at("relativePath");
        EXPECT_EQ(file.at("sha256"), sha256_hex(unzip_entry(archive, path))) << path;
        EXPECT_EQ(count("SELECT COUNT(*) FROM project_backup_items WHERE backup_id = ?1 AND item_order = ?2 AND "
                        "relative_path = ?3 AND sha256 = ?4 AND size_bytes = ?5",
                        {record.backup_id, order, path, file.at("sha256").get<std::string>(),
                         file.at("sizeBytes").get<std::int64_t>()}),
                  1)
            << path;
    }
    EXPECT_EQ(order, record.file_count);
}

TEST_F(BackupTest, PackageNamesPassTheFilter) {
    struct Case {
        std::optional<std::string> name;
        std::string expected;  // "{id}" stands for the default name
    };
    // Spaces become dashes and punctuation goes, so "my backup!" gives my-backup and two spaces
    // give --. A name with nothing left, an empty name and no name all fall back to
    // folioxen-project-backup-<id>.
    const Case cases[] = {
        {"my backup!", "my-backup"}, {"!!!", "{id}"}, {"", "{id}"}, {"  ", "--"}, {std::nullopt, "{id}"},
    };
    for (const Case& c : cases) {
        const ProjectBackupRecord record = create_project_backup(project_, c.name, ManagedSources::Exclude).value();
        const std::string name =
            c.expected == "{id}" ? "folioxen-project-backup-" + record.backup_id : c.expected;
        EXPECT_EQ(record.package_path, fmt::format("backups/{}/{}.zip", record.backup_id, name));
    }
}

TEST_F(BackupTest, EarlierBackupsAndDiagnosticsNeverEnterAndTheListIsNewestFirst) {
    EXPECT_EQ(list_project_backups(project_).value().size(), 0u);
    // A diagnostics archive, and from the second run on the earlier backups, are on disk when
    // packing starts. The third manifest holds neither.
    write("diagnostics/p1/folioxen-diagnostics.zip", "zip");
    std::vector<ProjectBackupRecord> made;
    {
        const ScopedTestClock clock("2026-12-14T10:00:00Z");
        made.push_back(create_project_backup(project_, "a", ManagedSources::Exclude).value());
        made.push_back(create_project_backup(project_, "b", ManagedSources::Exclude).value());
    }
    {
        const ScopedTestClock clock("2026-12-14T11:00:00Z");
        made.push_back(create_project_backup(project_, "c", ManagedSources::Exclude).value());
    }
    for (const std::string& path : manifest_paths(manifest_of(made.back()))) {
        EXPECT_FALSE(path.starts_with("backups/") || path.starts_with("diagnostics/")) << path;
    }
    const std::vector<ProjectBackupRecord> listed = list_project_backups(project_).value();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].backup_id, made[2].backup_id);
    // The first two share a created_at. The list breaks that tie by backup_id, larger first.
    const auto [older, newer] = std::minmax(made[0].backup_id, made[1].backup_id);
    EXPECT_EQ(listed[1].backup_id, newer);
    EXPECT_EQ(listed[2].backup_id, older);
    Connection connection = connect();
    // Reads the newest created_at, which is the later clock.
    EXPECT_EQ(latest_backup_created_at(connection, project_.project_id()).value(), "2026-12-14T11:00:00Z");
}

TEST_F(BackupTest, AFileChangedAfterHashingFailsAndLeavesNoArchive) {
    // Small files are deflated whole and long ones in chunks on worker
    // threads; the check holds for both, with earlier entries still in flight.
    std::string long_text;
    while (long_text.size() < 3 * ZIP_WHOLE_ENTRY_LIMIT + 77) long_text += fmt::format("line {}\n", long_text.size());
    std::string long_changed = long_text;
    // One byte changes in the middle, so the size stays equal and only the hash differs.
    long_changed[long_changed.size() / 2] = '#';
    struct Case {
        std::string as_hashed;
        std::string now_on_disk;
    };
    // Contents change at equal length, grow, shrink, and for the long text turn short. The
    // whole-entry and chunked paths therefore each meet every kind of change.
    const Case cases[] = {
        {"first text", "other text"},
        {"first text", "first text, longer"},
        {"first text", "first"},
        {long_text, long_changed},
        {long_text, long_text + "more"},
        {long_text, long_text.substr(0, long_text.size() - 1)},
        {long_text, "short now"},
    };
    write("artifacts/a0.md", long_text);
    // a0 matches its record and is listed before ch1, so the failure comes after a valid long
    // entry.
    const ProjectBackupFileRecord unchanged{"artifacts/a0.md", sha256_hex(long_text),
                                            static_cast<std::int64_t>(long_text.size())};
    for (const Case& c : cases) {
        write("artifacts/ch1.md", c.now_on_disk);
        const ProjectBackupFileRecord as_hashed{"artifacts/ch1.md", sha256_hex(c.as_hashed),
                                                static_cast<std::int64_t>(c.as_hashed.size())};
        const fs::path archive = scratch() / "out" / "b.zip";
        // The file list and the "{}" manifest text are passed straight in. The hashes and sizes
        // given are what the disk bytes must match.
        const Result<std::string> packed = pack_backup_archive(project_.root, archive, "{}", {unchanged, as_hashed});
        ASSERT_FALSE(packed.has_value()) << c.now_on_disk.size();
        EXPECT_EQ(packed.error().message(),
                  "invalid backup request: file changed while the backup was made: artifacts/ch1.md");
        // The output folder is left empty, with neither the archive nor a temporary.
        EXPECT_TRUE(fs::is_empty(archive.parent_path()));
    }
}

TEST_F(BackupTest, LongPackageNamesArePackedOrRefusedWithoutDebris) {
    struct Case {
        std::size_t letters;
        bool packed;
    };
    // 251 letters pack and 252 are refused, the bound the error message names. 240 sits inside it.
    for (const Case& c : {Case{240, true}, Case{251, true}, Case{252, false}, Case{400, false}}) {
        const std::set<std::string> before = folder_names(project_.root / "backups");
        const Result<ProjectBackupRecord> record =
            create_project_backup(project_, std::string(c.letters, 'b'), ManagedSources::Exclude);
        if (c.packed) {
            ASSERT_TRUE(record.has_value()) << c.letters << ": " << record.error().message();
            EXPECT_TRUE(fs::is_regular_file(project_.root / record->package_path));
            EXPECT_EQ(folder_names(fs::path(project_.root / record->package_path).parent_path()),
                      std::set<std::string>{std::string(c.letters, 'b') + ".zip"});
        } else {
            ASSERT_FALSE(record.has_value()) << c.letters;
            EXPECT_EQ(record.error().message(), "invalid backup request: package name is longer than 251 characters");
            // A refused name leaves the backups folder exactly as it was.
            EXPECT_EQ(folder_names(project_.root / "backups"), before);
        }
    }
}

TEST_F(BackupTest, StaleTemporaryFilesOfKilledRunsGoAndNoneIsPacked) {
    const std::string now = "2026-12-14T12:00:00Z";
    const ScopedTestClock clock(now);
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string path;
        std::int64_t age_seconds;
        bool kept;
    };
    // Temporaries under backups/ aged an hour or more go, while a ten-minute one stays. Ordinary
    // names there, and temporary names outside backups/, stay at any age.
    const std::vector<Case> cases = {
        {"backups/killed/.folioxen-project-backup-killed.zip." + uuid + ".tmp", 2 * 3600, false},
        {"backups/running/.b.zip." + uuid + ".tmp", 10 * 60, true},
        {"backups/done/.b.zip." + uuid + ".tmp", 3600, false},
        {"backups/done/b.zip", 5 * 3600, true},
        {"backups/done/notes.tmp", 5 * 3600, true},
        {"artifacts/.ch1.md." + uuid + ".tmp", 10 * 60, true},
        {"." + std::string("project.json.") + uuid + ".tmp", 5 * 3600, true},
    };
    write("artifacts/ch1.md", "chapter");
    for (const Case& c : cases) {
        write(c.path, "partial bytes");
        // Access and modification times are both set age_seconds before the pinned clock, in whole
        // seconds.
        const timespec times[2] = {{utc_time_seconds(now).value() - c.age_seconds, 0},
                                   {utc_time_seconds(now).value() - c.age_seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (project_.root / c.path).c_str(), times, 0), 0) << c.path;
    }

    const ProjectBackupRecord record = create_project_backup(project_, "after", ManagedSources::Exclude).value();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(project_.root / c.path), c.kept) << c.path;
    // Removing its only file leaves backups/killed empty, and the folder goes too. backups/running
    // keeps its fresh temporary.
    EXPECT_FALSE(fs::exists(project_.root / "backups/killed"));
    EXPECT_TRUE(fs::exists(project_.root / "backups/running"));
    const std::vector<std::string> packed = manifest_paths(manifest_of(record));
    EXPECT_NE(std::ranges::find(packed, "artifacts/ch1.md"), packed.end());
    for (const std::string& path : packed) {
        // Temporary names are never packed, even the ones outside backups/ that stay on disk.
        EXPECT_FALSE(is_atomic_write_temporary_name(fs::path(path).filename().native())) << path;
    }
    // unzip prints nothing for a missing entry, so the empty string shows the artifacts temporary
    // was not packed.
    EXPECT_EQ(unzip_entry(project_.root / record.package_path, "artifacts/.ch1.md." + uuid + ".tmp"), "");
}

TEST_F(BackupTest, AProjectWhoseEveryEntryIsExcludedHasNothingToPack) {
    // Only the excluded folders and the walk's refusals remain.
    for (const fs::directory_entry& entry : fs::directory_iterator(project_.root)) fs::remove_all(entry.path());
    write("logs/a.txt", "log");
    const Result<ProjectBackupRecord> record = create_project_backup(project_, std::nullopt, ManagedSources::Exclude);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().message(), "invalid backup request: project backup would contain no files");
    // The refusal comes before any backups folder is made.
    EXPECT_FALSE(fs::exists(project_.root / "backups"));
}

}  // namespace
}  // namespace folioxen
