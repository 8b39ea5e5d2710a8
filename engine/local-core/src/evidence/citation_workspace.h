#pragma once

// Which fact claims are backed by which source paragraphs, for a selection of
// chapters, and whether a citation export may be made. Computed afresh at
// every call; writes nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "evidence/citation_export_records.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One binding of a claim to a paragraph whose source still exists.
struct CitationEntryRecord {
    std::string citation_id;  // "citation-" + 16 hex digits, stable for the binding
    std::string claim_id;
    std::optional<std::string> chapter_id;
    std::string claim_status;
    std::string claim_text;
    std::optional<std::string> allowed_expression;
    std::string source_id;
    std::optional<std::string> source_title;
    std::optional<std::string> source_path;
    std::string source_sha256;
    std::string chunk_id;
    std::string support_type;
    std::optional<std::string> locator;
    std::string risk_level;
};
void to_json(Json& json, const CitationEntryRecord& record);

// The files an export writes, by format, as the workspace and the exported
// document list them.
inline constexpr std::array<std::string_view, 3> CITATION_EXPORT_FORMATS = {"markdown", "json", "csl_json"};

struct CitationWorkspaceRecord {
    std::vector<CitationEntryRecord> entries;  // by claim id, chunk id, support type
    std::int64_t claim_count = 0;
    std::int64_t source_count = 0;  // distinct sources among the entries
    std::int64_t pending_claim_count = 0;
    std::int64_t unsupported_claim_count = 0;  // selected claims without any binding
    bool export_ready = false;
    std::vector<CitationExportFileRecord> files;  // the latest export's four files, or none
    std::optional<std::string> latest_export_path;
    std::string updated_at;
};
void to_json(Json& json, const CitationWorkspaceRecord& record);

// "citation-" and the first 16 hex digits of sha256("{claim}:{chunk}:{support}").
std::string citation_id(std::string_view claim_id, std::string_view chunk_id, std::string_view support_type);

// Succeeds when the chapter belongs to the project; otherwise
// InvalidFactClaimRequest "chapter does not belong to project: {}".
Result<void> ensure_chapter_in_project(Connection& connection, std::string_view project_id,
                                       std::string_view chapter_id);

// The workspace over the claims of the given chapters; an empty list selects
// every claim, with or without a chapter. Every chapter id is checked before
// anything else is read.
Result<CitationWorkspaceRecord> build_citation_workspace(Connection& connection, const OpenedProject& project,
                                                         std::span<const std::string> chapter_ids);

// The workspace over the whole project.
Result<CitationWorkspaceRecord> get_citation_workspace(const OpenedProject& project);

}  // namespace folioxen
