/*
 * Checks get_quality_issue_board against findings inserted through the fixture: the order of
 * issues, the counters, and what never becomes an issue. board() fetches the board and falls back
 * to an empty record, so a failed fetch is reported without stopping the test. ids() reduces a
 * board to its issue ids in returned order, which keeps the order checks short.
 */
#include "delivery/issue_board.h"

#include <gtest/gtest.h>

#include "delivery_fixture.h"

namespace folioxen {
namespace {

using testing::DeliveryProjectTest;

class IssueBoardTest : public DeliveryProjectTest {
protected:
    QualityIssueBoardRecord board() {
        auto board = get_quality_issue_board(project_);
        EXPECT_TRUE(board.has_value()) << board.error().message();
        // An empty record makes later checks fail with readable mismatches instead of throwing.
        return board.value_or(QualityIssueBoardRecord{});
    }

    static std::vector<std::string> ids(const QualityIssueBoardRecord& board) {
        std::vector<std::string> ids;
        for (const QualityIssueRecord& issue : board.issues) ids.push_back(issue.issue_id);
        return ids;
    }
};

// A gate.failed event changes the gate view, yet it adds nothing here: every counter stays zero.
TEST_F(IssueBoardTest, EmptyEvenAfterAGateFailedEvent) {
    insert_event("event-1", "gate.failed");
    const QualityIssueBoardRecord empty = board();
    EXPECT_EQ(empty.total_issues, 0);
    EXPECT_EQ(empty.blocking_issues, 0);
    EXPECT_TRUE(empty.issues.empty());
}

// Issues are grouped by status in the order needs_user_confirmation, open, resolved, dismissed,
// and ordered by severity within each group. Only one of the three critical findings is counted as
// critical, and exactly two findings count as blocking.
TEST_F(IssueBoardTest, OrdersByStatusThenSeverityAndCounts) {
    insert_finding("a-open-warning", "draft_gate", "DRAFT_EXISTS", "warning", "open");
    insert_finding("b-confirm-major", "source_gate", "FACT_TABLE_PRESENT", "major", "needs_user_confirmation");
    insert_finding("c-resolved-critical", "source_gate", "SOURCE_PACKET_PRESENT", "critical", "resolved");
    insert_finding("d-open-critical", "review_gate", "ARGUMENT_BOUNDARY", "critical", "open");
    insert_finding("e-dismissed-critical", "final_gate", "HIGH_RISK_FACTS", "critical", "dismissed");
    const QualityIssueBoardRecord sorted = board();
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{"b-confirm-major", "d-open-critical", "a-open-warning",
                                                     "c-resolved-critical", "e-dismissed-critical"}));
    EXPECT_EQ(sorted.total_issues, 5);
    EXPECT_EQ(sorted.open_issues, 2);
    EXPECT_EQ(sorted.needs_confirmation, 1);
    EXPECT_EQ(sorted.resolved_issues, 1);
    EXPECT_EQ(sorted.blocking_issues, 2);
    EXPECT_EQ(sorted.critical_issues, 1);
}

// Within one status, the severity order is critical, major, warning, minor, info. Equal severities
// fall back to created_at ascending, then to id: x precedes z at the same second, and y comes one
// second later.
TEST_F(IssueBoardTest, TiesFallBackToCreationTimeThenId) {
    insert_finding("z", "draft_gate", "DRAFT_EXISTS", "major", "open", "2026-07-11T08:00:00Z");
    insert_finding("y", "draft_gate", "DRAFT_EXISTS", "major", "open", "2026-07-11T08:00:01Z");
    insert_finding("x", "draft_gate", "DRAFT_EXISTS", "major", "open", "2026-07-11T08:00:00Z");
    insert_finding("w-info", "draft_gate", "DRAFT_EXISTS", "info", "open", "2026-07-11T07:00:00Z");
    insert_finding("v-minor", "draft_gate", "DRAFT_EXISTS", "minor", "open", "2026-07-11T07:00:00Z");
    insert_finding("u-warning", "draft_gate", "DRAFT_EXISTS", "warning", "open", "2026-07-11T09:00:00Z");
    EXPECT_EQ(ids(board()), (std::vector<std::string>{"x", "z", "y", "u-warning", "v-minor", "w-info"}));
}

// Statuses are compared by exact case, so "Open" is not open. It sorts after dismissed and is left
// out of open_issues, yet it still counts as blocking and critical.
TEST_F(IssueBoardTest, UnknownStatusComesLastButStillBlocks) {
    insert_finding("a", "draft_gate", "DRAFT_EXISTS", "critical", "Open");
    insert_finding("b", "draft_gate", "DRAFT_EXISTS", "info", "dismissed");
    const QualityIssueBoardRecord sorted = board();
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(sorted.open_issues, 0);
    EXPECT_EQ(sorted.blocking_issues, 1);
    EXPECT_EQ(sorted.critical_issues, 1);
    EXPECT_EQ(sorted.total_issues, 2);
}

}  // namespace
}  // namespace folioxen
