/*
 * Reads the sources' send policies and the policy audit log from the project database and turns
 * them into JSON records. policy_from_row and audit_from_row copy the columns of the two queries
 * by position into the records. The RecordSchema specialisations give each record its JSON keys,
 * and the to_json overloads write through them. list_source_policies and
 * get_privacy_policy_workspace each take their own connection; the workspace runs both queries on
 * that one connection, then counts the policies and picks a time for updated_at.
 */
#include "sources/source_policies.h"

#include <limits>
#include <tuple>

#include "base/ids.h"
#include "base/json_record.h"

namespace folioxen {

namespace {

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

// Newest first by created_at, with equal times ordered by id descending; ?2 takes the caller's
// limit, PRIVACY_AUDIT_ENTRY_LIMIT in the workspace.
constexpr std::string_view audit_entries_sql = R"sql(
SELECT id, source_id, old_policy, new_policy, reason, created_at
FROM source_policy_audit
WHERE project_id = ?1
ORDER BY created_at DESC, id DESC
LIMIT ?2
)sql";

// Indexes follow the select list of source_policies_sql. A NULL or wrongly typed value in a
// required column fails the whole query through TRY. COUNT(c.id) is never NULL: it gives 0 for a
// source whose outer join found no chunk.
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

// Indexes follow audit_entries_sql; only reason may be NULL.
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

template <>
struct RecordSchema<SourcePolicyRecord> {
    using Record = SourcePolicyRecord;
    // Each entry ties one JSON key to one member; optional members carry the none case through to
    // write_json_record.
    static constexpr auto keys = std::tuple{
        field("sourceId", &Record::source_id),
        field("title", &Record::title),
        field("managedPath", &Record::managed_path),
        field("originalPath", &Record::original_path),
        field("fileType", &Record::file_type),
        field("sha256", &Record::sha256),
        field("parseStatus", &Record::parse_status),
        field("sendPolicy", &Record::send_policy),
        field("sizeBytes", &Record::size_bytes),
        field("modifiedAt", &Record::modified_at),
        field("chunkCount", &Record::chunk_count),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const SourcePolicyRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<SourcePolicyAuditRecord> {
    using Record = SourcePolicyAuditRecord;
    static constexpr auto keys = std::tuple{
        field("auditId", &Record::audit_id),
        field("sourceId", &Record::source_id),
        field("oldPolicy", &Record::old_policy),
        field("newPolicy", &Record::new_policy),
        field("reason", &Record::reason),
        field("createdAt", &Record::created_at),
    };
};

void to_json(Json& json, const SourcePolicyAuditRecord& record) {
    write_json_record(json, record);
}

// The computed fields are derived at write time and never stored. For example, with 2 allow_send,
// 1 deny_send, 3 local_only and 1 source whose text is none of these, totalSourceCount is 7 and
// sendRestrictedCount is 4.
template <>
struct RecordSchema<PrivacyPolicyWorkspaceRecord> {
    using Record = PrivacyPolicyWorkspaceRecord;
    // The counts are each at most the number of sources, so their sum fits.
    static constexpr auto keys = std::tuple{
        field("sources", &Record::sources),
        field("auditEntries", &Record::audit_entries),
        computed_field("totalSourceCount",
                       [](const Record& record) { return static_cast<std::int64_t>(record.sources.size()); }),
        field("allowSendCount", &Record::allow_send_count),
        field("denySendCount", &Record::deny_send_count),
        field("localOnlyCount", &Record::local_only_count),
        computed_field("sendRestrictedCount",
                       [](const Record& record) { return record.deny_send_count + record.local_only_count; }),
        constant_field("defaultPolicy", "local_only"),
        constant_field("providerCredentialInClient", false),
        constant_field("fullSourceInDiagnostics", false),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const PrivacyPolicyWorkspaceRecord& record) {
    write_json_record(json, record);
}

// The project id is bound as ?1, so only that project's sources are returned.
Result<std::vector<SourcePolicyRecord>> query_source_policies(Connection& connection, std::string_view project_id) {
    return query_rows(connection, source_policies_sql, {project_id}, policy_from_row);
}

Result<std::vector<SourcePolicyRecord>> list_source_policies(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_source_policies(connection, project.project_id());
}

// Both lists are read on one connection.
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
    // Both lists are newest first, so front() is the latest. The newest audit entry wins; with no
    // audit entry, the most recently updated source is used. For example, sources updated at T1
    // and T2 (T2 later) with no audit give T2.
    if (!record.audit_entries.empty()) {
        record.updated_at = record.audit_entries.front().created_at;
    } else if (!record.sources.empty()) {
        record.updated_at = record.sources.front().updated_at;
    } else {
        // With no sources and no audit, the value is the time of the call and differs on every
        // call.
        record.updated_at = utc_now();
    }
    return record;
}

}  // namespace folioxen
