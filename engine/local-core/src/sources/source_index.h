#pragma once

// The paragraph index: one `source_chunks` row per parsed paragraph of every
// source, mirrored into the full-text table `source_chunks_fts`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "sources/source_types.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// "chk_" and the first 32 hex digits of SHA-256("{source id}:{ordinal}"):
// the id depends on the position only, never on the text.
std::string source_chunk_id(std::string_view source_id, std::size_t ordinal);

// Replaces every chunk (and mirror row) of the source with the paragraphs,
// ordinals from 0. Runs on the caller's connection and inside its
// transaction; opens none of its own, so a failure part-way is undone by the
// caller's rollback. Replacing a source's chunks drops the claim bindings to
// them (cascade), also when the same ids come back.
Result<void> replace_source_chunks(Connection& connection, std::string_view source_id,
                                   const std::vector<DocumentParagraph>& paragraphs);

struct RebuildSourceIndexCommandResult {
    std::int64_t rebuilt_source_count = 0;  // sources whose managed copy parsed
};
void to_json(Json& json, const RebuildSourceIndexCommandResult& result);

// Parses every managed copy again and rebuilds the whole index in one write
// transaction. A source that no longer parses is marked "failed" and left
// without chunks; any other failure (unknown stored type, a stored path that
// is not a safe relative path, an unreadable copy, the database) ends the
// rebuild and leaves the index and every status as they were.
Result<RebuildSourceIndexCommandResult> rebuild_source_index(const OpenedProject& project);

}  // namespace folioxen
