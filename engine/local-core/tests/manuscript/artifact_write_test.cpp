/*
 * Exercises write_artifact_with_mode. It vets and normalises a relative path, writes a numbered
 * snapshot in a folder under versions named by the artifact id, replaces the artifact's current
 * file, and then records the artifacts and artifact_versions rows. The failure tests pin that
 * order: a snapshot that cannot be written stops everything, a failure after the snapshot leaves
 * an orphan snapshot, and a failed row leaves both files while the database keeps its old version.
 * A refused path writes nothing, and after any failure the next write reuses the same version
 * number. The link test builds one project per case, and the two-writer test checks that the
 * landing place is judged under the write lock.
 */
#include "manuscript/artifact_write.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "support/artifact_write_lock.h"
#include "support/project_state.h"
#include "support/temp_folder.h"
#include "support/versioned_write_failure.h"
#include "support/test_clock.h"
#include "support/value_of.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;

using testing::value_of;

class ArtifactWriteTest : public ::testing::Test {
protected:
    // Each test gets a new project in its own temporary folder, named with non-ASCII text.
    void SetUp() override {
        CreateProjectRequest request;
        request.name = "书";
        project = value_of(create_project(folder.path(), request));
    }

    // Builds the request with a draft type and no chapter or task unless given. No guard is
    // passed.
    Result<ArtifactVersionRecord> write(std::string_view path, std::string_view contents,
                                        std::string_view type = "draft", std::optional<Uuid> chapter = std::nullopt,
                                        std::optional<Uuid> task = std::nullopt) {
        return write_artifact_with_mode(project, ArtifactWriteRequest{path, type, contents, chapter, task});
    }

    std::string file(const fs::path& relative) { return value_of(read_file_bytes(project.root / relative)); }

    Connection connect() { return value_of(open_connection(project.db_path)); }

    // Opens a fresh connection for each count, so it sees only what writes have committed.
    std::int64_t count(std::string_view sql, const SqlValues& values = {}) {
        Connection connection = connect();
        return value_of(require_row(query_single_i64(connection, sql, values)));
    }

    // Every file under the project folder except the database and its journal.
    std::vector<std::string> project_files() {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(project.root)) {
            const std::string relative = fs::relative(entry.path(), project.root).string();
            if (entry.is_regular_file() && !relative.starts_with("folioxen.sqlite3")) files.push_back(relative);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    testing::TempFolder folder;
    OpenedProject project;
};

TEST_F(ArtifactWriteTest, FirstWriteCreatesTheArtifactItsSnapshotAndCurrentFile) {
    const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
    // CRLF and no final newline check that the contents are stored byte for byte.
    const std::string contents = "# 标题\r\n正文 without final newline";
    const ArtifactVersionRecord record = value_of(write("artifacts/chapter-1/section-1-draft.md", contents));
    EXPECT_EQ(record.path, "artifacts/chapter-1/section-1-draft.md");
    EXPECT_EQ(record.version_no, 1);
    EXPECT_EQ(record.sha256, sha256_hex(contents));
    // Six runs of non-white-space: the heading mark, the title and four body words.
    EXPECT_EQ(record.word_count, 6);
    EXPECT_NE(record.artifact_id, record.version_id);
    EXPECT_EQ(file(record.path), contents);
    // The first snapshot is 0001.md, in a folder named by the artifact id, not the version id.
    EXPECT_EQ(file(fs::path("versions") / record.artifact_id.to_string() / "0001.md"), contents);

    Connection connection = connect();
    // One joined row shows the artifact's project, type and current version, together with the
    // version's id, number, word count and the clock's time.
    EXPECT_EQ(value_of(require_row(query_single_text(
                  connection,
                  "SELECT a.project_id || ' ' || a.artifact_type || ' ' || a.current_version || ' ' || v.id || ' ' || "
                  "v.version_no || ' ' || v.word_count || ' ' || v.created_at FROM artifacts a "
                  "JOIN artifact_versions v ON v.artifact_id = a.id WHERE a.path = ?1",
                  {record.path}))),
              fmt::format("{} draft 1 {} 1 6 2026-07-11T08:00:00Z", project.project_id(),
                          record.version_id.to_string()));
}

TEST_F(ArtifactWriteTest, LaterWritesAddVersionsAndKeepTypeChapterAndPath) {
    Connection connection = connect();
    ASSERT_TRUE(connection.execute(
        "INSERT INTO chapters (id, project_id, chapter_no, title) VALUES (?1, ?2, 1, 'one'), (?3, ?2, 2, 'two')",
        {"11111111-1111-4111-8111-111111111111", project.project_id(), "22222222-2222-4222-8222-222222222222"}));
    const Uuid first_chapter = *parse_uuid_for_db("11111111-1111-4111-8111-111111111111");
    const Uuid other_chapter = *parse_uuid_for_db("22222222-2222-4222-8222-222222222222");
    const Uuid task = *parse_uuid_for_db("33333333-3333-4333-8333-333333333333");

    // Doubled slashes and an inner "." are normalised away, and later spellings of the same path
    // find the same artifact.
    const auto first = value_of(write("a//b/./c.md", "one", "draft", first_chapter, task));
    EXPECT_EQ(first.path, "a/b/c.md");
    // Type and chapter are fixed by the first write. The second write asks for final and another
    // chapter, yet the row keeps draft and the first chapter.
    const auto second = value_of(write("a/b/c.md", "two", "final", other_chapter));
    EXPECT_EQ(second.artifact_id, first.artifact_id);
    EXPECT_EQ(second.version_no, 2);
    // The same contents still make a new version, with its own id and the same hash.
    const auto third = value_of(write("a/b//c.md", "two"));
    EXPECT_EQ(third.version_no, 3);
    EXPECT_EQ(third.sha256, second.sha256);
    EXPECT_NE(third.version_id, second.version_id);

    const std::string id = first.artifact_id.to_string();
    EXPECT_EQ(file("versions/" + id + "/0001.md"), "one");
    EXPECT_EQ(file("versions/" + id + "/0002.md"), "two");
    EXPECT_EQ(file("a/b/c.md"), "two");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);
    // The task goes only on the version that asked for it; the artifact row's created_by_task_id
    // stays null.
    EXPECT_EQ(value_of(require_row(query_single_text(
                  connection,
                  "SELECT artifact_type || ' ' || chapter_id || ' ' || current_version || ' ' || "
                  "(created_by_task_id IS NULL) FROM artifacts",
                  {}))),
              "draft 11111111-1111-4111-8111-111111111111 3 1");
    EXPECT_EQ(value_of(query_rows(connection,
                                  "SELECT COALESCE(created_by_task_id, '-') FROM artifact_versions ORDER BY version_no",
                                  {}, [](const Statement& row) { return row.text(0); })),
              (std::vector<std::string>{task.to_string(), "-", "-"}));
}

TEST_F(ArtifactWriteTest, VersionNumbersArePaddedToFourDigitsAtLeast) {
    const auto first = value_of(write("big.md", "v1"));
    Connection connection = connect();
    // The next number is the artifact's current_version plus one, so raising it to 9999 makes the
    // next write 10000.
    ASSERT_TRUE(connection.execute("UPDATE artifacts SET current_version = 9999 WHERE id = ?1",
                                   {first.artifact_id.to_string()}));
    const auto next = value_of(write("big.md", "v10000"));
    EXPECT_EQ(next.version_no, 10000);
    // Numbers are padded to four digits but never cut, so 10000 is written whole.
    EXPECT_EQ(file("versions/" + first.artifact_id.to_string() + "/10000.md"), "v10000");
    EXPECT_EQ(artifact_snapshot_path(first.artifact_id, 7), "versions/" + first.artifact_id.to_string() + "/0007.md");
}

// Both injected failures strike after the snapshot is written and before the current file is
// replaced.
TEST_F(ArtifactWriteTest, InjectedFailuresLeaveAnOrphanSnapshotAndTheNextWriteReusesTheNumber) {
    struct Case {
        std::string_view name;
        LocalCoreError error;
    };
    const std::vector<Case> cases = {
        {"crash", LocalCoreError::io_at_path("crash", std::make_error_code(std::errc::io_error), "crash before commit")},
        {"replace", LocalCoreError::database_failure("replace failed")},
    };
    for (const Case& test : cases) {
        const std::string path = fmt::format("mode-{}.md", test.name);
        const auto first = value_of(write(path, "kept"));
        const std::string snapshot = "versions/" + first.artifact_id.to_string() + "/0002.md";

        // The lambda scopes the injected failure to this one write, so the retry below runs
        // normally.
        auto failed = [&] {
            const testing::ScopedVersionedWriteFailure failure(test.error);
            return write(path, "lost");
        }();
        ASSERT_FALSE(failed);
        // The injected error comes back unchanged in kind and message.
        EXPECT_EQ(failed.error().kind(), test.error.kind());
        EXPECT_EQ(failed.error().message(), test.error.message());
        EXPECT_EQ(file(snapshot), "lost") << "the orphan snapshot stays";
        EXPECT_EQ(file(path), "kept") << "the current file is untouched";
        EXPECT_EQ(count("SELECT current_version FROM artifacts WHERE path = ?1", {path}), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM artifact_versions WHERE artifact_id = ?1",
                        {first.artifact_id.to_string()}),
                  1);

        // The retry takes number 2 again and overwrites the orphan snapshot, since no row claimed
        // that number.
        const auto retried = value_of(write(path, "final"));
        EXPECT_EQ(retried.version_no, 2);
        EXPECT_EQ(file(snapshot), "final");
        EXPECT_EQ(file(path), "final");
    }
}

TEST_F(ArtifactWriteTest, FailedRowInsertKeepsBothFilesAndTheNextWriteReusesTheNumber) {
    const auto first = value_of(write("x.md", "v1"));
    Connection connection = connect();
    // The trigger aborts every version insert, which happens after both files are written.
    ASSERT_TRUE(connection.execute_script(
        "CREATE TRIGGER refuse_versions BEFORE INSERT ON artifact_versions "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
    auto failed = write("x.md", "v2");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_NE(failed.error().message().find("refused by test"), std::string::npos);
    EXPECT_EQ(file("x.md"), "v2");
    // The artifacts update and the version insert commit together, so the abort undoes the version
    // bump while the replaced current file stays.
    EXPECT_EQ(count("SELECT current_version FROM artifacts"), 1) << "the artifact update was rolled back";

    ASSERT_TRUE(connection.execute_script("DROP TRIGGER refuse_versions;"));
    // With the trigger gone, number 2 is free again and its snapshot is overwritten.
    EXPECT_EQ(value_of(write("x.md", "v2 again")).version_no, 2);
    EXPECT_EQ(file("versions/" + first.artifact_id.to_string() + "/0002.md"), "v2 again");
}

TEST_F(ArtifactWriteTest, ChapterThatNamesNoRowFailsAfterTheFiles) {
    // The chapter id parses but names no chapter row, so only the database step fails: the file is
    // written and no artifacts row is made.
    auto failed = write("orphan.md", "text", "draft", *parse_uuid_for_db("44444444-4444-4444-8444-444444444444"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(file("orphan.md"), "text");
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);
}

TEST_F(ArtifactWriteTest, RefusesUnsafeAndReservedPathsBeforeWritingAnything) {
    const auto before = project_files();
    // Refused paths: empty, absolute, a leading "./" (an inner one is normalised away, as above),
    // any "..", a bare "." or "..", and any path whose first part is a reserved project name.
    // Reserved names are the project file, the versions, sources, index, backups, exports,
    // diagnostics, .tmp and recovery folders, and the database with its side files.
    const std::vector<std::string_view> refused = {
        "", "/etc/passwd", "./a.md", "a/../b.md", "..", ".",
        "project.json", "./project.json", "versions/x/0001.md", "sources/s.md", "index/i.md", "backups/b.md",
        "exports/e.md", "diagnostics/d.md", ".tmp/t.md", "recovery/editor/r.md", "folioxen.sqlite3",
        "folioxen.sqlite3-journal", "folioxen.sqlite3-wal", "//project.json", "versions//x.md",
    };
    for (std::string_view path : refused) {
        auto written = write(path, "evil");
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error().kind(), ErrorKind::UnsafeRelativePath) << path;
        // The message repeats the path exactly as given.
        EXPECT_EQ(written.error().message(), fmt::format("unsafe relative path: {}", path));
    }
    EXPECT_EQ(project_files(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 0);

    // Names that only resemble the layout are ordinary artifacts.
    for (std::string_view path : {"artifacts/versions/a.md", "project.json.md", "Versions/a.md", "notes/project.json"})
        EXPECT_TRUE(write(path, "fine")) << path;
}

// A symbolic link on a write's way that leads out of the project's real
// folder refuses the write before anything is written: no current file, no
// snapshot, no folder made through the link, no row. Links that stay inside
// are followed, and folders that do not exist yet are made.
TEST(ArtifactWriteLinks, RefusesAWriteThatALinkWouldTakeOutOfTheProject) {
    testing::TempFolder folder;
    // Each case arranges links in its own project. A refused case gives how the message must
    // begin; a passing case gives where the file must land.
    struct Case {
        std::string_view name;
        std::function<void(const OpenedProject& project, const fs::path& outside)> arrange;
        std::string_view path;
        std::string_view refusal;  // how the refusal's path begins; empty: the write goes through
        std::string_view lands_at = {};
    };
    // Makes any missing parent folders first, then a directory link at `at` that points to
    // `target`.
    const auto link = [](const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(target, at);
    };
    const Case cases[] = {
        {"the file's folder links out",
         [&](const OpenedProject& project, const fs::path& outside) { link(outside, project.root / "artifacts/out"); },
         "artifacts/out/evil.md", "artifacts/out/evil.md (its folder resolves to "},
        {"an ancestor links out and the folders below it do not exist yet",
         [&](const OpenedProject& project, const fs::path& outside) { link(outside, project.root / "artifacts/out"); },
         "artifacts/out/new/deeper/evil.md", "artifacts/out/new/deeper/evil.md (its folder resolves to "},
        {"a link inside leads on through a link out",
         [&](const OpenedProject& project, const fs::path& outside) {
             link(outside, project.root / "artifacts/out");
             link(project.root / "artifacts/out", project.root / "alias");
         },
         "alias/evil.md", "alias/evil.md (its folder resolves to "},
        {"the versions folder links out",
         [&](const OpenedProject& project, const fs::path& outside) {
             // With versions itself linked out, even a brand-new artifact is refused, and the
             // message names a snapshot path under versions/.
             fs::remove_all(project.root / "versions");
             link(outside, project.root / "versions");
         },
         "artifacts/a.md", "versions/"},
        {"an existing artifact's snapshot folder links out",
         [&](const OpenedProject& project, const fs::path& outside) {
             // Writes b once, then moves its snapshot folder outside and links it back, so only
             // the next snapshot would leave the project.
             const std::string id =
                 value_of(write_artifact_with_mode(project, {"artifacts/b.md", "draft", "first", {}, {}}))
                     .artifact_id.to_string();
             fs::rename(project.root / "versions" / id, outside / id);
             link(outside / id, project.root / "versions" / id);
         },
         "artifacts/b.md", "versions/"},
        {"a link to a folder inside the project",
         [&](const OpenedProject& project, const fs::path&) {
             fs::create_directories(project.root / "artifacts/real");
             link(project.root / "artifacts/real", project.root / "artifacts/alias");
         },
         "artifacts/alias/ok.md", "", "artifacts/real/ok.md"},
        {"a relative link inside the project",
         [&](const OpenedProject& project, const fs::path&) {
             fs::create_directories(project.root / "artifacts/real");
             // A relative target is read from the link's own folder, so "real" means
             // artifacts/real.
             link("real", project.root / "artifacts/relative");
         },
         "artifacts/relative/ok.md", "", "artifacts/real/ok.md"},
        {"folders that do not exist yet",
         [](const OpenedProject&, const fs::path&) {}, "artifacts/new/deeper/ok.md", "", "artifacts/new/deeper/ok.md"},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& test_case = cases[index];
        // Each case gets its own project and outside folder, so one case's links cannot reach the
        // next.
        const fs::path base = folder.path() / fmt::format("case-{}", index);
        const fs::path outside = base / "outside";
        fs::create_directories(outside);
        CreateProjectRequest request;
        request.name = "书";
        const OpenedProject project = value_of(create_project(base / "project", request));
        test_case.arrange(project, outside);
        // Project state and the outside folder are captured after arranging, so the checks below
        // see only what the write itself did.
        const testing::ProjectState before = testing::project_state(project);
        const auto outside_before = testing::folder_entries(outside);

        auto written = write_artifact_with_mode(project, {test_case.path, "draft", "text", {}, {}});
        if (test_case.refusal.empty()) {
            ASSERT_TRUE(written.has_value()) << test_case.name << ": " << written.error().message();
            EXPECT_EQ(value_of(read_file_bytes(project.root / test_case.lands_at)), "text") << test_case.name;
            // The returned path is the one asked for, the spelling through the link, not the place
            // where the file lands.
            EXPECT_EQ(written->path, test_case.path) << test_case.name;
            continue;
        }
        ASSERT_FALSE(written.has_value()) << test_case.name;
        EXPECT_EQ(written.error().kind(), ErrorKind::UnsafeRelativePath) << test_case.name;
        EXPECT_TRUE(written.error().message().starts_with(fmt::format("unsafe relative path: {}", test_case.refusal)))
            << test_case.name << ": " << written.error().message();
        // The message reports where the folder resolves, and that includes the outside folder's
        // name.
        EXPECT_NE(written.error().message().find(outside.filename().string()), std::string::npos)
            << test_case.name << ": " << written.error().message();
        EXPECT_TRUE(testing::project_state(project) == before) << test_case.name;
        EXPECT_EQ(testing::folder_entries(outside), outside_before) << test_case.name;
    }
}

// Another artifact's stored path is read as a path of the project: a row
// stored in another spelling of the write's path holds the write's file, and
// so does a row whose folder is gone when the write would make it anew where
// that row's path leads. A row whose folder is a dangling link names the
// place that link names, here not the write's; a row whose text
// normalisation refuses is never joined to the root, even where it would
// name the write's file. A write with their file name goes through.
TEST_F(ArtifactWriteTest, OtherArtifactsStoredPathsAreReadAsPathsOfTheProject) {
    // Writes an artifact, then rewrites its stored path in the database to another spelling.
    const auto store_as = [&](std::string_view written, std::string_view stored) {
        const Uuid id = value_of(write(written, "kept")).artifact_id;
        Connection connection = connect();
        ASSERT_TRUE(connection.execute("UPDATE artifacts SET path = ?1 WHERE id = ?2", {stored, id.to_string()}));
    };
    store_as("drafts/x.md", "drafts//x.md");
    // The stored spelling differs, so this write is not a new version of that artifact. Its file
    // is that artifact's current file, so the write is refused and the file keeps "kept".
    auto refused = write("drafts/x.md", "other");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "unsafe relative path: drafts/x.md (it resolves to drafts/x.md, the current file of the artifact at "
              "drafts//x.md)");
    EXPECT_EQ(file("drafts/x.md"), "kept");

    // "up" leads back to the root, so up/fresh/w.md and fresh/w.md are one file.
    fs::create_directory_symlink(".", project.root / "up");
    value_of(write("up/fresh/w.md", "kept"));
    fs::remove_all(project.root / "fresh");
    // With fresh removed, the write would make fresh again where up/fresh leads, so it is refused
    // and no folder is made.
    auto remade = write("fresh/w.md", "other");
    ASSERT_FALSE(remade);
    EXPECT_EQ(remade.error().message(),
              "unsafe relative path: fresh/w.md (it resolves to fresh/w.md, the current file of the artifact at "
              "up/fresh/w.md)");
    EXPECT_FALSE(fs::exists(project.root / "fresh"));

    value_of(write("gone/y.md", "kept"));
    fs::remove_all(project.root / "gone");
    // gone now names the missing place, which is not where kept/y.md lands, so the write makes a
    // new artifact.
    fs::create_directory_symlink("missing", project.root / "gone");
    EXPECT_EQ(value_of(write("kept/y.md", "other")).version_no, 1);

    // The stored path begins with "..", which text normalisation refuses, so it is never resolved,
    // even though it would lead back to z.md.
    store_as("z.md", "../" + project.root.filename().string() + "/z.md");
    EXPECT_EQ(value_of(write("z.md", "other")).version_no, 1);
}

// Where a write lands, and whether that is another artifact's current file,
// is judged under the write lock. Here the second writer asks for the lock
// while the first holds it, about to make the folder `sub` and commit an
// artifact there under another spelling (through the link `j` to `d`); once
// the second has the lock, the folder is there and its file is the first's,
// so the second is refused with nothing written.
TEST_F(ArtifactWriteTest, ASecondWriterJudgesItsLandingOnceItHoldsTheLock) {
    fs::create_directories(project.root / "artifacts/d");
    fs::create_directory_symlink("d", project.root / "artifacts/j");
    const std::vector<std::string> files_before = project_files();
    // Sets the flag and wakes every thread waiting on it.
    const auto raise = [](std::atomic<bool>& flag) {
        flag = true;
        flag.notify_all();
    };
    std::atomic<bool> first_holds_lock = false;
    std::atomic<bool> second_asks_for_lock = false;
    // Optional so each writer's result can be assigned once the writer has one.
    std::optional<Result<ArtifactVersionRecord>> first;
    std::optional<Result<ArtifactVersionRecord>> second;
    {
        // The observer sees the current file each writer asks the lock for. The second writer's
        // spelling sets second_asks_for_lock, which frees the first writer's guard.
        const testing::ScopedArtifactWriteLockObserver observer([&](const fs::path& current_file) {
            if (current_file == project.root / "artifacts/d/sub/x.md") raise(second_asks_for_lock);
        });
        // The first writer's guard runs under the lock, before its files are
        // written; it waits there for the second writer.
        std::thread first_writer([&] {
            // The extra argument is a guard that runs under the lock: it signals that the lock is
            // held, then blocks until the second writer asks for the lock.
            first = write_artifact_with_mode(project, {"artifacts/j/sub/x.md", "draft", "first", {}, {}},
                                             [&](Connection&, std::int64_t) -> Result<void> {
                                                 raise(first_holds_lock);
                                                 second_asks_for_lock.wait(false);
                                                 return {};
                                             });
            // Raised again after the write, so the main thread cannot wait forever if the first
            // writer never reaches its guard.
            raise(first_holds_lock);
        });
        // The second writer starts only once the first holds the lock.
        first_holds_lock.wait(false);
        second = write("artifacts/d/sub/x.md", "second");
        raise(second_asks_for_lock);  // should the second writer have stopped short of the lock
        first_writer.join();
    }
    ASSERT_TRUE(first->has_value()) << first->error().message();
    ASSERT_FALSE(second->has_value()) << "the second writer replaced the first one's current file";
    EXPECT_EQ(second->error().kind(), ErrorKind::UnsafeRelativePath);
    EXPECT_EQ(second->error().message(),
              "unsafe relative path: artifacts/d/sub/x.md (it resolves to artifacts/d/sub/x.md, the current file of "
              "the artifact at artifacts/j/sub/x.md)");
    EXPECT_EQ(file("artifacts/d/sub/x.md"), "first");
    // The only new files are the first writer's current file and its first snapshot; the second
    // writer wrote nothing.
    std::vector<std::string> files_after = files_before;
    files_after.push_back("artifacts/d/sub/x.md");
    files_after.push_back(artifact_snapshot_path((*first)->artifact_id, 1));
    std::sort(files_after.begin(), files_after.end());
    EXPECT_EQ(project_files(), files_after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artifact_versions"), 1);
}

TEST_F(ArtifactWriteTest, EmptyContentsAreAVersionToo) {
    // Empty contents still make version 1, with zero words and an empty current file.
    const auto record = value_of(write("empty.md", ""));
    EXPECT_EQ(record.word_count, 0);
    EXPECT_EQ(record.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(file("empty.md"), "");
}

TEST_F(ArtifactWriteTest, SnapshotFailureLeavesNoCurrentFileAndNoRow) {
    // A plain file where the artifact's snapshot folder must go.
    const auto first = value_of(write("blocked.md", "v1"));
    const fs::path snapshot_folder = project.root / "versions" / first.artifact_id.to_string();
    // A plain file where the snapshot folder goes makes the snapshot write fail.
    fs::remove_all(snapshot_folder);
    { std::ofstream(snapshot_folder) << "in the way"; }
    auto failed = write("blocked.md", "v2");
    ASSERT_FALSE(failed);
    // The failure is an I/O error, and neither the current file nor the version number moved,
    // since the snapshot comes before both.
    EXPECT_EQ(failed.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(file("blocked.md"), "v1");
    EXPECT_EQ(count("SELECT current_version FROM artifacts"), 1);
}

// Words are runs of anything but white space. White space includes the ideographic space, the
// no-break space, the line separator and NEL; the zero-width space and the byte-order mark are not
// white space and join their neighbours. The last case counts "#", the chapter heading, "##",
// "1.1" and the section heading.
TEST(CountWords, CountsRunsOfNonWhiteSpace) {
    struct Case {
        std::string_view text;
        std::uint64_t words;
    };
    const std::vector<Case> cases = {
        {"a b\tc\nd", 4},
        {" \t\r\n\u3000 ", 0},
        {"", 0},
        {"中文段落 第二段", 2},
        {"中文段落第二段", 1},
        {"甲\u3000乙", 2},
        {"甲\u200B乙", 1},
        {"a\uFEFFb", 1},
        {"  lead  and   trailing  ", 3},
        {"x\u00A0y\u2028z\u0085w", 4},
        {"# 第一章\n\n## 1.1 待撰写分节\n\n", 5},
    };
    for (const Case& test : cases) EXPECT_EQ(count_words(test.text), test.words) << test.text;
}

// Only these six exact spellings write body text; a change of case, surrounding spaces or any
// other type gives false.
TEST(ArtifactTypeWritesBody, ExactlySixTypes) {
    for (std::string_view type : {"body", "draft", "final", "revision", "finalize", "manuscript"})
        EXPECT_TRUE(artifact_type_writes_body(type)) << type;
    for (std::string_view type : {"Final", " manuscript", "draft ", "outline", "", "review"})
        EXPECT_FALSE(artifact_type_writes_body(type)) << type;
}

}  // namespace
}  // namespace folioxen
