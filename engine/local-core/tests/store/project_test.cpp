/*
 * Tests for creating, opening, checking and listing projects on disk, and for when a file identity
 * counts as settled. create_project lays out a canonical root with sub-folders, a project.json
 * manifest, a migrated SQLite database and one row in the projects table; open_project rereads the
 * manifest, rebuilds missing folders or database and refreshes that row; list_projects scans the
 * children of a search folder. ScopedTestClock scopes pin the times stored by each call,
 * TempFolder isolates every case, and project_rows reads the table directly so the tests can check
 * what was stored.
 */
#include "store/project.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "manuscript/project_outline.h"
#include "store/file_identity.h"
#include "store/migrations.h"
#include "support/temp_folder.h"
#include "support/test_clock.h"
#include "support/value_of.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;

using testing::value_of;

// The stream opens in binary mode and truncates any existing file, so an empty text leaves an
// empty file; the temporary stream closes at the end of the statement, so the bytes are on disk
// before the next line runs.
void touch_file(const fs::path& path, std::string_view text = "") { std::ofstream(path, std::ios::binary) << text; }

// One projects row, with fields in the same order as the SELECT in project_rows; the optionals
// match the nullable target_words and time_boundary columns.
struct ProjectRow {
    std::string name;
    std::string project_type;
    std::string root_path;
    std::string status;
    std::optional<std::int64_t> target_words;
    std::optional<std::string> time_boundary;
    std::string created_at;
    std::string updated_at;
};

// Opens its own connection on the project's database and returns every row of projects, not just
// the first, so callers can assert that exactly one row exists.
std::vector<ProjectRow> project_rows(const OpenedProject& project) {
    Connection connection = value_of(open_connection(project.db_path));
    return value_of(query_rows(connection,
                               "SELECT name, project_type, root_path, status, target_words, time_boundary, "
                               "created_at, updated_at FROM projects",
                               {}, [](const Statement& row) -> Result<ProjectRow> {
                                   // Column indexes 0 to 7 follow the SELECT list; TRY hands any
                                   // read error back out of the lambda, so query_rows fails
                                   // instead of building a partial row.
                                   ProjectRow project_row;
                                   project_row.name = TRY(row.text(0));
                                   project_row.project_type = TRY(row.text(1));
                                   project_row.root_path = TRY(row.text(2));
                                   project_row.status = TRY(row.text(3));
                                   project_row.target_words = TRY(row.optional_integer(4));
                                   project_row.time_boundary = TRY(row.optional_text(5));
                                   project_row.created_at = TRY(row.text(6));
                                   project_row.updated_at = TRY(row.text(7));
                                   return project_row;
                               }));
}

// Builds a request with only the name set, so every other field keeps its default; the project
// type then defaults to professional_book, as the manifest checks show.
CreateProjectRequest named(std::string name) {
    CreateProjectRequest request;
    request.name = std::move(name);
    return request;
}

TEST(CreateProject, LaysOutTheFolderManifestDatabaseAndRow) {
    testing::TempFolder folder;
    // Pinning the clock makes createdAt in the manifest and both row times the same instant.
    const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
    // The leading and trailing spaces are expected to be trimmed, giving "测试书" in both the
    // manifest and the row.
    CreateProjectRequest request = named(" 测试书 ");
    request.target_words = 80000;

    const OpenedProject project = value_of(create_project(folder.path(), request));
    // The root is the canonical form of the target, so a target reached through links or `..`
    // still yields one stable root.
    EXPECT_EQ(project.root, fs::canonical(folder.path()));
    EXPECT_EQ(project.db_path, project.root / "folioxen.sqlite3");
    // Each sub-folder name is streamed into the failure message, so a missing one is named.
    for (std::string_view name : PROJECT_SUB_FOLDERS) EXPECT_TRUE(fs::is_directory(project.root / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(project.db_path));

    const std::string id = project.project_id();
    // Exact bytes: two-space indentation, no trailing newline, targetWords present because it was
    // set, and no timeBoundary key because it was not.
    EXPECT_EQ(value_of(read_file_bytes(project.root / "project.json")),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"projectId\": \"" + id + "\",\n"
              "  \"name\": \"测试书\",\n"
              "  \"projectType\": \"professional_book\",\n"
              "  \"workflowVersion\": \"2026-07-10.mvp\",\n"
              "  \"targetWords\": 80000,\n"
              "  \"createdAt\": \"2026-07-11T08:00:00Z\",\n"
              "  \"collaboration\": {\n"
              "    \"enabled\": false\n"
              "  }\n"
              "}");
    // A UUID text has 32 hex digits and 4 hyphens, 36 characters; in the 8-4-4-4-12 layout index
    // 14 is the version digit.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4') << "a version-4 UUID";

    Connection connection = value_of(open_connection(project.db_path));
    // A new database records all 14 migrations; later tests expect the same count after the
    // database is rebuilt.
    EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM schema_migrations", {})), 14);
    const auto rows = project_rows(project);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "测试书");
    EXPECT_EQ(rows[0].project_type, "professional_book");
    EXPECT_EQ(rows[0].root_path, project.root.string());
    EXPECT_EQ(rows[0].status, "active");
    EXPECT_EQ(rows[0].target_words, 80000);
    EXPECT_EQ(rows[0].time_boundary, std::nullopt);
    EXPECT_EQ(rows[0].created_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(rows[0].updated_at, "2026-07-11T08:00:00Z");
    // No outline without an initial chapter title.
    EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM chapters", {})), 0);
}

TEST(CreateProject, CreatesMissingParentsAndKeepsUnsetValuesOutOfTheManifest) {
    testing::TempFolder folder;
    CreateProjectRequest request = named("书");
    // Unlike the name, the time boundary keeps its surrounding spaces, as the check below
    // confirms.
    request.time_boundary = "  1949 年以前  ";
    request.project_type = ProjectType::PaperReserved;
    // Neither a nor b exists yet, so creation must make every missing parent.
    const OpenedProject project = value_of(create_project(folder.path() / "a" / "b" / "book", request));
    const std::string text = value_of(read_file_bytes(project.root / "project.json"));
    // An unset target leaves the key out of the manifest entirely rather than writing null.
    EXPECT_EQ(text.find("targetWords"), std::string::npos);
    EXPECT_NE(text.find("\"timeBoundary\": \"  1949 年以前  \""), std::string::npos) << "stored unchanged";
    const auto rows = project_rows(project);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].target_words, std::nullopt);
    EXPECT_EQ(rows[0].project_type, "paper_reserved");
}

TEST(CreateProject, BlankNameFailsBeforeTouchingTheDisk) {
    testing::TempFolder folder;
    // The name is a space, a tab and U+3000, so whitespace beyond ASCII also counts as blank; both
    // a missing target and an existing empty folder are tried.
    for (const fs::path& target : {folder.path() / "missing", folder.path()}) {
        auto created = create_project(target, named(" \t\u3000 "));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().kind(), ErrorKind::EmptyProjectName);
        EXPECT_EQ(created.error().message(), "project name must not be empty");
    }
    // The blank name was refused before the missing target folder was made.
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
    touch_file(folder.path() / "notes.txt");
    // Even a non-empty folder reports the blank name, so the name check runs before any folder
    // check.
    EXPECT_EQ(create_project(folder.path(), named(" ")).error().kind(), ErrorKind::EmptyProjectName);
}

// An empty optional error means that check is expected to pass; each message holds {} where the
// target path goes.
struct TargetCase {
    std::string_view name;
    std::function<fs::path(const fs::path&)> prepare;  // returns the target
    std::optional<ErrorKind> create_error;
    std::string_view create_message;  // with {} for the target path
    std::optional<ErrorKind> open_error;
    std::string_view open_message;
};

// Each target goes through both the open check and the create check. A missing path passes the
// create check but not the open check. A hidden file alone makes a folder non-empty. Any entry
// named project.json, even a folder or text that is not JSON, counts as an existing project and
// passes the open check, so that check looks only at presence.
TEST(ProjectTargets, CheckTheFolderInOrderWithTheirTexts) {
    const std::vector<TargetCase> cases = {
        {"missing path", [](const fs::path& base) { return base / "nothing"; }, std::nullopt, "",
         ErrorKind::ProjectPathNotFound, "project path does not exist: {}"},
        {"plain file",
         [](const fs::path& base) {
             touch_file(base / "file.txt", "x");
             return base / "file.txt";
         },
         ErrorKind::ProjectPathNotDirectory, "project path is not a directory: {}", ErrorKind::ProjectPathNotDirectory,
         "project path is not a directory: {}"},
        {"folder holding only a hidden file",
         [](const fs::path& base) {
             fs::create_directory(base / "hidden");
             touch_file(base / "hidden" / ".DS_Store");
             return base / "hidden";
         },
         ErrorKind::ProjectDirectoryNotEmpty, "project directory must be empty before creation: {}",
         ErrorKind::ProjectManifestMissing, "project manifest is missing: {}/project.json"},
        {"folder holding only project.json",
         [](const fs::path& base) {
             fs::create_directory(base / "existing");
             touch_file(base / "existing" / "project.json", "not even JSON");
             return base / "existing";
         },
         ErrorKind::ProjectAlreadyExists, "project already exists at: {}", std::nullopt, ""},
        {"folder holding a folder named project.json",
         [](const fs::path& base) {
             fs::create_directories(base / "odd" / "project.json");
             return base / "odd";
         },
         ErrorKind::ProjectAlreadyExists, "project already exists at: {}", std::nullopt, ""},
        {"empty folder", [](const fs::path& base) {
             fs::create_directory(base / "empty");
             return base / "empty";
         },
         std::nullopt, "", ErrorKind::ProjectManifestMissing, "project manifest is missing: {}/project.json"},
    };
    for (const TargetCase& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TempFolder folder;
        const fs::path target = test.prepare(folder.path());
        // Replaces the first {} only, which is enough because each message holds one.
        auto fill = [&](std::string_view message) {
            std::string text(message);
            text.replace(text.find("{}"), 2, target.string());
            return text;
        };

        // The open check runs first, on the target exactly as prepared.
        auto opened = ensure_open_project_target(target);
        if (test.open_error) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind(), *test.open_error);
            EXPECT_EQ(opened.error().message(), fill(test.open_message));
        } else {
            EXPECT_TRUE(opened);
        }
        auto created = ensure_new_project_target(target);
        if (test.create_error) {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error().kind(), *test.create_error);
            EXPECT_EQ(created.error().message(), fill(test.create_message));
            // The full operations fail the same way.
            EXPECT_EQ(create_project(target, named("书")).error().message(), fill(test.create_message));
        } else {
            EXPECT_TRUE(created);
        }
        if (test.open_error) {
            // open_project is compared only where its target check fails.
            EXPECT_EQ(open_project(target).error().message(), fill(test.open_message));
        }
    }
}

TEST(OpenProject, TwiceKeepsOneRowWithTheLaterUpdateTime) {
    testing::TempFolder folder;
    // Declared outside the blocks so that each clock scope ends before the next one is set.
    OpenedProject created;
    {
        const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
        created = value_of(create_project(folder.path(), named("书")));
    }
    {
        const testing::ScopedTestClock clock("2026-07-11T08:00:01Z");
        // A middle open at 08:00:01 shows that only the last open's time survives in updated_at.
        ASSERT_TRUE(open_project(folder.path()));
    }
    OpenedProject opened;
    {
        const testing::ScopedTestClock clock("2026-07-11T08:00:02Z");
        opened = value_of(open_project(folder.path()));
    }
    // Opening leaves the manifest's content equal to what creation wrote.
    EXPECT_EQ(opened.manifest, created.manifest);
    const auto rows = project_rows(opened);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].created_at, "2026-07-11T08:00:00Z");
    EXPECT_EQ(rows[0].updated_at, "2026-07-11T08:00:02Z");
}

TEST(OpenProject, RecreatesMissingFoldersAndDatabaseAndFollowsAMovedFolder) {
    testing::TempFolder folder;
    const fs::path first = folder.path() / "first";
    const OpenedProject created = value_of(create_project(first, named("书")));
    const std::string manifest_before = value_of(read_file_bytes(created.root / "project.json"));
    // Removing a sub-folder and the database, then renaming the root, leaves the stored root_path
    // stale and forces open_project to rebuild.
    fs::remove_all(first / "sources");
    fs::remove(first / "folioxen.sqlite3");
    const fs::path moved = folder.path() / "moved";
    fs::rename(first, moved);

    // Opened through a relative path with a `..` part; the root is canonical.
    const fs::path current = fs::current_path();
    // The working directory moves so that the relative path resolves inside the temp folder; it is
    // restored before any assertion, so a failing ASSERT cannot leave it changed for later tests.
    fs::current_path(folder.path());
    auto opened = open_project("moved/../moved");
    fs::current_path(current);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->root, fs::canonical(moved));
    EXPECT_TRUE(fs::is_directory(moved / "sources"));
    EXPECT_EQ(value_of(read_file_bytes(moved / "project.json")), manifest_before) << "opening never writes it";
    const auto rows = project_rows(*opened);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].created_at, created.manifest.created_at);
    // The row now holds the new canonical location instead of the path from creation.
    EXPECT_EQ(rows[0].root_path, fs::canonical(moved).string());
    Connection connection = value_of(open_connection(opened->db_path));
    EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM schema_migrations", {})), 14);
}

TEST(OpenProject, DamagedManifestFailsWithJsonAtItsCanonicalPath) {
    testing::TempFolder folder;
    const OpenedProject created = value_of(create_project(folder.path(), named("书")));
    // Valid JSON that lacks projectId, so the failure comes from reading the manifest rather than
    // from parsing the text.
    touch_file(created.root / "project.json", "{\"schemaVersion\": 1}");
    auto opened = open_project(folder.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::JsonAtPath);
    // The error carries the canonical manifest path even though the project was opened through the
    // uncanonicalized temp path.
    EXPECT_EQ(*opened.error().path(), created.root / "project.json");
    EXPECT_NE(opened.error().message().find("missing field `projectId`"), std::string::npos);
}

// A second open in the same second may rest on what the first proved, but
// only while project.json, the folder's entries and the database are the
// files it was drawn from.

// Waits until the identity of each file or folder is settled, as the file
// clock reads now; a busy machine only makes the wait longer.
void wait_until_settled(const std::vector<fs::path>& paths) {
    // The deadline uses the steady clock, so changes to the wall clock cannot cut the wait short
    // or stretch it. A path with no identity, such as a missing file, never counts as settled and
    // keeps the loop going until the deadline. The ASSERT returns only from this helper, which is
    // why the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto settled = [&] {
        return std::ranges::all_of(paths, [](const fs::path& path) {
            const std::optional<FileIdentity> identity = file_identity(path);
            return identity && settled_identity(*identity, file_clock_nanoseconds());
        });
    };
    while (!settled()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the files' times never settled";
        std::this_thread::yield();
    }
}

TEST(OpenProject, AnEarlierOpenIsTrustedOnlyWhileItsFilesAreUnchanged) {
    // Each case changes the files after the earlier opens, then runs the last open at
    // second_open_time and inspects its result.
    struct Case {
        std::string_view name;
        std::string_view second_open_time;
        std::function<void(const OpenedProject&)> change;
        std::function<void(Result<OpenedProject>&)> check;
    };
    // Flags a wrong row count but returns an empty row when there is none, so the checks that
    // follow never index an empty vector.
    const auto row_of = [](const OpenedProject& project) {
        const auto rows = project_rows(project);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? ProjectRow{} : rows[0];
    };
    const std::vector<Case> cases = {
        {"nothing changed, same second", "2026-07-11T08:00:01Z", [](const OpenedProject&) {},
         [&](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_EQ(opened->manifest.name, "书");
             EXPECT_EQ(row_of(*opened).updated_at, "2026-07-11T08:00:01Z");
         }},
        {"nothing changed, a later second refreshes the row", "2026-07-11T08:00:02Z", [](const OpenedProject&) {},
         [&](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_EQ(row_of(*opened).updated_at, "2026-07-11T08:00:02Z");
         }},
        {"project.json replaced", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) {
             // write_manifest puts a manifest with a new name in place; the last open must read it
             // again and copy the name into the row.
             ProjectManifest renamed = project.manifest;
             renamed.name = "新书名";
             ASSERT_TRUE(write_manifest(project.root / "project.json", renamed));
         },
         [&](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_EQ(opened->manifest.name, "新书名");
             EXPECT_EQ(row_of(*opened).name, "新书名");
         }},
        {"project.json damaged in place", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) { touch_file(project.root / "project.json", "{\"schemaVersion\": 1}"); },
         [](Result<OpenedProject>& opened) {
             ASSERT_FALSE(opened);
             EXPECT_EQ(opened.error().kind(), ErrorKind::JsonAtPath);
         }},
        {"database removed", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) { fs::remove(project.db_path); },
         [&](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_EQ(row_of(*opened).updated_at, "2026-07-11T08:00:01Z");
             Connection connection = value_of(open_connection(opened->db_path));
             EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM schema_migrations", {})), 14);
         }},
        {"database replaced by one without the migrations", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) {
             // Opening a connection on a fresh path makes an empty, unmigrated database file,
             // which then replaces the real one; the open must migrate it and insert the row
             // again.
             const fs::path unmigrated = project.root / ".tmp" / "old.sqlite3";
             ASSERT_TRUE(open_connection(unmigrated));
             fs::rename(unmigrated, project.db_path);
         },
         [&](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_EQ(row_of(*opened).name, "书");
             Connection connection = value_of(open_connection(opened->db_path));
             EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM schema_migrations", {})), 14);
         }},
        {"a sub-folder removed", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) { fs::remove_all(project.root / "exports"); },
         [](Result<OpenedProject>& opened) {
             ASSERT_TRUE(opened);
             EXPECT_TRUE(fs::is_directory(opened->root / "exports"));
         }},
        {"a sub-folder replaced by a file", "2026-07-11T08:00:01Z",
         [](const OpenedProject& project) {
             // A file now stands where a sub-folder belongs, and the open fails with IoAtPath
             // instead of rebuilding it.
             fs::remove_all(project.root / "exports");
             touch_file(project.root / "exports", "not a folder");
         },
         [](Result<OpenedProject>& opened) {
             ASSERT_FALSE(opened);
             EXPECT_EQ(opened.error().kind(), ErrorKind::IoAtPath);
         }},
    };
    // Once with the proof drawn right after creation, whose identities are too
    // fresh to prove anything, and once with them settled, so that the last
    // open rests on the proof wherever the files allow.
    for (const bool settled : {false, true}) {
        for (const Case& test_case : cases) {
            SCOPED_TRACE(fmt::format("{}{}", test_case.name, settled ? ", settled" : ""));
            testing::TempFolder folder;
            OpenedProject created;
            {
                const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
                created = value_of(create_project(folder.path(), named("书")));
            }
            {
                const testing::ScopedTestClock clock("2026-07-11T08:00:01Z");
                ASSERT_TRUE(open_project(folder.path()));
                if (settled) {
                    // Once the folder, the manifest and the database are past
                    // the grain of their last write (the row's journal in the
                    // folder), an open in the same second draws a proof whose
                    // every identity is settled.
                    ASSERT_NO_FATAL_FAILURE(
                        wait_until_settled({folder.path(), folder.path() / "project.json", created.db_path}));
                    ASSERT_TRUE(open_project(folder.path()));
                }
            }
            // The change runs outside any clock scope; only the last open's time is pinned.
            test_case.change(created);
            const testing::ScopedTestClock clock(std::string(test_case.second_open_time));
            auto opened = open_project(folder.path());
            test_case.check(opened);
        }
    }
}

// Times are in nanoseconds. A time of 100 s + 7 ns is fine-grained: it is still unsettled 10 ms
// later and settled 60 ms later. When the change time is later than the modification time, the
// change time is the one measured, so 20 ms after it is still unsettled. Times that fall exactly
// on a whole second count as coarse: 0.5 s and 2 s later they are unsettled, and 4 s later they
// are settled.
TEST(FileIdentity, SettlesOnceItsTimesAreOlderThanTheirGrain) {
    constexpr std::int64_t second = 1'000'000'000;
    constexpr std::int64_t millisecond = 1'000'000;
    struct Case {
        std::string_view name;
        std::int64_t modified;
        std::int64_t changed;
        std::int64_t taken_at;
        bool settled;
    };
    const std::vector<Case> cases = {
        {"fine grain, just written", 100 * second + 7, 100 * second + 7, 100 * second + 10 * millisecond, false},
        {"fine grain, a clock tick old", 100 * second + 7, 100 * second + 7, 100 * second + 60 * millisecond, true},
        {"fine grain, changed later than modified", 100 * second + 7, 101 * second + 3,
         101 * second + 20 * millisecond, false},
        {"whole seconds, half a second old", 100 * second, 100 * second, 100 * second + 500 * millisecond, false},
        {"whole seconds, two seconds old", 100 * second, 100 * second, 102 * second, false},
        {"whole seconds, four seconds old", 100 * second, 100 * second, 104 * second, true},
    };
    for (const Case& test : cases) {
        const FileIdentity file{.modified_nanoseconds = test.modified, .changed_nanoseconds = test.changed};
        EXPECT_EQ(settled_identity(file, test.taken_at), test.settled) << test.name;
    }
}

TEST(OpenProject, ManifestThatIsNoRegularFileOrTooLargeIsRefusedWithoutBlocking) {
    struct Case {
        std::string_view label;
        std::function<void(const fs::path&)> plant;
        ErrorKind kind;
        std::string detail;  // found in the message
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ErrorKind::IoAtPath,
         "not a regular file"},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         ErrorKind::IoAtPath, "not a regular file"},
        {"folder", [](const fs::path& path) { fs::create_directory(path); }, ErrorKind::IoAtPath, "Is a directory"},
        {"over 1 MiB",
         [](const fs::path& path) { touch_file(path, "{" + std::string(1024 * 1024, ' ') + "}"); },
         ErrorKind::JsonAtPath, "project.json is larger than 1 MiB"},
    };
    for (const Case& test : cases) {
        testing::TempFolder folder;
        const OpenedProject created = value_of(create_project(folder.path(), named("书")));
        const fs::path manifest = created.root / "project.json";
        // The valid manifest is removed first, so that plant can put a FIFO, link or folder at the
        // same path.
        fs::remove(manifest);
        test.plant(manifest);
        auto opened = open_project(folder.path());
        ASSERT_FALSE(opened) << test.label;
        EXPECT_EQ(opened.error().kind(), test.kind) << test.label;
        EXPECT_EQ(*opened.error().path(), manifest) << test.label;
        EXPECT_NE(opened.error().message().find(test.detail), std::string::npos) << opened.error().message();
    }
}

TEST(CreateProject, FailedOutlineLeavesACompleteProjectBehind) {
    testing::TempFolder folder;
    // A chapter title of only spaces fails the outline step after the project itself has been
    // written.
    auto created = create_project_with_outline(folder.path(), named("书"), InitialOutline{.chapter_title = "   "});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "invalid local command request: initial chapter title cannot be empty");
    // The project left behind opens normally, and a second create at the same place reports it as
    // an existing project.
    EXPECT_TRUE(open_project(folder.path()));
    EXPECT_EQ(create_project(folder.path(), named("书")).error().kind(), ErrorKind::ProjectAlreadyExists);
}

TEST(CreateProject, PathThatIsNotUtf8IsRefusedAtTheRowAfterTheDatabaseIsMade) {
    testing::TempFolder folder;
    // The folder name is not UTF-8, so the folder, manifest and database can be made but the row's
    // root_path text cannot.
    const fs::path target = folder.path() / "\xFF\xFE";
    auto created = create_project(target, named("书"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), ErrorKind::NonUtf8ProjectPath);
    EXPECT_EQ(*created.error().path(), fs::canonical(target));
    EXPECT_TRUE(fs::exists(target / "project.json"));
    Connection connection = value_of(open_connection(target / "folioxen.sqlite3"));
    EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM schema_migrations", {})), 14);
    // The migrations ran but no row was written, so the failure comes between the database and the
    // row.
    EXPECT_EQ(*value_of(query_single_i64(connection, "SELECT COUNT(*) FROM projects", {})), 0);
}

void set_modification_time(const fs::path& path, std::time_t seconds) {
    // Sets both the access time and the modification time to whole seconds; with flags 0 a symlink
    // is followed, so the target's times change.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ListProjects, NewestManifestFirstSkippingWhatIsNoProject) {
    testing::TempFolder search;
    // Between the two projects lie a folder without a manifest, a plain file and a link to a
    // missing folder; each of these is skipped.
    const OpenedProject yesterday = value_of(create_project(search.path() / "a-yesterday", named("昨天")));
    fs::create_directory(search.path() / "b-no-manifest");
    const OpenedProject today = value_of(create_project(search.path() / "c-today", named("今天")));
    touch_file(search.path() / "d-plain-file");
    fs::create_directory_symlink(search.path() / "nowhere", search.path() / "e-broken-link");
    set_modification_time(yesterday.root / "project.json", 1783670400);  // 2026-07-10T08:00:00Z
    set_modification_time(today.root / "project.json", 1783756800);      // 2026-07-11T08:00:00Z

    const auto items = value_of(list_projects(search.path()));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "今天");
    // updatedAt in a listing comes from the manifest file's modification time set above, not from
    // the database row.
    EXPECT_EQ(items[0].updated_at, "2026-07-11T08:00:00Z");
    // root_path is built under the canonical search folder.
    EXPECT_EQ(items[0].root_path, fs::canonical(search.path()) / "c-today");
    EXPECT_EQ(items[0].project_id, today.project_id());
    EXPECT_EQ(items[1].name, "昨天");
    EXPECT_EQ(items[1].updated_at, "2026-07-10T08:00:00Z");

    // The JSON form uses camelCase keys and includes updatedAt, unlike the created-project record.
    const Json first = items[0];
    EXPECT_EQ(first, (Json{{"projectId", today.project_id()},
                           {"name", "今天"},
                           {"projectType", "professional_book"},
                           {"rootPath", (fs::canonical(search.path()) / "c-today").string()},
                           {"updatedAt", "2026-07-11T08:00:00Z"}}));
}

TEST(ListProjects, EqualTimesKeepTheListingOrderAndALinkToAProjectCounts) {
    testing::TempFolder search;
    testing::TempFolder elsewhere;
    value_of(create_project(elsewhere.path() / "linked", named("链接")));
    // A link to a project outside the search folder is listed like any other entry.
    fs::create_directory_symlink(elsewhere.path() / "linked", search.path() / "link");
    for (std::string_view name : {"p1", "p2", "p3"}) value_of(create_project(search.path() / name, named(std::string(name))));
    std::vector<std::string> listing_order;
    // Walks the canonical search folder in the system's listing order, giving every manifest,
    // including the one behind the link, the same time.
    for (const auto& entry : fs::directory_iterator(fs::canonical(search.path()))) {
        listing_order.push_back(entry.path().filename().string());
        set_modification_time(entry.path() / "project.json", 1783756800);
    }
    const auto items = value_of(list_projects(search.path()));
    std::vector<std::string> listed;
    // The linked project appears under the link's own name, so root_path keeps the entry name
    // rather than the path it points to.
    for (const auto& item : items) listed.push_back(item.root_path.filename().string());
    EXPECT_EQ(listed, listing_order);
}

TEST(ListProjects, OneDamagedManifestFailsTheListing) {
    testing::TempFolder search;
    value_of(create_project(search.path() / "good", named("好")));
    fs::create_directory(search.path() / "bad");
    // The text is not valid JSON; one bad manifest fails the whole listing instead of being
    // skipped.
    touch_file(search.path() / "bad" / "project.json", "{oops");
    auto listed = list_projects(search.path());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), ErrorKind::JsonAtPath);
    // The error path lies under the canonical search folder.
    EXPECT_EQ(*listed.error().path(), fs::canonical(search.path()) / "bad" / "project.json");
}

TEST(ListProjects, EmptyFolderListsNothingAndAMissingOneFails) {
    testing::TempFolder search;
    EXPECT_TRUE(value_of(list_projects(search.path())).empty());
    auto missing = list_projects(search.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::IoAtPath);
    // A missing folder cannot be made canonical, so the error path is given exactly as passed.
    EXPECT_EQ(*missing.error().path(), search.path() / "missing");
    // The search folder itself is never listed, even when it is a project.
    value_of(create_project(search.path(), named("自身")));
    EXPECT_TRUE(value_of(list_projects(search.path())).empty());
}

TEST(ProjectTargets, PathsHoldingANulByteNameNothing) {
    // The system calls would stop at the NUL and act on the shorter path.
    testing::TempFolder folder;
    value_of(create_project(folder.path() / "p", named("书")));
    // The explicit length keeps the embedded NUL: "/new", NUL and "x" make 6 bytes, so a cut path
    // would name a "new" folder.
    const fs::path cut_create = fs::path(folder.path().string() + std::string("/new\0x", 6));
    // "/p", NUL and "/zzz" make 7 bytes; cut at the NUL, this would name the real project p, so a
    // success here would reach the wrong folder.
    const fs::path cut_open = fs::path(folder.path().string() + std::string("/p\0/zzz", 7));
    const auto expect_refused = [](const auto& result, std::string_view operation) {
        ASSERT_FALSE(result) << operation;
        EXPECT_EQ(result.error().kind(), ErrorKind::IoAtPath) << operation;
        EXPECT_NE(result.error().message().find("path contains a NUL byte"), std::string::npos) << operation;
    };
    expect_refused(create_project(cut_create, named("书")), "create");
    expect_refused(open_project(cut_open), "open");
    expect_refused(list_projects(cut_open), "list");
    // The cut name was never created on disk.
    EXPECT_FALSE(fs::exists(folder.path() / "new"));
}

TEST(CreatedProjectRecord, CarriesTheStoredNameAndCanonicalRoot) {
    testing::TempFolder folder;
    // The name's surrounding spaces are trimmed before it is stored, and the record carries that
    // stored name with the canonical root and no updatedAt.
    const OpenedProject project = value_of(create_project(folder.path(), named("  书  ")));
    EXPECT_EQ(Json(created_project_record(project)),
              (Json{{"projectId", project.project_id()},
                    {"name", "书"},
                    {"projectType", "professional_book"},
                    {"rootPath", project.root.string()}}));
}

}  // namespace
}  // namespace folioxen
