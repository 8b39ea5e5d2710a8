/*
 * Tests the editor's document read and its draft save against a fixture project.
 * get_editor_document combines the artifact's current file with its stored version data, locked
 * blocks and recovery drafts. save_editor_draft either writes the next version, or refuses and
 * keeps the submitted text as a recovery draft. The EditorTest helpers aim both calls at the
 * fixture's one draft and count recovery rows straight from the database. Several tests set files
 * on disk against database rows to show exactly what a refusal or failed write touches. Two free
 * tests pin the recovery folder name and the refusal text round trip.
 */
#include "manuscript/editor.h"

#include <fstream>

#include <fmt/format.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "manuscript/versions.h"
#include "manuscript_fixture.h"
#include "support/project_state.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::default_draft_text;
using testing::ManuscriptProjectTest;

// Adds helpers that keep every test on the fixture's single draft artifact.
class EditorTest : public ManuscriptProjectTest {
protected:
    // A failed read is reported through EXPECT but still returns a default record, so the test
    // goes on to fail on its field checks rather than stopping.
    EditorDocumentRecord document() {
        auto record = get_editor_document(project_, draft_id_);
        EXPECT_TRUE(record.has_value()) << record.error().message();
        return record.value_or(EditorDocumentRecord{});
    }

    // Returns the result untouched so tests can inspect refusals; no locked block is acknowledged
    // unless a list is passed.
    Result<SaveEditorDraftResult> save(std::string contents, std::int64_t base_version_no,
                                       std::vector<std::string> acknowledged = {}) {
        return save_editor_draft(project_, {.artifact_id = draft_id_,
                                            .base_version_no = base_version_no,
                                            .contents = std::move(contents),
                                            .acknowledged_locked_block_ids = std::move(acknowledged)});
    }

    // Counts recovery rows for all artifacts, or -1 if the query gives no row, so 0 proves that
    // nothing was recorded.
    std::int64_t recovery_row_count() {
        Connection connection = connect();
        return require_row(query_single_i64(connection, "SELECT COUNT(*) FROM editor_save_recovery_drafts", {}))
            .value_or(-1);
    }
};

// The default draft starts at version 1 with five words, and its lists of locked blocks and
// recovery drafts are empty.
TEST_F(EditorTest, DocumentOfTheDefaultDraft) {
    const EditorDocumentRecord record = document();
    EXPECT_EQ(record.artifact_id, draft_id_);
    EXPECT_EQ(record.artifact_type, "draft");
    EXPECT_EQ(record.path, "artifacts/chapter-1/section-1-draft.md");
    EXPECT_EQ(record.current_version_no, 1);
    EXPECT_EQ(record.word_count, 5);
    EXPECT_EQ(record.sha256, sha256_hex(default_draft_text));
    EXPECT_EQ(record.content, default_draft_text);
    EXPECT_TRUE(record.locked_blocks.empty());
    EXPECT_TRUE(record.save_recovery_drafts.empty());

    // Version id and time come from the only stored version, and a second read gives the same
    // updated_at, so the time is not taken at read.
    const ArtifactVersionDetailRecord version = list_artifact_versions(project_, draft_id_).value().front();
    EXPECT_EQ(record.version_id, version.version_id);
    EXPECT_EQ(record.updated_at, version.created_at);
    EXPECT_EQ(document().updated_at, record.updated_at);

    // The record serialises with camelCase keys, expected here in alphabetical order.
    const Json json = record;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"artifactId", "artifactType", "content", "currentVersionNo", "lockedBlocks",
                                              "path", "saveRecoveryDrafts", "sha256", "updatedAt", "versionId",
                                              "wordCount"}));
}

// Only content follows the rewritten file: the four-word text still reports word count 5 and
// version 1's hash, so those come from the stored version, not the file.
TEST_F(EditorTest, DocumentReadsTheCurrentFileAsItNowReads) {
    std::ofstream(project_.root / "artifacts/chapter-1/section-1-draft.md") << "changed outside the program";
    const EditorDocumentRecord record = document();
    EXPECT_EQ(record.content, "changed outside the program");
    EXPECT_EQ(record.word_count, 5);
    EXPECT_EQ(record.sha256, sha256_hex(default_draft_text));
}

// A missing file gives IoAtPath naming the path while the version list stays readable; a FIFO is
// refused as not a regular file; a path leaving the root is unsafe; an unknown id is not found.
TEST_F(EditorTest, DocumentFailsForMissingFilesUnsafePathsAndForeignIds) {
    const std::filesystem::path current = project_.root / "artifacts/chapter-1/section-1-draft.md";
    std::filesystem::remove(current);
    auto missing = get_editor_document(project_, draft_id_);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*missing.error().path(), current);
    EXPECT_TRUE(list_artifact_versions(project_, draft_id_).has_value());

    // A FIFO in place of the current file is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(current.c_str(), 0600), 0);
    auto fifo = get_editor_document(project_, draft_id_);
    ASSERT_FALSE(fifo.has_value());
    EXPECT_EQ(fifo.error().message(), "I/O error at " + current.string() + ": not a regular file");
    std::filesystem::remove(current);

    std::ofstream(folder_ / "outside.md") << "not the project's";
    // The stored path now points outside the root where a real file exists, so the refusal can
    // only come from the path check.
    execute("UPDATE artifacts SET path = '../outside.md' WHERE id = ?1", {draft_id_});
    auto unsafe = get_editor_document(project_, draft_id_);
    ASSERT_FALSE(unsafe.has_value());
    EXPECT_EQ(unsafe.error().message(), "unsafe relative path: ../outside.md");

    // Ids are matched exactly; a trailing space is not trimmed.
    for (const std::string& id : {std::string("NOPE"), draft_id_ + " "}) {
        auto unknown = get_editor_document(project_, id);
        ASSERT_FALSE(unknown.has_value());
        EXPECT_EQ(unknown.error().message(), "artifact not found in project: " + id);
    }
}

// b-2 and b-1 share the earlier time, so their ids put b-1 first; a-0 comes last despite its
// smallest id because its time is later.
TEST_F(EditorTest, LockedBlocksAreListedOldestFirstThenById) {
    insert_locked_block("b-2", "第二段", "2026-07-11T08:00:00Z");
    insert_locked_block("b-1", "第一段", "2026-07-11T08:00:00Z");
    insert_locked_block("a-0", "最后", "2026-07-11T09:00:00Z");
    const EditorDocumentRecord record = document();
    ASSERT_EQ(record.locked_blocks.size(), 3U);
    EXPECT_EQ(record.locked_blocks[0].block_id, "b-1");
    EXPECT_EQ(record.locked_blocks[1].block_id, "b-2");
    EXPECT_EQ(record.locked_blocks[2].block_id, "a-0");
    // The serialised block has camelCase keys in alphabetical order, and its status is
    // requires_acknowledgement.
    EXPECT_EQ(Json(record.locked_blocks[0]).dump(),
              fmt::format(R"({{"artifactId":"{}","blockAnchor":"第一段","blockId":"b-1",)"
                          R"("createdAt":"2026-07-11T08:00:00Z","riskLabel":"保存前确认锁定段落未被意外覆盖",)"
                          R"("status":"requires_acknowledgement","textHash":"hash-b-1"}})",
                          draft_id_));
}

// The text is stored byte for byte, leading and trailing blank lines included, both as the current
// file and as the 0002 snapshot.
TEST_F(EditorTest, SaveStoresTheNextVersionExactly) {
    const std::string text = "\n\n# Ch\n\nNew paragraph.\n\n";
    auto saved = save(text, 1);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    EXPECT_EQ(saved->artifact_id, draft_id_);
    EXPECT_EQ(saved->version_no, 2);
    // 4 matches the whitespace-separated tokens "#", "Ch", "New" and "paragraph.".
    EXPECT_EQ(saved->word_count, 4);
    EXPECT_EQ(saved->sha256, sha256_hex(text));
    EXPECT_EQ(read_file("artifacts/chapter-1/section-1-draft.md"), text);
    EXPECT_EQ(read_file(fmt::format("versions/{}/0002.md", draft_id_)), text);

    const EditorDocumentRecord record = document();
    EXPECT_EQ(record.current_version_no, 2);
    EXPECT_EQ(record.version_id, saved->version_id);
    EXPECT_EQ(record.updated_at, saved->saved_at);

    // Nothing compares the text with the stored one.
    auto again = save(text, 2);
    ASSERT_TRUE(again.has_value());
    // Identical text still makes version 3, with the same hash and a new id, and leaves no
    // recovery row.
    EXPECT_EQ(again->version_no, 3);
    EXPECT_EQ(again->sha256, saved->sha256);
    EXPECT_NE(again->version_id, saved->version_id);
    EXPECT_EQ(recovery_row_count(), 0);
}

// The checks refuse in a fixed order: emptiness, then base version, then locked blocks. Each
// refusal keeps its text as a recovery draft and leaves the current version at 1.
TEST_F(EditorTest, GuardsRefuseInOrderAndKeepTheText) {
    insert_locked_block("block-a", "A", "2026-07-11T08:00:00Z");
    insert_locked_block("block-b", "B", "2026-07-11T08:00:01Z");
    struct Case {
        std::string name;
        std::string contents;
        std::int64_t base;
        std::vector<std::string> acknowledged;
        std::string reason;
        std::string message;
    };
    // "blank" is whitespace only, ideographic space included, and is refused even with both blocks
    // acknowledged. "blank before outdated" shows that emptiness beats a stale base of 7. The last
    // case shows that unknown and repeated ids are ignored, so only B's anchor stays
    // unacknowledged.
    const std::vector<Case> cases = {
        {"blank", " \n\t\r\n\u3000", 1, {"block-a", "block-b"}, "empty_content", "editor draft must not be empty"},
        {"blank before outdated", "", 7, {}, "empty_content", "editor draft must not be empty"},
        {"outdated", "text", 0, {}, "version_conflict", "version conflict: base=0, current=1"},
        {"no block acknowledged", "text", 1, {}, "locked_block_requires_acknowledgement",
         "locked block requires acknowledgement: A, B"},
        {"one acknowledged", "text", 1, {"block-a", "unknown", "block-a"}, "locked_block_requires_acknowledgement",
         "locked block requires acknowledgement: B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = save(c.contents, c.base, c.acknowledged);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidEditorRequest);
        EXPECT_EQ(refused.error().message(), "invalid editor request: " + c.message);

        // Drafts list newest first, so front() is the one this iteration's refusal just made.
        const EditorSaveRecoveryRecord draft = document().save_recovery_drafts.front();
        EXPECT_EQ(draft.reason, c.reason);
        EXPECT_EQ(draft.message, c.message);
        EXPECT_EQ(draft.base_version_no, c.base);
        EXPECT_EQ(draft.current_version_no, 1);
        // Only an empty-content refusal is marked not retryable.
        EXPECT_EQ(draft.can_retry, c.reason != "empty_content");
        // The draft file sits under the artifact's recovery folder, named by recovery id, and
        // holds the refused text exactly, even when it is blank.
        EXPECT_EQ(draft.draft_path, fmt::format("recovery/editor/{}/{}.md", draft_id_, draft.recovery_id));
        EXPECT_EQ(read_file(draft.draft_path), c.contents);
        EXPECT_EQ(draft.content_sha256, sha256_hex(c.contents));
    }
    EXPECT_EQ(document().current_version_no, 1);

    // Acknowledgement order does not matter; the accepted save adds no draft, so the five earlier
    // drafts remain.
    auto accepted = save("text", 1, {"block-b", "block-a"});
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
    EXPECT_EQ(accepted->version_no, 2);
    EXPECT_EQ(document().save_recovery_drafts.size(), cases.size());
}

// The not-found error comes ahead of the emptiness check, and no draft row is written for an id
// the project lacks.
TEST_F(EditorTest, UnknownArtifactLeavesNoDraft) {
    auto refused = save_editor_draft(project_, {.artifact_id = "NOPE",
                                                .base_version_no = 1,
                                                .contents = "",
                                                .acknowledged_locked_block_ids = {}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "artifact not found in project: NOPE");
    EXPECT_EQ(recovery_row_count(), 0);
}

// A write failing after the checks pass leaves a retryable write_failed draft.
TEST_F(EditorTest, AFailedWriteKeepsAWriteFailedDraft) {
    // A non-empty folder where the current file goes: the snapshot is written,
    // the current file cannot replace the folder.
    const std::filesystem::path current = project_.root / "artifacts/chapter-1/section-1-draft.md";
    std::filesystem::remove(current);
    std::filesystem::create_directories(current / "blocker");

    auto failed = save("New text.\n", 1);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::IoAtPath);

    Connection connection = connect();
    auto drafts = query_editor_save_recovery_drafts(connection, project_.project_id(), draft_id_);
    ASSERT_TRUE(drafts.has_value()) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1U);
    EXPECT_EQ(drafts->front().reason, "write_failed");
    EXPECT_EQ(drafts->front().message, "write artifact failed before editor save could commit");
    EXPECT_TRUE(drafts->front().can_retry);
    EXPECT_EQ(read_file(drafts->front().draft_path), "New text.\n");
    // Only version 1 remains, so the snapshot written before the failure never became a version
    // row.
    EXPECT_EQ(list_artifact_versions(project_, draft_id_).value().size(), 1U);
}

// An artifact whose folder has become a symbolic link out of the project:
// the save is refused before the versioned write writes anything (no
// snapshot, no current file, no version row; nothing lands outside), and,
// as for every failed write, the text is kept as a recovery draft inside
// the project: that draft and its row are the only change.
TEST_F(EditorTest, ASaveThroughALinkOutOfTheProjectWritesOnlyItsRecoveryDraft) {
    const std::filesystem::path outside = folder_ / "outside";
    std::filesystem::create_directories(outside);
    // The chapter folder moves outside and is linked back, so the artifact's path now resolves out
    // of the project.
    std::filesystem::rename(project_.root / "artifacts/chapter-1", outside / "chapter-1");
    std::filesystem::create_directory_symlink(outside / "chapter-1", project_.root / "artifacts/chapter-1");
    // Records the project's files and database dump before the save, for comparison afterwards.
    testing::ProjectState before = testing::project_state(project_);
    const auto outside_before = testing::folder_entries(outside);

    auto refused = save("New text.\n", 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::UnsafeRelativePath);
    EXPECT_TRUE(refused.error().message().starts_with(
        "unsafe relative path: artifacts/chapter-1/section-1-draft.md (its folder resolves to "))
        << refused.error().message();
    // Nothing outside the project gains or loses an entry.
    EXPECT_EQ(testing::folder_entries(outside), outside_before);

    Connection connection = connect();
    auto drafts = query_editor_save_recovery_drafts(connection, project_.project_id(), draft_id_);
    ASSERT_TRUE(drafts.has_value()) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1U);
    EXPECT_EQ(drafts->front().reason, "write_failed");
    EXPECT_EQ(read_file(drafts->front().draft_path), "New text.\n");
    // Without the draft, the project is as it was.
    testing::ProjectState after = testing::project_state(project_);
    // Recovery files are the one expected change on disk, so both states drop them before
    // comparing.
    std::erase_if(after.entries, [](const auto& entry) { return entry.first.starts_with("recovery"); });
    std::erase_if(before.entries, [](const auto& entry) { return entry.first.starts_with("recovery"); });
    // Keeps every dump line except the inserts into the recovery table, each followed by its
    // newline.
    const auto without_drafts = [](std::string dump) {
        std::string kept;
        for (std::size_t start = 0; start < dump.size();) {
            // find returns npos once no newline remains; min clamps it to the size, so the final
            // line is still kept.
            const std::size_t end = std::min(dump.find('\n', start), dump.size());
            const std::string_view line(dump.data() + start, end - start);
            if (!line.starts_with("INSERT INTO editor_save_recovery_drafts ")) kept.append(line).push_back('\n');
            start = end + 1;
        }
        return kept;
    };
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(without_drafts(after.database_dump), without_drafts(before.database_dump));
    // The dumps differ, which proves there was a recovery insert to strip.
    EXPECT_NE(after.database_dump, before.database_dump);
}

// Twelve refusals are recorded and all twelve rows stay in the table, yet the document lists only
// ten.
TEST_F(EditorTest, ListsTheTenNewestDraftsLastRecordedFirst) {
    std::vector<std::string> newest;
    for (int k = 0; k < 12; ++k) {
        // The first two refusals get an earlier time and drop out of the ten. The other ten share
        // one second, so the test expects recording order to set their order.
        const std::string second = k < 2 ? "2026-07-11T08:00:00Z" : "2026-07-11T09:00:00Z";
        testing::ScopedTestClock clock(second);
        // Base 0 is always behind version 1, so every save is refused.
        ASSERT_FALSE(save(fmt::format("refused {}", k), 0).has_value());
        // Inserting at the front builds the expected list newest first, from "refused 11" down to
        // "refused 2".
        if (k >= 2) newest.insert(newest.begin(), fmt::format("refused {}", k));
    }
    const std::vector<EditorSaveRecoveryRecord> drafts = document().save_recovery_drafts;
    ASSERT_EQ(drafts.size(), 10U);
    std::vector<std::string> texts;
    for (const EditorSaveRecoveryRecord& draft : drafts) {
        EXPECT_EQ(draft.failed_at, "2026-07-11T09:00:00Z");
        texts.push_back(read_file(draft.draft_path));
    }
    EXPECT_EQ(texts, newest);
    EXPECT_EQ(recovery_row_count(), 12);
}

// Each character other than an ASCII letter, digit, '-' or '_' becomes one underscore per
// character, not per byte. "../a/b" gives three underscores, then a, _, b. "é😀" gives two, and the
// invalid byte 0xff gives one.
TEST(SafeRecoveryFolderName, ReplacesEachOtherCharacterOnce) {
    struct Case {
        std::string_view id;
        std::string_view folder;
    };
    const std::vector<Case> cases = {
        {"0b1e7c7a-2f4d-4c55-9a43-1d2e3f405162", "0b1e7c7a-2f4d-4c55-9a43-1d2e3f405162"},
        {"ABC-xyz_09", "ABC-xyz_09"},
        {"../a/b", "___a_b"},
        {"草稿 1.md", "___1_md"},
        {"é😀", "__"},
        {"bad\xff", "bad_"},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_recovery_folder_name(c.id), c.folder) << c.id;
}

// Every refusal reason parses from its text and prints back the same; parsing is case sensitive.
TEST(EditorSaveRefusal, TextsRoundTrip) {
    for (std::string_view text :
         {"empty_content", "version_conflict", "locked_block_requires_acknowledgement", "write_failed"}) {
        auto refusal = parse_editor_save_refusal(text);
        ASSERT_TRUE(refusal.has_value()) << text;
        EXPECT_EQ(to_string(*refusal), text);
    }
    EXPECT_FALSE(parse_editor_save_refusal("Empty_content").has_value());
}

}  // namespace
}  // namespace folioxen
