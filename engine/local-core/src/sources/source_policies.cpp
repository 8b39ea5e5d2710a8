#include "sources/source_policies.h"

#include <limits>

#include "base/ids.h"

namespace folioxen {

namespace {

template <typename Value>
Json optional_value(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// One row per source: the chunk join is grouped away, and a source without
// metadata keeps its row through the outer join.
constexpr std::string_view source_policies_sql = R"sql(
SELECT s.id, m.title, s.path, m.original_path, s.file_type, s.sha256, s.parse_status, s.send_policy,
       m.size_bytes, m.modified_at, COUNT(c.id), s.updated_at
FROM local_sources s
LEFT JOIN source_import_metadata m ON m.source_id = s.id
LEFT JOIN source_chunks c ON c.source_id = s.id
WHERE s.project_id = ?1
GROUP BY s.id
ORDER BY s.updated_at DESC, s.id ASC
)sql";

constexpr std::string_view audit_entries_sql = R"sql(
SELECT id, source_id, old_policy, new_policy, reason, created_at
FROM source_policy_audit
WHERE project_id = ?1
ORDER BY created_at DESC, id DESC
LIMIT ?2
)sql";

Result<SourcePolicyRecord> policy_from_row(const Statement& row) {
    SourcePolicyRecord policy;
    policy.source_id = TRY(row.text(0));
    policy.title = TRY(row.optional_text(1));
    policy.managed_path = TRY(row.text(2));
    policy.original_path = TRY(row.optional_text(3));
    policy.file_type = TRY(row.text(4));
    policy.sha256 = TRY(row.text(5));
    policy.parse_status = TRY(row.text(6));
    policy.send_policy = TRY(row.text(7));
    policy.size_bytes = TRY(row.optional_integer(8));
    policy.modified_at = TRY(row.optional_text(9));
    policy.chunk_count = TRY(row.integer(10));
    policy.updated_at = TRY(row.text(11));
    return policy;
}

Result<SourcePolicyAuditRecord> audit_from_row(const Statement& row) {
    SourcePolicyAuditRecord audit;
    audit.audit_id = TRY(row.text(0));
    audit.source_id = TRY(row.text(1));
    audit.old_policy = TRY(row.text(2));
    audit.new_policy = TRY(row.text(3));
    audit.reason = TRY(row.optional_text(4));
    audit.created_at = TRY(row.text(5));
    return audit;
}

}  // namespace

void to_json(Json& json, const SourcePolicyRecord& record) {
    json = Json::object();
    json["sourceId"] = record.source_id;
    json["title"] = optional_value(record.title);
    json["managedPath"] = record.managed_path;
    json["originalPath"] = optional_value(record.original_path);
    json["fileType"] = record.file_type;
    json["sha256"] = record.sha256;
    json["parseStatus"] = record.parse_status;
    json["sendPolicy"] = record.send_policy;
    json["sizeBytes"] = optional_value(record.size_bytes);
    json["modifiedAt"] = optional_value(record.modified_at);
    json["chunkCount"] = record.chunk_count;
    json["updatedAt"] = record.updated_at;
}

void to_json(Json& json, const SourcePolicyAuditRecord& record) {
    json = Json::object();
    json["auditId"] = record.audit_id;
    json["sourceId"] = record.source_id;
    json["oldPolicy"] = record.old_policy;
    json["newPolicy"] = record.new_policy;
    json["reason"] = optional_value(record.reason);
    json["createdAt"] = record.created_at;
}

void to_json(Json& json, const PrivacyPolicyWorkspaceRecord& record) {
    // The counts are each at most the number of sources, so their sum fits.
    json = Json::object();
    json["sources"] = record.sources;
    json["auditEntries"] = record.audit_entries;
    json["totalSourceCount"] = static_cast<std::int64_t>(record.sources.size());
    json["allowSendCount"] = record.allow_send_count;
    json["denySendCount"] = record.deny_send_count;
    json["localOnlyCount"] = record.local_only_count;
    json["sendRestrictedCount"] = record.deny_send_count + record.local_only_count;
    json["defaultPolicy"] = "local_only";
    json["providerCredentialInClient"] = false;
    json["fullSourceInDiagnostics"] = false;
    json["updatedAt"] = record.updated_at;
}

Result<std::vector<SourcePolicyRecord>> query_source_policies(Connection& connection, std::string_view project_id) {
    return query_rows(connection, source_policies_sql, {project_id}, policy_from_row);
}

Result<std::vector<SourcePolicyRecord>> list_source_policies(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_source_policies(connection, project.project_id());
}

Result<PrivacyPolicyWorkspaceRecord> get_privacy_policy_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    PrivacyPolicyWorkspaceRecord record;
    record.sources = TRY(query_source_policies(connection, project.project_id()));
    record.audit_entries =
        TRY(query_rows(connection, audit_entries_sql, {project.project_id(), PRIVACY_AUDIT_ENTRY_LIMIT}, audit_from_row));
    // Policies are compared as stored: a text outside the three counts nowhere.
    for (const SourcePolicyRecord& source : record.sources) {
        if (source.send_policy == "allow_send") ++record.allow_send_count;
        if (source.send_policy == "deny_send") ++record.deny_send_count;
        if (source.send_policy == "local_only") ++record.local_only_count;
    }
    if (!record.audit_entries.empty()) {
        record.updated_at = record.audit_entries.front().created_at;
    } else if (!record.sources.empty()) {
        record.updated_at = record.sources.front().updated_at;
    } else {
        record.updated_at = utc_now();
    }
    return record;
}

}  // namespace folioxen
