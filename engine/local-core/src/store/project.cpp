/*
 * Creates, opens and lists project folders, each holding a project.json manifest and a database
 * whose projects row mirrors that manifest. Creation checks that the target is missing or empty,
 * makes the folders, writes a fresh manifest, then migrates the database and inserts the row.
 * Opening takes file identities of the folder and manifest during its target checks and compares
 * them with an open proof remembered for the canonical root. It skips reading, folder creation,
 * migration or the row write wherever that proof covers them, then keeps a new proof. Listing
 * scans one folder level for sub-folders with a manifest and sorts them by the manifest's
 * modification time.
 */
#include "store/project.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <tuple>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/unicode.h"
#include "store/migrations.h"
#include "store/open_proof.h"

namespace folioxen {

namespace {

namespace fs = std::filesystem;

// Whether the path's file status can be obtained, following links.
bool status_exists(const fs::path& path, fs::file_status& status) {
    // Any error counts as absent rather than failing, so an unreadable path or a link whose target
    // is missing gives false.
    std::error_code code;
    status = fs::status(path, code);
    return !code && fs::exists(status);
}

// The path must already exist; symbolic links and relative parts are resolved, and an error is
// reported against the path as given.
Result<fs::path> canonical_path(const fs::path& path) {
    std::error_code code;
    fs::path canonical = fs::canonical(path, code);
    if (code) return fail(io_error(path, code));
    return canonical;
}

// Opens the project database, brings it to the current schema and refreshes
// the project's row.
Result<void> open_migrated_database(const fs::path& root, const fs::path& database_path,
                                          const ProjectManifest& manifest) {
    Connection connection = TRY(open_connection(database_path));
    // Migration must come before the upsert, since the row's table and columns are what the
    // migrations lay out.
    TRY(migrate_local_db(connection));
    TRY(upsert_project_row(connection, root, manifest));
    return {};
}

}  // namespace

// ---- Records ------------------------------------------------------------

template <>
struct RecordSchema<LocalProjectListItem> {
    using Record = LocalProjectListItem;
    static constexpr auto keys = std::tuple{
        PROJECT_IDENTITY_KEYS<Record>,
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const LocalProjectListItem& item) {
    write_json_record(json, item);
}

// root is the canonical folder the project was created or opened with, not the folder as the
// caller gave it.
CreatedProjectCommandRecord created_project_record(const OpenedProject& project) {
    return {project.project_id(), project.manifest.name, project.manifest.project_type, project.root};
}

template <>
struct RecordSchema<CreatedProjectCommandRecord> {
    using Record = CreatedProjectCommandRecord;
    static constexpr auto keys = std::tuple{
        PROJECT_IDENTITY_KEYS<Record>,
    };
};

void to_json(Json& json, const CreatedProjectCommandRecord& record) {
    write_json_record(json, record);
}

// ---- Target checks ------------------------------------------------------

Result<void> ensure_new_project_target(const fs::path& folder) {
    fs::file_status status;
    // A missing folder passes: create_project makes it with create_directories afterwards.
    if (!status_exists(folder, status)) return {};
    if (!fs::is_directory(status)) return fail(LocalCoreError::project_path_not_directory(folder));
    std::error_code code;
    // Any entry named project.json counts, whatever its kind.
    const fs::file_status manifest_status = fs::symlink_status(folder / PROJECT_MANIFEST_FILE_NAME, code);
    // This runs before the emptiness test, so a folder that already holds a project reports
    // project_already_exists rather than not-empty.
    if (!code && fs::exists(manifest_status)) return fail(LocalCoreError::project_already_exists(folder));
    fs::directory_iterator entries(folder, code);
    if (code) return fail(io_error(folder, code));
    // A single entry of any kind, hidden files included, is enough to refuse the folder.
    if (entries != fs::directory_iterator()) return fail(LocalCoreError::project_directory_not_empty(folder));
    return {};
}

namespace {

// The project folder and its project.json as the target checks found them
// (links followed).
struct OpenTarget {
    FileIdentity folder;
    FileIdentity manifest;
};

// The target checks of opening; the statuses they take are the identities
// the open proof compares, so an open looks at each file once.
Result<OpenTarget> check_open_project_target(const fs::path& folder) {
    // POSIX stat follows links, and its results feed file_identity_of directly, so the checks and
    // the identities come from the same call.
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0) return fail(LocalCoreError::project_path_not_found(folder));
    if (!S_ISDIR(folder_status.st_mode)) return fail(LocalCoreError::project_path_not_directory(folder));
    const fs::path manifest_path = folder / PROJECT_MANIFEST_FILE_NAME;
    struct stat manifest_status {};
    // Any stat failure, including a denied permission, is reported as a missing manifest.
    if (::stat(manifest_path.c_str(), &manifest_status) != 0)
        return fail(LocalCoreError::project_manifest_missing(manifest_path));
    return OpenTarget{file_identity_of(folder_status), file_identity_of(manifest_status)};
}

}  // namespace

Result<void> ensure_open_project_target(const fs::path& folder) {
    // Runs the same checks, in the same order and with the same errors, as open_project, but
    // discards the identities.
    TRY(check_open_project_target(folder));
    return {};
}

// ---- The project row ----------------------------------------------------

Result<void> upsert_project_row(Connection& connection, const fs::path& root, const ProjectManifest& manifest) {
    // Stamps the row with the current utc_now text.
    return upsert_project_row(connection, root, manifest, utc_now());
}

Result<void> upsert_project_row(Connection& connection, const fs::path& root, const ProjectManifest& manifest,
                                const std::string& updated_at) {
    const std::string root_text = root.string();
    // The root is stored as text in the row, so a path that is not UTF-8 is refused before
    // anything is written.
    if (!is_valid_utf8(root_text)) return fail(LocalCoreError::non_utf8_project_path(root));
    // On a conflict on id, status and created_at are not in the update list: an existing row keeps
    // them, and 'active' is set only on the first insert.
    TRY(connection.execute(
        "INSERT INTO projects (id, name, project_type, root_path, status, target_words, time_boundary, "
        "workflow_version, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 'active', ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, project_type = excluded.project_type, "
        "root_path = excluded.root_path, target_words = excluded.target_words, "
        "time_boundary = excluded.time_boundary, workflow_version = excluded.workflow_version, "
        "updated_at = excluded.updated_at",
        {manifest.project_id.to_string(), manifest.name, to_string(manifest.project_type), root_text,
         manifest.target_words, manifest.time_boundary, manifest.workflow_version, manifest.created_at,
         updated_at}));
    return {};
}

Result<std::string> project_row_updated_at(Connection& connection, const Uuid& project_id) {
    return require_row(
        query_single_text(connection, "SELECT updated_at FROM projects WHERE id = ?1", {project_id.to_string()}));
}

// ---- Create, open, list -------------------------------------------------

Result<OpenedProject> create_project(const fs::path& folder, const CreateProjectRequest& request) {
    const std::string_view name = trim_unicode_white_space(request.name);
    if (name.empty()) return fail(LocalCoreError::empty_project_name());
    // Every check runs before create_directories, so a refused request leaves the disk untouched.
    TRY(refuse_embedded_nul(folder));
    TRY(ensure_new_project_target(folder));
    {
        std::error_code code;
        fs::create_directories(folder, code);
        if (code) return fail(io_error(folder, code));
    }
    // Canonicalised only after creation, because canonical requires the folder to exist.
    const fs::path root = TRY(canonical_path(folder));
    TRY(ensure_project_dirs(root));

    ProjectManifest manifest;
    manifest.schema_version = 1;
    manifest.project_id = random_uuid();
    manifest.name = std::string(name);
    manifest.project_type = request.project_type;
    manifest.workflow_version = std::string(CURRENT_WORKFLOW_VERSION);
    manifest.time_boundary = request.time_boundary;
    manifest.target_words = request.target_words;
    // The row inserted below copies this created_at, so the manifest and the row agree from the
    // start.
    manifest.created_at = utc_now();
    manifest.collaboration.enabled = false;
    TRY(write_manifest(root / PROJECT_MANIFEST_FILE_NAME, manifest));

    OpenedProject project{std::move(manifest), root, root / PROJECT_DATABASE_FILE_NAME};
    TRY(open_migrated_database(project.root, project.db_path, project.manifest));
    return project;
}

Result<OpenedProject> open_project(const fs::path& folder) {
    TRY(refuse_embedded_nul(folder));
    // Identities are taken before what they prove is read or checked: a file
    // replaced meanwhile has another identity, so the next open looks again.
    // The target checks take them, through the folder as given: it names the
    // same files as the canonical root (a link changed in between gives
    // identities the root's files do not have, which prove nothing).
    const std::int64_t taken_at = file_clock_nanoseconds();
    const OpenTarget target = TRY(check_open_project_target(folder));
    const fs::path root = TRY(canonical_path(folder));
    const fs::path manifest_path = root / PROJECT_MANIFEST_FILE_NAME;
    const std::optional<OpenProof> proof = recall_open_proof(root);
    // A proof replaces a fresh read only for files whose current identity it covers; otherwise the
    // manifest is read from disk and the folders are checked again.
    const bool manifest_proven = proof && proof->proves(proof->manifest_file, target.manifest);
    const bool folders_proven = proof && proof->proves(proof->root_folder, target.folder);
    // For example, the first open in a process has no proof: it reads the manifest, ensures the
    // folders, migrates, upserts and keeps a proof. A second open with unchanged files at the same
    // utc_now text returns at the early exit without writing anything.
    ProjectManifest manifest = manifest_proven ? proof->manifest : TRY(read_manifest(manifest_path));
    if (!folders_proven) TRY(ensure_project_dirs(root));
    OpenedProject project{std::move(manifest), root, root / PROJECT_DATABASE_FILE_NAME};

    // A database file whose identity cannot be taken never counts as proven, so the schema is
    // migrated again.
    const std::optional<FileIdentity> database_file = file_identity(project.db_path);
    const bool schema_proven = proof && database_file && proof->database_file.same_file(*database_file);
    const std::string now = utc_now();
    // The refresh would write the very row the last one wrote. A manifest read
    // again (changed, or too fresh to prove) writes the row only when it
    // holds something else.
    const bool row_current = schema_proven && proof->row_refreshed_at == now && proof->manifest == project.manifest;
    if (row_current && folders_proven) return project;

    if (!row_current) {
        Connection connection = TRY(open_connection(project.db_path));
        // Migration is skipped only when the database is the same file the proof saw.
        if (!schema_proven) TRY(migrate_local_db(connection));
        TRY(upsert_project_row(connection, project.root, project.manifest, now));
    }
    // After a migration the identity is taken again, since the file may just have been created; a
    // proven schema reuses the identity taken earlier.
    const std::optional<FileIdentity> migrated_file = schema_proven ? database_file : file_identity(project.db_path);
    // When no identity can be taken, no proof is kept, so the next open repeats every step.
    if (migrated_file) {
        keep_open_proof(root, {taken_at, target.manifest, project.manifest, target.folder, *migrated_file, now});
    }
    return project;
}

Result<std::vector<LocalProjectListItem>> list_projects(const fs::path& search_root) {
    TRY(refuse_embedded_nul(search_root));
    // The search root is canonicalised, so each root_path is the canonical root joined with the
    // entry's name, with the entry itself left unresolved.
    const fs::path root = TRY(canonical_path(search_root));
    std::error_code code;
    fs::directory_iterator entries(root, code);
    if (code) return fail(io_error(root, code));

    std::vector<LocalProjectListItem> items;
    // Increment errors land in code, which is checked once, after the loop.
    for (const fs::directory_iterator end; entries != end; entries.increment(code)) {
        const fs::path path = root / entries->path().filename();
        fs::file_status status;
        // Entries are followed through links, so a link to a directory is listed; other entries
        // and unreadable ones are skipped silently.
        if (!status_exists(path, status) || !fs::is_directory(status)) continue;
        const fs::path manifest_path = path / PROJECT_MANIFEST_FILE_NAME;
        fs::file_status manifest_status;
        if (!status_exists(manifest_path, manifest_status)) continue;
        const ProjectManifest manifest = TRY(read_manifest(manifest_path));
        items.push_back(LocalProjectListItem{
            manifest.project_id.to_string(),
            manifest.name,
            manifest.project_type,
            path,
            modification_time_text(manifest_path).value_or(utc_now()),
        });
    }
    if (code) return fail(io_error(root, code));
    // updated_at is compared as text, and stable_sort keeps directory order among equal times.
    std::stable_sort(items.begin(), items.end(), [](const LocalProjectListItem& left, const LocalProjectListItem& right) {
        return left.updated_at > right.updated_at;
    });
    return items;
}

}  // namespace folioxen
