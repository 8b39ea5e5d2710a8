// Citation exports end to end through the engine's command entry: the three
// files byte for byte, the ZIP, the row, refusals that write nothing, and the
// package name.

#include "evidence/citation_export.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "command/local_command.h"
#include "evidence/evidence_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

// The engine's CSL-JSON for the fixture below, also read by the page's CSL
// processor test. FOLIOXEN_UPDATE_GOLDEN=1 rewrites it from the engine.
const std::filesystem::path golden_csl_json =
    std::filesystem::path(FOLIOXEN_TEST_EVIDENCE_GOLDEN_DIR) / "citations.csl.json";

// The exact citations.md for the fixture below, one table row per claim-to-chunk binding.
// claim-1's bar becomes \| and its line feed a space, which leaves two spaces in "of it  in".
// src-b has no title, so its id stands in. chunk-2 has no locator, so its cell is empty. Bars are
// escaped in table cells but not in the numbered source list. The list puts src-b before src-c,
// although src-c reaches the table first.
constexpr std::string_view expected_markdown =
    "# Evidence 引用与参考文献\n"
    "\n"
    "| 声明 | 状态 | 来源 | 位置 | 关系 |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| Output grew 50\\| of it  in one year | pending | Census 2020 | p. 4 | supports |\n"
    "| Output grew 50\\| of it  in one year | pending | Census 2020 |  | context |\n"
    "| Harbour opened in 1901 | verified | Harbour \\| Records | §2 | contradicts |\n"
    "| Third claim | verified | src-b | p. 1 | supports |\n"
    "\n"
    "## 来源清单\n"
    "\n"
    "1. Census 2020 (src-a) `aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa`\n"
    "2. src-b (src-b) `bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb`\n"
    "3. Harbour | Records (src-c) `cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc`\n";

// Two chapters, three sources (only src-b lacks a title), four chunks and three claims. claim-1
// sits in chapter-1, the other two in chapter-2. Every claim has at least one binding, so the
// whole project can be exported as set up here.
class CitationExportTest : public testing::EvidenceProjectTest {
protected:
    void SetUp() override {
        EvidenceProjectTest::SetUp();
        rows.chapter("chapter-1", 1);
        rows.chapter("chapter-2", 2);
        rows.source({.id = "src-a", .sha256 = std::string(64, 'a'), .title = "Census 2020"});
        rows.source({.id = "src-b", .sha256 = std::string(64, 'b')});
        rows.source({.id = "src-c", .sha256 = std::string(64, 'c'), .title = "Harbour | Records"});
        rows.chunk({.id = "chunk-1", .source_id = "src-a", .ordinal = 0, .text = "x", .locator = "p. 4"});
        rows.chunk({.id = "chunk-2", .source_id = "src-a", .ordinal = 1, .text = "x"});
        rows.chunk({.id = "chunk-3", .source_id = "src-b", .ordinal = 0, .text = "x", .locator = "p. 1"});
        rows.chunk({.id = "chunk-4", .source_id = "src-c", .ordinal = 0, .text = "x", .locator = "§2"});
        // The bar and line feed exercise Markdown cell escaping. This is the only pending claim,
        // so pendingClaimCount is 1 for a full export.
        rows.claim({.id = "claim-1", .text = "Output grew 50| of it\n in one year", .status = "pending",
                    .risk_level = "high", .chapter_id = "chapter-1"});
        rows.claim({.id = "claim-2", .text = "Harbour opened in 1901", .status = "verified",
                    .chapter_id = "chapter-2"});
        rows.claim({.id = "claim-3", .text = "Third claim", .status = "verified", .chapter_id = "chapter-2"});
        rows.bind("claim-1", "chunk-1", "supports");
        rows.bind("claim-1", "chunk-2", "context");
        rows.bind("claim-2", "chunk-4", "contradicts");
        rows.bind("claim-3", "chunk-3", "supports");
    }

    // Sends one command through the engine's command entry for this project, with no search root.
    // An error response comes back as the error, and otherwise the result is the response's data.
    Result<Json> run(std::string command, Json payload = nullptr) {
        auto response = execute_local_command({.command = std::move(command),
                                               .project_path = project_.root.string(),
                                               .search_root = std::nullopt,
                                               .payload = std::move(payload)});
        if (!response) return fail(std::move(response).error());
        return std::move(response->data).value();
    }

    // A failed export is recorded as a non-fatal failure. The helper then returns a default Json,
    // so the test keeps going and fails again on its first lookup.
    Json export_ok(Json payload) {
        auto data = run("create_citation_export", std::move(payload));
        EXPECT_TRUE(data.has_value()) << data.error().message();
        return data.value_or(Json());
    }

    // Counts whatever sits directly in exports/, and gives zero when the folder does not exist.
    // Refusal tests use it to show that no export folder was created.
    std::size_t export_folder_count() const {
        const std::filesystem::path exports = project_.root / "exports";
        if (!std::filesystem::exists(exports)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(exports),
                                                      std::filesystem::directory_iterator()));
    }

    // Reads the row count through a fresh connection. A failed query gives -1, which never equals
    // an expected count.
    std::int64_t export_row_count() {
        auto connection = open_connection(project_.db_path);
        return require_row(query_single_i64(*connection, "SELECT COUNT(*) FROM citation_exports", {})).value_or(-1);
    }
};

// With the clock fixed, createdAt and updatedAt are predictable. The counts follow from the
// fixture: 4 bindings, 3 claims, 3 sources and 1 pending claim.
TEST_F(CitationExportTest, WritesTheThreeFilesTheZipAndTheRow) {
    testing::ScopedTestClock clock("2026-08-01T12:00:00Z");
    const Json record = export_ok({{"chapterIds", Json::array()}});
    const std::string export_id = record.at("exportId");
    const std::string folder = "exports/" + export_id;

    // Without a packageName, the archive is named folioxen-citations- followed by the export id.
    EXPECT_EQ(record.at("packagePath"), folder + "/folioxen-citations-" + export_id + ".zip");
    EXPECT_EQ(record.at("markdownPath"), folder + "/citations.md");
    EXPECT_EQ(record.at("jsonPath"), folder + "/citations.json");
    EXPECT_EQ(record.at("cslJsonPath"), folder + "/citations.csl.json");
    EXPECT_EQ(record.at("citationCount"), 4);
    EXPECT_EQ(record.at("claimCount"), 3);
    EXPECT_EQ(record.at("sourceCount"), 3);
    EXPECT_EQ(record.at("pendingClaimCount"), 1);
    EXPECT_EQ(record.at("createdAt"), "2026-08-01T12:00:00Z");
    EXPECT_EQ(record.at("projectId"), project_.project_id());

    const std::string markdown = read_project_file(folder + "/citations.md");
    const std::string json = read_project_file(folder + "/citations.json");
    const std::string csl_json = read_project_file(folder + "/citations.csl.json");
    const std::string package = read_project_file(record.at("packagePath").get<std::string>());
    // Each stored hash must be the SHA-256 of the bytes actually written, for all three files and
    // the archive.
    EXPECT_EQ(markdown, expected_markdown);
    EXPECT_EQ(record.at("markdownSha256"), sha256_hex(markdown));
    EXPECT_EQ(record.at("jsonSha256"), sha256_hex(json));
    EXPECT_EQ(record.at("cslJsonSha256"), sha256_hex(csl_json));
    EXPECT_EQ(record.at("sha256"), sha256_hex(package));

    // With FOLIOXEN_UPDATE_GOLDEN set, the golden file is overwritten before the comparison, so
    // the comparison then passes. Otherwise any drift from the shared golden file fails here.
    if (std::getenv("FOLIOXEN_UPDATE_GOLDEN") != nullptr) std::ofstream(golden_csl_json, std::ios::binary) << csl_json;
    std::ifstream golden_stream(golden_csl_json, std::ios::binary);
    const std::string golden{std::istreambuf_iterator<char>(golden_stream), std::istreambuf_iterator<char>()};
    EXPECT_EQ(csl_json, golden);

    // citations.json: pretty, keys in byte order, no final line feed.
    ASSERT_FALSE(json.empty());
    EXPECT_NE(json.back(), '\n');
    // The first 26 bytes are the opening brace, a line feed, a two-space indent and
    // "citationCount": 4,. Keys in byte order put citationCount first and unsupportedClaimCount
    // last.
    EXPECT_EQ(json.substr(0, 26), "{\n  \"citationCount\": 4,\n  ");
    EXPECT_NE(json.find("\"unsupportedClaimCount\": 0\n}"), std::string::npos);
    const Json document = Json::parse(json);
    EXPECT_EQ(document.at("privacy"), Json::parse(R"({"containsFullSources":false,"containsPaymentData":false,)"
                                                  R"("containsProviderCredentials":false})"));
    EXPECT_EQ(document.at("projectName"), "Evidence");
    EXPECT_EQ(document.at("schemaVersion"), 1);
    EXPECT_EQ(document.at("entries").size(), 4U);
    // JSON keeps the claim text raw; the Markdown escaping does not reach this file.
    EXPECT_EQ(document.at("entries").at(0).at("claimText"), "Output grew 50| of it\n in one year");
    // No fixture claim sets an allowed expression, so the key is present with a null value.
    EXPECT_NE(json.find("\"allowedExpression\": null"), std::string::npos);

    // The workspace now names this export and its four files.
    const Json workspace = run("get_citation_workspace").value();
    // The workspace's latest export is this package. Its updatedAt is the export time, which is
    // later than every claim's 2026-01-01.
    EXPECT_EQ(workspace.at("latestExportPath"), record.at("packagePath"));
    EXPECT_EQ(workspace.at("updatedAt"), "2026-08-01T12:00:00Z");
    ASSERT_EQ(workspace.at("files").size(), 4U);
    EXPECT_EQ(workspace.at("files").at(3), (Json{{"format", "zip"}, {"path", record.at("packagePath")},
                                                 {"sha256", record.at("sha256")}}));
}

// One CSL item per source, keyed by source id, with the source path as its URL. The note's locator
// comes from that source's first entry: for src-a that is chunk-1's "p. 4", not chunk-2's empty
// locator. Untitled src-b takes its id as title.
TEST_F(CitationExportTest, CslJsonListsOneItemPerSourceFromItsFirstEntry) {
    auto connection = open_connection(project_.db_path);
    auto workspace = build_citation_workspace(*connection, project_, {});
    ASSERT_TRUE(workspace.has_value());
    const Json items = render_citation_csl_json(workspace->entries);
    EXPECT_EQ(items.dump(),
              R"([{"URL":"sources/src-a.md","id":"src-a","note":"sha256:)" + std::string(64, 'a') +
                  R"( locator:p. 4","title":"Census 2020","type":"document"},)"
                  R"({"URL":"sources/src-b.md","id":"src-b","note":"sha256:)" +
                  std::string(64, 'b') + R"( locator:p. 1","title":"src-b","type":"document"},)"
                  R"({"URL":"sources/src-c.md","id":"src-c","note":"sha256:)" +
                  std::string(64, 'c') + R"( locator:§2","title":"Harbour | Records","type":"document"}])");
}

// The first export runs under whatever clock is current, the second at 2030-01-01. Markdown and
// CSL-JSON must match byte for byte, while citations.json differs. The later export becomes the
// workspace's latest.
TEST_F(CitationExportTest, SecondExportRepeatsMarkdownAndCslJson) {
    const Json first = export_ok({{"chapterIds", Json::array()}});
    const Json second = [&] {
        testing::ScopedTestClock clock("2030-01-01T00:00:00Z");
        return export_ok({{"chapterIds", Json::array()}});
    }();
    EXPECT_NE(first.at("exportId"), second.at("exportId"));
    EXPECT_EQ(first.at("markdownSha256"), second.at("markdownSha256"));
    EXPECT_EQ(first.at("cslJsonSha256"), second.at("cslJsonSha256"));
    EXPECT_NE(first.at("jsonSha256"), second.at("jsonSha256"));  // createdAt differs
    EXPECT_EQ(run("get_citation_workspace").value().at("latestExportPath"), second.at("packagePath"));
}

// Traced cases: a space becomes a hyphen. "../up/and_down" loses its dots and slashes and keeps
// the underscore, giving "upand_down". Names left empty by filtering, such as all-Chinese text or
// "!!", fall back to the default name.
TEST_F(CitationExportTest, PackageNameIsFilteredOrFallsBack) {
    struct Case {
        Json name;
        std::string expected;  // "{id}" stands for the export id
    };
    const Case cases[] = {
        {nullptr, "folioxen-citations-{id}"},
        {"book notes", "book-notes"},
        {"引用资料", "folioxen-citations-{id}"},
        {"!!", "folioxen-citations-{id}"},
        {"../up/and_down", "upand_down"},
    };
    for (const Case& item : cases) {
        const Json record = export_ok({{"chapterIds", Json::array()}, {"packageName", item.name}});
        const std::string id = record.at("exportId");
        std::string expected = item.expected;
        // Puts the real export id in place of the four-character placeholder.
        if (const auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, id);
        EXPECT_EQ(record.at("packagePath"), "exports/" + id + "/" + expected + ".zip") << item.name.dump();
    }
}

// chapter-2 holds claim-2 and claim-3, each with one binding, so 2 claims and 2 citations. Both
// are verified, so none is pending.
TEST_F(CitationExportTest, ChapterSelectionExportsOnlyItsClaims) {
    const Json record = export_ok({{"chapterIds", {"chapter-2"}}});
    EXPECT_EQ(record.at("claimCount"), 2);
    EXPECT_EQ(record.at("citationCount"), 2);
    EXPECT_EQ(record.at("pendingClaimCount"), 0);
}

// The unbound claim in chapter-1 makes a full export unsupported. In the second case, one foreign
// chapter id fails the request even next to the valid chapter-2. In the third, a missing
// chapterIds is a payload parse error. After all three cases, no folder and no row may exist.
TEST_F(CitationExportTest, RefusalsWriteNothing) {
    rows.claim({.id = "claim-unbound", .text = "no source", .chapter_id = "chapter-1"});
    struct Case {
        Json payload;
        ErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {{{"chapterIds", Json::array()}},
         ErrorKind::InvalidCitationExportRequest,
         "invalid citation export request: citation export requires at least one sourced claim and no "
         "unsupported selected claims"},
        {{{"chapterIds", {"chapter-2", "elsewhere"}}},
         ErrorKind::InvalidFactClaimRequest,
         "invalid fact claim request: chapter does not belong to project: elsewhere"},
        {{{"packageName", "x"}},
         ErrorKind::JsonAtPath,
         "JSON error at <local-command-payload:create_citation_export>: missing field `chapterIds`"},
    };
    for (const Case& item : cases) {
        auto result = run("create_citation_export", item.payload);
        ASSERT_FALSE(result.has_value()) << item.payload.dump();
        EXPECT_EQ(result.error().kind(), item.kind);
        EXPECT_EQ(result.error().message(), item.message);
    }
    EXPECT_EQ(export_folder_count(), 0U);
    EXPECT_EQ(export_row_count(), 0);
}

// With no claims at all, there is no sourced claim, so the export is refused with the same kind as
// an unsupported selection.
TEST_F(CitationExportTest, ProjectWithoutClaimsIsNotReady) {
    rows.execute("DELETE FROM fact_claims");
    auto result = run("create_citation_export", {{"chapterIds", Json::array()}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidCitationExportRequest);
    EXPECT_EQ(export_folder_count(), 0U);
}

// Calls the export function directly with every chapter and no package name. The failed file write
// must not leave a database row behind.
TEST_F(CitationExportTest, FailedFolderCreationLeavesNoRow) {
    // A file where the exports folder must be: the first write fails.
    std::filesystem::remove_all(project_.root / "exports");
    rows.write_project_file("exports", "not a folder");
    auto result = create_citation_export(project_, {}, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(export_row_count(), 0);
}

// Lookups are scoped by project. An unknown id gives a not-found message, and a real export id
// asked for under another project is refused as well.
TEST_F(CitationExportTest, ReadBackFindsOnlyThisProjectsExport) {
    const Json first = export_ok({{"chapterIds", Json::array()}});
    const std::string id = first.at("exportId");
    auto connection = open_connection(project_.db_path);
    ASSERT_TRUE(get_citation_export(*connection, project_.project_id(), id).has_value());
    auto missing = get_citation_export(*connection, project_.project_id(), "no-such-export");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "invalid citation export request: citation export not found: no-such-export");
    auto foreign = get_citation_export(*connection, rows.foreign_project(), id);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error().kind(), ErrorKind::InvalidCitationExportRequest);
}

// '|' becomes "\|" and each line feed becomes a space. A carriage return is kept, so "\r\n" ends
// up as "\r ". Empty input stays empty.
TEST(MarkdownTableCell, EscapesBarsAndFlattensLineFeeds) {
    EXPECT_EQ(markdown_table_cell("a|b\nc\r\nd"), "a\\|b c\r d");
    EXPECT_EQ(markdown_table_cell(""), "");
}

}  // namespace
}  // namespace folioxen
