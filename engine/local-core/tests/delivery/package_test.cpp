/*
 * Exercises delivery package creation against a fixture project whose chapters are inserted as
 * finalized with a final artifact. create_delivery_package first checks readiness, then writes an
 * export folder holding the manuscript Markdown and DOCX, a manifest, a verification report and a
 * zip of those four, and only then inserts the package and item rows. list_delivery_packages and
 * get_delivery_package read those rows back. The tests pin the exact output bytes, the sanitising
 * and length limit of package names, and repeatable manuscripts across clocks. They also check
 * that refused requests leave no folder or row, while a failed row insert keeps the files but
 * leaves no row.
 */
#include "delivery/package.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "delivery/package_records.h"
#include "delivery_fixture.h"
#include "support/test_clock.h"
#include "zip_entries.h"

namespace folioxen {
namespace {

using testing::DeliveryProjectTest;

// Shared fixture: every test starts from the delivery project fixture, and these helpers keep the
// test bodies short.
class DeliveryPackageTest : public DeliveryProjectTest {
protected:
    // Chapters are inserted out of number order so the tests can show that packages follow chapter
    // numbers. c2's body has a level-1 and a level-4 heading to exercise heading shifting. c3's
    // body holds &, < and a control byte, which must reach the Markdown unchanged.
    void insert_three_chapters() {
        insert_ready_chapter("c2", 2, "第二章 方法", "方法概述。\n\n# 一级\n\n#### 四级标题\n\n四级正文。\n");
        insert_ready_chapter("c1", 1, "第一章总论", "# 第一章 总论\n\n本章介绍全书。\n");
        insert_ready_chapter("c3", 3, "第三章 数据", "数据 A&B <c>\x01\n");
    }

    // An empty request selects every ready chapter and uses the default package name. A failure is
    // recorded as a non-fatal expectation and a default record is returned, so the remaining
    // checks still run and fail visibly.
    DeliveryPackageRecord create(CreateDeliveryPackageRequest request = {}) {
        auto record = create_delivery_package(project_, request);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(DeliveryPackageRecord{});
    }

    // The path is passed to the parser as the source label, so parse errors name the file.
    Json read_json(std::string_view path) {
        auto value = parse_json(read_project_file(path), path);
        EXPECT_TRUE(value.has_value());
        return value.value_or(Json());
    }

    // Runs a single-value query and yields -1 when the value is SQL NULL.
    std::int64_t count(std::string_view sql) {
        Connection connection = connect();
        return query_single_i64(connection, sql, {}).value().value_or(-1);
    }

    // Lists the direct children of exports in directory order. Callers compare whole listings or
    // check emptiness, so the order only has to be the same between two calls.
    std::vector<std::string> export_folders() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(project_.root / "exports")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// The request lists c3, c1, c2, yet the items and the Markdown come out in chapter number order 1,
// 2, 3. Without a package name the zip is named folioxen-delivery-<package id>.
TEST_F(DeliveryPackageTest, WritesFiveFilesThenTheRows) {
    insert_three_chapters();
    // Fixing the clock makes created_at predictable.
    testing::ScopedTestClock clock("2026-07-11T09:30:00Z");
    const DeliveryPackageRecord record = create({.chapter_ids = {"c3", "c1", "c2"}, .package_name = std::nullopt});

    const std::string folder = "exports/" + record.package_id;
    EXPECT_EQ(record.project_id, project_.manifest.project_id);
    EXPECT_EQ(record.package_path, fmt::format("{}/folioxen-delivery-{}.zip", folder, record.package_id));
    EXPECT_EQ(record.markdown_path, folder + "/manuscript.md");
    EXPECT_EQ(record.docx_path, folder + "/manuscript.docx");
    EXPECT_EQ(record.manifest_path, folder + "/manifest.json");
    EXPECT_EQ(record.verification_report_path, folder + "/verification-report.json");
    EXPECT_EQ(record.status, "created");
    EXPECT_EQ(record.created_at, "2026-07-11T09:30:00Z");
    EXPECT_EQ(record.chapter_count, 3);
    // Each chapter contributes exactly one final artifact, so artifact_count equals chapter_count.
    EXPECT_EQ(record.artifact_count, 3);
    // 30 is the sum of the three item word counts of 10 each checked at the end of this test.
    EXPECT_EQ(record.total_words, 30);
    // Five entries: manuscript.md, manuscript.docx, manifest.json, verification-report.json and
    // the zip.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project_.root / folder),
                            std::filesystem::directory_iterator()),
              5);

    const std::string markdown = read_project_file(record.markdown_path);
    // Trace: the project name becomes the level-1 heading and each chapter title a level-2
    // heading. c1's own "# 第一章 总论" does not appear. In c2, "# 一级" becomes ### and "#### 四级标题"
    // becomes ######, a shift of two levels. Every chapter section ends with a blank line.
    EXPECT_EQ(markdown,
              "# 交付样书\n\n## 第一章总论\n\n本章介绍全书。\n\n## 第二章 方法\n\n方法概述。\n\n### 一级\n\n"
              "###### 四级标题\n\n四级正文。\n\n## 第三章 数据\n\n数据 A&B <c>\x01\n\n");
    // Each stored hash must match the bytes actually on disk, not bytes held in memory.
    EXPECT_EQ(sha256_hex(markdown), record.markdown_sha256);
    const std::string docx = read_project_file(record.docx_path);
    EXPECT_EQ(sha256_hex(docx), record.docx_sha256);
    EXPECT_EQ(sha256_hex(read_project_file(record.manifest_path)), record.manifest_sha256);
    EXPECT_EQ(sha256_hex(read_project_file(record.verification_report_path)), record.verification_report_sha256);
    const std::string package_zip = read_project_file(record.package_path);
    EXPECT_EQ(sha256_hex(package_zip), record.sha256);
    // Zip entry order is manifest, report, Markdown, DOCX, each entry followed by a newline in
    // this listing format.
    EXPECT_EQ(testing::zip_entry_names(package_zip),
              "manifest.json\nverification-report.json\nmanuscript.md\nmanuscript.docx\n");
    // The zipped copies are byte-identical to the loose files in the folder.
    EXPECT_EQ(testing::zip_entry(package_zip, "manuscript.docx"), docx);
    EXPECT_EQ(testing::zip_entry(package_zip, "manifest.json"), read_project_file(record.manifest_path));

    Connection connection = connect();
    // The items query concatenates order, chapter, version and word count into one text per row so
    // the whole list compares in one step.
    auto items = query_rows(connection,
                            "SELECT item_order || ':' || chapter_id || ':' || artifact_version_id || ':' || word_count "
                            "FROM delivery_package_items WHERE package_id = ?1 ORDER BY item_order",
                            {record.package_id}, [](const Statement& row) { return row.text(0); });
    ASSERT_TRUE(items.has_value());
    // item_order starts at 1. The artifact version ids are the ones insert_ready_chapter creates.
    EXPECT_EQ(*items, (std::vector<std::string>{"1:c1:artifact-c1-v:10", "2:c2:artifact-c2-v:10",
                                                "3:c3:artifact-c3-v:10"}));
}

// The manifest and the verification report are written separately but must agree on chapter order,
// validation and file hashes.
TEST_F(DeliveryPackageTest, ManifestAndReportDescribeTheSamePackage) {
    insert_three_chapters();
    const DeliveryPackageRecord record = create();
    const Json manifest = read_json(record.manifest_path);
    const Json report = read_json(record.verification_report_path);

    // The two documents carry independent schema versions: 2 for the manifest, 1 for the report.
    EXPECT_EQ(manifest["schemaVersion"], 2);
    EXPECT_EQ(report["schemaVersion"], 1);
    EXPECT_EQ(report["reportType"], "word_markdown_delivery_verification");
    EXPECT_EQ(manifest["projectName"], "交付样书");
    EXPECT_EQ(manifest["packageId"], record.package_id);
    EXPECT_EQ(manifest["chapters"], report["chapterOrder"]);
    EXPECT_EQ(manifest["validation"], report["validation"]);
    EXPECT_EQ(manifest["styleProfile"], delivery_style_profile());
    EXPECT_EQ(report["summary"], (Json{{"artifactCount", 3}, {"chapterCount", 3}, {"ready", true}, {"totalWords", 30}}));

    // The manifest lists three files (Markdown, DOCX, report), while the report lists only the two
    // manuscripts. The manifest's report entry carries the report's size and hash, so the report
    // must be final before the manifest is written.
    ASSERT_EQ(manifest["files"].size(), 3U);
    ASSERT_EQ(report["files"].size(), 2U);
    const std::string report_text = read_project_file(record.verification_report_path);
    // bytes is the on-disk size of the report text, so any change to report formatting changes
    // this entry too.
    EXPECT_EQ(manifest["files"][2], (Json{{"bytes", report_text.size()},
                                          {"kind", "verification_report"},
                                          {"path", record.verification_report_path},
                                          {"sha256", record.verification_report_sha256}}));
    EXPECT_EQ(manifest["files"][0]["sha256"], record.markdown_sha256);
    EXPECT_EQ(report["files"][1]["sha256"], record.docx_sha256);

    std::vector<std::int64_t> order;
    for (const Json& chapter : manifest["chapters"]) order.push_back(chapter["orderIndex"]);
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3}));
    // Chapter 1's outline holds only its chapter heading, because the artifact's own first heading
    // was dropped from the Markdown.
    EXPECT_EQ(manifest["chapters"][0]["headingOutline"].size(), 1U);
    // markdownLevel is the level after shifting, and sourceMarkdownLevel is the level in the
    // artifact. Shifted levels 2, 3 and 6 map to Word styles Heading1, Heading2 and Heading3.
    EXPECT_EQ(manifest["chapters"][1]["headingOutline"],
              Json::parse(R"([{"markdownLevel":2,"source":"chapter","title":"第二章 方法","wordStyle":"Heading1"},
                              {"markdownLevel":3,"source":"artifact","sourceMarkdownLevel":1,"title":"一级","wordStyle":"Heading2"},
                              {"markdownLevel":6,"source":"artifact","sourceMarkdownLevel":4,"title":"四级标题","wordStyle":"Heading3"}])"));

    const Json& validation = manifest["validation"];
    EXPECT_EQ(validation["ready"], true);
    EXPECT_EQ(validation["criticalIssueCount"], 0);
    std::vector<std::string> checks;
    for (const Json& check : validation["checks"]) {
        checks.push_back(check["code"].get<std::string>() + ":" + check["status"].get<std::string>());
    }
    // All six checks must pass, in this fixed order. The two indexed checks below depend on this
    // order.
    EXPECT_EQ(checks, (std::vector<std::string>{"WORD_STYLE_PROFILE:passed", "MARKDOWN_HEADING_HIERARCHY:passed",
                                                "CHAPTER_BODY_NOT_EMPTY:passed", "CHAPTER_ORDER:passed",
                                                "ARTIFACT_HASH:passed", "ARTIFACT_STALE:passed"}));
    // Index 3 is CHAPTER_ORDER, which reports the chapter numbers, and index 2 is
    // CHAPTER_BODY_NOT_EMPTY.
    EXPECT_EQ(validation["checks"][3]["chapterNumbers"], Json::array({1, 2, 3}));
    EXPECT_EQ(validation["checks"][2]["emptyChapterCount"], 0);
    // Pretty JSON with no final line break.
    EXPECT_TRUE(report_text.starts_with("{\n  \"billing\": {\n    \"containsFormalLedger\": false,"));
    EXPECT_EQ(report_text.back(), '}');
}

// Each iteration creates a new package, and each package gets its own id and folder.
TEST_F(DeliveryPackageTest, PackageNames) {
    insert_ready_chapter("c1", 1, "一", "正文。\n");
    struct Case {
        std::optional<std::string> requested;
        std::string expected;  // empty: the default name
    };
    // The name is sanitised as these cases show. Fully CJK names fall back to the default name. A
    // space becomes a hyphen and the CJK around it is dropped, leaving "-". In "Final Book!" the
    // '!' is dropped. Dots and slashes are removed, so "../../etc/passwd" stays inside the package
    // folder as "etcpasswd".
    const Case cases[] = {
        {std::nullopt, ""},
        {"交付稿", ""},
        {"交付 稿件", "-"},
        {"Final Book!", "Final-Book"},
        {"../../etc/passwd", "etcpasswd"},
    };
    for (const Case& test_case : cases) {
        const DeliveryPackageRecord record = create({.chapter_ids = {}, .package_name = test_case.requested});
        const std::string name =
            test_case.expected.empty() ? "folioxen-delivery-" + record.package_id : test_case.expected;
        // Both a requested and a default name land inside exports/<package id>.
        EXPECT_EQ(record.package_path, fmt::format("exports/{}/{}.zip", record.package_id, name));
        EXPECT_TRUE(std::filesystem::is_regular_file(project_.root / record.package_path));
    }
}

// Names of 240 and 251 letters are kept verbatim. A 251-letter name plus ".zip" is a 255-character
// file name. Names of 252 letters or more are refused before any folder is created.
TEST_F(DeliveryPackageTest, LongPackageNamesAreWrittenOrRefusedWithoutDebris) {
    insert_ready_chapter("c1", 1, "一", "正文。\n");
    struct Case {
        std::size_t letters;
        bool written;
    };
    for (const Case& test_case : {Case{240, true}, Case{251, true}, Case{252, false}, Case{400, false}}) {
        // Snapshot taken per case, so a refused case is compared against the folders that existed
        // just before it.
        const std::vector<std::string> before = export_folders();
        const std::string name(test_case.letters, 'p');
        auto record = create_delivery_package(project_, {.chapter_ids = {}, .package_name = name});
        if (test_case.written) {
            ASSERT_TRUE(record.has_value()) << test_case.letters << ": " << record.error().message();
            EXPECT_EQ(record->package_path, fmt::format("exports/{}/{}.zip", record->package_id, name));
            std::vector<std::string> written;
            for (const auto& entry : std::filesystem::directory_iterator(project_.root / "exports" / record->package_id)) {
                written.push_back(entry.path().filename().string());
            }
            std::ranges::sort(written);
            // Sorted listing: the 'p' name falls between manuscript.md and
            // verification-report.json.
            EXPECT_EQ(written, (std::vector<std::string>{"manifest.json", "manuscript.docx", "manuscript.md",
                                                         name + ".zip", "verification-report.json"}));
        } else {
            ASSERT_FALSE(record.has_value()) << test_case.letters;
            EXPECT_EQ(record.error().message(), "invalid delivery request: package name is longer than 251 characters");
            // Refusal happens before any folder is created, so the exports listing is unchanged.
            EXPECT_EQ(export_folders(), before);
        }
    }
}

// Two creations at different times get different ids, and the manifests differ because they carry
// those ids. The Markdown and DOCX bytes must be identical, so neither may embed the clock or the
// package id.
TEST_F(DeliveryPackageTest, SameChaptersGiveTheSameManuscriptBytes) {
    insert_three_chapters();
    DeliveryPackageRecord first, second;
    {
        testing::ScopedTestClock clock("2026-07-11T09:30:00Z");
        first = create();
    }
    {
        testing::ScopedTestClock clock("2026-07-12T10:00:00Z");
        second = create();
    }
    EXPECT_NE(first.package_id, second.package_id);
    EXPECT_EQ(read_project_file(first.markdown_path), read_project_file(second.markdown_path));
    EXPECT_EQ(read_project_file(first.docx_path), read_project_file(second.docx_path));
    EXPECT_EQ(first.docx_sha256, second.docx_sha256);
    EXPECT_NE(first.manifest_sha256, second.manifest_sha256);

    // Listing is newest first, so the package created at the later clock comes before the earlier
    // one.
    auto listed = list_delivery_packages(project_);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ(listed->at(0).package_id, second.package_id);
    EXPECT_EQ(listed->at(1).package_id, first.package_id);
}

// The not-ready chapter has stage "draft" and status "not_started". Each refusal joins the
// readiness issue codes with commas, in issue order, after a fixed prefix.
TEST_F(DeliveryPackageTest, RefusesASelectionThatIsNotReadyAndWritesNothing) {
    insert_chapter("draft", 1, "草稿", "draft", "not_started");
    insert_ready_chapter("c2", 2, "二", "正文。\n");
    struct Case {
        std::vector<std::string> chapter_ids;
        std::string_view message;
    };
    // "nope" yields both CHAPTER_NOT_FOUND and NO_CHAPTERS_SELECTED because nothing matched.
    // Selecting c2 twice repeats its number, which gives CHAPTER_ORDER_INVALID.
    const Case cases[] = {
        {{"draft"}, "invalid delivery request: delivery readiness failed: CHAPTER_NOT_FINALIZED,FINAL_ARTIFACT_MISSING"},
        {{"nope"}, "invalid delivery request: delivery readiness failed: CHAPTER_NOT_FOUND,NO_CHAPTERS_SELECTED"},
        {{"c2", "c2"}, "invalid delivery request: delivery readiness failed: CHAPTER_ORDER_INVALID"},
    };
    for (const Case& test_case : cases) {
        auto refused = create_delivery_package(project_, {.chapter_ids = test_case.chapter_ids, .package_name = "x"});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidDeliveryRequest);
        EXPECT_EQ(refused.error().message(), test_case.message);
    }
    // After all three refusals, not one folder or package row exists.
    EXPECT_TRUE(export_folders().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM delivery_packages"), 0);
}

// The \xFF byte makes the artifact invalid UTF-8. Readiness still reports ready, so the failure
// comes from creation reading the file. It is reported as an IO error at the artifact's path,
// before any export folder exists.
TEST_F(DeliveryPackageTest, ATextThatIsNotUtf8FailsBeforeAnythingIsWritten) {
    insert_ready_chapter("c1", 1, "一", "正文\xFF。\n");
    ASSERT_TRUE(get_delivery_readiness(project_, {})->ready);
    auto failed = create_delivery_package(project_, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::IoAtPath);
    ASSERT_NE(failed.error().path(), nullptr);
    EXPECT_EQ(*failed.error().path(), project_.root / "artifacts/final/c1.md");
    EXPECT_TRUE(export_folders().empty());
}

// The trigger aborts the first item insert. The package row is gone too, so both inserts fail or
// succeed together. The five files already written stay in their single folder.
TEST_F(DeliveryPackageTest, AFailedRowInsertLeavesTheFilesAndNoRow) {
    insert_ready_chapter("c1", 1, "一", "正文。\n");
    execute("CREATE TRIGGER refuse_items BEFORE INSERT ON delivery_package_items "
            "BEGIN SELECT RAISE(ABORT, 'items refused'); END");
    auto failed = create_delivery_package(project_, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM delivery_packages"), 0);
    const std::vector<std::string> folders = export_folders();
    ASSERT_EQ(folders.size(), 1U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project_.root / "exports" / folders[0]),
                            std::filesystem::directory_iterator()),
              5);
}

// Rows are inserted directly so created_at and ids can be chosen. Listing filters by project and
// orders by created_at descending, with equal times ordered by id descending.
TEST_F(DeliveryPackageTest, ListingReadsOnlyThisProjectNewestFirst) {
    EXPECT_TRUE(list_delivery_packages(project_)->empty());
    const std::string other_project = "11111111-2222-4333-8444-555555555555";
    // The second project is a copy of the fixture's project row with a new id and root path.
    execute("INSERT INTO projects (id, name, project_type, root_path, status, workflow_version, created_at, "
            "updated_at) SELECT ?1, name, project_type, '/elsewhere', status, workflow_version, created_at, "
            "updated_at FROM projects WHERE id = ?2",
            {other_project, project_.project_id()});
    const auto insert_package = [&](std::string_view id, std::string_view project, std::string_view created_at) {
        execute("INSERT INTO delivery_packages (id, project_id, package_path, manifest_path, markdown_path, "
                "docx_path, sha256, chapter_count, artifact_count, total_words, status, created_at) "
                "VALUES (?1, ?2, 'p.zip', 'm.json', 'm.md', 'm.docx', 'h', 1, 1, 5, 'created', ?3)",
                {id, project, created_at});
    };
    insert_package("a-old", project_.project_id(), "2026-07-10T08:00:00Z");
    insert_package("b-same-second", project_.project_id(), "2026-07-11T08:00:00Z");
    insert_package("c-same-second", project_.project_id(), "2026-07-11T08:00:00Z");
    insert_package("z-other", other_project, "2026-07-12T08:00:00Z");

    auto listed = list_delivery_packages(project_);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    std::vector<std::string> ids;
    for (const DeliveryPackageRecord& record : *listed) ids.push_back(record.package_id);
    // z-other is newest but belongs to the other project, so it is left out. c before b shows the
    // descending id tie-break.
    EXPECT_EQ(ids, (std::vector<std::string>{"c-same-second", "b-same-second", "a-old"}));
    // Rows from before the verification columns carry empty texts.
    EXPECT_EQ(listed->at(0).verification_report_path, "");
    EXPECT_EQ(listed->at(0).manifest_sha256, "");

    Connection connection = connect();
    // get_delivery_package is scoped to the project too, so another project's package reads as no
    // rows.
    auto other = get_delivery_package(connection, project_.manifest.project_id, "z-other");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().message(), "SQLite error: query returned no rows");
}

}  // namespace
}  // namespace folioxen
