// The citation workspace: selection, entries, counters, readiness and the
// latest export.

#include "evidence/citation_workspace.h"

#include <gtest/gtest.h>

#include "base/ids.h"
#include "evidence/evidence_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

// Two chapters, titled source s1 with chunks c1 (p1) and c2 (p2), and untitled s2 with c3, which
// has no locator. No claims or bindings are added here; each test adds its own.
class CitationWorkspaceTest : public testing::EvidenceProjectTest {
protected:
    void SetUp() override {
        EvidenceProjectTest::SetUp();
        rows.chapter("chapter-1", 1);
        rows.chapter("chapter-2", 2);
        rows.source({.id = "s1", .title = "Census"});
        rows.source({.id = "s2"});
        rows.chunk({.id = "c1", .source_id = "s1", .ordinal = 0, .text = "x", .locator = "p1"});
        rows.chunk({.id = "c2", .source_id = "s1", .ordinal = 1, .text = "x", .locator = "p2"});
        rows.chunk({.id = "c3", .source_id = "s2", .ordinal = 0, .text = "x"});
    }

    // Builds the workspace through a fresh connection, returning early with the error if the
    // database cannot be opened.
    Result<CitationWorkspaceRecord> build(std::vector<std::string> chapter_ids) {
        Connection connection = TRY(open_connection(project_.db_path));
        return build_citation_workspace(connection, project_, chapter_ids);
    }

    // A failure is recorded as non-fatal, and an empty record is returned so the test can go on.
    CitationWorkspaceRecord built(std::vector<std::string> chapter_ids = {}) {
        auto result = build(std::move(chapter_ids));
        EXPECT_TRUE(result.has_value()) << result.error().message();
        return result.value_or(CitationWorkspaceRecord{});
    }

    // Positional insert, so it depends on the table's column order. The package path is the id
    // plus ".zip", the other paths and hashes are fixed, and the counts are 1, 1, 1, 0.
    void insert_export(std::string_view id, std::string_view created_at) {
        rows.execute("INSERT INTO citation_exports VALUES (?1, ?2, ?3, 'm.md', 'j.json', 'c.csl.json', 'mh', 'jh', "
                     "'ch', 'zh', 1, 1, 1, 0, ?4)",
                     {id, project_.project_id(), std::string(id) + ".zip", created_at});
    }
};

// "citation-" followed by the first 16 hex digits of the SHA-256 of "claim:chunk:support".
TEST(CitationId, IsThePrefixedHashOfClaimChunkAndSupport) {
    EXPECT_EQ(citation_id("k", "c", "supports"), "citation-" + sha256_hex("k:c:supports").substr(0, 16));
}

// Without claims the project is not ready, latestExportPath is null, and updatedAt falls back to
// the clock.
TEST_F(CitationWorkspaceTest, EmptyProjectIsNotReady) {
    testing::ScopedTestClock clock("2026-07-01T00:00:00Z");
    const CitationWorkspaceRecord workspace = built();
    Json json = workspace;
    EXPECT_EQ(json.dump(), R"({"claimCount":0,"entries":[],"exportReady":false,"files":[],)"
                           R"("formats":["markdown","json","csl_json"],"latestExportPath":null,)"
                           R"("pendingClaimCount":0,"sourceCount":0,"unsupportedClaimCount":0,)"
                           R"("updatedAt":"2026-07-01T00:00:00Z"})");
}

// k-b is inserted first, but entries are ordered by claim id, then chunk id. Only s1's chunks are
// bound, so one source. k-a's "Pending" differs from "pending" and is not counted. updatedAt is
// the latest claim update: 01-05 beats 01-02.
TEST_F(CitationWorkspaceTest, EntriesCountersAndReadiness) {
    rows.claim({.id = "k-b", .text = "B", .status = "pending", .chapter_id = "chapter-1",
                .created_at = "2026-01-01T00:00:00Z", .updated_at = "2026-01-02T00:00:00Z"});
    rows.claim({.id = "k-a", .text = "A", .status = "Pending", .chapter_id = "chapter-2",
                .created_at = "2026-01-05T00:00:00Z", .updated_at = "2026-01-05T00:00:00Z"});
    rows.bind("k-b", "c2", "supports");
    rows.bind("k-b", "c1", "context");
    rows.bind("k-a", "c1", "contradicts");  // only contradicting: still supported

    CitationWorkspaceRecord workspace = built();
    std::vector<std::string> order;
    for (const auto& entry : workspace.entries) order.push_back(entry.claim_id + "/" + entry.chunk_id);
    EXPECT_EQ(order, (std::vector<std::string>{"k-a/c1", "k-b/c1", "k-b/c2"}));  // claim id, then chunk
    EXPECT_EQ(workspace.claim_count, 2);
    EXPECT_EQ(workspace.source_count, 1);
    EXPECT_EQ(workspace.pending_claim_count, 1);  // "Pending" is another word
    EXPECT_EQ(workspace.unsupported_claim_count, 0);
    EXPECT_TRUE(workspace.export_ready);
    EXPECT_EQ(workspace.updated_at, "2026-01-05T00:00:00Z");
    const CitationEntryRecord& first = workspace.entries[0];
    EXPECT_EQ(first.source_title, "Census");
    EXPECT_EQ(first.source_path, "sources/s1.md");
    EXPECT_EQ(first.locator, "p1");
    EXPECT_EQ(first.support_type, "contradicts");
    EXPECT_EQ(first.citation_id, citation_id("k-a", "c1", "contradicts"));

    // A claim without chapter and without binding spoils the whole project...
    rows.claim({.id = "k-free", .text = "free", .status = "verified"});
    workspace = built();
    EXPECT_EQ(workspace.claim_count, 3);
    EXPECT_EQ(workspace.unsupported_claim_count, 1);
    EXPECT_FALSE(workspace.export_ready);
    // ...but not a chapter selection, which drops claims without a chapter.
    workspace = built({"chapter-1", "chapter-1"});
    EXPECT_EQ(workspace.claim_count, 1);
    EXPECT_EQ(workspace.entries.size(), 2U);
    EXPECT_EQ(workspace.source_count, 1);
    EXPECT_TRUE(workspace.export_ready);
}

// Another project's chapter, an unknown id and an empty id all fail the same way, and the message
// names the id.
TEST_F(CitationWorkspaceTest, ForeignChapterFailsBeforeAnythingIsRead) {
    const std::string other = rows.foreign_project();
    rows.execute("INSERT INTO chapters (id, project_id, chapter_no, title) VALUES ('their-chapter', ?1, 1, 'T')",
                 {other});
    for (const std::string bad : {"their-chapter", "no-such-chapter", ""}) {
        auto result = build({"chapter-1", bad});
        ASSERT_FALSE(result.has_value()) << bad;
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidFactClaimRequest);
        EXPECT_EQ(result.error().message(), "invalid fact claim request: chapter does not belong to project: " + bad);
    }
}

// The latest export is picked by createdAt, with the greater id winning a tie, so export-c. The
// chapter-2 selection holds no claims, so the later claim time does not count and updatedAt comes
// from that export. Files are listed in the order markdown, json, csl_json, zip.
TEST_F(CitationWorkspaceTest, LatestExportNamesItsFourFilesWhateverTheSelection) {
    rows.claim({.id = "k", .text = "t", .chapter_id = "chapter-1", .updated_at = "2026-09-01T00:00:00Z"});
    rows.bind("k", "c3", "supports");
    insert_export("export-a", "2026-02-01T00:00:00Z");
    insert_export("export-c", "2026-02-01T00:00:00Z");  // same second: the greater id is latest
    insert_export("export-b", "2026-01-01T00:00:00Z");

    const CitationWorkspaceRecord workspace = built({"chapter-2"});
    EXPECT_EQ(workspace.latest_export_path, "export-c.zip");
    EXPECT_EQ(workspace.updated_at, "2026-02-01T00:00:00Z");
    Json files = workspace.files;
    EXPECT_EQ(files.dump(), R"([{"format":"markdown","path":"m.md","sha256":"mh"},)"
                            R"({"format":"json","path":"j.json","sha256":"jh"},)"
                            R"({"format":"csl_json","path":"c.csl.json","sha256":"ch"},)"
                            R"({"format":"zip","path":"export-c.zip","sha256":"zh"}])");
}

// Text where insert_export puts the first count makes reading the export row fail, and the whole
// build fails with it.
TEST_F(CitationWorkspaceTest, DamagedExportRowFailsTheWorkspace) {
    auto connection = open_connection(project_.db_path);
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->execute("INSERT INTO citation_exports VALUES ('e', ?1, 'p', 'm', 'j', 'c', 'a', 'b', 'c', 'd', "
                              "'many', 1, 1, 0, '2026-01-01T00:00:00Z')",
                              {project_.project_id()})
                    .has_value());
    auto result = build({});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::DatabaseFailure);
}

}  // namespace
}  // namespace folioxen
