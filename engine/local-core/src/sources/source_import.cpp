/*
 * Imports files into a project in two phases per file. First the file is resolved, read, hashed,
 * given a stable id, copied into the project under sources/{id}/{name} and parsed, all before the
 * database is touched. Then one immediate transaction upserts the source and metadata rows,
 * replaces the file's chunks and, when the stored hash differed, calls the handed-in stale marker
 * on that same connection. The command loop runs this per path and keeps successes and failures
 * apart. The schema specializations turn the typed results into JSON records, with every count
 * clamped to a signed 64-bit range.
 */
#include "sources/source_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "base/unicode.h"
#include "sources/document_parsers.h"
#include "sources/source_index.h"

namespace folioxen {

namespace fs = std::filesystem;

namespace {

// Clamps rather than wraps: 2^64 - 1 becomes 9223372036854775807, where a plain cast would give
// -1.
std::int64_t capped(std::uint64_t value) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(value, largest));
}

// The canonical form feeds the source id, so two spellings of one file (through a symlink, or with
// "..") get the same id and the second import updates the first. fs::canonical fails when the path
// does not exist.
Result<fs::path> canonical_source_path(const fs::path& path) {
    TRY(refuse_embedded_nul(path));
    std::error_code code;
    fs::path canonical = fs::canonical(path, code);
    if (code) return fail(io_error(path, code));
    return canonical;
}

// The size comes from stat on the path, separately from the bytes read before it.
Result<std::uint64_t> metadata_size(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail(io_error_from_errno(path));
    return static_cast<std::uint64_t>(status.st_size);
}

// The managed copy's project-relative path; the file name must be UTF-8.
Result<std::string> managed_relative_path(const fs::path& canonical, std::string_view source_id) {
    // On POSIX native() is the raw byte name, so a non-UTF-8 name is caught here. A path with no
    // file name part gives an empty name and is refused.
    const std::string name = canonical.filename().native();
    if (name.empty() || !is_valid_utf8(name)) return fail(LocalCoreError::non_utf8_project_path(canonical));
    return normalize_relative_path(fmt::format("sources/{}/{}", source_id, name));
}

// Writes the managed copy. When the write fails, the source's folder goes
// again if this write made it: it holds nothing, and no row names it.
Result<void> write_managed_copy(const fs::path& copy, std::string_view bytes) {
    // Whether the folder existed is checked before the write, so a folder created by this write
    // counts as new. fs::remove removes a directory only when it is empty.
    const fs::path folder = copy.parent_path();
    std::error_code code;
    const bool folder_existed = fs::exists(folder, code);
    Result<void> written = atomic_write_bytes(copy, bytes);
    if (!written && !folder_existed) fs::remove(folder, code);
    return written;
}

// What the import stores of one file, gathered before its transaction.
struct PreparedSource {
    ImportedSource record;
    std::vector<DocumentParagraph> paragraphs;
};

// Each TRY before the copy returns with nothing written; a parse failure is not an error and
// leaves parsed false and title empty.
Result<PreparedSource> prepare_source(const OpenedProject& project, const fs::path& path) {
    PreparedSource prepared;
    ImportedSource& record = prepared.record;
    record.original_path = TRY(canonical_source_path(path));
    record.file_type = TRY(source_file_type_from_path(record.original_path));
    const std::string bytes = TRY(read_file_bytes(record.original_path));
    record.size_bytes = TRY(metadata_size(record.original_path));
    record.sha256 = sha256_hex(bytes);
    record.source_id = stable_source_id(project.project_id(), record.original_path);
    record.managed_path = TRY(managed_relative_path(record.original_path, record.source_id));
    record.modified_at = modification_time_text(record.original_path);
    // The copy is written before the rows that name it; it stays when a later
    // step fails.
    TRY(write_managed_copy(project.root / record.managed_path, bytes));
    // A document that does not parse is still imported, without paragraphs.
    if (auto parsed = parse_document(record.file_type, record.original_path, bytes)) {
        record.parsed = true;
        record.title = std::move(parsed->title);
        prepared.paragraphs = std::move(parsed->paragraphs);
    }
    // Zero when the document did not parse.
    record.chunk_count = prepared.paragraphs.size();
    return prepared;
}

// ?8 fills both timestamps, so on first insert created_at equals updated_at. On conflict,
// created_at, project_id and source_level keep their stored values.
constexpr std::string_view upsert_source_sql = R"sql(
INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, source_level, send_policy,
                           created_at, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?8)
ON CONFLICT (id) DO UPDATE SET
    path = excluded.path, file_type = excluded.file_type, sha256 = excluded.sha256,
    parse_status = excluded.parse_status, send_policy = excluded.send_policy, updated_at = excluded.updated_at
)sql";

// One metadata row per source id; a re-import overwrites every column.
constexpr std::string_view upsert_metadata_sql = R"sql(
INSERT INTO source_import_metadata (source_id, original_path, size_bytes, modified_at, title, imported_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT (source_id) DO UPDATE SET
    original_path = excluded.original_path, size_bytes = excluded.size_bytes, modified_at = excluded.modified_at,
    title = excluded.title, imported_at = excluded.imported_at
)sql";

// Writes the file's rows and chunks in one transaction. The stored hash that
// decides `changed` is read inside it, after the write lock is taken.
Result<void> store_source(const OpenedProject& project, PreparedSource& prepared, SourceSendPolicy policy,
                          MarkSourceDependentsStale mark_stale) {
    // The record is updated in place so the caller's result carries changed and the stale count.
    ImportedSource& record = prepared.record;
    Connection connection = TRY(open_connection(project.db_path));
    // An immediate transaction takes the write lock at begin, so the hash read below cannot be
    // overtaken by another writer before this file's rows are written.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    const std::optional<std::string> stored_hash =
        TRY(query_single_text(connection, "SELECT sha256 FROM local_sources WHERE id = ?1", {record.source_id}));
    // False on a first import (no stored row) and on an unchanged hash; only an existing row with
    // another hash counts.
    record.changed = stored_hash && *stored_hash != record.sha256;
    const std::string now = utc_now();
    TRY(connection.execute(upsert_source_sql, {record.source_id, project.project_id(), record.managed_path,
                                               to_string(record.file_type), record.sha256,
                                               record.parsed ? "parsed" : "failed", to_string(policy), now}));
    TRY(connection.execute(upsert_metadata_sql, {record.source_id, display_path(record.original_path),
                                                 capped(record.size_bytes), record.modified_at, record.title, now}));
    TRY(replace_source_chunks(connection, record.source_id, prepared.paragraphs));
    // Only a changed source is marked; any failure returns before commit.
    if (record.changed && mark_stale != nullptr) {
        record.stale_artifact_count = TRY(mark_stale(project, connection, record.source_id));
    }
    // Nothing is stored unless this commit succeeds.
    return transaction.commit();
}

Result<ImportedSource> import_one_source(const OpenedProject& project, const fs::path& path,
                                         SourceSendPolicy policy, MarkSourceDependentsStale mark_stale) {
    // The managed copy written during preparation is not removed when storing fails.
    PreparedSource prepared = TRY(prepare_source(project, path));
    TRY(store_source(project, prepared, policy, mark_stale));
    return std::move(prepared.record);
}

}  // namespace

// Example: project "p" and path "/a/b.txt" hash "p:/a/b.txt"; the id is "src_" plus the first 32
// hex digits (128 bits) of that digest.
std::string stable_source_id(std::string_view project_id, const fs::path& canonical_path) {
    return "src_" + sha256_hex(fmt::format("{}:{}", project_id, display_path(canonical_path))).substr(0, 32);
}

Result<ImportSourcesCommandResult> import_sources_for_command(const OpenedProject& project,
                                                              const ImportSourcesCommandPayload& payload,
                                                              MarkSourceDependentsStale mark_stale) {
    // Both count checks run before any path is resolved, so a rejected command touches no file and
    // no row.
    if (payload.paths.empty()) {
        return fail(LocalCoreError::invalid_local_command_request("import_sources requires at least one path"));
    }
    if (payload.paths.size() > MAX_IMPORT_PATHS) {
        return fail(LocalCoreError::invalid_local_command_request(
            fmt::format("import_sources accepts at most {} files", MAX_IMPORT_PATHS)));
    }
    // Every file of the command shares one policy.
    const SourceSendPolicy policy = payload.send_policy.value_or(SourceSendPolicy::LocalOnly);
    ImportSourcesCommandResult result;
    for (const fs::path& path : payload.paths) {
        // Each file has its own transaction, so an earlier success stays committed when a later
        // path fails.
        auto imported = import_one_source(project, path, policy, mark_stale);
        if (imported) {
            result.imported.push_back(std::move(*imported));
        } else {
            // The failure keeps the payload path as given, not the canonical one, since resolution
            // may be what failed.
            result.failed.push_back({.path = display_path(path), .message = imported.error().message()});
        }
    }
    return result;
}

template <>
struct RecordSchema<ImportedSource> {
    using Record = ImportedSource;
    // Keys appear in the JSON in this order; the unsigned counts and size pass through capped so
    // each fits a signed 64-bit JSON number.
    static constexpr auto keys = std::tuple{
        field("sourceId", &Record::source_id),
        field("managedPath", &Record::managed_path),
        computed_field("originalPath", [](const Record& source) { return display_path(source.original_path); }),
        field("fileType", &Record::file_type),
        field("sha256", &Record::sha256),
        computed_field("sizeBytes", [](const Record& source) { return capped(source.size_bytes); }),
        field("modifiedAt", &Record::modified_at),
        computed_field("parseStatus",
                       [](const Record& source) { return std::string_view(source.parsed ? "parsed" : "failed"); }),
        field("title", &Record::title),
        computed_field("chunkCount", [](const Record& source) { return capped(source.chunk_count); }),
        field("changed", &Record::changed),
        computed_field("staleArtifactCount", [](const Record& source) { return capped(source.stale_artifact_count); }),
    };
};

// The record's fields are written as laid out by its schema specialization.
void to_json(Json& json, const ImportedSource& source) {
    write_json_record(json, source);
}

template <>
struct RecordSchema<ImportSourceFailureRecord> {
    using Record = ImportSourceFailureRecord;
    // Both fields are plain strings copied into the record.
    static constexpr auto keys = std::tuple{
        field("path", &Record::path),
        field("message", &Record::message),
    };
};

void to_json(Json& json, const ImportSourceFailureRecord& failure) {
    write_json_record(json, failure);
}

template <>
struct RecordSchema<ImportSourcesCommandResult> {
    using Record = ImportSourcesCommandResult;
    // The aggregate counts are derived from the two lists when serialized, so they always match
    // them.
    static constexpr auto keys = std::tuple{
        field("imported", &Record::imported),
        field("failed", &Record::failed),
        computed_field("importedCount", [](const Record& result) { return capped(result.imported.size()); }),
        computed_field("failedCount", [](const Record& result) { return capped(result.failed.size()); }),
        computed_field("changedCount",
                       [](const Record& result) {
                           // The member pointer serves as the projection, so each record whose
                           // changed flag is true is counted.
                           const auto changed = std::ranges::count_if(result.imported, &ImportedSource::changed);
                           return capped(static_cast<std::uint64_t>(changed));
                       }),
        computed_field("staleArtifactCount",
                       [](const Record& result) {
                           // The sum runs in 64-bit unsigned and is clamped only at the end.
                           std::uint64_t stale = 0;
                           for (const ImportedSource& source : result.imported) stale += source.stale_artifact_count;
                           return capped(stale);
                       }),
    };
};

// Serializes the lists first, then the derived counts, by the schema's order.
void to_json(Json& json, const ImportSourcesCommandResult& result) {
    write_json_record(json, result);
}

}  // namespace folioxen
