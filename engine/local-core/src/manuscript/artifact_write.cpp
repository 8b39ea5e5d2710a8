#include "manuscript/artifact_write.h"

#include <array>

#include <fmt/format.h>

#include "base/environment.h"
#include "base/fs.h"
#include "base/ids.h"
#include "base/unicode.h"
#include "store/db.h"
#include "store/file_identity.h"

namespace folioxen {

namespace {

// First path parts that belong to the project's own layout. An artifact there
// could replace the manifest, corrupt the live database or overwrite an
// immutable snapshot, so the write refuses them.
constexpr std::array<std::string_view, 9> reserved_first_parts = {
    "project.json", "versions", "sources", "index", "backups", "exports", "diagnostics", ".tmp", "recovery",
};

bool is_reserved_path(std::string_view normalized) {
    const std::string_view first = normalized.substr(0, normalized.find('/'));
    if (first.starts_with(PROJECT_DATABASE_FILE_NAME)) return true;  // the database and its journal files
    for (std::string_view reserved : reserved_first_parts)
        if (first == reserved) return true;
    return false;
}

// Where the file at `relative_path` lands (see resolve_write_landing),
// relative to the project's real folder `real_root`, resolved once for the
// whole write. A place outside it is UnsafeRelativePath naming the path and
// where its folder resolves. Checked before anything is written; it does not
// guard against another process swapping a folder for a link between the
// check and the write.
Result<std::string> landing_relative_path(const OpenedProject& project, const std::filesystem::path& real_root,
                                          std::string_view relative_path) {
    const std::filesystem::path landing = TRY(resolve_write_landing(project.root / relative_path));
    if (!path_is_within(landing.parent_path(), real_root)) {
        return fail(LocalCoreError::unsafe_relative_path(fmt::format(
            "{} (its folder resolves to {}, outside the project folder)", relative_path,
            landing.parent_path().string())));
    }
    return landing.lexically_relative(real_root).generic_string();
}

// Refuses a current file that would land on a place the project keeps for
// itself: links inside the project are followed like any folder, so the
// reserved-path rule is applied to where the file lands (`landing`, from
// landing_relative_path) as well as to the text of its path.
Result<void> refuse_reserved_landing(std::string_view relative_path, std::string_view landing) {
    if (!is_reserved_path(landing)) return {};
    return fail(LocalCoreError::unsafe_relative_path(
        fmt::format("{} (it resolves to {}, which the project keeps for itself)", relative_path, landing)));
}

std::string_view file_name_of(std::string_view relative_path) {
    return relative_path.substr(relative_path.rfind('/') + 1);
}

// Where a write's current file lands, as other artifacts' files are compared
// with it: relative to the project's real folder, in full, and the identity
// of its folder (none while the folder does not exist: the write makes it).
struct CurrentFileLanding {
    std::string relative;
    std::filesystem::path place;
    std::optional<FileIdentity> folder;
};

// Where the current file at `relative_path` lands, with its folder's
// identity; refused where that is outside the project or on a place the
// project keeps for itself.
Result<CurrentFileLanding> current_file_landing(const OpenedProject& project, const std::filesystem::path& real_root,
                                                std::string_view relative_path) {
    CurrentFileLanding landing;
    landing.relative = TRY(landing_relative_path(project, real_root, relative_path));
    TRY(refuse_reserved_landing(relative_path, landing.relative));
    landing.place = real_root / landing.relative;
    landing.folder = file_identity(landing.place.parent_path());
    return landing;
}

// Whether another artifact's current file, at the normalised path `other`,
// is the file at `landing`. Different texts name one file when a link inside
// the project joins their folders, so with the same file name the folders
// are compared by identity, one status each. Where both folders are missing,
// the write makes its own, and `other` names the same file when it names
// that place: a dangling link on its way is followed to the place it names,
// since the folders the write makes may be the ones that link waits for.
// A way that cannot be resolved (a loop of links) names no file.
bool is_landing_file(const OpenedProject& project, std::string_view other, const CurrentFileLanding& landing) {
    if (other == landing.relative) return true;
    if (file_name_of(other) != file_name_of(landing.relative)) return false;
    const std::filesystem::path file = project.root / other;
    const std::optional<FileIdentity> folder = file_identity(file.parent_path());
    if (folder || landing.folder) return folder && landing.folder && folder->same_file(*landing.folder);
    auto other_place = resolve_named_landing(file);
    return other_place && *other_place == landing.place;
}

// Refuses a current file that would land on another artifact's current
// file: the write would replace that artifact's text while its row still
// names its old version and hash. Every row but the one at `relative_path`
// itself is another artifact; its stored path is normalised before use (one
// that normalisation refuses names no file of the project). Only the rows
// with the write's file name cost a look at the file system. The rows are
// read inside the write's transaction, so none is added between the check
// and the write.
Result<void> refuse_other_artifacts_file(Connection& connection, const OpenedProject& project,
                                         const std::string& project_id, const std::string& relative_path,
                                         const CurrentFileLanding& landing) {
    Statement statement = TRY(
        connection.prepare("SELECT path FROM artifacts WHERE project_id = ?1 AND path <> ?2 ORDER BY path"));
    TRY(statement.bind({project_id, relative_path}));
    while (TRY(statement.step())) {
        const std::string stored = TRY(statement.text(0));
        auto other = normalize_relative_path(stored);
        if (!other || !is_landing_file(project, *other, landing)) continue;
        return fail(LocalCoreError::unsafe_relative_path(
            fmt::format("{} (it resolves to {}, the current file of the artifact at {})", relative_path,
                        landing.relative, stored)));
    }
    return {};
}

// Refuses a version snapshot that a link would take anywhere but its own
// place under `versions`: it would replace another file of the project,
// another artifact's snapshot among them.
Result<void> refuse_moved_snapshot(const OpenedProject& project, const std::filesystem::path& real_root,
                                   std::string_view snapshot_path) {
    const std::string landing = TRY(landing_relative_path(project, real_root, snapshot_path));
    if (landing == snapshot_path) return {};
    return fail(LocalCoreError::unsafe_relative_path(
        fmt::format("{} (it resolves to {}, not its own place)", snapshot_path, landing)));
}

struct ExistingArtifact {
    Uuid id;
    std::int64_t current_version = 0;
};

Result<std::optional<ExistingArtifact>> find_artifact(Connection& connection, const std::string& project_id,
                                                      const std::string& path) {
    Statement statement =
        TRY(connection.prepare("SELECT id, current_version FROM artifacts WHERE project_id = ?1 AND path = ?2"));
    TRY(statement.bind({project_id, path}));
    if (!TRY(statement.step())) return std::optional<ExistingArtifact>();
    const std::string id_text = TRY(statement.text(0));
    auto id = parse_uuid_for_db(id_text);
    if (!id) return fail(LocalCoreError::database_failure(fmt::format("stored artifact id is not a UUID: {}", id_text)));
    const std::int64_t current_version = TRY(statement.integer(1));
    return std::optional<ExistingArtifact>(ExistingArtifact{*id, current_version});
}

SqlValue optional_uuid_value(const std::optional<Uuid>& id) {
    return id ? SqlValue(id->to_string()) : SqlValue(nullptr);
}

}  // namespace

std::string artifact_snapshot_path(std::string_view artifact_id, std::int64_t version_no) {
    return fmt::format("versions/{}/{:04}.md", artifact_id, version_no);
}

std::string artifact_snapshot_path(const Uuid& artifact_id, std::int64_t version_no) {
    return artifact_snapshot_path(artifact_id.to_string(), version_no);
}

Result<ArtifactVersionRecord> write_artifact_with_mode(const OpenedProject& project,
                                                       const ArtifactWriteRequest& request,
                                                       const ArtifactWriteGuard& guard) {
    std::string path = TRY(normalize_relative_path(request.relative_path));
    if (is_reserved_path(path)) return fail(LocalCoreError::unsafe_relative_path(std::string(request.relative_path)));

    Connection connection = TRY(open_connection(project.db_path));
    environment().before_artifact_write_lock(project.root / path);
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // Where the file lands is judged under the lock: another writer's commit
    // can make the folders on its way, and with them which file it is.
    const std::filesystem::path real_root = TRY(resolve_deepest_existing_folder(project.root));
    const CurrentFileLanding landing = TRY(current_file_landing(project, real_root, path));
    const std::string project_id = project.project_id();
    const std::optional<ExistingArtifact> existing = TRY(find_artifact(connection, project_id, path));
    TRY(refuse_other_artifacts_file(connection, project, project_id, path, landing));
    if (guard) TRY(guard(connection, existing ? existing->current_version : 0));
    const Uuid artifact_id = existing ? existing->id : random_uuid();
    const std::int64_t version_no = existing ? existing->current_version + 1 : 1;
    const Uuid version_id = random_uuid();

    // The snapshot goes first, then the current file: a crash in between
    // leaves the old current text and an orphan snapshot that the next write
    // of the same version number replaces.
    const std::string snapshot_path = artifact_snapshot_path(artifact_id, version_no);
    TRY(refuse_moved_snapshot(project, real_root, snapshot_path));
    const std::filesystem::path snapshot = project.root / snapshot_path;
    TRY(atomic_write_bytes(snapshot, request.contents));
    TRY(environment().after_artifact_snapshot(snapshot));
    TRY(atomic_write_bytes(project.root / path, request.contents));

    ArtifactVersionRecord record{artifact_id,      version_id,         std::move(path),
                                 version_no,       sha256_hex(request.contents),
                                 static_cast<std::int64_t>(count_words(request.contents))};
    const std::string created_at = utc_now();
    const SqlValue task_id = optional_uuid_value(request.created_by_task_id);
    if (existing) {
        TRY(connection.execute("UPDATE artifacts SET current_version = ?1, created_by_task_id = ?2 WHERE id = ?3",
                               {version_no, task_id, artifact_id.to_string()}));
    } else {
        TRY(connection.execute(
            "INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path, current_version, "
            "created_by_task_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {artifact_id.to_string(), project_id, optional_uuid_value(request.chapter_id), request.artifact_type,
             record.path, version_no, task_id}));
    }
    TRY(connection.execute(
        "INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_by_task_id, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {version_id.to_string(), artifact_id.to_string(), version_no, record.sha256, record.word_count, task_id,
         created_at}));
    TRY(transaction.commit());
    return record;
}

std::uint64_t count_words(std::string_view text) { return split_unicode_white_space(text).size(); }

bool artifact_type_writes_body(std::string_view artifact_type) {
    static constexpr std::array<std::string_view, 6> body_types = {
        "body", "draft", "final", "revision", "finalize", "manuscript",
    };
    for (std::string_view type : body_types)
        if (artifact_type == type) return true;
    return false;
}

}  // namespace folioxen
