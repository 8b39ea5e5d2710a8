/*
 * The editor side of manuscript artifacts: loading one artifact for editing and saving edited text
 * as its next version. get_editor_document gathers the artifact row, its current version's
 * details, locked blocks and recent recovery drafts on one short-lived connection, then reads the
 * file. save_editor_draft reads the row, refuses blank text at once, then passes
 * write_artifact_with_mode a guard closure that checks the base version and locked-block
 * acknowledgements inside the write. Any refusal or failed write keeps the text through
 * persist_editor_save_recovery, which writes a draft file and then its row. The to_json overloads
 * name each field's JSON key through RecordSchema specialisations.
 */
#include "manuscript/editor.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/unicode.h"
#include "manuscript/artifact_write.h"
#include "manuscript/versions.h"

namespace folioxen {

namespace {

// Stamped on every locked block by locked_block_from_row; it is a constant, not a stored column.
constexpr std::string_view locked_block_status = "requires_acknowledgement";
// Fixed notice attached to every locked block record; no row supplies or changes it.
constexpr std::string_view locked_block_risk_label = "保存前确认锁定段落未被意外覆盖";
// Bound as ?3 in the recovery-draft query; older drafts stay stored but are not returned.
constexpr std::int64_t recovery_draft_limit = 10;

constexpr std::string_view empty_content_message = "editor draft must not be empty";
constexpr std::string_view write_failed_message = "write artifact failed before editor save could commit";

// Works on the stored reason text, not the enum, so every reason but "empty_content" counts as
// retryable, including one that no longer parses.
bool refusal_can_retry(std::string_view reason) { return reason != to_string(EditorSaveRefusal::EmptyContent); }

}  // namespace

// The switch covers each enumerator; the trailing return maps a value outside the enum to
// "write_failed".
std::string_view to_string(EditorSaveRefusal refusal) {
    switch (refusal) {
    case EditorSaveRefusal::EmptyContent: return "empty_content";
    case EditorSaveRefusal::VersionConflict: return "version_conflict";
    case EditorSaveRefusal::LockedBlockRequiresAcknowledgement: return "locked_block_requires_acknowledgement";
    case EditorSaveRefusal::WriteFailed: return "write_failed";
    }
    return "write_failed";
}

// Searches the four values through to_string, so parsing and printing cannot drift apart. Matching
// is exact and case-sensitive: "Version_Conflict" fails.
Result<EditorSaveRefusal> parse_editor_save_refusal(std::string_view text) {
    for (EditorSaveRefusal refusal :
         {EditorSaveRefusal::EmptyContent, EditorSaveRefusal::VersionConflict,
          EditorSaveRefusal::LockedBlockRequiresAcknowledgement, EditorSaveRefusal::WriteFailed}) {
        if (to_string(refusal) == text) return refusal;
    }
    return fail(LocalCoreError::invalid_editor_request(fmt::format("unknown save refusal: {}", text)));
}

// Pairs each field with its camelCase key for write_json_record.
template <>
struct RecordSchema<LockedBlockRecord> {
    using Record = LockedBlockRecord;
    static constexpr auto keys = std::tuple{
        field("blockId", &Record::block_id),
        field("artifactId", &Record::artifact_id),
        field("blockAnchor", &Record::block_anchor),
        field("textHash", &Record::text_hash),
        field("status", &Record::status),
        field("riskLabel", &Record::risk_label),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const LockedBlockRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<EditorSaveRecoveryRecord> {
    using Record = EditorSaveRecoveryRecord;
    static constexpr auto keys = std::tuple{
        field("recoveryId", &Record::recovery_id),
        field("artifactId", &Record::artifact_id),
        field("baseVersionNo", &Record::base_version_no),
        field("currentVersionNo", &Record::current_version_no),
        field("draftPath", &Record::draft_path),
        field("contentSha256", &Record::content_sha256),
        field("wordCount", &Record::word_count),
        field("reason", &Record::reason),
        field("message", &Record::message),
        field("failedAt", &Record::failed_at),
        field("canRetry", &Record::can_retry),
    };
};

void to_json(Json& json, const EditorSaveRecoveryRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<EditorDocumentRecord> {
    using Record = EditorDocumentRecord;
    static constexpr auto keys = std::tuple{
        field("artifactId", &Record::artifact_id),
        field("artifactType", &Record::artifact_type),
        field("path", &Record::path),
        field("currentVersionNo", &Record::current_version_no),
        field("versionId", &Record::version_id),
        field("sha256", &Record::sha256),
        field("wordCount", &Record::word_count),
        field("content", &Record::content),
        field("lockedBlocks", &Record::locked_blocks),
        field("saveRecoveryDrafts", &Record::save_recovery_drafts),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const EditorDocumentRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SaveEditorDraftResult> {
    using Record = SaveEditorDraftResult;
    // savedAt follows the keys ARTIFACT_VERSION_KEYS gives for this record.
    static constexpr auto keys = std::tuple{
        ARTIFACT_VERSION_KEYS<Record>,
        field("savedAt", &Record::saved_at),
    };
};

void to_json(Json& json, const SaveEditorDraftResult& result) {
    write_json_record(json, result);
}

// Filters on the project as well as the id, so an id belonging to another project also answers
// ArtifactNotFound. Only the first row is read.
Result<EditorArtifactRow> get_editor_artifact_row(Connection& connection, std::string_view project_id,
                                                  std::string_view artifact_id) {
    Statement statement = TRY(connection.prepare(
        "SELECT id, artifact_type, path, current_version FROM artifacts WHERE project_id = ?1 AND id = ?2"));
    TRY(statement.bind({project_id, artifact_id}));
    if (!TRY(statement.step())) return fail(LocalCoreError::artifact_not_found(std::string(artifact_id)));
    EditorArtifactRow artifact;
    artifact.id = TRY(statement.text(0));
    artifact.artifact_type = TRY(statement.text(1));
    artifact.path = TRY(statement.text(2));
    artifact.current_version = TRY(statement.integer(3));
    return artifact;
}

// Column indexes follow the SELECT in query_locked_blocks; created_at is column 4, after the hash.
Result<LockedBlockRecord> locked_block_from_row(const Statement& row) {
    LockedBlockRecord block;
    block.block_id = TRY(row.text(0));
    block.artifact_id = TRY(row.text(1));
    block.block_anchor = TRY(row.text(2));
    block.text_hash = TRY(row.text(3));
    block.status = std::string(locked_block_status);
    block.risk_label = std::string(locked_block_risk_label);
    block.created_at = TRY(row.text(4));
    return block;
}

// The join through artifacts confines blocks to this project. Ties on created_at are broken by id,
// so the order is stable.
Result<std::vector<LockedBlockRecord>> query_locked_blocks(Connection& connection, std::string_view project_id,
                                                           std::string_view artifact_id) {
    return query_rows(connection, R"sql(
SELECT b.id, b.artifact_id, b.block_anchor, b.text_hash, b.created_at
FROM locked_blocks b
JOIN artifacts a ON a.id = b.artifact_id
WHERE a.project_id = ?1 AND b.artifact_id = ?2
ORDER BY b.created_at, b.id
)sql",
                      {project_id, artifact_id}, locked_block_from_row);
}

namespace {

// Column indexes follow the SELECT below; can_retry is derived from the reason, not stored.
Result<EditorSaveRecoveryRecord> recovery_draft_from_row(const Statement& row) {
    EditorSaveRecoveryRecord record;
    record.recovery_id = TRY(row.text(0));
    record.artifact_id = TRY(row.text(1));
    record.base_version_no = TRY(row.integer(2));
    record.current_version_no = TRY(row.integer(3));
    record.draft_path = TRY(row.text(4));
    record.content_sha256 = TRY(row.text(5));
    record.word_count = TRY(row.integer(6));
    record.reason = TRY(row.text(7));
    record.message = TRY(row.text(8));
    record.failed_at = TRY(row.text(9));
    record.can_retry = refusal_can_retry(record.reason);
    return record;
}

}  // namespace

Result<std::vector<EditorSaveRecoveryRecord>> query_editor_save_recovery_drafts(Connection& connection,
                                                                               std::string_view project_id,
                                                                               std::string_view artifact_id) {
    // Times have whole seconds, so the row id decides between drafts of one
    // second: the one recorded last comes first.
    return query_rows(connection, R"sql(
SELECT id, artifact_id, base_version_no, current_version_no, draft_path, content_sha256, word_count,
       reason, message, failed_at
FROM editor_save_recovery_drafts
WHERE project_id = ?1 AND artifact_id = ?2
ORDER BY failed_at DESC, rowid DESC
LIMIT ?3
)sql",
                      {project_id, artifact_id, recovery_draft_limit}, recovery_draft_from_row);
}

// Every database read happens first; any failure there (unknown id, missing version row) returns
// before the file is touched.
Result<EditorDocumentRecord> get_editor_document(const OpenedProject& project, std::string_view artifact_id) {
    EditorDocumentRecord document;
    EditorArtifactRow row;
    {
        // Closed before the current file is read.
        Connection connection = TRY(open_connection(project.db_path));
        const std::string project_id = project.project_id();
        row = TRY(get_editor_artifact_row(connection, project_id, artifact_id));
        ArtifactVersionDetailRecord version =
            TRY(get_artifact_version_detail(connection, project_id, artifact_id, row.current_version));
        document.locked_blocks = TRY(query_locked_blocks(connection, project_id, artifact_id));
        document.save_recovery_drafts = TRY(query_editor_save_recovery_drafts(connection, project_id, artifact_id));
        document.version_id = std::move(version.version_id);
        document.sha256 = std::move(version.sha256);
        document.word_count = version.word_count;
        document.updated_at = std::move(version.created_at);
    }
    // Reads through the stored path, which must still be in row here; the moves below come after
    // for that reason. Moving row.path earlier would read an empty path.
    document.content = TRY(read_project_text_file(project.root, row.path));
    document.artifact_id = std::move(row.id);
    document.artifact_type = std::move(row.artifact_type);
    document.path = std::move(row.path);
    document.current_version_no = row.current_version;
    return document;
}

// Example with valid UTF-8: "ch-1/é" keeps "ch-1", turns "/" into "_", turns é's lead byte 0xC3
// into "_" and drops its continuation byte, giving "ch-1__".
std::string safe_recovery_folder_name(std::string_view artifact_id) {
    // When the id is not valid UTF-8, bytes cannot be grouped into characters, so every byte that
    // is not kept becomes its own "_".
    const bool whole_characters = is_valid_utf8(artifact_id);
    std::string name;
    name.reserve(artifact_id.size());
    for (const char byte : artifact_id) {
        const auto value = static_cast<unsigned char>(byte);
        const bool kept = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                          (value >= '0' && value <= '9') || value == '-';
        if (kept) {
            name.push_back(byte);
        } else if (!whole_characters || (value & 0xC0) != 0x80) {
            // One `_` per character: continuation bytes of a character that
            // was already replaced add nothing.
            name.push_back('_');
        }
    }
    return name;
}

// Fills the record in steps: path from the id, then the file, then hash, word count and time, then
// the row. A failed file write returns before any row exists.
Result<EditorSaveRecoveryRecord> persist_editor_save_recovery(const OpenedProject& project, Connection& connection,
                                                              const EditorArtifactRow& artifact,
                                                              std::int64_t base_version_no, std::string_view contents,
                                                              EditorSaveRefusal refusal, std::string message) {
    EditorSaveRecoveryRecord record{
        .recovery_id = random_uuid_text(),
        .artifact_id = artifact.id,
        .base_version_no = base_version_no,
        .current_version_no = artifact.current_version,
        .draft_path = {},
        .content_sha256 = {},
        .word_count = 0,
        .reason = std::string(to_string(refusal)),
        .message = std::move(message),
        .failed_at = {},
        .can_retry = refusal_can_retry(to_string(refusal)),
    };
    // Example: artifact "a/b" gives "recovery/editor/a_b/{uuid}.md", relative to project.root.
    record.draft_path =
        fmt::format("recovery/editor/{}/{}.md", safe_recovery_folder_name(artifact.id), record.recovery_id);
    // The folder name holds only ASCII letters, digits, `-` and `_`, so the
    // path stays inside the project. The file comes before its row.
    TRY(atomic_write_bytes(project.root / record.draft_path, contents));
    // Hash and word count are taken from the same bytes just written to the file.
    record.content_sha256 = sha256_hex(contents);
    record.word_count = static_cast<std::int64_t>(count_words(contents));
    // Taken after the file write; the draft query orders by this time, newest first.
    record.failed_at = utc_now();
    // Parameters follow the column list; project_id is read from the project, not from the record.
    TRY(connection.execute(R"sql(
INSERT INTO editor_save_recovery_drafts
    (id, project_id, artifact_id, base_version_no, current_version_no, draft_path, content_sha256, word_count,
     reason, message, failed_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)
)sql",
                           {record.recovery_id, project.project_id(), record.artifact_id, record.base_version_no,
                            record.current_version_no, record.draft_path, record.content_sha256, record.word_count,
                            record.reason, record.message, record.failed_at}));
    return record;
}

namespace {

// The first guard that refuses the save, with its message; none when all pass.
struct Refusal {
    // Stored as its text in the draft row and shown to the caller only through the message.
    EditorSaveRefusal reason;
    // Becomes both the error the caller gets and the message kept in the draft row.
    std::string message;
};

// The guards that need the database: run inside the versioned write's
// transaction, so the version they compare is the one the write advances.
Result<std::optional<Refusal>> check_save_guards(Connection& connection, std::string_view project_id,
                                                 const EditorArtifactRow& artifact,
                                                 const SaveEditorDraftRequest& request) {
    // Checked before the locked blocks, so a save from an old base is refused as a conflict even
    // if blocks are unacknowledged. Example: base 3, current 4 gives "version conflict: base=3,
    // current=4".
    if (request.base_version_no != artifact.current_version) {
        return Refusal{EditorSaveRefusal::VersionConflict,
                       fmt::format("version conflict: base={}, current={}", request.base_version_no,
                                   artifact.current_version)};
    }
    // Blocks come in creation order, so unacknowledged anchors are listed in that order.
    const std::vector<LockedBlockRecord> blocks = TRY(query_locked_blocks(connection, project_id, request.artifact_id));
    // Acknowledged ids that match no block are ignored, and duplicates change nothing.
    const std::unordered_set<std::string_view> acknowledged(request.acknowledged_locked_block_ids.begin(),
                                                            request.acknowledged_locked_block_ids.end());
    std::vector<std::string_view> anchors;
    for (const LockedBlockRecord& block : blocks) {
        if (!acknowledged.contains(block.block_id)) anchors.push_back(block.block_anchor);
    }
    // Example: two unacknowledged anchors "intro" and "ending" give "locked block requires
    // acknowledgement: intro, ending".
    if (!anchors.empty()) {
        return Refusal{EditorSaveRefusal::LockedBlockRequiresAcknowledgement,
                       fmt::format("locked block requires acknowledgement: {}", fmt::join(anchors, ", "))};
    }
    // An empty optional means both guards passed.
    return std::optional<Refusal>{};
}

// Keeps the refused text as a recovery draft and answers the refusal; the
// refusal is the answer whether or not its draft could be kept.
LocalCoreError refuse_save(const OpenedProject& project, const EditorArtifactRow& artifact,
                           const SaveEditorDraftRequest& request, Refusal refusal) {
    // Opens its own connection. A failed open or persist is dropped, and the reply is always
    // InvalidEditorRequest carrying the guard's message.
    if (auto connection = open_connection(project.db_path)) {
        (void)persist_editor_save_recovery(project, *connection, artifact, request.base_version_no, request.contents,
                                           refusal.reason, refusal.message);
    }
    return LocalCoreError::invalid_editor_request(std::move(refusal.message));
}

}  // namespace

Result<SaveEditorDraftResult> save_editor_draft(const OpenedProject& project, const SaveEditorDraftRequest& request) {
    const std::string project_id = project.project_id();
    EditorArtifactRow artifact;
    {
        // Closed before the versioned write opens its own connection.
        Connection connection = TRY(open_connection(project.db_path));
        // An unknown artifact fails here, before any guard runs, so it leaves no recovery draft.
        artifact = TRY(get_editor_artifact_row(connection, project_id, request.artifact_id));
    }
    // Text made only of Unicode white space, such as "  \n", counts as blank. It is refused before
    // the write takes its lock, and its draft records the version read just above.
    if (trim_unicode_white_space(request.contents).empty()) {
        return fail(refuse_save(project, artifact, request,
                                Refusal{EditorSaveRefusal::EmptyContent, std::string(empty_content_message)}));
    }

    // The version and locked-block guards run under the write's lock; a
    // refusal there is kept aside so the write ends with nothing written.
    std::optional<Refusal> refusal;
    // Called by the write with the version it sees under its lock. Copying that into artifact
    // makes both the conflict message and any draft report the version the write would have
    // advanced.
    const ArtifactWriteGuard guard = [&](Connection& connection, std::int64_t current_version) -> Result<void> {
        artifact.current_version = current_version;
        // refusal is set before the failure below, so the caller can tell a guard refusal from a
        // failed write even though both come back as errors.
        refusal = TRY(check_save_guards(connection, project_id, artifact, request));
        if (refusal) return fail(LocalCoreError::invalid_editor_request(refusal->message));
        return {};
    };
    // The editor passes neither a chapter nor a creating task; path and type come from the stored
    // row.
    auto written = write_artifact_with_mode(project,
                                            ArtifactWriteRequest{
                                                .relative_path = artifact.path,
                                                .artifact_type = artifact.artifact_type,
                                                .contents = request.contents,
                                                .chapter_id = std::nullopt,
                                                .created_by_task_id = std::nullopt,
                                            },
                                            guard);
    // Tested before written, so a guard refusal is answered with its own reason and message, and
    // the write's error is dropped.
    if (refusal) return fail(refuse_save(project, artifact, request, std::move(*refusal)));
    // A write that failed without a refusal keeps the text as a WriteFailed draft but answers with
    // the write's own error.
    if (!written) {
        if (auto connection = open_connection(project.db_path)) {
            (void)persist_editor_save_recovery(project, *connection, artifact, request.base_version_no,
                                               request.contents, EditorSaveRefusal::WriteFailed,
                                               std::string(write_failed_message));
        }
        return fail(std::move(written).error());
    }

    // Runs only after a successful write; it reads back the new version so saved_at is its stored
    // creation time.
    Connection connection = TRY(open_connection(project.db_path));
    const ArtifactVersionDetailRecord version =
        TRY(get_artifact_version_detail(connection, project_id, artifact.id, written->version_no));
    // Every field except saved_at comes from the write's own result.
    return SaveEditorDraftResult{
        .artifact_id = written->artifact_id.to_string(),
        .version_id = written->version_id.to_string(),
        .version_no = written->version_no,
        .sha256 = written->sha256,
        .word_count = written->word_count,
        .saved_at = version.created_at,
    };
}

}  // namespace folioxen
