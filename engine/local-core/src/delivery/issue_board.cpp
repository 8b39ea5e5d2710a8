/*
 * Builds the quality issue board. Stored findings are read from the project database, stably
 * sorted into working order, and counted in one pass, and to_json writes the board through its
 * RecordSchema key list. The status counters compare exact text, while the blocking and critical
 * counters ask quality_issue_is_closed instead.
 */
#include "delivery/issue_board.h"

#include "base/json_record.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace folioxen {

template <>
struct RecordSchema<QualityIssueBoardRecord> {
    using Record = QualityIssueBoardRecord;
    static constexpr auto keys = std::tuple{
        field("totalIssues", &Record::total_issues),
        field("openIssues", &Record::open_issues),
        field("blockingIssues", &Record::blocking_issues),
        field("needsConfirmation", &Record::needs_confirmation),
        field("resolvedIssues", &Record::resolved_issues),
        field("criticalIssues", &Record::critical_issues),
        field("issues", &Record::issues),
    };
};

void to_json(Json& json, const QualityIssueBoardRecord& record) {
    write_json_record(json, record);
}

int quality_issue_status_priority(std::string_view status) {
    if (status == "needs_user_confirmation") return 0;
    if (status == "open") return 1;
    if (status == "resolved") return 2;
    if (status == "dismissed") return 3;
    return 4;
}

QualityIssueBoardRecord build_quality_issue_board(std::vector<QualityIssueRecord> issues) {
    // For example, an open finding sorts before a resolved one whatever their severities, and two
    // open findings of equal severity keep their createdAt text order.
    std::ranges::stable_sort(issues, [](const QualityIssueRecord& left, const QualityIssueRecord& right) {
        const int left_priority = quality_issue_status_priority(left.status);
        const int right_priority = quality_issue_status_priority(right.status);
        if (left_priority != right_priority) return left_priority < right_priority;
        const int left_rank = quality_issue_severity_rank(left.severity);
        const int right_rank = quality_issue_severity_rank(right.severity);
        if (left_rank != right_rank) return left_rank > right_rank;
        return left.created_at < right.created_at;
    });

    QualityIssueBoardRecord board;
    board.total_issues = static_cast<std::int64_t>(issues.size());
    for (const QualityIssueRecord& issue : issues) {
        // A blocking or critical finding stops counting once quality_issue_is_closed reports it
        // closed. The other counters need no such check, because each matches one exact status.
        const bool closed = quality_issue_is_closed(issue.status);
        if (issue.status == "open") ++board.open_issues;
        if (issue.blocking && !closed) ++board.blocking_issues;
        if (issue.status == "needs_user_confirmation") ++board.needs_confirmation;
        if (issue.status == "resolved") ++board.resolved_issues;
        if (issue.severity == "critical" && !closed) ++board.critical_issues;
    }
    // Moved only after the counting loop, which reads the findings in place.
    board.issues = std::move(issues);
    return board;
}

Result<QualityIssueBoardRecord> get_quality_issue_board(const OpenedProject& project) {
    std::vector<QualityIssueRecord> issues;
    {
        Connection connection = TRY(open_connection(project.db_path));
        issues = TRY(query_quality_issues(connection, project.manifest.project_id));
    }
    return build_quality_issue_board(std::move(issues));
}

}  // namespace folioxen
