/*
 * Reads a project's quality findings from the quality_findings table. It also holds the small
 * rules every reader shares: which statuses close a finding, how severities rank and when a
 * finding blocks. Each row is mapped in full before section_id and blocking are derived from it.
 * Blocking is computed by the same function for stored rows and for the demonstration findings
 * built here. Gate evaluation builds on the closed test, the blocking flag and
 * worst_quality_issue_severity.
 */
#include "delivery/quality_issues.h"

#include <tuple>
#include <utility>

#include "base/json_record.h"

namespace folioxen {

namespace {

// gate_code and finding_code fill gate_id and check_code. This ordering is the one gates rely on
// when they pick a check's first open finding.
constexpr std::string_view quality_issues_sql = R"sql(
SELECT id, project_id, chapter_id, task_id, gate_code, finding_code, severity, status,
       artifact_id, locator_json, message, created_at, resolved_at
FROM quality_findings
WHERE project_id = ?1
ORDER BY created_at, id
)sql";

// Only a string member counts, so a locator with a numeric sectionId, or a locator that is an
// array, gives none.
std::optional<std::string> locator_section_id(const Json& locator) {
    if (!locator.is_object()) return std::nullopt;
    const auto member = locator.find("sectionId");
    if (member == locator.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Maps one row of quality_issues_sql; damaged rows are database failures,
// since nothing but the database could have put them there.
Result<QualityIssueRecord> quality_issue_from_row(const Statement& row) {
    QualityIssueRecord record;
    record.issue_id = TRY(row.text(0));
    record.project_id = TRY(uuid_column(row, 1));
    record.chapter_id = TRY(row.optional_text(2));
    record.task_id = TRY(row.optional_text(3));
    record.gate_id = TRY(row.text(4));
    record.check_code = TRY(row.text(5));
    record.severity = TRY(row.text(6));
    record.status = TRY(row.text(7));
    record.artifact_id = TRY(row.optional_text(8));
    // A NULL column leaves the locator null. Text that does not parse becomes a DatabaseFailure
    // carrying the parser's message.
    if (const std::optional<std::string> locator_json = TRY(row.optional_text(9))) {
        auto locator = parse_json(*locator_json, "locator_json");
        if (!locator) return fail(LocalCoreError::database_failure(locator.error().message()));
        record.locator = std::move(*locator);
    }
    record.message = TRY(row.text(10));
    record.created_at = TRY(row.text(11));
    record.resolved_at = TRY(row.optional_text(12));
    // Derived last, from the fields just read.
    record.section_id = locator_section_id(record.locator);
    record.blocking = quality_issue_is_blocking(record.severity, record.status);
    return record;
}

// Every demonstration finding belongs to source_gate. chapter_id and section_id stay empty, so the
// chapterId in a demo locator appears only inside locator.
QualityIssueRecord demo_issue(const Uuid& project_id, std::string issue_id, std::string check_code,
                              std::string severity, std::string status, std::string message, Json locator) {
    QualityIssueRecord record;
    record.issue_id = std::move(issue_id);
    record.project_id = project_id;
    record.gate_id = "source_gate";
    record.check_code = std::move(check_code);
    record.severity = std::move(severity);
    record.status = std::move(status);
    record.message = std::move(message);
    record.locator = std::move(locator);
    record.blocking = quality_issue_is_blocking(record.severity, record.status);
    record.created_at = utc_now();
    return record;
}

}  // namespace

// projectId is computed as the UUID's text; every other key copies its field.
template <>
struct RecordSchema<QualityIssueRecord> {
    using Record = QualityIssueRecord;
    static constexpr auto keys = std::tuple{
        field("issueId", &Record::issue_id),
        computed_field("projectId", [](const Record& record) { return record.project_id.to_string(); }),
        field("gateId", &Record::gate_id),
        field("checkCode", &Record::check_code),
        field("severity", &Record::severity),
        field("status", &Record::status),
        field("message", &Record::message),
        field("locator", &Record::locator),
        field("blocking", &Record::blocking),
        field("taskId", &Record::task_id),
        field("artifactId", &Record::artifact_id),
        field("chapterId", &Record::chapter_id),
        field("sectionId", &Record::section_id),
        field("createdAt", &Record::created_at),
        field("resolvedAt", &Record::resolved_at),
    };
};

void to_json(Json& json, const QualityIssueRecord& record) {
    write_json_record(json, record);
}

bool quality_issue_is_closed(std::string_view status) {
    return status == "resolved" || status == "dismissed";
}

// Unknown text ranks lowest, so minor and any misspelt severity both give 0.
int quality_issue_severity_rank(std::string_view severity) {
    if (severity == "critical") return 3;
    if (severity == "major") return 2;
    if (severity == "warning") return 1;
    return 0;
}

// Example: major with needs_user_confirmation blocks; critical with dismissed does not. Critical
// with a capital C does not block either, because the comparison is exact.
bool quality_issue_is_blocking(std::string_view severity, std::string_view status) {
    return (severity == "critical" || severity == "major") && !quality_issue_is_closed(status);
}

// The >= lets a later finding replace one of equal rank. This changes the result only at rank 0,
// where the texts can differ: severities minor then info return info.
std::optional<std::string> worst_quality_issue_severity(std::span<const QualityIssueRecord* const> issues) {
    const QualityIssueRecord* worst = nullptr;
    for (const QualityIssueRecord* issue : issues) {
        if (worst == nullptr ||
            quality_issue_severity_rank(issue->severity) >= quality_issue_severity_rank(worst->severity)) {
            worst = issue;
        }
    }
    if (worst == nullptr) return std::nullopt;
    return worst->severity;
}

// One bad row fails the whole read; no partial list comes back.
Result<std::vector<QualityIssueRecord>> query_quality_issues(Connection& connection, const Uuid& project_id) {
    return query_rows(connection, quality_issues_sql, {project_id.to_string()}, quality_issue_from_row);
}

// The findings are built fresh on each call, so their created_at differs from call to call.
std::vector<QualityIssueRecord> demo_quality_issues(const Uuid& project_id, bool gate_failed) {
    if (!gate_failed) return {};
    std::vector<QualityIssueRecord> issues;
    issues.push_back(demo_issue(project_id, "issue-source-missing", "SOURCE_PACKET_PRESENT", "critical", "open",
                                "来源包缺失两条关键来源。", Json{{"chapterId", "chapter-1"}}));
    issues.push_back(demo_issue(project_id, "issue-fact-pending", "FACT_TABLE_PRESENT", "major",
                                "needs_user_confirmation", "关键数据待用户确认，写作Agent不得继续执行。",
                                Json{{"chapterId", "chapter-1"}, {"table", "fact_check"}}));
    return issues;
}

}  // namespace folioxen
