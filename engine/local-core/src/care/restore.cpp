/*
 * Restores a backup package, a zip archive with a manifest entry, into a directory that is absent
 * or empty. restore_project_backup keeps a strict order: check the target, read and parse the
 * manifest into an inspection record, reopen the archive and vet every entry against that record,
 * then write each listed file, flush the folder once, and open the result and compare its project
 * id. Content that breaks a rule yields an invalid-package error; a package that cannot be opened
 * or read yields an I/O error. Each file goes through an atomic write that commits only after its
 * size and SHA-256 match the manifest.
 */
#include "care/restore.h"

#include <sys/stat.h>

#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"
#include "base/zip_reader.h"

namespace folioxen {

namespace {

// 1 << 20 is 1048576 bytes, the size of the one buffer every file is read through.
constexpr std::size_t RESTORE_CHUNK_SIZE = 1u << 20;
// The zip method codes for stored and deflated entries; any other method is refused.
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;

LocalCoreError invalid_package(const std::filesystem::path& package_path, std::string detail) {
    return LocalCoreError::invalid_backup_package(package_path, std::move(detail));
}

// Carries a generic io_error code with the reader's description as detail.
LocalCoreError unreadable_package(const std::filesystem::path& package_path, std::string detail) {
    return LocalCoreError::io_at_path(package_path, std::make_error_code(std::errc::io_error), std::move(detail));
}

// The package file must open for reading before it is read as an archive,
// so a missing or unreadable file is an I/O failure, not a bad package.
Result<ZipReader> open_package(const std::filesystem::path& package_path) {
    TRY(InputFile::open(package_path));
    ZipResult<ZipReader> reader = ZipReader::open_file(package_path);
    if (!reader) return fail(invalid_package(package_path, std::move(reader.error().description)));
    return std::move(*reader);
}

// A manifest that is not an object, lacks the key, or holds a non-string there all give the same
// "missing" error.
Result<std::string> required_manifest_string(const std::filesystem::path& package_path, const Json& value,
                                             std::string_view key) {
    if (value.is_object()) {
        const auto found = value.find(key);
        if (found != value.end() && found->is_string()) return found->get<std::string>();
    }
    return fail(invalid_package(package_path, fmt::format("backup manifest missing {}", key)));
}

// Only integer JSON numbers pass, so 12.0 is refused; an unsigned value above the int64 maximum,
// such as 2^63, is refused rather than wrapped by get<std::int64_t>. Negative values pass here and
// are refused by the caller.
Result<std::int64_t> required_manifest_i64(const std::filesystem::path& package_path, const Json& value) {
    if (value.is_object()) {
        const auto found = value.find("sizeBytes");
        if (found != value.end() && found->is_number_integer()) {
            if (found->is_number_unsigned() &&
                found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail(invalid_package(package_path, "backup manifest missing sizeBytes"));
            }
            return found->get<std::int64_t>();
        }
    }
    return fail(invalid_package(package_path, "backup manifest missing sizeBytes"));
}

Result<ProjectBackupFileRecord> parse_manifest_file(const std::filesystem::path& package_path, const Json& element,
                                                    std::unordered_set<std::string>& normalized_paths) {
    ProjectBackupFileRecord file;
    file.relative_path = TRY(required_manifest_string(package_path, element, "relativePath"));
    // The path is normalized before the duplicate check, so the set holds normalized spellings; a
    // path that fails normalization fails the manifest.
    std::string normalized = TRY(normalize_relative_path(file.relative_path));
    file.sha256 = TRY(required_manifest_string(package_path, element, "sha256"));
    file.size_bytes = TRY(required_manifest_i64(package_path, element));
    if (file.size_bytes < 0) {
        return fail(invalid_package(package_path, fmt::format("negative size for {}", file.relative_path)));
    }
    // Two spellings of one path would write one file twice.
    if (!normalized_paths.insert(std::move(normalized)).second) {
        return fail(invalid_package(package_path, fmt::format("duplicate path in backup manifest: {}",
                                                              file.relative_path)));
    }
    return file;
}

// S_IFMT masks the file-type bits of the Unix mode stored with the entry.
bool is_symbolic_link_mode(std::uint32_t unix_mode) { return (unix_mode & S_IFMT) == S_IFLNK; }

// Refuses an archive that could be read two ways or hide something: every
// entry, listed or not, is checked before anything is written.
Result<void> check_archive_entries(const std::filesystem::path& package_path, const ZipReader& reader,
                                   const ProjectBackupInspectionRecord& inspection) {
    ZipResult<std::vector<ZipEntryInfo>> listed = reader.entries();
    if (!listed) return fail(invalid_package(package_path, std::move(listed.error().description)));
    std::unordered_map<std::string, ZipEntryInfo> entries;
    // Every entry, listed or not, must be unencrypted, stored or deflated, and not a link; names
    // are compared as raw bytes, while utf8_lossy is only for messages.
    for (ZipEntryInfo& entry : *listed) {
        const std::string name = utf8_lossy(entry.name);
        if (entry.encrypted) return fail(invalid_package(package_path, fmt::format("encrypted entry: {}", name)));
        if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE) {
            return fail(invalid_package(package_path,
                                        fmt::format("unsupported compression method {} for entry: {}", entry.method, name)));
        }
        if (is_symbolic_link_mode(entry.unix_mode)) {
            return fail(invalid_package(package_path, fmt::format("symbolic link entry: {}", name)));
        }
        std::string key = entry.name;
        if (!entries.emplace(std::move(key), std::move(entry)).second) {
            return fail(invalid_package(package_path, fmt::format("duplicate entry name in archive: {}", name)));
        }
    }
    // Each listed file must exist under its normalized name with the recorded size; entries not
    // listed are vetted above but never written.
    for (const ProjectBackupFileRecord& file : inspection.files) {
        const std::string name = TRY(normalize_relative_path(file.relative_path));
        const auto found = entries.find(name);
        if (found == entries.end()) {
            return fail(invalid_package(package_path, fmt::format("no entry named {}", name)));
        }
        if (found->second.size != static_cast<std::uint64_t>(file.size_bytes)) {
            return fail(invalid_package(package_path, fmt::format("size mismatch for {}", file.relative_path)));
        }
    }
    return {};
}

// Inflates one listed file into the temporary file of its atomic write and
// renames it into place only when its size and hash are those listed.
Result<void> restore_file(const std::filesystem::path& package_path, const ZipReader& reader,
                          const ProjectBackupFileRecord& file, const std::filesystem::path& target,
                          std::string& buffer) {
    const std::string name = TRY(normalize_relative_path(file.relative_path));
    const auto size_mismatch = [&] {
        return fail(invalid_package(package_path, fmt::format("size mismatch for {}", file.relative_path)));
    };
    // The declared size is passed as the limit, so an entry that yields more data fails with
    // EntryTooLarge, reported below as a size mismatch.
    ZipResult<ZipEntryReader> entry = reader.open_entry(name, static_cast<std::uint64_t>(file.size_bytes));
    if (!entry) return fail(invalid_package(package_path, std::move(entry.error().description)));

    // The whole target is flushed once after the last file (see below).
    AtomicFileWriter output = TRY(AtomicFileWriter::create(target / name, FileDurability::FlushedLater));
    Sha256 hash;
    std::uint64_t written = 0;
    for (;;) {
        ZipResult<std::size_t> count = entry->read(std::span<char>(buffer.data(), buffer.size()));
        if (!count) {
            if (count.error().reason == ZipReadFailure::Reason::EntryTooLarge) return size_mismatch();
            return fail(unreadable_package(package_path, std::move(count.error().description)));
        }
        if (*count == 0) break;
        const std::string_view piece(buffer.data(), *count);
        hash.update(piece);
        TRY(output.append(piece));
        written += *count;
    }
    // The digest is compared as text with the manifest value, so a listed hash must use the same
    // hex spelling finish_hex produces.
    if (hash.finish_hex() != file.sha256) {
        return fail(invalid_package(package_path, fmt::format("hash mismatch for {}", file.relative_path)));
    }
    // A short entry is caught here; a long one was already stopped by the size limit. An early
    // return leaves the write uncommitted, so nothing reaches the target name.
    if (written != static_cast<std::uint64_t>(file.size_bytes)) return size_mismatch();
    return output.commit();
}

}  // namespace

Result<void> ensure_restore_target_empty(const std::filesystem::path& target) {
    // An embedded NUL is refused first because c_str() would cut the path at it.
    TRY(refuse_embedded_nul(target));
    struct stat status {};
    // Any stat failure, not only a missing path, is taken as an absent target that
    // create_directories will make later; stat follows links, so a link to an empty directory
    // passes.
    if (::stat(target.c_str(), &status) != 0) return {};
    if (!S_ISDIR(status.st_mode)) {
        return fail(LocalCoreError::invalid_backup_request(
            fmt::format("restore target is not a directory: {}", display_path(target))));
    }
    std::error_code code;
    const std::filesystem::directory_iterator entries(target, code);
    if (code) return fail(io_error(target, code));
    if (entries != std::filesystem::directory_iterator()) {
        return fail(LocalCoreError::invalid_backup_request(
            fmt::format("restore target must be empty: {}", display_path(target))));
    }
    return {};
}

Result<Json> read_backup_manifest(const std::filesystem::path& package_path) {
    const ZipReader reader = TRY(open_package(package_path));
    // Reading is capped at MAX_BACKUP_MANIFEST_BYTES; a damaged entry or a file that is no archive
    // counts as unreadable, while a missing, encrypted or oversized manifest counts as an invalid
    // package.
    ZipResult<std::string> text = reader.read_entry(BACKUP_MANIFEST_ENTRY, MAX_BACKUP_MANIFEST_BYTES);
    if (!text) {
        switch (text.error().reason) {
        case ZipReadFailure::Reason::EntryDamaged:
        case ZipReadFailure::Reason::NotAnArchive:
            return fail(unreadable_package(package_path, std::move(text.error().description)));
        case ZipReadFailure::Reason::EntryMissing:
        case ZipReadFailure::Reason::EntryEncrypted:
        case ZipReadFailure::Reason::EntryTooLarge:
            return fail(invalid_package(package_path, std::move(text.error().description)));
        }
    }
    // Invalid UTF-8 is reported as an I/O failure, not as an invalid package.
    if (!is_valid_utf8(*text)) return fail(unreadable_package(package_path, "stream did not contain valid UTF-8"));
    return parse_json(*text, package_path);
}

Result<ProjectBackupInspectionRecord> parse_backup_inspection(const std::filesystem::path& package_path,
                                                              const Json& manifest) {
    ProjectBackupInspectionRecord inspection;
    inspection.backup_id = TRY(required_manifest_string(package_path, manifest, "backupId"));
    const std::string project_id = TRY(required_manifest_string(package_path, manifest, "projectId"));
    // The project id must parse as a UUID or the inspection fails.
    inspection.project_id = TRY(parse_uuid_for_db(project_id));
    inspection.project_name = TRY(required_manifest_string(package_path, manifest, "projectName"));
    inspection.created_at = TRY(required_manifest_string(package_path, manifest, "createdAt"));
    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_array()) {
        return fail(invalid_package(package_path, "backup manifest missing files"));
    }
    std::unordered_set<std::string> normalized_paths;
    bool has_project_manifest = false;
    for (const Json& element : *files) {
        ProjectBackupFileRecord file = TRY(parse_manifest_file(package_path, element, normalized_paths));
        // Compared as written, not normalized; an empty files array therefore fails for lack of
        // project.json.
        has_project_manifest = has_project_manifest || file.relative_path == "project.json";
        inspection.files.push_back(std::move(file));
    }
    if (!has_project_manifest) {
        return fail(invalid_package(package_path, "backup package is missing project manifest"));
    }
    return inspection;
}

Result<OpenedProject> restore_project_backup(const std::filesystem::path& package_path,
                                             const std::filesystem::path& target) {
    // The target is checked before the package is read, so an occupied target fails without
    // touching the archive.
    TRY(ensure_restore_target_empty(target));
    const Json manifest = TRY(read_backup_manifest(package_path));
    const ProjectBackupInspectionRecord inspection = TRY(parse_backup_inspection(package_path, manifest));
    // The archive is opened again because read_backup_manifest's reader is local to that call.
    const ZipReader reader = TRY(open_package(package_path));
    TRY(check_archive_entries(package_path, reader, inspection));

    std::error_code code;
    std::filesystem::create_directories(target, code);
    if (code) return fail(io_error(target, code));
    // One buffer is allocated once and reused by each restore_file call.
    std::string buffer(RESTORE_CHUNK_SIZE, '\0');
    for (const ProjectBackupFileRecord& file : inspection.files) {
        TRY(restore_file(package_path, reader, file, target, buffer));
    }
    // One flush for the whole new folder instead of one per file: each file
    // was renamed into place only once complete, and the restore reports
    // success only after everything is on the device.
    TRY(flush_file_system(target));

    // The id is checked only after every file is written and flushed; a package whose project.json
    // names another project still fails here.
    OpenedProject project = TRY(open_project(target));
    if (project.manifest.project_id != inspection.project_id) {
        return fail(invalid_package(package_path, "restored project id does not match backup manifest"));
    }
    return project;
}

}  // namespace folioxen
