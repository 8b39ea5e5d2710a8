#pragma once

// Fact claims and their bindings to source paragraphs. No engine operation
// writes either table: claims are read here and by the coverage, search and
// citation views. A binding disappears with its paragraph (foreign keys are
// on), so re-importing a source or rebuilding the index unbinds its claims.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/db.h"
#include "store/project.h"

namespace folioxen {

// One binding of a claim to a paragraph; source and locator come from the
// paragraph's row.
struct ClaimSourceBindingRecord {
    std::string claim_id;
    std::string source_id;
    std::string chunk_id;
    std::string support_type;  // "supports", "contradicts", "context" or any stored text
    std::optional<std::string> locator;
};
void to_json(Json& json, const ClaimSourceBindingRecord& record);

struct FactClaimRecord {
    std::string claim_id;
    std::string project_id;  // lowercase hyphenated
    std::optional<std::string> chapter_id;
    std::string claim_text;
    std::string verification_status;  // compared exactly wherever it is counted
    std::optional<std::string> allowed_expression;
    std::optional<std::string> time_boundary;
    std::string risk_level;
    std::vector<ClaimSourceBindingRecord> source_bindings;  // by support type, then chunk id
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& json, const FactClaimRecord& record);

// The claims of the project ordered by updated_at, then id, each with the
// bindings whose paragraph still exists; only `claim_id` when one is given.
// A null risk level or a project id that is not a UUID fails the whole read
// with DatabaseFailure.
Result<std::vector<FactClaimRecord>> query_fact_claims_by_id(Connection& connection, std::string_view project_id,
                                                             std::optional<std::string_view> claim_id);

// Every claim of the project on a connection of its own.
Result<std::vector<FactClaimRecord>> list_fact_claims(const OpenedProject& project);

struct FactCheckBoardRecord {
    std::int64_t total_claims = 0;
    std::int64_t pending_count = 0;
    std::int64_t verified_count = 0;
    std::int64_t disputed_count = 0;
    std::int64_t rejected_count = 0;
    std::int64_t high_risk_pending_count = 0;
    std::int64_t source_bound_count = 0;
    std::vector<FactClaimRecord> claims;  // review order
};
void to_json(Json& json, const FactCheckBoardRecord& record);

// Review order: pending, disputed, verified, rejected, any other word; within
// a status high risk, then medium, then the rest; then oldest update first;
// ties keep the reader's order. Status and risk words compare exactly.
FactCheckBoardRecord build_fact_check_board(std::vector<FactClaimRecord> claims);

Result<FactCheckBoardRecord> get_fact_check_board(const OpenedProject& project);

}  // namespace folioxen
