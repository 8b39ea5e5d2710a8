/*
 * Reads a project's fact claims from the database, attaches to each claim the bindings whose
 * paragraph row still exists, and builds a fact-check board that counts claims by status and sorts
 * them into review order. The RecordSchema specialisations pair each record member with the
 * camelCase key its to_json overload writes through write_json_record. query_fact_claims_by_id
 * runs one claim statement, then one prepared binding statement that is rebound for each claim.
 * list_fact_claims opens its own connection for that query, and get_fact_check_board passes the
 * list to build_fact_check_board.
 */
#include "evidence/fact_claims.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "base/ids.h"
#include "base/json_record.h"

namespace folioxen {

// Key names here are the JSON names clients see; renaming a member needs no change here, but
// renaming a key changes the output.
template <>
struct RecordSchema<ClaimSourceBindingRecord> {
    using Record = ClaimSourceBindingRecord;
    static constexpr auto keys = std::tuple{
        field("claimId", &Record::claim_id),
        field("sourceId", &Record::source_id),
        field("chunkId", &Record::chunk_id),
        field("supportType", &Record::support_type),
        field("locator", &Record::locator),
    };
};

void to_json(Json& json, const ClaimSourceBindingRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<FactClaimRecord> {
    using Record = FactClaimRecord;
    static constexpr auto keys = std::tuple{
        field("claimId", &Record::claim_id),
        field("projectId", &Record::project_id),
        field("chapterId", &Record::chapter_id),
        field("claimText", &Record::claim_text),
        field("verificationStatus", &Record::verification_status),
        field("allowedExpression", &Record::allowed_expression),
        field("timeBoundary", &Record::time_boundary),
        field("riskLevel", &Record::risk_level),
        field("sourceBindings", &Record::source_bindings),
        field("createdAt", &Record::created_at),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const FactClaimRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<FactCheckBoardRecord> {
    using Record = FactCheckBoardRecord;
    static constexpr auto keys = std::tuple{
        field("totalClaims", &Record::total_claims),
        field("pendingCount", &Record::pending_count),
        field("verifiedCount", &Record::verified_count),
        field("disputedCount", &Record::disputed_count),
        field("rejectedCount", &Record::rejected_count),
        field("highRiskPendingCount", &Record::high_risk_pending_count),
        field("sourceBoundCount", &Record::source_bound_count),
        field("claims", &Record::claims),
    };
};

void to_json(Json& json, const FactCheckBoardRecord& record) {
    write_json_record(json, record);
}

namespace {

// Sorting by updated_at and then id gives a fixed order for equal timestamps, which the board's
// stable sort keeps among ties.
constexpr std::string_view claims_sql = R"sql(
SELECT id, project_id, chapter_id, claim_text, verification_status, allowed_expression,
       time_boundary, risk_level, created_at, updated_at
FROM fact_claims
WHERE project_id = ?1
ORDER BY updated_at, id
)sql";

// Filtering on project_id as well as id means an id belonging to another project yields an empty
// list, not that project's claim and not an error.
constexpr std::string_view one_claim_sql = R"sql(
SELECT id, project_id, chapter_id, claim_text, verification_status, allowed_expression,
       time_boundary, risk_level, created_at, updated_at
FROM fact_claims
WHERE project_id = ?1 AND id = ?2
ORDER BY updated_at, id
)sql";

// The inner join drops bindings whose paragraph row is gone.
constexpr std::string_view bindings_sql = R"sql(
SELECT cs.claim_id, sc.source_id, cs.chunk_id, cs.support_type, sc.start_locator
FROM claim_sources cs
JOIN source_chunks sc ON sc.id = cs.chunk_id
WHERE cs.claim_id = ?1
ORDER BY cs.support_type, cs.chunk_id
)sql";

// A stored project id that is not a UUID is a damaged row, not a bad request.
Result<std::string> project_id_column(const Statement& row, int column) {
    // The returned text is the parsed UUID's to_string form, not the stored text; the failure
    // message quotes the stored text as read.
    const std::string text = TRY(row.text(column));
    auto uuid = parse_uuid_for_db(text);
    if (!uuid) return fail(LocalCoreError::database_failure("invalid project id in row: " + text));
    return uuid->to_string();
}

// Column indices follow the SELECT list shared by claims_sql and one_claim_sql; changing either
// list means changing these indices. Columns read with text() are required, and those read with
// optional_text() may be null.
Result<FactClaimRecord> claim_from_row(const Statement& row) {
    FactClaimRecord record;
    record.claim_id = TRY(row.text(0));
    record.project_id = TRY(project_id_column(row, 1));
    record.chapter_id = TRY(row.optional_text(2));
    record.claim_text = TRY(row.text(3));
    record.verification_status = TRY(row.text(4));
    record.allowed_expression = TRY(row.optional_text(5));
    record.time_boundary = TRY(row.optional_text(6));
    record.risk_level = TRY(row.text(7));
    record.created_at = TRY(row.text(8));
    record.updated_at = TRY(row.text(9));
    return record;
}

// source_id and locator come from the source_chunks side of the join, so they describe the
// paragraph as stored now.
Result<ClaimSourceBindingRecord> binding_from_row(const Statement& row) {
    ClaimSourceBindingRecord record;
    record.claim_id = TRY(row.text(0));
    record.source_id = TRY(row.text(1));
    record.chunk_id = TRY(row.text(2));
    record.support_type = TRY(row.text(3));
    record.locator = TRY(row.optional_text(4));
    return record;
}

// Lower rank sorts first; any word other than the four known ones, including a different letter
// case, ranks 4, after rejected.
int status_rank(std::string_view status) {
    if (status == "pending") return 0;
    if (status == "disputed") return 1;
    if (status == "verified") return 2;
    if (status == "rejected") return 3;
    return 4;
}

// Compared descending in the sort, so high (2) comes before medium (1), and low, empty or unknown
// words (0) come last.
int risk_rank(std::string_view risk) {
    if (risk == "high") return 2;
    if (risk == "medium") return 1;
    return 0;
}

}  // namespace

Result<std::vector<FactClaimRecord>> query_fact_claims_by_id(Connection& connection, std::string_view project_id,
                                                             std::optional<std::string_view> claim_id) {
    // TRY returns from the function on a failed read, so a partially filled list is never
    // returned.
    std::vector<FactClaimRecord> claims =
        claim_id ? TRY(query_rows(connection, one_claim_sql, {project_id, *claim_id}, claim_from_row))
                 : TRY(query_rows(connection, claims_sql, {project_id}, claim_from_row));
    // The binding statement is prepared once and rebound for each claim. A failed binding read for
    // any one claim fails the whole call.
    Statement bindings = TRY(connection.prepare(bindings_sql));
    for (FactClaimRecord& claim : claims) {
        claim.source_bindings = TRY(query_rows(bindings, {claim.claim_id}, binding_from_row));
    }
    return claims;
}

Result<std::vector<FactClaimRecord>> list_fact_claims(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    return query_fact_claims_by_id(connection, project.project_id(), std::nullopt);
}

// Counts are taken before sorting, so the order does not affect them. Booleans add as 0 or 1. A
// status outside the four words counts only in total_claims; for example, "Pending" adds to the
// total and to no status counter.
FactCheckBoardRecord build_fact_check_board(std::vector<FactClaimRecord> claims) {
    FactCheckBoardRecord board;
    for (const FactClaimRecord& claim : claims) {
        const std::string_view status = claim.verification_status;
        ++board.total_claims;
        board.pending_count += status == "pending";
        board.verified_count += status == "verified";
        board.disputed_count += status == "disputed";
        board.rejected_count += status == "rejected";
        board.high_risk_pending_count += status == "pending" && claim.risk_level == "high";
        board.source_bound_count += !claim.source_bindings.empty();
    }
    // stable_sort keeps the query's updated_at, id order for claims that tie on all three keys.
    // Example: a pending medium-risk claim precedes a disputed high-risk one, because status is
    // compared first.
    std::ranges::stable_sort(claims, [](const FactClaimRecord& left, const FactClaimRecord& right) {
        const int left_status = status_rank(left.verification_status);
        const int right_status = status_rank(right.verification_status);
        if (left_status != right_status) return left_status < right_status;
        const int left_risk = risk_rank(left.risk_level);
        const int right_risk = risk_rank(right.risk_level);
        if (left_risk != right_risk) return left_risk > right_risk;
        // updated_at is compared as text, so this is oldest-first only while the stored timestamps
        // share one sortable form.
        return left.updated_at < right.updated_at;
    });
    // The claims parameter is taken by value, so moving it into the board leaves the caller's
    // vector untouched.
    board.claims = std::move(claims);
    return board;
}

Result<FactCheckBoardRecord> get_fact_check_board(const OpenedProject& project) {
    return build_fact_check_board(TRY(list_fact_claims(project)));
}

}  // namespace folioxen
