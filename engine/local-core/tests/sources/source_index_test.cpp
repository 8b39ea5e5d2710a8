/*
 * Tests how source chunks are named and stored. source_chunk_id depends only on a source id and a
 * position, and replace_source_chunks rewrites a source's rows in source_chunks and in its
 * full-text mirror source_chunks_fts. rebuild_source_index parses every managed copy again; the
 * tests check it reproduces identical chunk rows, drops claim bindings, marks copies that no
 * longer parse, and on any failure leaves the whole index as it was.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "sources/source_index.h"
#include "sources/sources_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::SourcesProjectTest;

// The locator plays no part in the chunk id; only the position does.
DocumentParagraph line(std::string text, std::string locator) {
    return {.text = std::move(text), .locator = std::move(locator), .heading_level = std::nullopt};
}

TEST(SourceChunkId, DependsOnSourceAndPositionOnly) {
    // "chk_" followed by the first 32 hex digits of the SHA-256 of "<source id>:<position>".
    EXPECT_EQ(source_chunk_id("src_a", 0), "chk_" + sha256_hex("src_a:0").substr(0, 32));
    EXPECT_EQ(source_chunk_id("src_a", 12), "chk_" + sha256_hex("src_a:12").substr(0, 32));
    EXPECT_NE(source_chunk_id("src_a", 1), source_chunk_id("src_b", 1));
}

TEST_F(SourcesProjectTest, ReplacingChunksKeepsIdsByPositionAndMirrorsEveryRow) {
    const ImportedSource source = import({write_inbox_file("a.txt", "x")}).imported.at(0);
    Connection connection = connect();
    ASSERT_TRUE(replace_source_chunks(connection, source.source_id, {line("one", "line:1"), line("two", "line:2")}));
    const std::vector<std::string> first = chunk_rows();
    ASSERT_TRUE(replace_source_chunks(connection, source.source_id, {line("one", "line:1"), line("two", "line:2")}));
    // The same paragraphs in the same order give identical rows.
    EXPECT_EQ(chunk_rows(), first);

    // A paragraph inserted at the front moves every later one to the next id.
    ASSERT_TRUE(replace_source_chunks(connection, source.source_id,
                                      {line("zero", "line:1"), line("one", "line:2"), line("two", "line:3")}));
    // "one" moved from position 0 to 1, so it now carries position 1's id.
    EXPECT_EQ(texts("SELECT id FROM source_chunks WHERE text_content = 'one'"),
              std::vector<std::string>{source_chunk_id(source.source_id, 1)});
    // The full-text mirror matches the table row for row.
    EXPECT_EQ(texts("SELECT chunk_id || ' ' || text_content FROM source_chunks_fts ORDER BY chunk_id"),
              texts("SELECT id || ' ' || text_content FROM source_chunks ORDER BY id"));

    // An empty list removes every chunk of the source, in both the table and the mirror.
    ASSERT_TRUE(replace_source_chunks(connection, source.source_id, {}));
    EXPECT_TRUE(chunk_rows().empty());
    EXPECT_TRUE(texts("SELECT chunk_id FROM source_chunks_fts").empty());
}

TEST_F(SourcesProjectTest, RebuildParsesEveryCopyAgainAndMarksTheOnesThatNoLongerParse) {
    EXPECT_EQ(rebuild_source_index(project_)->rebuilt_source_count, 0);

    const ImportSourcesCommandResult imported =
        import({write_inbox_file("a.txt", "alpha\n\nbeta"), write_inbox_file("b.md", "# B")});
    const std::vector<std::string> chunks = chunk_rows();
    ASSERT_EQ(chunks.size(), 3u);
    // A claim bound to a chunk loses its binding: the chunk is written anew.
    execute("INSERT INTO fact_claims (id, project_id, claim_text, verification_status, created_at, updated_at) "
            "VALUES ('claim-1', ?1, 'c', 'pending', 'now', 'now')",
            {project_.project_id()});
    execute("INSERT INTO claim_sources (claim_id, chunk_id, support_type) VALUES ('claim-1', ?1, 'supports')",
            {source_chunk_id(imported.imported[0].source_id, 0)});

    {
        // The clock stays fixed only for this rebuild, so every updated_at gets this one value.
        testing::ScopedTestClock clock("2030-01-01T00:00:00Z");
        EXPECT_EQ(rebuild_source_index(project_)->rebuilt_source_count, 2);
    }
    // The rows come out identical because ids depend on source and position only.
    EXPECT_EQ(chunk_rows(), chunks);
    // The binding is dropped even though the chunk id is unchanged.
    EXPECT_TRUE(texts("SELECT claim_id FROM claim_sources").empty());
    EXPECT_EQ(texts("SELECT DISTINCT updated_at FROM local_sources"), std::vector<std::string>{"2030-01-01T00:00:00Z"});

    // b.md's copy becomes invalid UTF-8, so its next parse fails.
    ASSERT_TRUE(atomic_write_bytes(project_.root / imported.imported[1].managed_path, "bad \xFF"));
    // Only the source that still parses is counted.
    EXPECT_EQ(rebuild_source_index(project_)->rebuilt_source_count, 1);
    EXPECT_EQ(texts("SELECT parse_status FROM local_sources WHERE id = ?1", {imported.imported[1].source_id}),
              std::vector<std::string>{"failed"});
    // a.txt keeps its 2 chunks; b.md's single chunk is gone.
    EXPECT_EQ(chunk_rows().size(), 2u);
}

TEST_F(SourcesProjectTest, RebuildFailureRollsBackTheWholeIndex) {
    const ImportSourcesCommandResult imported =
        import({write_inbox_file("a.txt", "alpha"), write_inbox_file("b.txt", "beta")});
    const std::string first_id = imported.imported[0].source_id;
    const std::string second_id = imported.imported[1].source_id;
    const std::vector<std::string> chunks = chunk_rows();
    // Captured to show that a failed rebuild changes no status or timestamp either.
    const std::vector<std::string> statuses =
        texts("SELECT id || parse_status || updated_at FROM local_sources ORDER BY id");

    struct Case {
        std::string name;
        std::string sql;  // one change to the second source's row
        std::string message;
        bool remove_copy = false;
    };
    const fs::path second_copy = project_.root / imported.imported[1].managed_path;
    // Each case damages only the second source, while the first stays valid. The "TXT" case shows
    // stored types are matched case-sensitively.
    const std::vector<Case> cases = {
        {"missing managed copy", "", "I/O error at " + second_copy.string() + ": No such file or directory", true},
        {"stored path leaving the project", "UPDATE local_sources SET path = '../../inbox/a.txt' WHERE id = ?1",
         "unsafe relative path: ../../inbox/a.txt"},
        {"absolute stored path", "UPDATE local_sources SET path = '/etc/passwd' WHERE id = ?1",
         "unsafe relative path: /etc/passwd"},
        {"unknown stored type", "UPDATE local_sources SET file_type = 'TXT' WHERE id = ?1",
         "unsupported source file type: TXT"},
    };
    for (const Case& test : cases) {
        const std::string stored_path = imported.imported[1].managed_path;
        // The copy is renamed away, not deleted, so it can be put back for the next case.
        if (test.remove_copy) fs::rename(second_copy, second_copy.string() + ".away");
        if (!test.sql.empty()) execute(test.sql, {second_id});

        auto rebuilt = rebuild_source_index(project_);
        ASSERT_FALSE(rebuilt.has_value()) << test.name;
        EXPECT_EQ(rebuilt.error().message(), test.message) << test.name;
        EXPECT_EQ(chunk_rows(), chunks) << test.name;
        // Two entries, alpha and beta, as before the failed rebuild.
        EXPECT_EQ(texts("SELECT count(*) || '' FROM source_chunks_fts"), std::vector<std::string>{"2"}) << test.name;

        if (test.remove_copy) fs::rename(second_copy.string() + ".away", second_copy);
        // Restores both path and type on every pass, undoing whichever change the case made.
        execute("UPDATE local_sources SET path = ?2, file_type = 'txt' WHERE id = ?1", {second_id, stored_path});
        EXPECT_EQ(texts("SELECT id || parse_status || updated_at FROM local_sources ORDER BY id"), statuses)
            << test.name;
    }
    EXPECT_FALSE(first_id.empty());
}

}  // namespace
}  // namespace folioxen
