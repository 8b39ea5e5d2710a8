/*
 * Exercises import_sources_for_command, mostly through the fixture's import helper, on files
 * written into the fixture's inbox. Each path is handled on its own: successes go to
 * result.imported and failures to result.failed, each in payload order, and one bad file does not
 * stop the rest. The tests check the copy under sources/<source id>/, the rows in local_sources,
 * source_import_metadata and the chunk table, and that a failure before or during the copy leaves
 * no folder. StaleCalls records the marking callback, so the tests can see whether it runs inside
 * the file's transaction and what its failure rolls back.
 */
#include <sqlite3.h>


#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "base/zip.h"
#include "support/archive_bytes.h"
#include "support/file_size_limit.h"
#include "sources/source_import.h"
#include "sources/sources_fixture.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::SourcesProjectTest;

// Returns "<missing>" when the file can't be read, so an absent copy shows up as a mismatch
// instead of stopping the test.
std::string file_text(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    return bytes ? *bytes : std::string("<missing>");
}

TEST_F(SourcesProjectTest, ImportsEachFileOnItsOwnAndRecordsFailuresInPayloadOrder) {
    const fs::path text = write_inbox_file("notes.txt", "line one\r\nline two\r\n");
    const fs::path markdown = write_inbox_file("Outline.MD", "# Heading\n\nbody");
    const fs::path word_97 = write_inbox_file("old.doc", "x");
    const fs::path no_extension = write_inbox_file("README", "x");
    const fs::path unparsable = write_inbox_file("broken.md", "bad \xFF byte");
    // A directory whose name passes the extension check, so it only fails once it is read ("Is a
    // directory").
    fs::create_directories(inbox() / "folder.txt");
    const fs::path missing = inbox() / "missing.pdf";

    // Three imports come back in payload order (notes.txt, Outline.MD, broken.md). The four
    // failures also keep their payload order.
    const ImportSourcesCommandResult result =
        import({text, word_97, markdown, missing, no_extension, unparsable, inbox() / "folder.txt"});

    ASSERT_EQ(result.imported.size(), 3u);
    const ImportedSource& first = result.imported[0];
    // original_path is canonical. The failure records below keep the path as given.
    EXPECT_EQ(first.original_path, fs::canonical(text));
    EXPECT_EQ(first.file_type, SourceFileType::Txt);
    // The id comes from the project id and the canonical path, so importing the same file again
    // gives the same id.
    EXPECT_EQ(first.source_id, stable_source_id(project_.project_id(), fs::canonical(text)));
    EXPECT_EQ(first.managed_path, "sources/" + first.source_id + "/notes.txt");
    EXPECT_EQ(first.sha256, sha256_hex("line one\r\nline two\r\n"));
    // 20 bytes: "line one\r\n" and "line two\r\n" are 10 each.
    EXPECT_EQ(first.size_bytes, 20u);
    EXPECT_TRUE(first.parsed);
    // Two lines with no blank line between them form one paragraph, joined with a space, so there
    // is one chunk.
    EXPECT_EQ(first.title, "line one line two");
    EXPECT_EQ(first.chunk_count, 1u);
    EXPECT_FALSE(first.changed);
    // The copy is byte for byte; the CRLF endings survive even though the parsed text drops them.
    EXPECT_EQ(file_text(project_.root / first.managed_path), "line one\r\nline two\r\n");

    EXPECT_EQ(result.imported[1].file_type, SourceFileType::Markdown);
    EXPECT_EQ(result.imported[1].title, "Heading");

    // A file that does not parse is imported all the same, without chunks.
    const ImportedSource& broken = result.imported[2];
    EXPECT_FALSE(broken.parsed);
    EXPECT_EQ(broken.title, std::nullopt);
    EXPECT_EQ(broken.chunk_count, 0u);
    EXPECT_EQ(file_text(project_.root / broken.managed_path), "bad \xFF byte");
    EXPECT_EQ(texts("SELECT parse_status FROM local_sources WHERE id = ?1", {broken.source_id}),
              std::vector<std::string>{"failed"});

    // The messages differ in the path they name. The doc failure names only the extension, README
    // names its canonical path, and the folder's I/O error uses the canonical inbox.
    const std::string canonical_inbox = fs::canonical(inbox()).string();
    std::vector<std::pair<std::string, std::string>> failures;
    for (const ImportSourceFailureRecord& failure : result.failed) failures.emplace_back(failure.path, failure.message);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {word_97.string(), "unsupported source file type: doc"},
        {missing.string(), "I/O error at " + missing.string() + ": No such file or directory"},
        {no_extension.string(), "unsupported source file type: " + canonical_inbox + "/README"},
        {(inbox() / "folder.txt").string(), "I/O error at " + canonical_inbox + "/folder.txt: Is a directory"},
    };
    EXPECT_EQ(failures, expected);
    // 1 chunk from notes.txt plus 2 from Outline.MD (heading and body); broken.md adds none.
    EXPECT_EQ(chunk_rows().size(), 3u);
}

TEST_F(SourcesProjectTest, FileNameThatIsNotUtf8IsRefusedBeforeItIsCopied) {
    // The engine's own writer refuses such names, so the test writes it directly.
    const fs::path odd = inbox() / "\xFF.txt";
    std::ofstream(odd) << "text";
    const ImportSourcesCommandResult result = import({odd});
    ASSERT_EQ(result.failed.size(), 1u);
    // The reported path and message carry U+FFFD in place of the bad byte. The no-folder check
    // below computes the id from the real canonical name.
    EXPECT_EQ(result.failed[0].path, (inbox() / "\xEF\xBF\xBD.txt").string());
    EXPECT_EQ(result.failed[0].message,
              "project path is not valid UTF-8: " + (fs::canonical(inbox()) / "\xEF\xBF\xBD.txt").string());
    EXPECT_FALSE(fs::exists(project_.root / "sources"  / stable_source_id(project_.project_id(), fs::canonical(odd))));
}

TEST_F(SourcesProjectTest, LongFileNamesAreImportedAndAFailedCopyLeavesNoFolder) {
    // 236 + 4 = 240 bytes, checked next so the length stays as intended.
    const std::string long_name = std::string(236, 'n') + ".txt";
    ASSERT_EQ(long_name.size(), 240u);
    const fs::path text = write_inbox_file(long_name, "first\r\n\r\nsecond\r\n");
    const ImportSourcesCommandResult result = import({text});
    ASSERT_EQ(result.imported.size(), 1u) << (result.failed.empty() ? "" : result.failed[0].message);
    const fs::path folder = project_.root / "sources" / result.imported[0].source_id;
    std::vector<std::string> names;
    // The folder holds only the copy, under its original name.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{long_name});
    // Windows line ends: an empty line between the two paragraphs.
    EXPECT_EQ(result.imported[0].chunk_count, 2u);
    // "first" and "second" become separate chunks, in ordinal order.
    EXPECT_EQ(texts("SELECT text_content FROM source_chunks ORDER BY ordinal"),
              (std::vector<std::string>{"first", "second"}));

    // A copy that cannot be written (a file-size limit fails the write) takes
    // the folder it made with it.
    const fs::path large = write_inbox_file("large.txt", std::string(4096, 'x'));
    // The lambda ends the limit's scope right after the call, so the assertions below run without
    // it.
    auto failed = [&] {
        // A 16-byte limit makes the 4096-byte copy fail partway through writing.
        const testing::ScopedFileSizeLimit limit(16);
        return import_sources_for_command(project_, {.paths = {large}, .send_policy = std::nullopt}, nullptr);
    }();
    // The command itself succeeds; the copy failure is recorded per file.
    ASSERT_TRUE(failed.has_value()) << failed.error().message();
    ASSERT_EQ(failed->failed.size(), 1u);
    EXPECT_TRUE(failed->failed[0].message.starts_with("I/O error at ")) << failed->failed[0].message;
    EXPECT_FALSE(fs::exists(project_.root / "sources" / stable_source_id(project_.project_id(), fs::canonical(large))));
}

TEST_F(SourcesProjectTest, PathCountIsCheckedBeforeAnyFileIsTouched) {
    const fs::path text = write_inbox_file("a.txt", "a");
    // The file written above is never read; the empty list is refused first.
    auto none = import_sources_for_command(project_, {.paths = {}, .send_policy = std::nullopt}, nullptr);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "invalid local command request: import_sources requires at least one path");

    auto too_many = import_sources_for_command(
        project_, {.paths = std::vector<fs::path>(501, text), .send_policy = std::nullopt}, nullptr);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().message(), "invalid local command request: import_sources accepts at most 500 files");
    // Neither a row nor a folder exists, showing the count check comes before any import work.
    EXPECT_TRUE(texts("SELECT id FROM local_sources").empty());
    EXPECT_FALSE(fs::exists(project_.root / "sources" / stable_source_id(project_.project_id(), fs::canonical(text))));

    // Exactly 500 are taken, and a command whose every path fails succeeds.
    const ImportSourcesCommandResult all_failed = import(std::vector<fs::path>(500, inbox() / "absent.txt"));
    EXPECT_TRUE(all_failed.imported.empty());
    EXPECT_EQ(all_failed.failed.size(), 500u);
}

// The staleness stand-in: records the call and answers two marked artifacts,
// or fails when `fail_marking` is set.
struct StaleCalls {
    // Source ids passed to mark, in call order. They are static so a plain function pointer can
    // reach them, and they persist across tests, so tests clear them first.
    static inline std::vector<std::string> source_ids;
    // Starts true and is ANDed on each call, so one call outside a transaction leaves it false for
    // good.
    static inline bool inside_transaction = true;
    // Static, so it must be reset to false right after use or later tests would see refusals.
    static inline bool fail_marking = false;

    // sqlite3_get_autocommit returns 0 while a transaction is open. The returned 2 is the
    // marked-artifact count the import reports.
    static Result<std::uint64_t> mark(const OpenedProject&, Connection& connection, std::string_view source_id) {
        source_ids.emplace_back(source_id);
        inside_transaction = inside_transaction && sqlite3_get_autocommit(connection.handle()) == 0;
        if (fail_marking) return fail(LocalCoreError::database_failure("marking refused"));
        return 2;
    }
};

TEST_F(SourcesProjectTest, ChangedReimportMarksDependentsInsideTheFilesTransaction) {
    StaleCalls::source_ids.clear();
    const fs::path text = write_inbox_file("a.txt", "first");
    // The same path twice resolves to one id; the second import sees the same content and reports
    // no change.
    const ImportSourcesCommandResult first = import({text, text}, std::nullopt, &StaleCalls::mark);
    ASSERT_EQ(first.imported.size(), 2u);
    EXPECT_EQ(first.imported[0].source_id, first.imported[1].source_id);
    EXPECT_FALSE(first.imported[1].changed);
    const std::string source_id = first.imported[0].source_id;
    // Gives created_at a known value, so the changed reimport below can be shown to keep it.
    execute("UPDATE local_sources SET created_at = '2020-01-01T00:00:00Z' WHERE id = ?1", {source_id});

    write_inbox_file("a.txt", "second");
    const ImportedSource changed = import({text}, std::nullopt, &StaleCalls::mark).imported.at(0);
    EXPECT_TRUE(changed.changed);
    EXPECT_EQ(changed.source_id, source_id);
    EXPECT_EQ(changed.sha256, sha256_hex("second"));
    // Taken directly from mark's return value of 2.
    EXPECT_EQ(changed.stale_artifact_count, 2u);
    // Only the changed reimport called mark; the first import and its unchanged duplicate did not.
    EXPECT_EQ(StaleCalls::source_ids, std::vector<std::string>{source_id});
    EXPECT_TRUE(StaleCalls::inside_transaction);
    EXPECT_EQ(texts("SELECT created_at FROM local_sources WHERE id = ?1", {source_id}),
              std::vector<std::string>{"2020-01-01T00:00:00Z"});

    // An unchanged reimport does not call mark, so the call count stays at 1.
    const ImportedSource again = import({text}, std::nullopt, &StaleCalls::mark).imported.at(0);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.stale_artifact_count, 0u);
    EXPECT_EQ(StaleCalls::source_ids.size(), 1u);

    // A symbolic link reaches the same source as its target.
    fs::create_symlink(text, inbox() / "link.txt");
    // The link resolves to the same canonical path and therefore the same id. No callback is
    // passed here.
    EXPECT_EQ(import({inbox() / "link.txt"}).imported.at(0).source_id, source_id);
}

TEST_F(SourcesProjectTest, FailedMarkingRollsTheFileBackButKeepsItsNewCopy) {
    const fs::path text = write_inbox_file("a.txt", "old text");
    const ImportedSource first = import({text}).imported.at(0);
    const std::vector<std::string> chunks_before = chunk_rows();

    write_inbox_file("a.txt", "new text");
    StaleCalls::fail_marking = true;
    const ImportSourcesCommandResult result = import({text}, std::nullopt, &StaleCalls::mark);
    StaleCalls::fail_marking = false;
    ASSERT_EQ(result.failed.size(), 1u);
    // The database_failure message arrives with the "SQLite error: " prefix.
    EXPECT_EQ(result.failed[0].message, "SQLite error: marking refused");
    // The row keeps the old hash and the chunks stay as before: the file's transaction rolled
    // back.
    EXPECT_EQ(texts("SELECT sha256 FROM local_sources"), std::vector<std::string>{sha256_hex("old text")});
    EXPECT_EQ(chunk_rows(), chunks_before);
    // The managed copy was already overwritten with the new bytes and is not restored.
    EXPECT_EQ(file_text(project_.root / first.managed_path), "new text");
}

TEST_F(SourcesProjectTest, DatabaseFailureOnOneFileLeavesNoRowAndTheNextFileImports) {
    // Aborts any local_sources insert whose stored path contains "poison". The managed path keeps
    // the file name, so it matches.
    execute("CREATE TRIGGER refuse_poison BEFORE INSERT ON local_sources WHEN NEW.path LIKE '%poison%' "
            "BEGIN SELECT RAISE(ABORT, 'poisoned source'); END");
    const fs::path poison = write_inbox_file("poison.txt", "p");
    const fs::path fine = write_inbox_file("fine.txt", "f");
    const ImportSourcesCommandResult result = import({poison, fine});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].message, "SQLite error: poisoned source");
    ASSERT_EQ(result.imported.size(), 1u);
    EXPECT_EQ(texts("SELECT path FROM local_sources"), std::vector<std::string>{result.imported[0].managed_path});
    // No metadata row either, so the file's rows fail together.
    EXPECT_TRUE(texts("SELECT source_id FROM source_import_metadata WHERE original_path LIKE '%poison%'").empty());
    // The copy made before the failed insert stays on disk.
    EXPECT_TRUE(fs::exists(project_.root / "sources" /
                           stable_source_id(project_.project_id(), fs::canonical(poison)) / "poison.txt"));
}

// Each import overwrites the stored policy. Omitting the policy resets it to local_only, even
// after allow_send.
TEST_F(SourcesProjectTest, EveryImportSetsThePolicyItGivesOrLocalOnly) {
    const fs::path text = write_inbox_file("a.txt", "a");
    const auto stored_policy = [&] { return texts("SELECT send_policy FROM local_sources"); };
    import({text}, SourceSendPolicy::DenySend);
    EXPECT_EQ(stored_policy(), std::vector<std::string>{"deny_send"});
    import({text}, SourceSendPolicy::AllowSend);
    EXPECT_EQ(stored_policy(), std::vector<std::string>{"allow_send"});
    import({text});
    EXPECT_EQ(stored_policy(), std::vector<std::string>{"local_only"});
}

TEST_F(SourcesProjectTest, HostileFilesAreImportedAsFailedParses) {
    std::string encrypted = testing::docx_with_body("<w:p><w:r><w:t>secret</w:t></w:r></w:p>");
    testing::mark_entries_encrypted(encrypted);
    const std::string valid_docx = testing::docx_with_body("<w:p><w:r><w:t>text</w:t></w:r></w:p>");
    struct Case {
        std::string name;
        std::string bytes;
        bool parsed;
    };
    // Empty txt and md files parse successfully but yield no chunks and no title. Empty docx and
    // pdf count as failed parses.
    const std::vector<Case> cases = {
        {"empty.docx", "", false},
        {"empty.pdf", "", false},
        {"empty.txt", "", true},
        {"empty.md", "", true},
        {"truncated.docx", valid_docx.substr(0, valid_docx.size() - 30), false},
        {"encrypted.docx", encrypted, false},
        {"nested.pdf", "%PDF-1.4\n1 0 obj\n" + std::string(10000, '[') + std::string(10000, ']') + "\nendobj\n", false},
    };
    for (const Case& test : cases) {
        const ImportSourcesCommandResult result = import({write_inbox_file(test.name, test.bytes)});
        ASSERT_EQ(result.imported.size(), 1u) << test.name;
        EXPECT_EQ(result.imported[0].parsed, test.parsed) << test.name;
        EXPECT_EQ(result.imported[0].chunk_count, 0u) << test.name;
        EXPECT_EQ(result.imported[0].title, std::nullopt) << test.name;
    }
}

}  // namespace
}  // namespace folioxen
