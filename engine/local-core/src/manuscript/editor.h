#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// The input of save_editor_draft (the save_editor_draft command's payload).
struct SaveEditorDraftRequest {
    std::string artifact_id;
    std::int64_t base_version_no = 0;
    std::string contents;
    std::vector<std::string> acknowledged_locked_block_ids;  // empty when absent; null is refused
};

// The artifact row the editor works on.
struct EditorArtifactRow {
    std::string id;
    std::string artifact_type;
    std::string path;  // stored project-relative path
    std::int64_t current_version = 0;
};

// One locked block of an artifact: a passage a save must not overwrite
// unacknowledged.
struct LockedBlockRecord {
    std::string block_id;
    std::string artifact_id;
    std::string block_anchor;
    std::string text_hash;
    std::string status;      // always "requires_acknowledgement"
    std::string risk_label;  // always the fixed Chinese notice
    std::string created_at;
};
void to_json(Json& json, const LockedBlockRecord& record);

// Why a save was refused; stored as its text in a recovery draft's row.
enum class EditorSaveRefusal {
    EmptyContent,
    VersionConflict,
    LockedBlockRequiresAcknowledgement,
    WriteFailed,
};
// "empty_content", "version_conflict", "locked_block_requires_acknowledgement", "write_failed".
std::string_view to_string(EditorSaveRefusal refusal);
// The inverse of to_string; any other text is InvalidEditorRequest.
Result<EditorSaveRefusal> parse_editor_save_refusal(std::string_view text);

// One save-recovery draft: the text of a refused or failed save, kept in a
// file under recovery/editor/ with one row.
struct EditorSaveRecoveryRecord {
    std::string recovery_id;
    std::string artifact_id;
    std::int64_t base_version_no = 0;
    std::int64_t current_version_no = 0;
    std::string draft_path;
    std::string content_sha256;
    std::int64_t word_count = 0;
    std::string reason;  // as stored
    std::string message;
    std::string failed_at;
    bool can_retry = false;  // false exactly for "empty_content"
};
void to_json(Json& json, const EditorSaveRecoveryRecord& record);

// One artifact as the editor shows it.
struct EditorDocumentRecord {
    std::string artifact_id;
    std::string artifact_type;
    std::string path;
    std::int64_t current_version_no = 0;
    std::string version_id;
    std::string sha256;           // stored with the current version, not recomputed
    std::int64_t word_count = 0;  // likewise
    std::string content;          // the current file as it reads now
    std::vector<LockedBlockRecord> locked_blocks;            // oldest first
    std::vector<EditorSaveRecoveryRecord> save_recovery_drafts;  // at most ten, newest first
    std::string updated_at;       // creation time of the current version
};
void to_json(Json& json, const EditorDocumentRecord& record);

// The answer to an accepted save.
struct SaveEditorDraftResult {
    std::string artifact_id;
    std::string version_id;
    std::int64_t version_no = 0;
    std::string sha256;
    std::int64_t word_count = 0;
    std::string saved_at;  // the new version's creation time as stored
};
void to_json(Json& json, const SaveEditorDraftResult& result);

// The artifact of this project whose id is exactly `artifact_id`, or
// ArtifactNotFound naming the id as given.
Result<EditorArtifactRow> get_editor_artifact_row(Connection& connection, std::string_view project_id,
                                                  std::string_view artifact_id);

// The artifact's locked blocks ordered by creation time, then id.
Result<std::vector<LockedBlockRecord>> query_locked_blocks(Connection& connection, std::string_view project_id,
                                                           std::string_view artifact_id);

// One row of the locked-block query (id, artifact id, anchor, hash, time).
Result<LockedBlockRecord> locked_block_from_row(const Statement& row);

// The ten newest recovery drafts of the artifact; of one second, the one
// recorded last comes first.
Result<std::vector<EditorSaveRecoveryRecord>> query_editor_save_recovery_drafts(Connection& connection,
                                                                               std::string_view project_id,
                                                                               std::string_view artifact_id);

// The editor document of the artifact. Writes nothing and reads no clock.
Result<EditorDocumentRecord> get_editor_document(const OpenedProject& project, std::string_view artifact_id);

// Stores the edited text as the artifact's next version when three guards
// pass, in this order: the text is not blank, `base_version_no` is the current
// version, and every locked block is acknowledged. A refused save, and a save
// whose write fails, keeps the text as a recovery draft (wherever that can be
// stored) and fails with the refusal; whether the draft was kept never
// changes the answer.
Result<SaveEditorDraftResult> save_editor_draft(const OpenedProject& project, const SaveEditorDraftRequest& request);

// Writes the refused text to recovery/editor/{folder}/{recovery id}.md, then
// its row (outside any transaction). A failed row insert leaves the file.
Result<EditorSaveRecoveryRecord> persist_editor_save_recovery(const OpenedProject& project, Connection& connection,
                                                              const EditorArtifactRow& artifact,
                                                              std::int64_t base_version_no, std::string_view contents,
                                                              EditorSaveRefusal refusal, std::string message);

// The artifact id with every character other than an ASCII letter, digit or
// `-` replaced by one `_` (one per character, however many bytes it takes).
std::string safe_recovery_folder_name(std::string_view artifact_id);

}  // namespace folioxen
