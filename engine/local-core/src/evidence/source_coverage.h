#pragma once

// How every imported source of a project is used: the artifacts written from
// it, the claims bound to its paragraphs, stale marks, and whether it should
// be re-indexed. A read-only view computed afresh at every call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/project.h"

namespace folioxen {

struct SourceCoverageArtifactLinkRecord {
    std::string artifact_id;
    std::string artifact_type;
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;  // a section whose current artifact it is
    std::string path;
    bool stale = false;
    std::optional<std::string> stale_reason;
};
void to_json(Json& json, const SourceCoverageArtifactLinkRecord& record);

struct SourceCoverageClaimLinkRecord {
    std::string claim_id;
    std::string chunk_id;
    std::optional<std::string> chapter_id;
    std::string status;
    std::string support_type;
    std::optional<std::string> locator;
};
void to_json(Json& json, const SourceCoverageClaimLinkRecord& record);

struct SourceCoverageSourceRecord {
    std::string source_id;
    std::optional<std::string> title;
    std::string file_type;
    std::string managed_path;
    std::optional<std::string> original_path;
    std::string sha256;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> modified_at;
    std::string send_policy;
    std::string parse_status;
    std::int64_t chunk_count = 0;
    std::int64_t artifact_count = 0;
    std::int64_t claim_count = 0;  // distinct claims among `claims`
    std::int64_t stale_artifact_count = 0;
    std::string status;                      // "parse_failed", "stale", "covered" or "unused"
    std::vector<std::string> stale_reasons;  // distinct, ascending
    bool rebuild_recommended = false;
    std::string updated_at;
    std::vector<SourceCoverageArtifactLinkRecord> artifacts;
    std::vector<SourceCoverageClaimLinkRecord> claims;
};
void to_json(Json& json, const SourceCoverageSourceRecord& record);

struct SourceCoverageWorkspaceRecord {
    std::int64_t total_source_count = 0;
    std::int64_t covered_source_count = 0;
    std::int64_t unused_source_count = 0;
    std::int64_t stale_source_count = 0;
    std::int64_t parse_failed_source_count = 0;
    std::int64_t restricted_source_count = 0;  // any policy but exactly "allow_send"
    std::int64_t total_artifact_links = 0;
    std::int64_t total_claim_links = 0;
    std::vector<SourceCoverageSourceRecord> sources;  // needing attention first
    std::string updated_at;
};
void to_json(Json& json, const SourceCoverageWorkspaceRecord& record);

Result<SourceCoverageWorkspaceRecord> get_source_coverage_workspace(const OpenedProject& project);

// The workspace as JSON, written directly in the compact form the generic
// value (to_json) would take: a book's workspace lists thousands of links.
CompactJsonText write_source_coverage_json(const SourceCoverageWorkspaceRecord& workspace);
// get_source_coverage_workspace written so.
Result<CompactJsonText> get_source_coverage_workspace_json(const OpenedProject& project);

}  // namespace folioxen
