// The claim reader and the fact-check board: review order, counters and the
// rows the reader refuses.

#include "evidence/fact_claims.h"

#include <gtest/gtest.h>

#include "evidence/evidence_fixture.h"

namespace folioxen {
namespace {

using testing::ChunkRow;
using testing::ClaimRow;
using testing::SourceRow;

// Builds on the shared evidence fixture: each test fills project_ through rows, then reads back
// either the board or the reader.
class FactCheckBoardTest : public testing::EvidenceProjectTest {
protected:
    // Reduces a board to its claim ids in board order, so one comparison of strings checks the
    // ordering.
    std::vector<std::string> board_ids(const FactCheckBoardRecord& board) {
        std::vector<std::string> ids;
        for (const FactClaimRecord& claim : board.claims) ids.push_back(claim.claim_id);
        return ids;
    }
};

// Even with no claims the board is a value, not an error. The dump fixes every counter at zero and
// pins the key spelling of the JSON form.
TEST_F(FactCheckBoardTest, EmptyProjectHasZeroCounters) {
    auto board = get_fact_check_board(project_);
    ASSERT_TRUE(board.has_value()) << board.error().message();
    Json json = *board;
    EXPECT_EQ(json.dump(), R"({"claims":[],"disputedCount":0,"highRiskPendingCount":0,"pendingCount":0,)"
                           R"("rejectedCount":0,"sourceBoundCount":0,"totalClaims":0,"verifiedCount":0})");
}

// Expected order, traced from the cases. First by status: pending, disputed, verified, rejected,
// then spellings outside those words ("Pending", "open"). Next by risk high, medium, low, where
// "High" ranks like low. Then older update first, then id. Counters count only exact words, so
// "Pending" is neither pending nor high-risk pending.
TEST_F(FactCheckBoardTest, OrdersByStatusRiskAndUpdateAndCountsExactWords) {
    struct Case {
        const char* id;
        const char* status;
        const char* risk;
        const char* updated_at;
    };
    // Listed in the order the board must show them.
    const Case cases[] = {
        {"p-high", "pending", "high", "2026-03-01T00:00:00Z"},
        {"p-low", "pending", "low", "2026-01-01T00:00:00Z"},
        {"d-high", "disputed", "high", "2026-01-01T00:00:00Z"},
        {"v-medium", "verified", "medium", "2026-05-01T00:00:00Z"},
        {"v-a", "verified", "low", "2026-02-01T00:00:00Z"},
        {"v-b", "verified", "High", "2026-02-01T00:00:00Z"},  // "High" ranks like low; equal time: id decides
        {"v-c", "verified", "low", "2026-04-01T00:00:00Z"},
        {"r", "rejected", "high", "2026-01-01T00:00:00Z"},
        {"x-pending", "Pending", "high", "2026-01-01T00:00:00Z"},
        {"x-open", "open", "low", "2026-02-01T00:00:00Z"},
    };
    // Inserted in reverse so the reader's order is not the expected one.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        rows.claim({.id = it->id, .text = "claim", .status = it->status, .risk_level = it->risk,
                    .updated_at = it->updated_at});
    }
    rows.source({.id = "s1"});
    rows.chunk({.id = "c1", .source_id = "s1", .ordinal = 0, .text = "one"});
    rows.chunk({.id = "c2", .source_id = "s1", .ordinal = 1, .text = "two"});
    // Two bindings on v-a and one contradicting binding on x-open make two source-bound claims,
    // not three. The counter counts claims with any binding, whatever its support type.
    rows.bind("v-a", "c1", "supports");
    rows.bind("v-a", "c2", "context");
    rows.bind("x-open", "c1", "contradicts");

    auto board = get_fact_check_board(project_);
    ASSERT_TRUE(board.has_value()) << board.error().message();
    std::vector<std::string> expected;
    for (const Case& item : cases) expected.push_back(item.id);
    EXPECT_EQ(board_ids(*board), expected);
    EXPECT_EQ(board->total_claims, 10);
    EXPECT_EQ(board->pending_count, 2);
    EXPECT_EQ(board->disputed_count, 1);
    EXPECT_EQ(board->verified_count, 4);
    EXPECT_EQ(board->rejected_count, 1);
    EXPECT_EQ(board->high_risk_pending_count, 1);
    EXPECT_EQ(board->source_bound_count, 2);

    // v-a is fifth in the expected order, after p-high, p-low, d-high and v-medium.
    const FactClaimRecord& bound = board->claims[4];
    ASSERT_EQ(bound.claim_id, "v-a");
    ASSERT_EQ(bound.source_bindings.size(), 2U);
    // "context" sorts before "supports", so c2 comes first although c1 was bound first.
    EXPECT_EQ(bound.source_bindings[0].support_type, "context");  // by support type, then chunk
    EXPECT_EQ(bound.source_bindings[0].chunk_id, "c2");
    EXPECT_EQ(bound.source_bindings[0].source_id, "s1");
}

// With no claim id the reader lists only the given project's claims. Asking for another project's
// claim by id gives an empty list, not an error.
TEST_F(FactCheckBoardTest, ReaderKeepsToTheProjectAndTheGivenClaim) {
    const std::string other = rows.foreign_project();
    rows.claim({.id = "mine", .text = "a"});
    rows.claim({.id = "theirs", .text = "b", .project_id = other});
    auto connection = open_connection(project_.db_path);
    ASSERT_TRUE(connection.has_value());

    auto all = query_fact_claims_by_id(*connection, project_.project_id(), std::nullopt);
    ASSERT_TRUE(all.has_value()) << all.error().message();
    ASSERT_EQ(all->size(), 1U);
    EXPECT_EQ(all->front().claim_id, "mine");
    EXPECT_EQ(all->front().project_id, project_.project_id());

    auto foreign = query_fact_claims_by_id(*connection, project_.project_id(), std::string_view("theirs"));
    ASSERT_TRUE(foreign.has_value());
    EXPECT_TRUE(foreign->empty());
}

// Once the bound paragraph is gone, the board shows the claim with no bindings and no longer
// counts it as source bound.
TEST_F(FactCheckBoardTest, BindingGoesWithItsParagraph) {
    rows.source({.id = "s1"});
    rows.chunk({.id = "c1", .source_id = "s1", .text = "one"});
    rows.claim({.id = "k", .text = "claim"});
    rows.bind("k", "c1", "supports");
    rows.execute("DELETE FROM source_chunks WHERE source_id = 's1'");  // what a re-import does first

    auto board = get_fact_check_board(project_);
    ASSERT_TRUE(board.has_value()) << board.error().message();
    EXPECT_TRUE(board->claims.front().source_bindings.empty());
    EXPECT_EQ(board->source_bound_count, 0);
}

// One damaged row is not skipped: the whole board read fails as a database failure.
TEST_F(FactCheckBoardTest, NullRiskLevelFailsTheWholeBoard) {
    rows.claim({.id = "fine", .text = "t"});
    rows.claim({.id = "damaged", .text = "t", .risk_level = std::nullopt});
    auto board = get_fact_check_board(project_);
    ASSERT_FALSE(board.has_value());
    EXPECT_EQ(board.error().kind(), ErrorKind::DatabaseFailure);
}

TEST_F(FactCheckBoardTest, StoredProjectIdThatIsNotAUuidFailsTheRead) {
    auto connection = open_connection(project_.db_path);
    ASSERT_TRUE(connection.has_value());
    // Foreign key checks are switched off so the row can carry a project id that names no project.
    ASSERT_TRUE(connection->execute("PRAGMA foreign_keys = OFF").has_value());
    ASSERT_TRUE(connection
                    ->execute("INSERT INTO fact_claims (id, project_id, claim_text, verification_status, risk_level, "
                              "created_at, updated_at) VALUES ('k', 'not-a-uuid', 't', 'pending', 'low', 'x', 'x')")
                    .has_value());
    // The row is found by its stored project id; reading that id back as a UUID is what makes the
    // read fail.
    auto read = query_fact_claims_by_id(*connection, "not-a-uuid", std::nullopt);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::DatabaseFailure);
}

}  // namespace
}  // namespace folioxen
