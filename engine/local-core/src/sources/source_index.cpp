#include "sources/source_index.h"

#include <tuple>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/json_record.h"
#include "sources/document_parsers.h"

namespace folioxen {

template <>
struct RecordSchema<RebuildSourceIndexCommandResult> {
    using Record = RebuildSourceIndexCommandResult;
    static constexpr auto keys = std::tuple{
        field("rebuiltSourceCount", &Record::rebuilt_source_count),
    };
};

void to_json(Json& json, const RebuildSourceIndexCommandResult& result) {
    write_json_record(json, result);
}

std::string source_chunk_id(std::string_view source_id, std::size_t ordinal) {
    return "chk_" + sha256_hex(fmt::format("{}:{}", source_id, ordinal)).substr(0, 32);
}

Result<void> replace_source_chunks(Connection& connection, std::string_view source_id,
                                   const std::vector<DocumentParagraph>& paragraphs) {
    TRY(connection.execute("DELETE FROM source_chunks_fts WHERE source_id = ?1", {source_id}));
    TRY(connection.execute("DELETE FROM source_chunks WHERE source_id = ?1", {source_id}));
    Statement insert_chunk = TRY(connection.prepare(
        "INSERT INTO source_chunks (id, source_id, ordinal, start_locator, end_locator, text_hash, text_content, "
        "embedding_ref) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, NULL)"));
    Statement insert_mirror = TRY(connection.prepare(
        "INSERT INTO source_chunks_fts (chunk_id, source_id, text_content) VALUES (?1, ?2, ?3)"));
    for (std::size_t ordinal = 0; ordinal < paragraphs.size(); ++ordinal) {
        const DocumentParagraph& paragraph = paragraphs[ordinal];
        const std::string chunk_id = source_chunk_id(source_id, ordinal);
        TRY(insert_chunk.bind({chunk_id, source_id, ordinal, paragraph.locator, sha256_hex(paragraph.text),
                               paragraph.text}));
        TRY(insert_chunk.run());
        TRY(insert_mirror.bind({chunk_id, source_id, paragraph.text}));
        TRY(insert_mirror.run());
    }
    return {};
}

namespace {

struct StoredSource {
    std::string source_id;
    std::string path;
    std::string file_type;
};

Result<StoredSource> stored_source_from_row(const Statement& row) {
    StoredSource source;
    source.source_id = TRY(row.text(0));
    source.path = TRY(row.text(1));
    source.file_type = TRY(row.text(2));
    return source;
}

// Parses one source's managed copy and writes its chunks and status. True
// when it parsed.
Result<bool> rebuild_one_source(const OpenedProject& project, Connection& connection, const StoredSource& source) {
    const SourceFileType type = TRY(parse_source_file_type(source.file_type));
    // The stored path is checked before it is joined: a refused path is a
    // failure of the rebuild, never a read outside the project.
    const std::filesystem::path managed_copy = project.root / TRY(normalize_relative_path(source.path));
    const std::string bytes = TRY(read_file_bytes(managed_copy));
    auto parsed = parse_document(type, managed_copy, bytes);
    // A copy that no longer parses keeps no chunks: they were all deleted
    // before the first source was looked at.
    if (parsed) TRY(replace_source_chunks(connection, source.source_id, parsed->paragraphs));
    TRY(connection.execute("UPDATE local_sources SET parse_status = ?1, updated_at = ?2 WHERE id = ?3",
                           {parsed ? "parsed" : "failed", utc_now(), source.source_id}));
    return parsed.has_value();
}

}  // namespace

Result<RebuildSourceIndexCommandResult> rebuild_source_index(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // Every row is read before the first write, inside the transaction that
    // writes, so the list cannot change under the rebuild.
    const std::vector<StoredSource> sources =
        TRY(query_rows(connection, "SELECT id, path, file_type FROM local_sources", {}, stored_source_from_row));
    TRY(connection.execute("DELETE FROM source_chunks_fts"));
    TRY(connection.execute("DELETE FROM source_chunks"));
    RebuildSourceIndexCommandResult result;
    for (const StoredSource& source : sources) {
        if (TRY(rebuild_one_source(project, connection, source))) ++result.rebuilt_source_count;
    }
    TRY(transaction.commit());
    return result;
}

}  // namespace folioxen
