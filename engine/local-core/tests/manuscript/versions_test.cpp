/*
 * Tests reading an artifact's version history and comparing two of its snapshots, using the
 * fixture's project, whose first draft is version 1. VersionHistoryTest adds versions by writing
 * to the draft's path. The tests check list_artifact_versions for order and fields, and check the
 * errors for ids and versions outside this project. They also show that diff_artifact_versions
 * reads stored snapshots, not the working file, and which path its I/O errors name. Finally,
 * read_artifact_snapshot must refuse relative paths that leave the project root.
 */
#include "manuscript/versions.h"

#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "manuscript/artifact_write.h"
#include "manuscript_fixture.h"

namespace folioxen {
namespace {

using testing::ManuscriptProjectTest;

class VersionHistoryTest : public ManuscriptProjectTest {
protected:
    // Writes to the draft's own path, so each call adds the next version of draft_id_ rather than
    // a new artifact.
    void save(std::string_view contents, std::optional<Uuid> task = std::nullopt) {
        auto written = write_artifact_with_mode(project_, {.relative_path = "artifacts/chapter-1/section-1-draft.md",
                                                           .artifact_type = "draft",
                                                           .contents = contents,
                                                           .chapter_id = std::nullopt,
                                                           .created_by_task_id = task});
        ASSERT_TRUE(written.has_value()) << written.error().message();
    }

    void expect_failure(const LocalCoreError& error, ErrorKind kind, const std::string& message) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.message(), message);
    }
};

TEST_F(VersionHistoryTest, ListsEveryVersionOldestFirst) {
    const Uuid task = random_uuid();
    save("two words", task);
    save("three more words");
    // Clears the stored count of version 3 to show that a NULL word count is listed as 0.
    execute("UPDATE artifact_versions SET word_count = NULL WHERE artifact_id = ?1 AND version_no = 3", {draft_id_});

    auto versions = list_artifact_versions(project_, draft_id_);
    ASSERT_TRUE(versions.has_value()) << versions.error().message();
    ASSERT_EQ(versions->size(), 3U);
    // Version 1 is the outline's draft (5 words), version 2 is "two words" (2), and version 3
    // reads as 0 after the NULL update.
    const std::vector<std::int64_t> expected_words = {5, 2, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        const ArtifactVersionDetailRecord& version = (*versions)[k];
        EXPECT_EQ(version.artifact_id, draft_id_);
        EXPECT_EQ(version.version_no, static_cast<std::int64_t>(k + 1));
        EXPECT_EQ(version.word_count, expected_words[k]);
        // Snapshot names have four digits, so k = 0 gives versions/<id>/0001.md. The literal 000
        // prefix here only fits versions below 10.
        EXPECT_EQ(version.snapshot_path, fmt::format("versions/{}/000{}.md", draft_id_, k + 1));
        // Only the length is checked because the time varies; 20 characters fits the
        // YYYY-MM-DDTHH:MM:SSZ form of the rows inserted below.
        EXPECT_EQ(version.created_at.size(), 20U);
    }
    // Version 1 came from project creation with no task, while version 2 carries the task passed
    // to save, in its text form.
    EXPECT_EQ((*versions)[0].created_by_task_id, std::nullopt);
    EXPECT_EQ((*versions)[1].created_by_task_id, task.to_string());
    EXPECT_EQ((*versions)[1].sha256, sha256_hex("two words"));

    // The JSON form uses camelCase keys and keeps the absent task as null.
    const Json json = (*versions)[0];
    EXPECT_TRUE(json.at("createdByTaskId").is_null());
    EXPECT_EQ(json.at("snapshotPath"), (*versions)[0].snapshot_path);
}

TEST_F(VersionHistoryTest, UnknownArtifactsAndVersionsFail) {
    // An artifact of another project in the same database is not this one's.
    const std::string other_project = random_uuid_text();
    // A second project in the same database owns an artifact with a valid version 1, so lookups
    // must filter by project, not only by artifact id.
    const std::string other_id = random_uuid_text();
    execute("INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
            "VALUES (?1, 'Other', 'history_book', '/elsewhere', 'w', '2026-07-11T08:00:00Z', '2026-07-11T08:00:00Z')",
            {other_project});
    execute("INSERT INTO artifacts (id, project_id, artifact_type, path, current_version) "
            "VALUES (?1, ?2, 'draft', 'x.md', 1)",
            {other_id, other_project});
    execute("INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_at) "
            "VALUES (?1, ?2, 1, 'h', 1, '2026-07-11T08:00:00Z')",
            {random_uuid_text(), other_id});

    // None of these three ids may match: an unknown one, the other project's, and the draft id
    // with a leading space, which shows ids are compared exactly and not trimmed.
    for (const std::string& id : {std::string("NOPE"), other_id, " " + draft_id_}) {
        SCOPED_TRACE(id);
        auto versions = list_artifact_versions(project_, id);
        ASSERT_FALSE(versions.has_value());
        expect_failure(versions.error(), ErrorKind::ArtifactNotFound, "artifact not found in project: " + id);
    }

    struct Case {
        std::string artifact_id;
        std::int64_t from;
        std::int64_t to;
        std::string message;
    };
    // The error names the first missing version, and from is checked before to, so 5 to 6 reports
    // 5 while 1 to 6 reports 6.
    const std::vector<Case> cases = {
        {"NOPE", 1, 1, "artifact version not found: artifact=NOPE, version=1"},
        {other_id, 1, 1, fmt::format("artifact version not found: artifact={}, version=1", other_id)},
        {draft_id_, 5, 6, fmt::format("artifact version not found: artifact={}, version=5", draft_id_)},
        {draft_id_, 1, 6, fmt::format("artifact version not found: artifact={}, version=6", draft_id_)},
    };
    for (const Case& c : cases) {
        auto diff = diff_artifact_versions(project_, c.artifact_id, c.from, c.to);
        ASSERT_FALSE(diff.has_value());
        expect_failure(diff.error(), ErrorKind::ArtifactVersionNotFound, c.message);
    }
}

TEST_F(VersionHistoryTest, DiffsSnapshotsNotTheCurrentFile) {
    // Saved with CRLF endings, yet the expected lines below hold no carriage return, so the diff
    // splits on CRLF as well as LF.
    save("# Ch\r\n\r\nNew paragraph.\r\n");
    // Overwrites the working file after the save; the diff still shows version 2's text, so it
    // reads snapshot 0002.md.
    std::ofstream(project_.root / "artifacts/chapter-1/section-1-draft.md") << "edited outside\n";

    auto diff = diff_artifact_versions(project_, draft_id_, 1, 2);
    ASSERT_TRUE(diff.has_value()) << diff.error().message();
    const std::vector<ArtifactDiffLineRecord> expected = {
        {DiffLineKind::Unchanged, "# Ch", 1, 1},
        {DiffLineKind::Unchanged, "", 2, 2},
        {DiffLineKind::Removed, "## 1.1 待撰写分节", 3, std::nullopt},
        {DiffLineKind::Removed, "", 4, std::nullopt},
        {DiffLineKind::Added, "New paragraph.", std::nullopt, 3},
    };
    EXPECT_EQ(*diff, expected);

    auto reversed = diff_artifact_versions(project_, draft_id_, 2, 1);
    ASSERT_TRUE(reversed.has_value());
    EXPECT_EQ(reversed->size(), 5U);
    EXPECT_EQ((*reversed)[2], (ArtifactDiffLineRecord{DiffLineKind::Removed, "New paragraph.", 3, std::nullopt}));
}

TEST_F(VersionHistoryTest, UnreadableSnapshotsFailAtTheirFullPath) {
    save("second\n");
    const std::filesystem::path first = project_.root / "versions" / draft_id_ / "0001.md";
    const std::filesystem::path second = project_.root / "versions" / draft_id_ / "0002.md";

    // Invalid UTF-8 in the second snapshot makes the diff fail as IoAtPath, naming the snapshot's
    // full path rather than the relative one.
    std::ofstream(second, std::ios::binary) << "bad \xff\xfe utf-8\n";
    auto bad = diff_artifact_versions(project_, draft_id_, 1, 2);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), ErrorKind::IoAtPath);
    ASSERT_NE(bad.error().path(), nullptr);
    EXPECT_EQ(*bad.error().path(), second);

    // Both unreadable: the `from` snapshot is read first.
    std::filesystem::remove(first);
    auto missing = diff_artifact_versions(project_, draft_id_, 1, 2);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*missing.error().path(), first);
}

TEST(ReadArtifactSnapshot, RefusesPathsLeavingTheProject) {
    // Even ./versions/a.md, which stays inside the root, is refused, so the check is on the path's
    // form, not on where it resolves.
    for (std::string_view path : {"../x.md", "/etc/passwd", "./versions/a.md", ""}) {
        auto text = read_artifact_snapshot("/tmp", path);
        ASSERT_FALSE(text.has_value()) << path;
        EXPECT_EQ(text.error().kind(), ErrorKind::UnsafeRelativePath) << path;
    }
}

}  // namespace
}  // namespace folioxen
