/*
 * Tests get_quality_gates, which returns five fixed gates in a fixed order, from source to final,
 * each with its own checks and counts. When quality findings rows exist for the project, they
 * decide check statuses; when none exist, the workbench event stream is read instead. A
 * gate.failed event there makes the source gate show built-in demo findings that are never stored.
 * Any unreadable finding or event fails the whole read. The plain helpers for severity rank,
 * blocking and gate status aggregation are tested directly at the end.
 */
#include "delivery/quality_gates.h"

#include <gtest/gtest.h>

#include "delivery_fixture.h"
#include "tasks/events.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::DeliveryProjectTest;

// Fixture with a helper that records a read failure as non-fatal and returns no gates.
class QualityGatesTest : public DeliveryProjectTest {
protected:
    std::vector<QualityGateRecord> gates() {
        auto gates = get_quality_gates(project_);
        EXPECT_TRUE(gates.has_value()) << gates.error().message();
        return gates.value_or(std::vector<QualityGateRecord>{});
    }
};

// An untouched gate shows the given status, no block, no issues and the given number of passed
// checks.
void expect_untouched_gate(const QualityGateRecord& gate, std::string_view status, std::int64_t passed) {
    EXPECT_EQ(gate.status, status) << gate.gate_id;
    EXPECT_FALSE(gate.blocked) << gate.gate_id;
    EXPECT_EQ(gate.passed_count, passed) << gate.gate_id;
    EXPECT_EQ(gate.open_issue_count, 0) << gate.gate_id;
    EXPECT_EQ(gate.blocking_issue_count, 0) << gate.gate_id;
    EXPECT_TRUE(gate.issues.empty()) << gate.gate_id;
}

// A project without findings or a gate.failed event gives this table. The first three gates pass
// 3, 3 and 2 checks, and the revision and final gates are not checked.
void expect_empty_case(const std::vector<QualityGateRecord>& gates) {
    ASSERT_EQ(gates.size(), 5U);
    expect_untouched_gate(gates[0], GATE_STATUS_PASSED, 3);
    expect_untouched_gate(gates[1], GATE_STATUS_PASSED, 3);
    expect_untouched_gate(gates[2], GATE_STATUS_PASSED, 2);
    expect_untouched_gate(gates[3], GATE_STATUS_NOT_CHECKED, 0);
    expect_untouched_gate(gates[4], GATE_STATUS_NOT_CHECKED, 0);
}

// total_checks must equal the number of check records on every gate. blocking_stage equals
// gate_kind except on the final gate, whose stage is "finalize".
TEST_F(QualityGatesTest, FreshProjectShowsTheGateTableUntouched) {
    const std::vector<QualityGateRecord> evaluated = gates();
    expect_empty_case(evaluated);
    ASSERT_EQ(evaluated.size(), 5U);
    std::vector<std::string> ids, stages, kinds;
    for (const QualityGateRecord& gate : evaluated) {
        ids.push_back(gate.gate_id);
        stages.push_back(gate.blocking_stage);
        kinds.push_back(gate.gate_kind);
        EXPECT_EQ(gate.total_checks, static_cast<std::int64_t>(gate.checks.size()));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"source_gate", "draft_gate", "review_gate", "revision_gate", "final_gate"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"source", "draft", "review", "revision", "final"}));
    EXPECT_EQ(stages, (std::vector<std::string>{"source", "draft", "review", "revision", "finalize"}));
    EXPECT_EQ(evaluated[4].checks.at(0).code, "HIGH_RISK_FACTS");
    EXPECT_EQ(evaluated[4].checks.at(0).status, GATE_STATUS_NOT_CHECKED);
}

// The task.completed event does not affect the gates, but the gate.failed event puts demo findings
// on the source gate. Two of its three checks fail with critical severity and carry compact JSON
// locators. The third passes with no locator.
TEST_F(QualityGatesTest, GateFailedEventWithoutFindingsShowsTheDemoFindings) {
    insert_event("event-1", "task.completed");
    insert_event("event-2", "gate.failed");
    testing::ScopedTestClock clock("2026-07-11T09:00:00Z");
    const std::vector<QualityGateRecord> evaluated = gates();
    ASSERT_EQ(evaluated.size(), 5U);
    const QualityGateRecord& source = evaluated[0];
    EXPECT_EQ(source.status, GATE_STATUS_FAILED);
    EXPECT_TRUE(source.blocked);
    EXPECT_EQ(source.passed_count, 1);
    EXPECT_EQ(source.failed_count, 2);
    EXPECT_EQ(source.confirmation_count, 0);
    EXPECT_EQ(source.open_issue_count, 2);
    EXPECT_EQ(source.blocking_issue_count, 2);
    EXPECT_EQ(source.issues, (std::vector<std::string>{"来源包缺失两条关键来源。", "关键数据待用户确认，写作Agent不得继续执行。"}));
    ASSERT_EQ(source.checks.size(), 3U);
    EXPECT_EQ(source.checks[0].status, GATE_STATUS_FAILED);
    EXPECT_EQ(source.checks[0].severity, "critical");
    EXPECT_EQ(source.checks[0].locator, R"({"chapterId":"chapter-1"})");
    EXPECT_EQ(source.checks[0].issue_ids, (std::vector<std::string>{"issue-source-missing"}));
    EXPECT_EQ(source.checks[1].status, GATE_STATUS_FAILED);
    EXPECT_EQ(source.checks[1].locator, R"({"chapterId":"chapter-1","table":"fact_check"})");
    EXPECT_EQ(source.checks[2].status, GATE_STATUS_PASSED);
    EXPECT_EQ(source.checks[2].locator, std::nullopt);

    // Nothing was written: the board still shows no finding.
    Connection connection = connect();
    // The demo findings are only shown: the quality issue query still returns nothing.
    EXPECT_EQ(query_quality_issues(connection, project_.manifest.project_id)->size(), 0U);
}

// Resolved and dismissed findings still count as findings, so the gate.failed event no longer
// brings the demo. Being closed, they add no issue, and the table stays untouched.
TEST_F(QualityGatesTest, ClosedFindingsOnlyShowTheEmptyCaseWithoutDemo) {
    insert_event("event-1", "gate.failed");
    insert_finding("f1", "source_gate", "SOURCE_PACKET_PRESENT", "critical", "resolved");
    insert_finding("f2", "draft_gate", "DRAFT_EXISTS", "major", "dismissed");
    expect_empty_case(gates());
}

// An open warning turns its check and gate to needs-confirmation without blocking. The check
// message is the finding's message, which the fixture builds from the finding id.
TEST_F(QualityGatesTest, OpenWarningNeedsConfirmationWithoutBlocking) {
    insert_finding("f1", "draft_gate", "DRAFT_EXISTS", "warning", "open");
    const QualityGateRecord draft = gates().at(1);
    EXPECT_EQ(draft.status, GATE_STATUS_NEEDS_CONFIRMATION);
    EXPECT_FALSE(draft.blocked);
    EXPECT_EQ(draft.open_issue_count, 1);
    EXPECT_EQ(draft.blocking_issue_count, 0);
    EXPECT_EQ(draft.confirmation_count, 1);
    EXPECT_EQ(draft.checks.at(0).status, GATE_STATUS_NEEDS_CONFIRMATION);
    EXPECT_FALSE(draft.checks.at(0).blocking);
    EXPECT_EQ(draft.checks.at(0).message, "message f1");
}

// A finding whose check code matches no check still counts as a blocking open issue for its gate.
// That fails the review gate, while both review checks still pass. A finding for a gate that does
// not exist is dropped, so the draft gate stays passed.
TEST_F(QualityGatesTest, UnknownCheckCountsForTheGateAndUnknownGateIsIgnored) {
    insert_finding("f1", "review_gate", "NOT_A_CHECK", "critical", "open");
    insert_finding("f2", "nowhere_gate", "DRAFT_EXISTS", "critical", "open");
    const std::vector<QualityGateRecord> evaluated = gates();
    const QualityGateRecord& review = evaluated.at(2);
    EXPECT_EQ(review.status, GATE_STATUS_FAILED);
    EXPECT_TRUE(review.blocked);
    EXPECT_EQ(review.open_issue_count, 1);
    EXPECT_EQ(review.passed_count, 2);
    EXPECT_EQ(review.issues, (std::vector<std::string>{"message f1"}));
    EXPECT_EQ(evaluated.at(1).status, GATE_STATUS_PASSED);
}

// The stored locator is rewritten with sorted keys. A numeric sectionId is not taken as the
// issue's section_id.
TEST_F(QualityGatesTest, LocatorIsWrittenWithSortedKeysAndNumericSectionIdIsNoSection) {
    insert_finding("f1", "source_gate", "TIME_BOUNDARY_SET", "major", "open", "2026-07-11T08:00:00Z",
                   R"({"table":"t","sectionId":7})");
    // TIME_BOUNDARY_SET is the third check of the source gate.
    const QualityGateCheckRecord check = gates().at(0).checks.at(2);
    EXPECT_EQ(check.locator, R"({"sectionId":7,"table":"t"})");
    Connection connection = connect();
    auto issues = query_quality_issues(connection, project_.manifest.project_id);
    ASSERT_TRUE(issues.has_value());
    EXPECT_EQ(issues->at(0).section_id, std::nullopt);
}

// One unparsable locator fails the whole read as a database failure, even though the other finding
// is valid.
TEST_F(QualityGatesTest, ALocatorThatIsNotJsonFailsTheWholeRead) {
    insert_finding("f1", "source_gate", "SOURCE_PACKET_PRESENT", "critical", "open");
    insert_finding("f2", "source_gate", "FACT_TABLE_PRESENT", "critical", "open", "2026-07-11T08:00:01Z",
                   "{not json");
    auto evaluated = get_quality_gates(project_);
    ASSERT_FALSE(evaluated.has_value());
    EXPECT_EQ(evaluated.error().kind(), ErrorKind::DatabaseFailure);
}

// Without findings the gates read the event stream, and fail exactly where
// the event list fails, with its error: any row the stream's reader refuses
// (a payload that is not JSON, a counter that is not an integer, a text
// stored as a blob); of two faulty rows, the first in stream order decides.
TEST_F(QualityGatesTest, AnEventStreamThatCannotBeReadFailsOnlyWithoutFindings) {
    // By default a case damages the stream with no findings present and expects the read to fail.
    struct Case {
        std::string_view name;
        std::vector<std::string_view> damage;  // statements run after event-1 and the gate.failed event-2
        bool with_findings = false;
        bool fails = true;
    };
    // Reformatted JSON that still parses must not fail. The source gate then stays blocked by the
    // gate.failed event. In the stream-order case, event-1 is moved later, so event-2's blob
    // message is reached first and its error must be the one reported.
    const Case cases[] = {
        {"damaged gate.failed payload", {"UPDATE workbench_events SET payload_json = '{\"reason\":' WHERE id = 'event-2'"}},
        {"damaged payload of another event",
         {"UPDATE workbench_events SET payload_json = 'not json' WHERE id = 'event-1'"}},
        {"readable payload in another form",
         {"UPDATE workbench_events SET payload_json = '{ \"b\": 1, \"a\": [ ] }' WHERE id = 'event-2'"},
         false,
         false},
        {"completed units stored as text",
         {"UPDATE workbench_events SET completed_units = 'three' WHERE id = 'event-1'"}},
        {"total units stored as a real number", {"UPDATE workbench_events SET total_units = 2.5 WHERE id = 'event-1'"}},
        {"charged points stored as text",
         {"UPDATE workbench_events SET charged_points_delta = '1 point' WHERE id = 'event-2'"}},
        {"message stored as a blob", {"UPDATE workbench_events SET message = X'6576656e74' WHERE id = 'event-2'"}},
        {"task id stored as a blob", {"UPDATE workbench_events SET task_id = X'74' WHERE id = 'event-1'"}},
        {"the first faulty row in stream order, not in storage order",
         {"UPDATE workbench_events SET completed_units = 'three', occurred_at = '2026-07-12T00:00:00Z' "
          "WHERE id = 'event-1'",
          "UPDATE workbench_events SET message = X'6576656e74' WHERE id = 'event-2'"}},
        {"findings decide without the stream",
         {"UPDATE workbench_events SET payload_json = 'not json', completed_units = 'three' WHERE id = 'event-2'"},
         true,
         false},
    };
    // Both tables are emptied and refilled each round so that cases do not leak into each other.
    for (const Case& test_case : cases) {
        execute("DELETE FROM workbench_events");
        execute("DELETE FROM quality_findings");
        insert_event("event-1", "task.completed");
        insert_event("event-2", "gate.failed");
        for (std::string_view statement : test_case.damage) execute(statement);
        // A resolved finding is enough for the findings path to decide the gates without reading
        // the stream.
        if (test_case.with_findings) insert_finding("f1", "draft_gate", "DRAFT_EXISTS", "warning", "resolved");

        auto evaluated = get_quality_gates(project_);
        // The event list is read alongside the gates, as the reference for the expected failure
        // and its message.
        auto events = list_agent_events(project_);
        if (!test_case.fails) {
            ASSERT_TRUE(evaluated.has_value()) << test_case.name << ": " << evaluated.error().message();
            // The source gate is blocked only by the demo from gate.failed, and only when no
            // findings exist.
            EXPECT_EQ(evaluated->front().blocked, !test_case.with_findings) << test_case.name;
            continue;
        }
        ASSERT_FALSE(events.has_value()) << test_case.name;
        ASSERT_FALSE(evaluated.has_value()) << test_case.name;
        EXPECT_EQ(evaluated.error().kind(), ErrorKind::DatabaseFailure) << test_case.name;
        // The gates must fail with exactly the event reader's message, not a message of their own.
        EXPECT_EQ(evaluated.error().message(), events.error().message()) << test_case.name;
    }
}

// One severity case: the severities of the issues and the worst one expected, or none for no
// issues.
struct SeverityCase {
    std::vector<std::string> severities;
    std::optional<std::string> worst;
};

// Worst means the highest rank. critical outranks major, minor outranks info and warning outranks
// info. On equal ranks the later issue wins. Matching is case-sensitive: "Critical" ranks 0, the
// same as info, so "info" after it wins.
TEST(QualityIssueSeverity, WorstKeepsTheLastOfEqualRanks) {
    const SeverityCase cases[] = {
        {{}, std::nullopt},
        {{"info", "minor"}, "minor"},
        {{"major", "critical"}, "critical"},
        {{"critical", "major"}, "critical"},
        {{"Critical", "info"}, "info"},
        {{"warning", "info"}, "warning"},
    };
    for (const SeverityCase& test_case : cases) {
        std::vector<QualityIssueRecord> issues;
        for (const std::string& severity : test_case.severities) {
            QualityIssueRecord issue;
            issue.severity = severity;
            issues.push_back(std::move(issue));
        }
        std::vector<const QualityIssueRecord*> pointers;
        // Pointers are taken only after issues is fully built, so later pushes cannot move the
        // elements.
        for (const QualityIssueRecord& issue : issues) pointers.push_back(&issue);
        EXPECT_EQ(worst_quality_issue_severity(pointers), test_case.worst) << ::testing::PrintToString(test_case.severities);
    }
    // Blocking also matches exact text. "Critical" is not a blocking severity, and "Resolved" is
    // not taken as closed, so a critical issue with that status still blocks.
    // needs_user_confirmation counts as open.
    EXPECT_FALSE(quality_issue_is_blocking("Critical", "open"));
    EXPECT_EQ(quality_issue_severity_rank("Critical"), 0);
    EXPECT_TRUE(quality_issue_is_blocking("major", "needs_user_confirmation"));
    EXPECT_FALSE(quality_issue_is_blocking("critical", "resolved"));
    EXPECT_TRUE(quality_issue_is_blocking("critical", "Resolved"));
}

// Rules apply in this order. Blocked fails regardless of checks. No checks passes. Any failed
// check fails the gate, then needs-confirmation, then checking, then not-checked. A passed check
// combined with not-applicable still passes.
TEST(QualityGateStatus, FirstRuleThatAppliesWins) {
    struct Case {
        std::vector<std::string_view> statuses;
        bool blocked;
        std::string_view expected;
    };
    const Case cases[] = {
        {{GATE_STATUS_PASSED}, true, GATE_STATUS_FAILED},
        {{}, false, GATE_STATUS_PASSED},
        {{GATE_STATUS_NEEDS_CONFIRMATION, GATE_STATUS_FAILED}, false, GATE_STATUS_FAILED},
        {{GATE_STATUS_CHECKING, GATE_STATUS_NEEDS_CONFIRMATION}, false, GATE_STATUS_NEEDS_CONFIRMATION},
        {{GATE_STATUS_NOT_CHECKED, GATE_STATUS_CHECKING}, false, GATE_STATUS_CHECKING},
        {{GATE_STATUS_PASSED, GATE_STATUS_NOT_APPLICABLE}, false, GATE_STATUS_PASSED},
        {{GATE_STATUS_PASSED, GATE_STATUS_NOT_CHECKED}, false, GATE_STATUS_NOT_CHECKED},
    };
    for (const Case& test_case : cases) {
        std::vector<QualityGateCheckRecord> checks;
        for (std::string_view status : test_case.statuses) {
            QualityGateCheckRecord check;
            check.status = std::string(status);
            checks.push_back(std::move(check));
        }
        EXPECT_EQ(quality_gate_status(checks, test_case.blocked), test_case.expected);
    }
}

}  // namespace
}  // namespace folioxen
