// The source coverage workspace: links, statuses, workspace order and counters.

#include "evidence/source_coverage.h"

#include <gtest/gtest.h>

#include "evidence/evidence_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

// Shares the evidence fixture; the helpers below turn a failed read into a recorded failure.
class SourceCoverageTest : public testing::EvidenceProjectTest {
protected:
    // A failed read is recorded and gives an empty workspace, so the checks that follow fail on
    // content.
    SourceCoverageWorkspaceRecord workspace() {
        auto result = get_source_coverage_workspace(project_);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        return result.value_or(SourceCoverageWorkspaceRecord{});
    }

    // Finds a source by id. An unknown id records a failure and falls back to the first source.
    static const SourceCoverageSourceRecord& find(const SourceCoverageWorkspaceRecord& workspace,
                                                  std::string_view id) {
        for (const auto& source : workspace.sources) {
            if (source.source_id == id) return source;
        }
        ADD_FAILURE() << "no source " << id;
        return workspace.sources.front();
    }
};

// With no sources the update time falls back to the current time, here the scoped test clock. Both
// containment flags are false.
TEST_F(SourceCoverageTest, EmptyProjectAnswersZeroesAndTheCurrentTime) {
    testing::ScopedTestClock clock("2026-06-01T10:00:00Z");
    Json json = workspace();
    EXPECT_EQ(json.dump(), R"({"containsFullSourceText":false,"containsProviderCredentials":false,)"
                           R"("coveredSourceCount":0,"parseFailedSourceCount":0,"restrictedSourceCount":0,)"
                           R"("sources":[],"staleSourceCount":0,"totalArtifactLinks":0,"totalClaimLinks":0,)"
                           R"("totalSourceCount":0,"unusedSourceCount":0,"updatedAt":"2026-06-01T10:00:00Z"})");
}

// Status is chosen in the order parse failed, stale, unused, covered, and the workspace lists
// sources in that order, with more stale marks first among stale sources. Every send policy other
// than allow_send counts as restricted.
TEST_F(SourceCoverageTest, StatusesOrderAndCounters) {
    rows.chapter("ch1", 1);
    rows.artifact({.id = "a1", .path = "chapters/1.md", .chapter_id = "ch1"});
    rows.artifact({.id = "a2", .path = "chapters/2.md", .chapter_id = "ch1"});
    rows.section("sec1", "ch1", 1, "a1");
    rows.section("sec2", "ch1", 2, "a1");  // a1 is current for two sections

    // failed: links and marks do not matter
    rows.source({.id = "s-failed", .parse_status = "failed", .send_policy = "allow_send",
                 .updated_at = "2026-01-05T00:00:00Z"});
    // s-failed has a link and a stale mark, yet the parse failure decides its status. The mark
    // still counts toward its stale artifacts.
    rows.dependency("a2", "s-failed");
    rows.stale_mark("m0", "a2", "s-failed", "source_changed", "2026-02-01T00:00:00Z");
    // stale, one link
    rows.source({.id = "s-stale-1", .send_policy = "deny_send"});
    rows.chunk({.id = "c-st1", .source_id = "s-stale-1", .text = "x"});
    rows.dependency("a2", "s-stale-1");
    rows.stale_mark("m1", "a2", "s-stale-1", "source_changed", "2026-02-01T00:00:00Z");
    // stale, two marks on one artifact: two links, more stale first
    rows.source({.id = "s-stale-2", .send_policy = "allow_send", .updated_at = "2026-01-09T00:00:00Z"});
    rows.chunk({.id = "c-st2", .source_id = "s-stale-2", .text = "x"});
    rows.dependency("a2", "s-stale-2");
    rows.stale_mark("m2", "a2", "s-stale-2", "source_changed", "2026-02-01T00:00:00Z");
    // Two marks on one artifact give s-stale-2 two artifact links and two reasons, which is why it
    // comes before s-stale-1.
    rows.stale_mark("m3", "a2", "s-stale-2", "policy_changed", "2026-03-01T00:00:00Z");
    // covered by an artifact current for two sections, and by a claim bound twice
    rows.source({.id = "s-covered", .title = "Report"});
    rows.chunk({.id = "c-cov-1", .source_id = "s-covered", .ordinal = 1, .text = "x", .locator = "p2"});
    rows.chunk({.id = "c-cov-0", .source_id = "s-covered", .ordinal = 0, .text = "x", .locator = "p1"});
    rows.dependency("a1", "s-covered");
    // k1 is bound to two paragraphs of s-covered: two claim links, but one claim.
    rows.claim({.id = "k1", .text = "claim", .chapter_id = "ch1"});
    rows.bind("k1", "c-cov-1", "supports");
    rows.bind("k1", "c-cov-0", "context");
    // unused without chunks (rebuild advised), and unused with chunks
    rows.source({.id = "s-unused-a", .send_policy = "something_else"});
    rows.source({.id = "s-unused-b", .send_policy = "allow_send"});
    rows.chunk({.id = "c-ub", .source_id = "s-unused-b", .text = "x"});
    // another project's claim on one of our paragraphs is not listed
    const std::string other = rows.foreign_project();
    rows.claim({.id = "k-other", .text = "theirs", .project_id = other});
    rows.bind("k-other", "c-ub", "supports");

    const SourceCoverageWorkspaceRecord result = workspace();
    std::vector<std::string> order;
    for (const auto& source : result.sources) order.push_back(source.source_id + "=" + source.status);
    EXPECT_EQ(order, (std::vector<std::string>{"s-failed=parse_failed", "s-stale-2=stale", "s-stale-1=stale",
                                               "s-unused-a=unused", "s-unused-b=unused", "s-covered=covered"}));
    EXPECT_EQ(result.total_source_count, 6);
    EXPECT_EQ(result.parse_failed_source_count, 1);
    EXPECT_EQ(result.stale_source_count, 2);
    EXPECT_EQ(result.unused_source_count, 2);
    EXPECT_EQ(result.covered_source_count, 1);
    EXPECT_EQ(result.restricted_source_count, 3);  // deny_send, local_only, something_else
    // Traced per source: s-failed 1, s-stale-1 1, s-stale-2 2 (one per mark), s-covered 2 (a1
    // counted once for each section it is current for).
    EXPECT_EQ(result.total_artifact_links, 1 + 1 + 2 + 2);
    // Only k1's two bindings count; the other project's binding on c-ub does not.
    EXPECT_EQ(result.total_claim_links, 2);
    // The workspace time is s-stale-2's update time, the latest one set here.
    EXPECT_EQ(result.updated_at, "2026-01-09T00:00:00Z");

    const auto& failed = find(result, "s-failed");
    EXPECT_TRUE(failed.rebuild_recommended);
    EXPECT_EQ(failed.stale_artifact_count, 1);

    const auto& stale = find(result, "s-stale-2");
    EXPECT_EQ(stale.stale_artifact_count, 2);
    // Reasons come back sorted and distinct, while the artifact entries keep one entry per mark.
    EXPECT_EQ(stale.stale_reasons, (std::vector<std::string>{"policy_changed", "source_changed"}));
    ASSERT_EQ(stale.artifacts.size(), 2U);
    EXPECT_EQ(stale.artifacts[0].stale_reason, "policy_changed");  // newest mark first
    EXPECT_FALSE(stale.rebuild_recommended);

    const auto& covered = find(result, "s-covered");
    // a1 is current for two sections, so there are two artifact entries. claim_count counts
    // distinct claims, while claims holds one entry per binding, ordered by paragraph ordinal.
    EXPECT_EQ(covered.artifact_count, 2);
    EXPECT_EQ(covered.claim_count, 1);
    ASSERT_EQ(covered.claims.size(), 2U);
    EXPECT_EQ(covered.claims[0].chunk_id, "c-cov-0");  // paragraph order
    EXPECT_EQ(covered.claims[0].locator, "p1");
    EXPECT_EQ(covered.claims[1].support_type, "supports");
    EXPECT_EQ(covered.title, "Report");
    EXPECT_EQ(covered.size_bytes, 1024);
    ASSERT_EQ(covered.artifacts.size(), 2U);
    // An artifact entry carries the section it is current for.
    EXPECT_EQ(covered.artifacts[0].section_id.has_value(), true);
    EXPECT_FALSE(covered.artifacts[0].stale);

    EXPECT_TRUE(find(result, "s-unused-a").rebuild_recommended);
    EXPECT_FALSE(find(result, "s-unused-b").rebuild_recommended);
    EXPECT_TRUE(find(result, "s-unused-b").claims.empty());
    EXPECT_EQ(find(result, "s-unused-a").title, std::nullopt);
}

// Status is worked out on each read from the marks present, so deleting the mark turns the source
// covered with no other change.
TEST_F(SourceCoverageTest, RemovingTheMarkTurnsAStaleSourceCovered) {
    rows.artifact({.id = "a1", .path = "a1.md"});
    rows.source({.id = "s1"});
    rows.chunk({.id = "c1", .source_id = "s1", .text = "x"});
    rows.dependency("a1", "s1");
    rows.stale_mark("m1", "a1", "s1", "source_changed", "2026-02-01T00:00:00Z");
    EXPECT_EQ(workspace().sources.at(0).status, "stale");
    rows.execute("DELETE FROM artifact_stale_marks");
    EXPECT_EQ(workspace().sources.at(0).status, "covered");
}

// The workspace is written by hand for speed; it must read exactly as its
// generic value would be written, with every optional field present or null.
TEST(SourceCoverageJson, WritesWhatTheGenericValueWould) {
    // full sets every optional field; bare leaves them unset, so they must come out as null.
    SourceCoverageSourceRecord full;
    full.source_id = "src_1";
    // Quotes and non-ASCII text here, and the backslashes in the original path, must be escaped
    // exactly as the generic writer does it.
    full.title = "标题 \"引\"";
    full.file_type = "md";
    full.managed_path = "sources/src_1/资料.md";
    full.original_path = "C:\\资料\\a.md";
    full.sha256 = std::string(64, 'a');
    full.size_bytes = 1234;
    full.modified_at = "2026-07-11T08:00:00Z";
    full.send_policy = "allow_send";
    full.parse_status = "parsed";
    full.chunk_count = 3;
    full.artifact_count = 2;
    full.claim_count = 1;
    full.stale_artifact_count = 1;
    full.status = "stale";
    full.stale_reasons = {"source_changed", "source_removed"};
    full.rebuild_recommended = true;
    full.updated_at = "2026-07-11T08:00:01Z";
    full.artifacts = {{"a1", "draft", "ch1", "sec1", "artifacts/a1.md", true, "source_changed"},
                      {"a2", "final", std::nullopt, std::nullopt, "artifacts/a2.md", false, std::nullopt}};
    full.claims = {{"c1", "k1", "ch1", "verified", "direct", "p. 3"},
                   {"c1", "k2", std::nullopt, "pending", "indirect", std::nullopt}};
    SourceCoverageSourceRecord bare;
    // The newline checks that control characters are escaped the same way.
    bare.source_id = "src_2\n";
    bare.status = "unused";

    SourceCoverageWorkspaceRecord workspace;
    workspace.updated_at = "2026-07-11T08:00:02Z";
    for (const std::vector<SourceCoverageSourceRecord>& sources :
         {std::vector<SourceCoverageSourceRecord>{}, std::vector{full, bare}}) {
        workspace.sources = sources;
        workspace.total_source_count = static_cast<std::int64_t>(sources.size());
        // A negative counter checks that signed numbers are written the same way.
        workspace.total_artifact_links = -1;
        const CompactJsonText written = write_source_coverage_json(workspace);
        EXPECT_TRUE(written.valid_utf8);
        // The reference is a compact dump that keeps non-ASCII characters as they are and replaces
        // invalid UTF-8. The hand-written text must match it byte for byte, both for an empty
        // source list and for the two sources.
        EXPECT_EQ(written.text, Json(workspace).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    workspace.sources[1].claims = {{"c\xff", "k", std::nullopt, "s", "t", std::nullopt}};
    // One invalid byte in a claim's chunk id is enough to mark the written text as not valid
    // UTF-8.
    EXPECT_FALSE(write_source_coverage_json(workspace).valid_utf8);
}

}  // namespace
}  // namespace folioxen
