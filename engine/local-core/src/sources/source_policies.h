#pragma once

// Read-only views of the sources' send policies: the policy list and the
// privacy workspace. Both are computed afresh per call and write nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One source with its policy and import facts. The metadata fields are none
// when the source has no metadata row; `send_policy` is the stored text as it
// is, never checked against the three policies.
struct SourcePolicyRecord {
    std::string source_id;
    std::optional<std::string> title;
    std::string managed_path;
    std::optional<std::string> original_path;
    std::string file_type;
    std::string sha256;
    std::string parse_status;
    std::string send_policy;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> modified_at;
    std::int64_t chunk_count = 0;
    std::string updated_at;
};
void to_json(Json& json, const SourcePolicyRecord& record);

struct SourcePolicyAuditRecord {
    std::string audit_id;
    std::string source_id;
    std::string old_policy;
    std::string new_policy;
    std::optional<std::string> reason;
    std::string created_at;
};
void to_json(Json& json, const SourcePolicyAuditRecord& record);

struct PrivacyPolicyWorkspaceRecord {
    std::vector<SourcePolicyRecord> sources;
    std::vector<SourcePolicyAuditRecord> audit_entries;  // newest 50, newest first
    std::int64_t allow_send_count = 0;
    std::int64_t deny_send_count = 0;
    std::int64_t local_only_count = 0;
    std::string updated_at;
};
// Adds the total, the restricted count, the default policy and the two
// privacy flags, which are fixed.
void to_json(Json& json, const PrivacyPolicyWorkspaceRecord& record);

inline constexpr std::int64_t PRIVACY_AUDIT_ENTRY_LIMIT = 50;

// The project's sources, newest `updated_at` first, then by id.
Result<std::vector<SourcePolicyRecord>> query_source_policies(Connection& connection, std::string_view project_id);

Result<std::vector<SourcePolicyRecord>> list_source_policies(const OpenedProject& project);

Result<PrivacyPolicyWorkspaceRecord> get_privacy_policy_workspace(const OpenedProject& project);

}  // namespace folioxen
