/*
 * Tests listing a project's artifacts, counting artifacts whose current file is missing, reading
 * an artifact's source dependencies, and the hand-written JSON writer for artifact lists.
 * ArtifactListTest builds on the manuscript project fixture, which already holds one draft
 * artifact (draft_id_, at artifacts/chapter-1/section-1-draft.md). Its helpers add artifacts
 * through write_artifact_with_mode and add source and stale-mark rows with plain SQL. Each test
 * then calls list_artifacts, count_missing_current_artifact_files or get_artifact_dependencies and
 * checks ordering, hashes, stale flags and the JSON shape.
 */
#include "manuscript/artifacts.h"

#include <cctype>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "manuscript/artifact_write.h"
#include "manuscript_fixture.h"

namespace folioxen {
namespace {

using testing::ManuscriptProjectTest;

class ArtifactListTest : public ManuscriptProjectTest {
protected:
    // Returns the new artifact's id, or an empty string after a non-fatal failure. Writing to a
    // path that already holds an artifact adds a version to that artifact rather than a new one,
    // as the listing test shows with a.md.
    std::string write(std::string_view path, std::string_view contents = "text\n") {
        auto written = write_artifact_with_mode(project_, {.relative_path = path,
                                                           .artifact_type = "note",
                                                           .contents = contents,
                                                           .chapter_id = std::nullopt,
                                                           .created_by_task_id = std::nullopt});
        EXPECT_TRUE(written.has_value()) << written.error().message();
        return written ? written->artifact_id.to_string() : std::string();
    }

    void insert_source(std::string_view source_id) {
        // Adds a minimal parsed source row whose path is /sources/<id>, so stale marks and
        // dependencies have a source to name.
        execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, source_level, "
                "send_policy, created_at, updated_at) VALUES (?1, ?2, ?3, 'txt', 'h', 'parsed', NULL, "
                "'local_only', '2026-07-11T08:00:00Z', '2026-07-11T08:00:00Z')",
                {source_id, project_id_text(), std::string("/sources/") + std::string(source_id)});
    }

    void insert_stale_mark(std::string_view mark_id, std::string_view artifact_id, std::string_view source_id,
                           std::string_view created_at) {
        execute("INSERT INTO artifact_stale_marks (id, artifact_id, source_id, reason, created_at) "
                "VALUES (?1, ?2, ?3, 'source_changed', ?4)",
                {mark_id, artifact_id, source_id, created_at});
    }

    std::uint64_t missing_count() {
        Connection connection = connect();
        auto count = count_missing_current_artifact_files(project_, connection);
        EXPECT_TRUE(count.has_value()) << count.error().message();
        // 9999 on error keeps a failed count from matching any expected count.
        return count.value_or(9999);
    }
};

// Paths sort by bytes: "a.md" comes before "a/z.md" because '.' (0x2E) is below '/' (0x2F), and
// "a/z.md" comes before "artifacts/..." because '/' is below 'r'.
TEST_F(ArtifactListTest, ListsByPathBytesWithCurrentHashAndStaleFlag) {
    const std::string b = write("b.md");
    write("a/z.md");
    const std::string a = write("a.md", "first");
    write("a.md", "second");
    insert_source("src_1");
    // Three marks on b still list b once (four paths in all) and set only its stale flag.
    for (const char* mark : {"m1", "m2", "m3"}) insert_stale_mark(mark, b, "src_1", "2026-07-11T08:00:00Z");

    auto artifacts = list_artifacts(project_);
    ASSERT_TRUE(artifacts.has_value()) << artifacts.error().message();
    std::vector<std::string> paths;
    for (const ArtifactRecord& record : *artifacts) paths.push_back(record.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.md", "a/z.md", "artifacts/chapter-1/section-1-draft.md", "b.md"}));

    EXPECT_EQ((*artifacts)[0].artifact_id, a);
    EXPECT_EQ((*artifacts)[0].current_version, 2);
    EXPECT_EQ((*artifacts)[0].sha256, sha256_hex("second"));
    EXPECT_FALSE((*artifacts)[0].stale);
    EXPECT_EQ((*artifacts)[3].artifact_id, b);
    EXPECT_TRUE((*artifacts)[3].stale);
}

TEST_F(ArtifactListTest, MissingCurrentVersionRowListsNullHash) {
    // No version row 7 exists, so the artifact still lists but with a null hash instead of
    // failing.
    execute("UPDATE artifacts SET current_version = 7 WHERE id = ?1", {draft_id_});
    auto artifacts = list_artifacts(project_);
    ASSERT_TRUE(artifacts.has_value());
    ASSERT_EQ(artifacts->size(), 1U);
    EXPECT_EQ(artifacts->front().sha256, std::nullopt);
    // The JSON uses camelCase keys and writes the missing hash as an explicit null.
    EXPECT_EQ(Json(artifacts->front()).dump(),
              fmt::format(R"({{"artifactId":"{}","artifactType":"draft","currentVersion":7,)"
                          R"("path":"artifacts/chapter-1/section-1-draft.md","sha256":null,"stale":false}})",
                          draft_id_));
}

TEST_F(ArtifactListTest, CountsMissingCurrentFiles) {
    const std::filesystem::path draft = project_.root / "artifacts/chapter-1/section-1-draft.md";
    EXPECT_EQ(missing_count(), 0U);

    std::filesystem::remove(draft);
    EXPECT_EQ(missing_count(), 1U);
    // A symlink whose target does not exist counts as missing, as does a removed file.
    std::filesystem::create_directory(draft);  // a folder counts as present
    EXPECT_EQ(missing_count(), 0U);
    std::filesystem::remove(draft);
    std::filesystem::create_symlink(project_.root / "nowhere.md", draft);
    EXPECT_EQ(missing_count(), 1U);
}

// A stored path that leaves the project is never looked up there: the files
// outside exist, yet the artifact counts as missing.
TEST_F(ArtifactListTest, UnsafeStoredPathsCountAsMissing) {
    std::ofstream(folder_ / "outside.md") << "outside";
    // Each of these (a parent escape, an absolute path, and a "./" path to project.json) is
    // counted missing.
    for (const std::string& stored :
         {std::string("../outside.md"), (folder_ / "outside.md").string(), std::string("./project.json")}) {
        SCOPED_TRACE(stored);
        execute("UPDATE artifacts SET path = ?1 WHERE id = ?2", {stored, draft_id_});
        EXPECT_EQ(missing_count(), 1U);
    }
    // Doubled separators and "." segments still reach the draft inside the project, so it counts
    // as present.
    execute("UPDATE artifacts SET path = 'artifacts//chapter-1/./section-1-draft.md' WHERE id = ?1", {draft_id_});
    EXPECT_EQ(missing_count(), 0U);
}

TEST_F(ArtifactListTest, DependenciesEchoTheIdAndOrderTheirLists) {
    insert_source("src_b");
    insert_source("src_a");
    execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) VALUES "
            "(?1, 'src_b', '2026-07-11T08:00:00Z'), (?1, 'src_a', '2026-07-11T09:00:00Z')",
            {draft_id_});
    insert_stale_mark("m-late", draft_id_, "src_a", "2026-07-11T10:00:00Z");
    insert_stale_mark("m-early", draft_id_, "src_b", "2026-07-11T08:00:00Z");
    insert_stale_mark("m-early-again", draft_id_, "src_b", "2026-07-11T08:00:00Z");

    auto dependencies = get_artifact_dependencies(project_, draft_id_);
    ASSERT_TRUE(dependencies.has_value()) << dependencies.error().message();
    // Source ids come back sorted by id, so src_a leads even though its dependency was created
    // later.
    EXPECT_EQ(dependencies->source_ids, (std::vector<std::string>{"src_a", "src_b"}));
    // Stale reasons read "reason:source_id", run oldest first by created_at, and keep duplicates.
    EXPECT_EQ(dependencies->stale_reasons, (std::vector<std::string>{"source_changed:src_b", "source_changed:src_b",
                                                                     "source_changed:src_a"}));

    // An upper-cased copy of a real id finds nothing, so the id must match exactly.
    std::string upper = draft_id_;
    for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    for (const std::string& unknown : {std::string("NOPE"), upper}) {
        auto none = get_artifact_dependencies(project_, unknown);
        ASSERT_TRUE(none.has_value());
        // An unknown id is not an error: the result echoes the asked id with empty lists.
        EXPECT_EQ(Json(*none).dump(),
                  fmt::format(R"({{"artifactId":"{}","sourceIds":[],"staleReasons":[]}})", unknown));
    }
}

// The list is written by hand for speed; it must read exactly as the generic
// value of the records would be written.
TEST(ArtifactListJson, WritesWhatTheGenericValueWould) {
    const ArtifactRecord plain{"a1", "draft", "artifacts/a.md", 3, std::string(64, 'f'), false};
    // Covers quotes, backslashes, control characters, non-ASCII text, an integer below -2^53 and a
    // null hash.
    const ArtifactRecord odd{"引号\"与\\反斜杠", "final\n\t\x01", "文稿/章节 一.md", -9'007'199'254'740'993LL,
                             std::nullopt, true};
    // The int64 maximum and empty strings check the edges of number and string writing.
    const ArtifactRecord biggest{"z", "", "", std::numeric_limits<std::int64_t>::max(), std::string(), false};
    const std::vector<std::vector<ArtifactRecord>> lists = {{}, {plain}, {plain, odd, biggest}};
    for (const std::vector<ArtifactRecord>& list : lists) {
        const CompactJsonText written = write_artifacts_json(list);
        EXPECT_TRUE(written.valid_utf8);
        // The reference is the compact dump without ASCII escaping, with invalid UTF-8 replaced.
        EXPECT_EQ(written.text, Json(list).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    ArtifactRecord broken = plain;
    // A lone 0xFF byte is not valid UTF-8, so the writer must flag the whole list.
    broken.path = "bad\xff.md";
    EXPECT_FALSE(write_artifacts_json({plain, broken}).valid_utf8);
}

}  // namespace
}  // namespace folioxen
