// Project search: literal matching, the four sections, merge order, limits
// and snippets.

#include "evidence/project_search.h"

#include <gtest/gtest.h>

#include "evidence/evidence_fixture.h"

namespace folioxen {
namespace {

// Every test starts with one source titled "Annual report", so chunks can hang off s1 and a title
// query reaches all of them.
class ProjectSearchTest : public testing::EvidenceProjectTest {
protected:
    void SetUp() override {
        EvidenceProjectTest::SetUp();
        rows.source({.id = "s1", .title = "Annual report"});
    }

    // Runs a search and keeps only the result ids, in merged order. A failed search is recorded
    // and gives an empty list.
    std::vector<std::string> result_ids(std::string_view query, std::int64_t limit = 20) {
        auto result = search_project(project_, query, limit);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        std::vector<std::string> ids;
        if (result) {
            for (const auto& hit : result->results) ids.push_back(hit.result_id);
        }
        return ids;
    }

    // Expects exactly one hit for the query. With no hits it returns a default record, so the
    // caller's field checks fail instead of reading past the end.
    ProjectSearchResultRecord only_hit(std::string_view query) {
        auto result = search_project(project_, query, 20);
        EXPECT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result->results.size(), 1U) << query;
        return result->results.empty() ? ProjectSearchResultRecord{} : result->results.front();
    }
};

// The pattern wraps the trimmed text in % and puts a backslash before each backslash, % and _.
// Backslashes go first: for backslash-percent that gives two backslashes, then backslash-percent,
// inside the wrapping %. Escaping % first would let the backslash step double the backslash just
// added.
TEST(SearchLikePattern, EscapesInOrderSoAddedEscapesAreNotDoubled) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
    };
    const Case cases[] = {
        {"50%", "%50\\%%"},
        {"a_b", "%a\\_b%"},
        {"a\\b", "%a\\\\b%"},
        {"\\%", "%\\\\\\%%"},
        {"  书 ", "%书%"},
    };
    for (const Case& item : cases) EXPECT_EQ(search_like_pattern(item.text), item.pattern) << item.text;
}

// Runs of white space become one space and the ends are trimmed. In the second case both the
// SECRET=abc word and the word after it come back as [redacted]. Text over 160 characters keeps
// its first 160 and gains "...", while exactly 160 stays whole. The last case has 161 three-byte
// characters, so the cut falls at 480 bytes.
TEST(SearchSnippet, CollapsesRedactsAndCuts) {
    EXPECT_EQ(search_snippet("  line one\n\n  line\ttwo  "), "line one line two");
    EXPECT_EQ(search_snippet("key is SECRET=abc here"), "key is [redacted] [redacted]");
    const std::string long_text(200, 'x');
    EXPECT_EQ(search_snippet(long_text), std::string(160, 'x') + "...");
    EXPECT_EQ(search_snippet(std::string(160, 'x')), std::string(160, 'x'));
    std::string chinese;
    for (int index = 0; index < 161; ++index) chinese += "书";
    EXPECT_EQ(search_snippet(chinese), chinese.substr(0, 160 * 3) + "...");  // characters, not bytes
}

// % and _ in a query match only themselves, so "50%" misses "about 500" and "a_b" misses "axb". A
// query that hits the source title returns every paragraph of that source, and the expected list
// follows chunk id order, not ordinal.
TEST_F(ProjectSearchTest, MatchesLiterallyAndIgnoresAsciiCase) {
    rows.chunk({.id = "c-percent", .source_id = "s1", .ordinal = 0, .text = "growth of 50% in a year"});
    rows.chunk({.id = "c-500", .source_id = "s1", .ordinal = 1, .text = "about 500 copies"});
    rows.chunk({.id = "c-axb", .source_id = "s1", .ordinal = 2, .text = "the axb token"});
    rows.chunk({.id = "c-a_b", .source_id = "s1", .ordinal = 3, .text = "the a_b name"});
    rows.chunk({.id = "c-slash", .source_id = "s1", .ordinal = 4, .text = "path C:\\data"});
    rows.chunk({.id = "c-case", .source_id = "s1", .ordinal = 5, .text = "a quiet harbour"});
    struct Case {
        std::string_view query;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"50%", {"source:c-percent"}},
        {"a_b", {"source:c-a_b"}},
        {":\\d", {"source:c-slash"}},
        {"HARBOUR", {"source:c-case"}},
        {"Annual", {"source:c-500", "source:c-a_b", "source:c-axb", "source:c-case", "source:c-percent",
                    "source:c-slash"}},  // the title matches every paragraph
    };
    for (const Case& item : cases) EXPECT_EQ(result_ids(item.query), item.ids) << item.query;
}

// Trimming includes the ideographic space, so this query trims to nothing. The answer is an empty
// result that echoes the empty query, not an error.
TEST_F(ProjectSearchTest, WhiteSpaceQueryAnswersNothing) {
    rows.chunk({.id = "c1", .source_id = "s1", .text = "text"});
    auto result = search_project(project_, " \t\u3000", 20);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->query, "");
    EXPECT_EQ(result->result_count, 0);
    EXPECT_TRUE(result->results.empty());
}

// Sixty matching chunks plus one artifact. A limit of zero or below is raised to one, and 500 is
// cut to 50 although 61 rows match.
TEST_F(ProjectSearchTest, LimitIsClampedAndSectionsRankBySection) {
    for (int index = 0; index < 60; ++index) {
        const std::string id = "c" + std::to_string(100 + index);
        rows.chunk({.id = id, .source_id = "s1", .ordinal = index, .text = "needle " + id});
    }
    rows.artifact({.id = "a1", .path = "a.md", .contents = "needle"});
    struct Case {
        std::int64_t limit;
        std::size_t count;
    };
    for (const Case item : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{3, 3}, Case{500, 50}}) {
        EXPECT_EQ(result_ids("needle", item.limit).size(), item.count) << item.limit;
    }
    // Three chunks in paragraph order; the artifact does not make it in.
    EXPECT_EQ(result_ids("needle", 3), (std::vector<std::string>{"source:c100", "source:c101", "source:c102"}));
}

// Each section has a fixed score (source 100, artifact 90, claim 84, event 60), and the merged
// list falls by score. A source hit is titled by its source, an artifact by its type, a claim by a
// fixed label and its status, and an event by its type. Fields a section lacks are null, and
// snippets are collapsed and redacted, as the event's token=abc shows.
TEST_F(ProjectSearchTest, EverySectionAnswersWithItsOwnFields) {
    rows.chapter("ch1", 1);
    rows.chunk({.id = "c1", .source_id = "s1", .text = "the lighthouse keeper"});
    rows.artifact({.id = "a1", .path = "drafts/one.md", .chapter_id = "ch1",
                   .contents = "A Lighthouse\n\nstood  there."});
    rows.claim({.id = "k1", .text = "The lighthouse opened in 1901.", .status = "pending", .chapter_id = "ch1"});
    rows.event({.id = "e1", .message = "checked lighthouse token=abc", .event_type = "agent_note",
                .occurred_at = "2026-02-01T00:00:00Z", .artifact_id = "a1", .chapter_id = "ch1"});

    // The query is trimmed before use, and the trimmed form is echoed back.
    auto result = search_project(project_, "  lighthouse ", 20);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->query, "lighthouse");
    Json hits = result->results;
    EXPECT_EQ(hits.dump(),
              R"([{"artifactId":null,"chapterId":null,"claimId":null,"eventId":null,"occurredAt":null,)"
              R"("path":"sources/s1.md","resultId":"source:c1","resultType":"source","score":100,)"
              R"("snippet":"the lighthouse keeper","sourceId":"s1","title":"Annual report"},)"
              R"({"artifactId":"a1","chapterId":"ch1","claimId":null,"eventId":null,"occurredAt":null,)"
              R"("path":"drafts/one.md","resultId":"artifact:a1","resultType":"artifact","score":90,)"
              R"("snippet":"A Lighthouse stood there.","sourceId":null,"title":"section_draft"},)"
              R"({"artifactId":null,"chapterId":"ch1","claimId":"k1","eventId":null,"occurredAt":null,)"
              R"("path":null,"resultId":"fact_claim:k1","resultType":"fact_claim","score":84,)"
              R"("snippet":"The lighthouse opened in 1901.","sourceId":null,"title":"事实声明 · pending"},)"
              R"({"artifactId":"a1","chapterId":"ch1","claimId":null,"eventId":"e1",)"
              R"("occurredAt":"2026-02-01T00:00:00Z","path":null,"resultId":"event:e1","resultType":"event",)"
              R"("score":60,"snippet":"checked lighthouse [redacted]","sourceId":null,"title":"agent_note"}])");
}

// The artifact scan folds case beyond ASCII, so a lower-case Greek query finds upper-case text.
// Where a file's text cannot be used, its id, type and path still match.
TEST_F(ProjectSearchTest, ArtifactScanFoldsUnicodeCaseAndFallsBackToThePath) {
    rows.artifact({.id = "a-greek", .path = "greek.md", .contents = "ΣΟΦΙΑ and wisdom"});
    rows.artifact({.id = "a-missing", .path = "notes/missing-file.md"});
    rows.artifact({.id = "a-escape", .path = "../outside-lighthouse.md"});
    rows.artifact({.id = "a-binary", .path = "binary.md", .contents = std::string("lighthouse \xff\xfe")});
    rows.write_project_file("../outside-lighthouse.md", "lighthouse");

    EXPECT_EQ(result_ids("σοφια"), (std::vector<std::string>{"artifact:a-greek"}));
    // A missing file matches by its path; the snippet is the path.
    const ProjectSearchResultRecord missing = only_hit("missing-file");
    EXPECT_EQ(missing.snippet, "notes/missing-file.md");
    // A refused path is never read: only its id, type and path can match.
    EXPECT_EQ(only_hit("outside").snippet, "../outside-lighthouse.md");
    // Only a-escape answers, through its path. The outside file holding "lighthouse" is never
    // read, and the binary file's text is dropped for its invalid bytes.
    EXPECT_EQ(result_ids("lighthouse"), (std::vector<std::string>{"artifact:a-escape"}));
    // Text that is not UTF-8 is left out of the haystack.
    EXPECT_EQ(only_hit("binary").snippet, "binary.md");
}

// Query and text are both lower-cased in full and then compared, with no further folding.
// Lower-casing maps "ẞ" to "ß" but never to "ss", so "strasse" finds nothing. Full-width capitals
// lower-case to full-width letters, so "ａｂｃ" matches "ＡＢＣ".
TEST_F(ProjectSearchTest, ArtifactScanComparesFullLowerCaseForms) {
    rows.artifact({.id = "a1", .path = "p1.md", .contents = "ΟΔΟΣ ΑΘΗΝΑΣ"});
    rows.artifact({.id = "a2", .path = "p2.md", .contents = "İSTANBUL"});
    rows.artifact({.id = "a3", .path = "p3.md", .contents = "STRAẞE"});
    rows.artifact({.id = "a4", .path = "p4.md", .contents = "Straße"});
    rows.artifact({.id = "a5", .path = "p5.md", .contents = "北京大学 ＡＢＣ"});
    struct Case {
        std::string_view query;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"οδος", {"artifact:a1"}},
        {"ΟΔΟΣ", {"artifact:a1"}},
        {"αθηνας", {"artifact:a1"}},
        {"οδοσ", {}},  // lower-casing keeps the final sigma apart
        {"istanbul", {}},  // "İ" lower-cases to "i" and a combining dot
        {"İstanbul", {"artifact:a2"}},
        {"i\u0307stanbul", {"artifact:a2"}},
        {"ß", {"artifact:a3", "artifact:a4"}},
        {"STRAẞE", {"artifact:a3", "artifact:a4"}},
        {"strasse", {}},
        {"北京", {"artifact:a5"}},
        {"ａｂｃ", {"artifact:a5"}},
    };
    for (const Case& test : cases) EXPECT_EQ(result_ids(test.query), test.found) << test.query;
    // The snippet keeps the artifact's own case.
    EXPECT_EQ(only_hit("οδος").snippet, "ΟΔΟΣ ΑΘΗΝΑΣ");
}

// The snippet is the cut start of the file, not the text around the match: word999 sits at the
// end, yet the snippet stops after 160 characters.
TEST_F(ProjectSearchTest, LongArtifactGivesACutSnippet) {
    std::string text;
    for (int index = 0; index < 1000; ++index) text += "word" + std::to_string(index) + " ";
    rows.artifact({.id = "a1", .path = "long.md", .contents = text});
    const ProjectSearchResultRecord hit = only_hit("word999");
    EXPECT_EQ(hit.snippet, text.substr(0, 160) + "...");
}

// All four events match; the limit picks two by time and id, and they come back as e1 then e4.
TEST_F(ProjectSearchTest, NewestMatchingEventsWinListedById) {
    rows.event({.id = "e1", .message = "sync", .occurred_at = "2026-01-03T00:00:00Z"});
    rows.event({.id = "e2", .message = "sync", .occurred_at = "2026-01-01T00:00:00Z"});
    rows.event({.id = "e3", .message = "sync", .occurred_at = "2026-01-02T00:00:00Z"});
    rows.event({.id = "e4", .message = "sync", .occurred_at = "2026-01-02T00:00:00Z"});
    // Newest two by time, the larger id breaking the tie: e1 and e4.
    EXPECT_EQ(result_ids("sync", 2), (std::vector<std::string>{"event:e1", "event:e4"}));
}

// Claims are filtered by project, so another project's matching claim never appears.
TEST_F(ProjectSearchTest, OtherProjectsRowsAreNotSearched) {
    const std::string other = rows.foreign_project();
    rows.claim({.id = "k-other", .text = "hidden fact", .project_id = other});
    EXPECT_TRUE(result_ids("hidden").empty());
}

}  // namespace
}  // namespace folioxen
