/*
 * Packs a project folder into a zip backup under backups/<id>/ and records it in the project
 * database. create_project_backup first clears stale temporaries left by killed backups. It then
 * walks the tree with collect_backup_paths, skipping excluded names, sorts the paths and hashes
 * every file with describe_file. That plan feeds both the JSON manifest and pack_backup_archive,
 * which rereads each file and fails if its size or hash no longer matches. Only after the archive
 * is written are the package row and one row per file inserted in a single transaction, and the
 * record is read back. The database file is read through SQLite by with_project_file.
 */
#include "care/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/record_privacy.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/zip.h"
#include "store/manifest.h"

namespace folioxen {

// Keys of one file entry; to_json writes them for each element of the manifest's files array as
// well.
template <>
struct RecordSchema<ProjectBackupFileRecord> {
    using Record = ProjectBackupFileRecord;
    static constexpr auto keys = std::tuple{
        field("relativePath", &Record::relative_path),
        field("sha256", &Record::sha256),
        field("sizeBytes", &Record::size_bytes),
    };
};

void to_json(Json& json, const ProjectBackupFileRecord& record) {
    write_json_record(json, record);
}

// JSON names of a backup record as read back from project_backup_packages.
template <>
struct RecordSchema<ProjectBackupRecord> {
    using Record = ProjectBackupRecord;
    static constexpr auto keys = std::tuple{
        field("backupId", &Record::backup_id),
        field("projectId", &Record::project_id),
        field("packagePath", &Record::package_path),
        field("sha256", &Record::sha256),
        field("fileCount", &Record::file_count),
        field("totalBytes", &Record::total_bytes),
        field("status", &Record::status),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const ProjectBackupRecord& record) {
    write_json_record(json, record);
}

namespace {

// Top-level names that are the program's own output, scratch space or tool
// folders: the bundler's cache and installed web packages among them.
constexpr std::array<std::string_view, 11> EXCLUDED_FIRST_PARTS = {
    ".tmp", "logs", "temp", "dist", ".git", "target", "backups", "runtime", "diagnostics", ".vite", "node_modules",
};

// Each read fills at most 1 MiB (1,048,576 bytes); create_project_backup allocates one buffer of
// this size and reuses it for every file it hashes.
constexpr std::size_t READ_CHUNK_SIZE = 1u << 20;

// Only the first path component is matched against the list, so "logs/a.txt" is skipped but
// "notes/logs/a.txt" is not. A path with no '/' uses the whole path as its first part.
bool is_excluded(std::string_view relative_path, std::string_view name, ManagedSources sources) {
    const std::string_view first_part = relative_path.substr(0, relative_path.find('/'));
    if (std::ranges::find(EXCLUDED_FIRST_PARTS, first_part) != EXCLUDED_FIRST_PARTS.end()) return true;
    // Managed sources are left out only when the caller asked for ManagedSources::Exclude.
    if (first_part == "sources" && sources == ManagedSources::Exclude) return true;
    // Checks only the last component, so ".env", ".env.local" and ".DS_Store" are skipped at any
    // depth.
    if (name == ".env" || name.starts_with(".env.") || name == ".DS_Store") return true;
    // What a write killed part-way left behind is no content of the project.
    if (is_atomic_write_temporary_name(name)) return true;
    // The shared-memory and write-ahead side files and .log files are skipped by suffix anywhere
    // in the tree; the main database is read through with_project_file.
    return relative_path.ends_with(".db-shm") || relative_path.ends_with(".db-wal") || relative_path.ends_with(".log");
}

// The entry's path below the root with `/` separators, or UnsafeRelativePath
// showing the full path when a part is not a plain UTF-8 name.
Result<std::string> backup_relative_path(const std::filesystem::path& root, const std::filesystem::path& entry) {
    // For root "/p" and entry "/p/a/b.txt" the parts are "a" and "b.txt", joined as "a/b.txt"
    // whatever the platform separator.
    const std::filesystem::path relative = entry.lexically_relative(root);
    std::string joined;
    for (const std::filesystem::path& part : relative) {
        const std::string& text = part.native();
        // An empty, ".", ".." or non-UTF-8 part fails the whole walk instead of skipping the
        // entry.
        if (text.empty() || text == "." || text == ".." || !is_valid_utf8(text)) {
            return fail(LocalCoreError::unsafe_relative_path(display_path(entry)));
        }
        if (!joined.empty()) joined.push_back('/');
        joined.append(text);
    }
    // An entry equal to the root has no parts and is refused the same way.
    if (joined.empty()) return fail(LocalCoreError::unsafe_relative_path(display_path(entry)));
    return joined;
}

// Calls `consume(file)` with the project file at `relative_path` open for
// reading (`file.read(buffer)` answers how many bytes it filled, 0 at the
// end). The database is read through SQLite, never through a descriptor
// opened beside it (see DatabaseFileReader): the bytes are one committed
// state, and no lock of this process on the file is dropped.
template <typename Consume>
auto with_project_file(const std::filesystem::path& root, const std::string& relative_path, Consume&& consume)
    -> decltype(consume(std::declval<InputFile&>())) {
    // Compared against the full relative path, so only the database at the project's top level
    // takes the SQLite route.
    if (relative_path == PROJECT_DATABASE_FILE_NAME) {
        // The connection and reader live only for this call, so consume must finish its reading
        // before returning.
        Connection connection = TRY(open_connection(root / relative_path));
        DatabaseFileReader file = TRY(DatabaseFileReader::open(connection));
        return consume(file);
    }
    // Every other file is opened plainly; the TRY here requires consume to answer a Result, so a
    // failed open comes back through the same type.
    InputFile file = TRY(InputFile::open(root / relative_path));
    return consume(file);
}

// Hashes a file in pieces; answers its record.
Result<ProjectBackupFileRecord> describe_file(const std::filesystem::path& root, std::string relative_path,
                                              std::string& buffer) {
    // relative_path was taken by value and is moved into the record.
    return with_project_file(root, relative_path, [&](auto& file) -> Result<ProjectBackupFileRecord> {
        Sha256 hash;
        std::int64_t size = 0;
        for (;;) {
            // Reads until a read fills zero bytes, hashing each piece and adding its length. The
            // size is what was actually read, not what the file system reports.
            const std::size_t count = TRY(file.read(std::span<char>(buffer.data(), buffer.size())));
            if (count == 0) break;
            hash.update(std::string_view(buffer.data(), count));
            size += static_cast<std::int64_t>(count);
        }
        return ProjectBackupFileRecord{std::move(relative_path), hash.finish_hex(), size};
    });
}

// Adds the sizes but stops at the int64 maximum; the check before each addition keeps total plus
// size from ever going past it.
std::int64_t saturating_total(const std::vector<ProjectBackupFileRecord>& files) {
    std::int64_t total = 0;
    for (const ProjectBackupFileRecord& file : files) {
        if (total > std::numeric_limits<std::int64_t>::max() - file.size_bytes) {
            return std::numeric_limits<std::int64_t>::max();
        }
        total += file.size_bytes;
    }
    return total;
}

// What the backup will contain, settled before anything is written: id, package path relative to
// the root, creation time, sorted file records and their capped total.
struct BackupPlan {
    std::string backup_id;
    std::string package_path;
    std::string created_at;
    std::vector<ProjectBackupFileRecord> files;
    std::int64_t total_bytes = 0;
};

// schemaVersion and the privacy constants are fixed; the rest comes from the plan, so the manifest
// lists the files and hashes that pack_backup_archive later checks against.
Json backup_manifest(const OpenedProject& project, const BackupPlan& plan, ManagedSources sources) {
    Json files = Json::array();
    for (const ProjectBackupFileRecord& file : plan.files) files.push_back(file);
    return Json{
        {"backupId", plan.backup_id},
        {"createdAt", plan.created_at},
        {"fileCount", static_cast<std::int64_t>(plan.files.size())},
        {"files", std::move(files)},
        {"includeManagedSources", sources == ManagedSources::Include},
        {"privacy", constant_fields_object(NO_PROVIDER_CREDENTIALS, NO_RUNTIME_LOGS, NO_TEMP_FILES)},
        {"projectId", project.project_id()},
        {"projectName", project.manifest.name},
        {"schemaVersion", 1},
        {"totalBytes", plan.total_bytes},
    };
}

Result<void> insert_backup_rows(const OpenedProject& project, const BackupPlan& plan, std::string_view sha256,
                                Connection& connection) {
    // An immediate transaction takes the write lock at begin. Commit is reached only after every
    // insert succeeds; otherwise TRY returns before it.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    TRY(connection.execute(
        "INSERT INTO project_backup_packages (id, project_id, package_path, sha256, file_count, total_bytes, "
        "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'created', ?7)",
        {plan.backup_id, project.project_id(), plan.package_path, sha256, static_cast<std::int64_t>(plan.files.size()),
         plan.total_bytes, plan.created_at}));
    Statement insert_item = TRY(connection.prepare(
        "INSERT INTO project_backup_items (backup_id, item_order, relative_path, sha256, size_bytes) "
        "VALUES (?1, ?2, ?3, ?4, ?5)"));
    std::int64_t order = 0;
    for (const ProjectBackupFileRecord& file : plan.files) {
        // item_order starts at 1 and follows the sorted file order of the plan.
        TRY(insert_item.bind({plan.backup_id, ++order, file.relative_path, file.sha256, file.size_bytes}));
        TRY(insert_item.run());
    }
    return transaction.commit();
}

constexpr std::string_view BACKUP_COLUMNS =
    "id, project_id, package_path, sha256, file_count, total_bytes, status, created_at";

// Column indexes follow BACKUP_COLUMNS; project_id is read as a UUID column and turned back into
// text.
Result<ProjectBackupRecord> project_backup_from_row(const Statement& row) {
    ProjectBackupRecord record;
    record.backup_id = TRY(row.text(0));
    record.project_id = TRY(uuid_column(row, 1)).to_string();
    record.package_path = TRY(row.text(2));
    record.sha256 = TRY(row.text(3));
    record.file_count = TRY(row.integer(4));
    record.total_bytes = TRY(row.integer(5));
    record.status = TRY(row.text(6));
    record.created_at = TRY(row.text(7));
    return record;
}

// A temporary file older than this under `backups` belongs to no backup
// still being written: a running backup writes its archive without pause.
constexpr std::int64_t STALE_TEMPORARY_AGE_SECONDS = 60 * 60;

// Removes the temporary files that backups killed part-way left in their
// folders under `backups`, once they are stale, and a backup's folder that
// is then empty. Best effort: what cannot be removed now is tried again by
// the next backup, and never fails this one.
void remove_stale_backup_temporaries(const std::filesystem::path& backups) {
    // When the current time cannot be read as seconds, nothing is removed.
    const std::optional<std::int64_t> now = utc_time_seconds(utc_now());
    if (!now) return;
    std::error_code code;
    // Errors end the walk instead of being reported; each folder directly under backups is one
    // backup's folder.
    for (std::filesystem::directory_iterator folders(backups, code), end; !code && folders != end;
         folders.increment(code)) {
        const std::filesystem::path folder = folders->path();
        // Symlinked entries and entries that are not folders are not entered.
        if (!folders->is_directory(code) || folders->is_symlink(code)) continue;
        bool removed = false;
        for (std::filesystem::directory_iterator files(folder, code); !code && files != end; files.increment(code)) {
            const std::filesystem::path file = files->path();
            struct stat status {};
            // A file is removed only when its name is an atomic-write temporary, lstat succeeds,
            // it is a regular file and not a link, and it was modified at least an hour ago. A
            // temporary written 30 minutes ago stays.
            if (!is_atomic_write_temporary_name(file.filename().native()) || ::lstat(file.c_str(), &status) != 0 ||
                !S_ISREG(status.st_mode) || *now - status.st_mtime < STALE_TEMPORARY_AGE_SECONDS) {
                continue;
            }
            removed = ::unlink(file.c_str()) == 0 || removed;
        }
        // Clears any error from this folder's listing so the next folder is still visited.
        code.clear();
        // rmdir fails on a folder that still holds anything, such as a finished archive, so only
        // folders emptied by this pass are removed.
        if (removed) ::rmdir(folder.c_str());  // only when nothing else is left in it
    }
}

}  // namespace

// Writes the manifest entry first, then every planned file in plan order. It answers what
// archive.finish() returns, which create_project_backup stores as the package's sha256.
Result<std::string> pack_backup_archive(const std::filesystem::path& root, const std::filesystem::path& archive_path,
                                        std::string_view manifest_text,
                                        const std::vector<ProjectBackupFileRecord>& files) {
    ZipFileWriter archive = TRY(ZipFileWriter::create(archive_path));
    TRY(archive.add_entry(BACKUP_MANIFEST_ENTRY, manifest_text));
    for (const ProjectBackupFileRecord& planned : files) {
        const auto pack_file = [&](auto& file) -> Result<void> {
            Sha256 hash;
            // Hashes exactly the bytes handed to the zip writer, so the check below tests the
            // archived content, not a separate read.
            const ZipByteSource source = [&](std::span<char> buffer) -> Result<std::size_t> {
                const std::size_t count = TRY(file.read(buffer));
                hash.update(std::string_view(buffer.data(), count));
                return count;
            };
            // The planned size is given up front, and the size the writer reports is compared
            // again below.
            const std::uint64_t packed_size = TRY(
                archive.add_entry_from(planned.relative_path, static_cast<std::uint64_t>(planned.size_bytes), source));
            // A file edited, grown or shrunk between describe_file and this read fails the backup,
            // instead of yielding an archive whose manifest disagrees with its entries.
            if (packed_size != static_cast<std::uint64_t>(planned.size_bytes) || hash.finish_hex() != planned.sha256) {
                return fail(LocalCoreError::invalid_backup_request(
                    fmt::format("file changed while the backup was made: {}", planned.relative_path)));
            }
            return {};
        };
        TRY(with_project_file(root, planned.relative_path, pack_file));
    }
    return archive.finish();
}

// Appends, depth first, the relative path of each regular file below folder. With symlink_status,
// links are neither followed nor listed, and other file types are ignored.
Result<void> collect_backup_paths(const std::filesystem::path& root, const std::filesystem::path& folder,
                                  ManagedSources sources, std::vector<std::string>& paths) {
    std::error_code code;
    std::filesystem::directory_iterator entries(folder, code);
    if (code) return fail(io_error(folder, code));
    // The iterator advances with an error code, so a listing failure shows up at the top of the
    // next pass or after the loop.
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(code)) {
        if (code) return fail(io_error(folder, code));
        const std::filesystem::path entry = entries->path();
        std::string relative_path = TRY(backup_relative_path(root, entry));
        // Exclusion is checked before the entry is examined, so an excluded directory is never
        // descended into.
        if (is_excluded(relative_path, entry.filename().native(), sources)) continue;

        const std::filesystem::file_status status = std::filesystem::symlink_status(entry, code);
        if (code) return fail(io_error(folder, code));
        if (std::filesystem::is_directory(status)) {
            TRY(collect_backup_paths(root, entry, sources, paths));
        } else if (std::filesystem::is_regular_file(status)) {
            paths.push_back(std::move(relative_path));
        }
    }
    if (code) return fail(io_error(folder, code));
    return {};
}

Result<ProjectBackupRecord> create_project_backup(const OpenedProject& project,
                                                  const std::optional<std::string>& package_name,
                                                  ManagedSources sources) {
    BackupPlan plan;
    plan.backup_id = random_uuid_text();
    // A missing name, or one that sanitizes to empty, falls back to "folioxen-project-backup-"
    // plus the id.
    std::string name = package_name ? safe_delivery_package_name(*package_name) : std::string();
    if (name.empty()) name = "folioxen-project-backup-" + plan.backup_id;
    // The length is checked after the fallback, so a generated name must pass too.
    if (auto overlong = overlong_package_name(name)) {
        return fail(LocalCoreError::invalid_backup_request(std::move(*overlong)));
    }
    // The archive goes under backups, which is_excluded skips, so a backup never contains earlier
    // backups or itself.
    plan.package_path = fmt::format("backups/{}/{}.zip", plan.backup_id, name);
    plan.created_at = utc_now();

    // Cleanup runs before the walk; it is best effort and does not change the result.
    remove_stale_backup_temporaries(project.root / "backups");
    std::vector<std::string> paths;
    TRY(collect_backup_paths(project.root, project.root, sources, paths));
    // Sorting makes the file order of the manifest and archive independent of the order of
    // directory listings.
    std::ranges::sort(paths);
    std::string buffer(READ_CHUNK_SIZE, '\0');
    plan.files.reserve(paths.size());
    for (std::string& path : paths) plan.files.push_back(TRY(describe_file(project.root, std::move(path), buffer)));
    // A project where every file is excluded is refused before anything is written.
    if (plan.files.empty()) return fail(LocalCoreError::invalid_backup_request("project backup would contain no files"));
    plan.total_bytes = saturating_total(plan.files);

    const std::string manifest_text =
        TRY(to_pretty_json(backup_manifest(project, plan, sources), project.root / plan.package_path));
    const std::string sha256 =
        TRY(pack_backup_archive(project.root, project.root / plan.package_path, manifest_text, plan.files));

    // Rows are inserted only after the archive is finished; if packing fails, nothing is recorded.
    Connection connection = TRY(open_connection(project.db_path));
    TRY(insert_backup_rows(project, plan, sha256, connection));
    // Reads the row back, so the answer carries what the database stored, including the 'created'
    // status.
    return get_project_backup(connection, project.project_id(), plan.backup_id);
}

// Newest first; equal created_at values order by id, descending.
Result<std::vector<ProjectBackupRecord>> list_project_backups(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_rows(connection,
                      fmt::format("SELECT {} FROM project_backup_packages WHERE project_id = ?1 "
                                  "ORDER BY created_at DESC, id DESC",
                                  BACKUP_COLUMNS),
                      {project.project_id()}, project_backup_from_row);
}

Result<ProjectBackupRecord> get_project_backup(Connection& connection, std::string_view project_id,
                                               std::string_view backup_id) {
    // Matching on both ids keeps a backup id belonging to another project from being returned.
    std::vector<ProjectBackupRecord> rows = TRY(query_rows(
        connection,
        fmt::format("SELECT {} FROM project_backup_packages WHERE id = ?1 AND project_id = ?2", BACKUP_COLUMNS),
        {backup_id, project_id}, project_backup_from_row));
    // A missing row is reported as a database failure.
    if (rows.empty()) return fail(LocalCoreError::database_failure("query returned no rows"));
    return std::move(rows.front());
}

// Answers the created_at of the first row in list order, that is, the time of the newest backup.
Result<std::optional<std::string>> latest_backup_created_at(Connection& connection, std::string_view project_id) {
    return query_single_text(connection,
                             "SELECT created_at FROM project_backup_packages WHERE project_id = ?1 "
                             "ORDER BY created_at DESC, id DESC LIMIT 1",
                             {project_id});
}

}  // namespace folioxen
