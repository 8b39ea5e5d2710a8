#pragma once

// The quality issue board: every stored finding in working order, with its
// counters. Unlike the gates it never shows demonstration findings.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "delivery/quality_issues.h"
#include "store/project.h"

namespace folioxen {

struct QualityIssueBoardRecord {
    std::int64_t total_issues = 0;
    std::int64_t open_issues = 0;          // status exactly "open"
    std::int64_t blocking_issues = 0;      // blocking and not closed
    std::int64_t needs_confirmation = 0;   // status exactly "needs_user_confirmation"
    std::int64_t resolved_issues = 0;      // status exactly "resolved"
    std::int64_t critical_issues = 0;      // severity exactly "critical" and not closed
    std::vector<QualityIssueRecord> issues;  // board order
};
void to_json(Json& json, const QualityIssueBoardRecord& record);

// needs_user_confirmation 0, open 1, resolved 2, dismissed 3, any other text 4.
int quality_issue_status_priority(std::string_view status);

// Sorts stably by status priority, then severity rank (worst first), then
// createdAt as bytes; findings equal on all three keep the given order.
QualityIssueBoardRecord build_quality_issue_board(std::vector<QualityIssueRecord> issues);

Result<QualityIssueBoardRecord> get_quality_issue_board(const OpenedProject& project);

}  // namespace folioxen
