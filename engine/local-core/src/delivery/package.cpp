/*
 * Builds a delivery package from start to finish. It checks readiness against the database, reads
 * each ready chapter's artifact file, and renders the Markdown and Word manuscripts in memory. It
 * then writes the two manuscripts, a verification report, a manifest and a ZIP of those four under
 * exports/{id}, and last records the package and its items in one transaction. Each file is
 * written atomically and hashed from the same bytes, and those hashes feed the later files'
 * "files" lists and the database row. DeliveryPackageFacts only borrows locals of
 * create_delivery_package, so the report and manifest builders must run inside that call.
 */
#include "delivery/package.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/text.h"
#include "base/unicode.h"
#include "store/db.h"

namespace folioxen {

namespace {

// Project-relative paths of one package's files.
struct DeliveryPackagePaths {
    std::string folder;
    std::string markdown;
    std::string docx;
    std::string verification_report;
    std::string manifest;
    std::string package_zip;
};

// Every path sits under exports/{package_id}. Only the ZIP takes the package name: id X and name
// "novel" give exports/X/novel.zip, while the other four files keep fixed names.
DeliveryPackagePaths delivery_package_paths(std::string_view package_id, std::string_view package_name) {
    const std::string folder = fmt::format("exports/{}", package_id);
    return DeliveryPackagePaths{
        .folder = folder,
        .markdown = folder + "/manuscript.md",
        .docx = folder + "/manuscript.docx",
        .verification_report = folder + "/verification-report.json",
        .manifest = folder + "/manifest.json",
        .package_zip = fmt::format("{}/{}.zip", folder, package_name),
    };
}

// The filtered name, or "folioxen-delivery-{id}" when nothing is left of it.
std::string delivery_package_name(const std::optional<std::string>& requested, std::string_view package_id) {
    std::string name = requested ? safe_delivery_package_name(*requested) : std::string();
    if (name.empty()) name = fmt::format("folioxen-delivery-{}", package_id);
    return name;
}

// Joins every issue code with commas, in readiness order, keeping duplicates. Issues A, B, A give
// "A,B,A"; no issues give an empty string.
std::string readiness_failure_codes(const DeliveryReadinessRecord& readiness) {
    std::string codes;
    for (const DeliveryValidationIssueRecord& issue : readiness.issues) {
        if (!codes.empty()) codes.push_back(',');
        codes.append(issue.code);
    }
    return codes;
}

// A chapter has body text when what delivery_non_heading_text returns is not empty after trimming
// Unicode white space. A text made of headings and blank lines counts as empty.
bool body_text_present(std::string_view text) {
    return !trim_unicode_white_space(delivery_non_heading_text(text)).empty();
}

// The chapter texts of the ready selection, read whole as UTF-8. A refused
// stored path never reaches the disk.
Result<std::vector<DeliveryChapterContent>> read_delivery_contents(const OpenedProject& project,
                                                                   const DeliveryReadinessRecord& readiness) {
    std::vector<DeliveryChapterContent> contents;
    for (const DeliveryChapterRecord& chapter : readiness.chapters) {
        // A chapter missing any of artifact id, path or hash is skipped rather than failing, so
        // contents can be shorter than readiness.chapters.
        if (!chapter.artifact_id || !chapter.artifact_path || !chapter.artifact_sha256) continue;
        // An error here or in the read below ends the whole call before any package file is
        // written.
        const std::string relative = TRY(normalize_relative_path(*chapter.artifact_path));
        const std::filesystem::path file = project.root / relative;
        std::string text = TRY(read_file_bytes(file));
        // Invalid UTF-8 fails the package with an illegal_byte_sequence I/O error naming the file.
        // The renderers rely on DeliveryChapterContent::text being valid UTF-8.
        if (!is_valid_utf8(text)) {
            return fail(LocalCoreError::io_at_path(file, std::make_error_code(std::errc::illegal_byte_sequence),
                                                   "stream did not contain valid UTF-8"));
        }
        contents.push_back(DeliveryChapterContent{
            .chapter_id = chapter.chapter_id,
            .chapter_no = chapter.chapter_no,
            .title = chapter.title,
            .artifact_id = *chapter.artifact_id,
            .artifact_path = *chapter.artifact_path,
            .artifact_sha256 = *chapter.artifact_sha256,
            .word_count = chapter.word_count,
            .text = std::move(text),
        });
    }
    return contents;
}

Json delivery_check(std::string_view code, bool passed) {
    return Json{{"code", code}, {"status", passed ? "passed" : "failed"}};
}

// Passes when each number is at least 1 and greater than the one before. [1,2,5] passes, [1,3,3]
// and [0,1] fail, and an empty list passes.
bool chapter_numbers_in_order(const std::vector<std::int64_t>& numbers) {
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        if (numbers[index] < 1) return false;
        if (index > 0 && numbers[index] <= numbers[index - 1]) return false;
    }
    return true;  // strictly increasing numbers cannot repeat
}

bool has_issue_code(const DeliveryReadinessRecord& readiness, std::string_view code) {
    return std::ranges::any_of(readiness.issues,
                               [&](const DeliveryValidationIssueRecord& issue) { return issue.code == code; });
}

// Both flags are fixed to false. The report and the manifest share this block.
Json billing_flags() {
    return Json{{"containsFormalLedger", false}, {"containsRechargeOrPaymentData", false}};
}

// What the report and the manifest both say of the package.
struct DeliveryPackageFacts {
    // Every member is a reference, so a facts value borrows from its creator's locals and must not
    // outlive them.
    const OpenedProject& project;
    const std::string& package_id;
    const std::string& created_at;
    const DeliveryReadinessRecord& readiness;
    const Json& chapters;
    const Json& style_profile;
    const Json& validation;
};

// Schema version 1. `files` is passed in separately because the report is written before its own
// hash exists, so its list cannot include itself.
Json build_verification_report(const DeliveryPackageFacts& facts, const Json& files) {
    return Json{
        {"billing", billing_flags()},
        {"chapterOrder", facts.chapters},
        {"createdAt", facts.created_at},
        {"files", files},
        {"packageId", facts.package_id},
        {"privacy",
         {{"containsFullManuscriptOutsideDeliveryFiles", false},
          {"containsFullSources", false},
          {"containsProviderCredentials", false}}},
        {"projectId", facts.project.project_id()},
        {"projectName", facts.project.manifest.name},
        {"reportType", "word_markdown_delivery_verification"},
        {"schemaVersion", 1},
        {"styleProfile", facts.style_profile},
        {"summary",
         {{"artifactCount", facts.readiness.artifact_count},
          {"chapterCount", facts.readiness.selected_chapter_count},
          {"ready", facts.readiness.ready},
          {"totalWords", facts.readiness.total_words}}},
        {"validation", facts.validation},
    };
}

// Schema version 2. Unlike the report, it puts the counts at top level, and its privacy block
// names the billing ledger instead of full sources.
Json build_manifest(const DeliveryPackageFacts& facts, const Json& files) {
    return Json{
        {"artifactCount", facts.readiness.artifact_count},
        {"billing", billing_flags()},
        {"chapterCount", facts.readiness.selected_chapter_count},
        {"chapters", facts.chapters},
        {"createdAt", facts.created_at},
        {"files", files},
        {"packageId", facts.package_id},
        {"privacy",
         {{"containsBillingLedger", false},
          {"containsFullManuscriptOutsideDeliveryFiles", false},
          {"containsProviderCredentials", false}}},
        {"projectId", facts.project.project_id()},
        {"projectName", facts.project.manifest.name},
        {"schemaVersion", 2},
        {"styleProfile", facts.style_profile},
        {"totalWords", facts.readiness.total_words},
        {"validation", facts.validation},
    };
}

// One package file: built in memory, written atomically, hashed.
struct WrittenFile {
    // The exact bytes written, kept so the ZIP can reuse them without reading the file back.
    std::string bytes;
    std::string sha256;
};

// Writes first and hashes after, so a failed write returns only the error. The digest is of the
// same in-memory bytes that reached disk.
Result<WrittenFile> write_package_file(const OpenedProject& project, std::string_view relative, std::string bytes) {
    TRY(atomic_write_bytes(project.root / relative, bytes));
    std::string digest = sha256_hex(bytes);
    return WrittenFile{.bytes = std::move(bytes), .sha256 = std::move(digest)};
}

// The target path is passed to to_pretty_json so that a serialization error names the file.
Result<WrittenFile> write_package_json(const OpenedProject& project, std::string_view relative, const Json& value) {
    std::string text = TRY(to_pretty_json(value, project.root / relative));
    return write_package_file(project, relative, std::move(text));
}

// Borrowed views of the package's paths, id, creation time and five hashes. It lives only for the
// record_delivery_package call.
struct PackageRow {
    const DeliveryPackagePaths& paths;
    std::string_view package_id;
    std::string_view created_at;
    std::string_view markdown_sha256;
    std::string_view docx_sha256;
    std::string_view report_sha256;
    std::string_view manifest_sha256;
    std::string_view zip_sha256;
};

// The package row and one item row per delivered chapter, in one write
// transaction taken at once.
Result<DeliveryPackageRecord> record_delivery_package(const OpenedProject& project,
                                                      const DeliveryReadinessRecord& readiness, const PackageRow& row) {
    Connection connection = TRY(open_connection(project.db_path));
    // If a statement fails, TRY returns before commit, so neither the package row nor any item row
    // is committed.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // status is always 'created', and the sha256 column holds the ZIP's hash. The counts come from
    // readiness, not from the contents that were read.
    TRY(connection.execute(
        "INSERT INTO delivery_packages (id, project_id, package_path, manifest_path, markdown_path, docx_path, "
        "verification_report_path, manifest_sha256, markdown_sha256, docx_sha256, verification_report_sha256, "
        "sha256, chapter_count, artifact_count, total_words, status, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 'created', ?16)",
        {row.package_id, project.project_id(), row.paths.package_zip, row.paths.manifest, row.paths.markdown,
         row.paths.docx, row.paths.verification_report, row.manifest_sha256, row.markdown_sha256, row.docx_sha256,
         row.report_sha256, row.zip_sha256, readiness.selected_chapter_count, readiness.artifact_count,
         readiness.total_words, row.created_at}));
    Statement insert_item = TRY(connection.prepare(
        "INSERT INTO delivery_package_items (package_id, item_order, chapter_id, artifact_id, artifact_version_id, "
        "artifact_path, sha256, word_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    // position grows for every selected chapter, skipped ones too, so item_order keeps each
    // chapter's place in the selection. If the second of three chapters lacks a version id, the
    // items get orders 1 and 3.
    std::int64_t position = 0;
    for (const DeliveryChapterRecord& chapter : readiness.chapters) {
        ++position;
        // This also requires artifact_version_id, which read_delivery_contents does not check. A
        // chapter can therefore appear in the manuscripts yet get no item row.
        if (!chapter.artifact_id || !chapter.artifact_version_id || !chapter.artifact_path ||
            !chapter.artifact_sha256) {
            continue;
        }
        // The one prepared statement is rebound and run once per item.
        TRY(insert_item.bind({row.package_id, position, chapter.chapter_id, *chapter.artifact_id,
                              *chapter.artifact_version_id, *chapter.artifact_path, *chapter.artifact_sha256,
                              chapter.word_count}));
        TRY(insert_item.run());
    }
    TRY(transaction.commit());
    // Reads the row back on the same connection after commit, so the caller gets what the database
    // stored.
    return get_delivery_package(connection, project.manifest.project_id, row.package_id);
}

}  // namespace

// The chapter title always comes first, at Markdown level 2 with Word style Heading1. Each kept
// heading moves down two Markdown levels, capped at six; source level 1 maps to Heading2 and any
// deeper level to Heading3. A level-3 heading becomes Markdown 5/Heading3, and a level-5 heading
// becomes Markdown 6.
Json delivery_heading_outline(const DeliveryChapterContent& content) {
    Json outline = Json::array();
    outline.push_back(
        {{"markdownLevel", 2}, {"source", "chapter"}, {"title", content.title}, {"wordStyle", "Heading1"}});
    for (const DeliveryLine& line : delivery_chapter_lines(content.title, content.text)) {
        if (line.kind != DeliveryLine::Kind::Heading) continue;
        outline.push_back({{"markdownLevel", std::min(line.heading_level + 2, MAX_MARKDOWN_HEADING_LEVEL)},
                           {"source", "artifact"},
                           {"sourceMarkdownLevel", line.heading_level},
                           {"title", line.text},
                           {"wordStyle", line.heading_level == 1 ? "Heading2" : "Heading3"}});
    }
    return outline;
}

Json delivery_manifest_chapters(const std::vector<DeliveryChapterContent>& contents) {
    Json chapters = Json::array();
    // orderIndex counts from 1 over the delivered contents only. Where chapters were skipped, it
    // can differ from item_order in the database.
    std::int64_t order_index = 0;
    for (const DeliveryChapterContent& content : contents) {
        chapters.push_back({
            {"artifactId", content.artifact_id},
            {"artifactPath", content.artifact_path},
            {"artifactSha256", content.artifact_sha256},
            {"bodyTextPresent", body_text_present(content.text)},
            {"chapterId", content.chapter_id},
            {"chapterNo", content.chapter_no},
            {"headingOutline", delivery_heading_outline(content)},
            {"orderIndex", ++order_index},
            {"title", content.title},
            {"wordCount", content.word_count},
        });
    }
    return chapters;
}

Json delivery_validation_summary(const DeliveryReadinessRecord& readiness,
                                 const std::vector<DeliveryChapterContent>& contents) {
    // Counts chapters without body text and gathers chapter numbers in delivery order, which the
    // order check then tests.
    std::int64_t empty_chapters = 0;
    std::vector<std::int64_t> chapter_numbers;
    for (const DeliveryChapterContent& content : contents) {
        if (!body_text_present(content.text)) ++empty_chapters;
        chapter_numbers.push_back(content.chapter_no);
    }
    // Each check carries its evidence: the empty-chapter count, or the chapter numbers as
    // delivered.
    Json body_check = delivery_check("CHAPTER_BODY_NOT_EMPTY", empty_chapters == 0);
    body_check["emptyChapterCount"] = empty_chapters;
    Json order_check = delivery_check("CHAPTER_ORDER", chapter_numbers_in_order(chapter_numbers));
    order_check["chapterNumbers"] = chapter_numbers;

    // These two checks always pass. They record the fixed heading mapping rather than test the
    // output.
    Json word_check = delivery_check("WORD_STYLE_PROFILE", true);
    word_check["message"] = "Word styles are fixed to Title, Heading1, Heading2, Heading3 and BodyText.";
    Json markdown_check = delivery_check("MARKDOWN_HEADING_HIERARCHY", true);
    markdown_check["message"] = "Markdown output uses H1 for project, H2 for chapters and shifted artifact headings.";

    // Counts only issues whose severity is exactly "critical", while every issue is copied into
    // the block unchanged.
    const auto critical = std::ranges::count_if(
        readiness.issues, [](const DeliveryValidationIssueRecord& issue) { return issue.severity == "critical"; });
    return Json{
        {"checks",
         Json::array({word_check, markdown_check, body_check, order_check,
                      delivery_check("ARTIFACT_HASH", !has_issue_code(readiness, "ARTIFACT_HASH_MISMATCH")),
                      delivery_check("ARTIFACT_STALE", !has_issue_code(readiness, "ARTIFACT_STALE"))})},
        {"criticalIssueCount", static_cast<std::int64_t>(critical)},
        {"issues", readiness.issues},
        {"ready", readiness.ready},
    };
}

// bytes is the length in bytes, not characters. The hash is taken from the in-memory contents
// passed in.
Json delivery_file_report_entry(std::string_view kind, std::string_view path, std::string_view contents) {
    return Json{{"bytes", static_cast<std::int64_t>(contents.size())},
                {"kind", kind},
                {"path", path},
                {"sha256", sha256_hex(contents)}};
}

Result<DeliveryPackageRecord> create_delivery_package(const OpenedProject& project,
                                                      const CreateDeliveryPackageRequest& request) {
    DeliveryReadinessRecord readiness;
    {
        // This connection closes at the end of the block, before any file work.
        // record_delivery_package opens its own later.
        Connection connection = TRY(open_connection(project.db_path));
        readiness = TRY(build_delivery_readiness(project, connection, request.chapter_ids));
    }
    if (!readiness.ready) {
        return fail(LocalCoreError::invalid_delivery_request(
            fmt::format("delivery readiness failed: {}", readiness_failure_codes(readiness))));
    }

    // A fresh random id on each call, so repeating a request makes a new folder instead of
    // overwriting an old one.
    const std::string package_id = random_uuid_text();
    const std::string package_name = delivery_package_name(request.package_name, package_id);
    // The length check runs after the default name is applied, so the default built from the id is
    // checked too.
    if (auto overlong = overlong_package_name(package_name)) {
        return fail(LocalCoreError::invalid_delivery_request(std::move(*overlong)));
    }
    const DeliveryPackagePaths paths = delivery_package_paths(package_id, package_name);
    // All chapter files are read before anything is written, so a bad path or bad UTF-8 leaves no
    // package files behind.
    const std::vector<DeliveryChapterContent> contents = TRY(read_delivery_contents(project, readiness));

    // Both manuscripts are rendered before either is written, so a Word rendering failure writes
    // neither.
    std::string markdown_text = render_delivery_markdown(project.manifest.name, contents);
    std::string docx_bytes = TRY(render_delivery_docx(project.manifest.name, contents, paths.docx));
    WrittenFile markdown = TRY(write_package_file(project, paths.markdown, std::move(markdown_text)));
    WrittenFile docx = TRY(write_package_file(project, paths.docx, std::move(docx_bytes)));
    const std::string created_at = utc_now();

    const Json style_profile = delivery_style_profile();
    const Json chapters = delivery_manifest_chapters(contents);
    const Json validation = delivery_validation_summary(readiness, contents);
    const DeliveryPackageFacts facts{project, package_id, created_at, readiness, chapters, style_profile, validation};
    // The report lists only the two manuscripts. The report's entry is appended after it is
    // written, so only the manifest lists it, and neither file lists the manifest or the ZIP.
    Json files = Json::array({delivery_file_report_entry("markdown", paths.markdown, markdown.bytes),
                              delivery_file_report_entry("docx", paths.docx, docx.bytes)});
    WrittenFile report =
        TRY(write_package_json(project, paths.verification_report, build_verification_report(facts, files)));
    files.push_back(delivery_file_report_entry("verification_report", paths.verification_report, report.bytes));
    WrittenFile manifest = TRY(write_package_json(project, paths.manifest, build_manifest(facts, files)));

    // This absolute path serves only to name the ZIP in rendering errors.
    const std::filesystem::path zip_path = project.root / paths.package_zip;
    std::vector<ZipEntry> entries;
    // The entry order is fixed as manifest, report, Markdown, Word, which keeps the archive bytes
    // repeatable for the same files. Moving the bytes out leaves only each WrittenFile's hash
    // usable below.
    entries.push_back({"manifest.json", std::move(manifest.bytes)});
    entries.push_back({"verification-report.json", std::move(report.bytes)});
    entries.push_back({"manuscript.md", std::move(markdown.bytes)});
    entries.push_back({"manuscript.docx", std::move(docx.bytes)});
    std::string zip_bytes = TRY(render_delivery_zip(zip_path, std::move(entries)));
    const WrittenFile package_zip = TRY(write_package_file(project, paths.package_zip, std::move(zip_bytes)));

    // Runs only after all five files are on disk. The record returned is the row read back, not
    // one built from these locals.
    return record_delivery_package(project, readiness,
                                   PackageRow{
                                       .paths = paths,
                                       .package_id = package_id,
                                       .created_at = created_at,
                                       .markdown_sha256 = markdown.sha256,
                                       .docx_sha256 = docx.sha256,
                                       .report_sha256 = report.sha256,
                                       .manifest_sha256 = manifest.sha256,
                                       .zip_sha256 = package_zip.sha256,
                                   });
}

}  // namespace folioxen
