/*
 * Turns quality findings into the five fixed gates the workbench shows. A constexpr table lists
 * each gate with its checks and each check's status when nothing is open. evaluate_gate keeps the
 * gate's unclosed findings and hands them to evaluate_check once per check. It then derives the
 * gate's status and counters from the evaluated checks. get_quality_gates reads the stored
 * findings; only when there are none does it evaluate the demonstration findings, chosen by
 * whether the event stream holds a gate.failed event.
 */
#include "delivery/quality_gates.h"

#include "base/json_record.h"
#include "store/event_rows.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace folioxen {

namespace {

// A check is matched to findings by exact equality of code with a finding's check_code.
// default_status is the check's status for as long as none of its findings is open.
struct QualityGateCheckDefinition {
    std::string_view code;
    std::string_view label;
    std::string_view default_status;
};

// gate_id is matched exactly against a finding's gate_id. checks views one of the constexpr arrays
// below, which have static storage, so the span never dangles.
struct QualityGateDefinition {
    std::string_view gate_id;
    std::string_view gate_name;
    std::string_view gate_kind;
    std::string_view blocking_stage;
    std::span<const QualityGateCheckDefinition> checks;
};

constexpr std::array source_checks = {
    QualityGateCheckDefinition{"SOURCE_PACKET_PRESENT", "来源包存在", GATE_STATUS_PASSED},
    QualityGateCheckDefinition{"FACT_TABLE_PRESENT", "事实核查表存在", GATE_STATUS_PASSED},
    QualityGateCheckDefinition{"TIME_BOUNDARY_SET", "时间边界明确", GATE_STATUS_PASSED},
};
constexpr std::array draft_checks = {
    QualityGateCheckDefinition{"DRAFT_EXISTS", "初稿文件存在", GATE_STATUS_PASSED},
    QualityGateCheckDefinition{"SECTION_COMPLETE", "分节完整", GATE_STATUS_PASSED},
    QualityGateCheckDefinition{"UPSTREAM_STALE", "上游依赖未过期", GATE_STATUS_PASSED},
};
constexpr std::array review_checks = {
    QualityGateCheckDefinition{"REVIEW_REPORT_ONLY", "审稿Agent只输出报告", GATE_STATUS_PASSED},
    QualityGateCheckDefinition{"ARGUMENT_BOUNDARY", "论证边界问题已记录", GATE_STATUS_PASSED},
};
// Checks defined as not-checked keep that status while they have no open finding. The revision and
// final gates therefore report not-checked rather than passed until a finding exists for them.
constexpr std::array revision_checks = {
    QualityGateCheckDefinition{"ADOPTION_DECISIONS", "采纳建议有状态", GATE_STATUS_NOT_CHECKED},
};
constexpr std::array final_checks = {
    QualityGateCheckDefinition{"HIGH_RISK_FACTS", "高风险事实已处理", GATE_STATUS_NOT_CHECKED},
};

// The final gate's kind is "final" while the stage it blocks is "finalize".
constexpr std::array gate_definitions = {
    QualityGateDefinition{"source_gate", "资料门禁", "source", "source", source_checks},
    QualityGateDefinition{"draft_gate", "初稿门禁", "draft", "draft", draft_checks},
    QualityGateDefinition{"review_gate", "审稿门禁", "review", "review", review_checks},
    QualityGateDefinition{"revision_gate", "修订门禁", "revision", "revision", revision_checks},
    QualityGateDefinition{"final_gate", "定稿门禁", "final", "finalize", final_checks},
};

// Reads the blocking flag set when the finding was read, and that flag already excludes closed
// findings.
bool any_blocking(std::span<const QualityIssueRecord* const> issues) {
    return std::ranges::any_of(issues, [](const QualityIssueRecord* issue) { return issue->blocking; });
}

// A locator is parsed JSON and so always serialisable; keys come out sorted.
std::optional<std::string> compact_locator(const Json& locator) {
    // A finding with no locator leaves the check's locator empty instead of holding the text null.
    if (locator.is_null()) return std::nullopt;
    auto text = to_compact_json(locator, "locator");
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Example: this check's open findings are a major needs_user_confirmation finding followed by a
// warning open finding. The result is blocking true and status failed. It takes the message and
// locator of the major finding, which comes first in the given order (for stored findings,
// created_at then id). It also gets two issue ids and severity major. If the same findings were
// all warnings, the status would be needs-confirmation instead.
QualityGateCheckRecord evaluate_check(const QualityGateCheckDefinition& definition,
                                      std::span<const QualityIssueRecord* const> gate_open_issues) {
    std::vector<const QualityIssueRecord*> open;
    for (const QualityIssueRecord* issue : gate_open_issues) {
        if (issue->check_code == definition.code) open.push_back(issue);
    }
    QualityGateCheckRecord check;
    check.code = std::string(definition.code);
    check.label = std::string(definition.label);
    check.blocking = any_blocking(open);
    if (open.empty()) {
        check.status = std::string(definition.default_status);
    } else {
        check.status = std::string(check.blocking ? GATE_STATUS_FAILED : GATE_STATUS_NEEDS_CONFIRMATION);
        check.message = open.front()->message;
        check.locator = compact_locator(open.front()->locator);
    }
    // The issue ids keep the same order as the open findings.
    for (const QualityIssueRecord* issue : open) check.issue_ids.push_back(issue->issue_id);
    check.severity = worst_quality_issue_severity(open);
    return check;
}

// open holds pointers into issues that are used only during this call; the gate keeps copies of
// the messages, never the pointers. A finding counts here when its gate_id matches and its status
// is neither resolved nor dismissed.
QualityGateRecord evaluate_gate(const QualityGateDefinition& definition, std::span<const QualityIssueRecord> issues) {
    std::vector<const QualityIssueRecord*> open;
    for (const QualityIssueRecord& issue : issues) {
        if (issue.gate_id == definition.gate_id && !quality_issue_is_closed(issue.status)) open.push_back(&issue);
    }
    QualityGateRecord gate;
    gate.gate_id = std::string(definition.gate_id);
    gate.gate_name = std::string(definition.gate_name);
    gate.gate_kind = std::string(definition.gate_kind);
    gate.blocking_stage = std::string(definition.blocking_stage);
    // blocked looks at every open finding of the gate, including ones whose check code names no
    // check. Such a finding can fail the gate while every check still shows its default status.
    gate.blocked = any_blocking(open);
    for (const QualityGateCheckDefinition& check : definition.checks) gate.checks.push_back(evaluate_check(check, open));
    // Needs the checks evaluated first, since the status is computed from them.
    gate.status = std::string(quality_gate_status(gate.checks, gate.blocked));
    gate.total_checks = static_cast<std::int64_t>(gate.checks.size());
    // Only three statuses are counted, so a not-checked check adds to none of the counters. passed
    // plus failed plus confirmation can therefore be less than total_checks.
    for (const QualityGateCheckRecord& check : gate.checks) {
        if (check.status == GATE_STATUS_PASSED) ++gate.passed_count;
        if (check.status == GATE_STATUS_FAILED) ++gate.failed_count;
        if (check.status == GATE_STATUS_NEEDS_CONFIRMATION) ++gate.confirmation_count;
    }
    // Like blocked, these counts and the message list include findings whose check code matches no
    // check.
    gate.open_issue_count = static_cast<std::int64_t>(open.size());
    for (const QualityIssueRecord* issue : open) {
        if (issue->blocking) ++gate.blocking_issue_count;
        gate.issues.push_back(issue->message);
    }
    return gate;
}

// Whether the project's event stream holds a `gate.failed` event. Every row
// is read by the stream's own row reader, so a stream that the event list
// cannot read fails here too. The rows are scanned in storage order (the
// answer does not depend on the order); since the first faulty row met that
// way need not be the stream's first, a failure is reported as the read in
// stream order reports it, which is the event list's error.
Result<bool> has_gate_failed_event(const OpenedProject& project) {
    const std::string project_id = project.project_id();
    // Opens its own connection rather than reusing one from the caller.
    Connection connection = TRY(open_connection(project.db_path));
    // One read transaction: the scan and the read that reports a failure see
    // the same rows.
    const Transaction read = TRY(Transaction::begin(connection));
    bool found = false;
    Statement rows = TRY(prepare_event_rows_in_storage_order(connection, project_id));
    // The visitor never stops early, because found only latches. Every row is still read, so a
    // faulty row anywhere makes scanned an error.
    const Result<std::int64_t> scanned = visit_event_rows(
        rows, project_id, PayloadReading::ParseUnlessCompact,
        [&found](const WorkbenchEventView& event) { found = found || event.event_type == "gate.failed"; });
    if (scanned) return found;
    // Re-reads the same rows in stream order with a visitor that does nothing. When that read
    // fails, TRY returns its error, which is the error the event list would report.
    TRY(visit_event_run(connection, project_id, EventRowRun{}, PayloadReading::ParseUnlessCompact,
                        [](const WorkbenchEventView&) {}));
    return fail(scanned.error());  // not reached: the same rows fail in either order
}

}  // namespace

// Each pair gives the wire name of a check field as written by write_json_record.
template <>
struct RecordSchema<QualityGateCheckRecord> {
    using Record = QualityGateCheckRecord;
    static constexpr auto keys = std::tuple{
        field("code", &Record::code),
        field("label", &Record::label),
        field("status", &Record::status),
        field("message", &Record::message),
        field("locator", &Record::locator),
        field("issueIds", &Record::issue_ids),
        field("blocking", &Record::blocking),
        field("severity", &Record::severity),
    };
};

void to_json(Json& json, const QualityGateCheckRecord& record) {
    write_json_record(json, record);
}

// Wire names of the gate fields; checks is written through the check record's own schema.
template <>
struct RecordSchema<QualityGateRecord> {
    using Record = QualityGateRecord;
    static constexpr auto keys = std::tuple{
        field("gateId", &Record::gate_id),
        field("gateName", &Record::gate_name),
        field("gateKind", &Record::gate_kind),
        field("status", &Record::status),
        field("blocked", &Record::blocked),
        field("totalChecks", &Record::total_checks),
        field("passedCount", &Record::passed_count),
        field("failedCount", &Record::failed_count),
        field("confirmationCount", &Record::confirmation_count),
        field("blockingStage", &Record::blocking_stage),
        field("openIssueCount", &Record::open_issue_count),
        field("blockingIssueCount", &Record::blocking_issue_count),
        field("issues", &Record::issues),
        field("checks", &Record::checks),
    };
};

void to_json(Json& json, const QualityGateRecord& record) {
    write_json_record(json, record);
}

// Precedence: a blocked gate fails. Otherwise, no checks means passed, then any failed, any
// needs-confirmation and any checking win in that order. Failing those, the gate passes only when
// each check is passed or not applicable. Example: a draft gate with no open finding has three
// passed checks and so passes. A revision gate with none has one not-checked check and reports not
// checked.
std::string_view quality_gate_status(std::span<const QualityGateCheckRecord> checks, bool blocked) {
    if (blocked) return GATE_STATUS_FAILED;
    if (checks.empty()) return GATE_STATUS_PASSED;
    const auto any_status = [&](std::string_view status) {
        return std::ranges::any_of(checks, [&](const QualityGateCheckRecord& check) { return check.status == status; });
    };
    if (any_status(GATE_STATUS_FAILED)) return GATE_STATUS_FAILED;
    if (any_status(GATE_STATUS_NEEDS_CONFIRMATION)) return GATE_STATUS_NEEDS_CONFIRMATION;
    if (any_status(GATE_STATUS_CHECKING)) return GATE_STATUS_CHECKING;
    const bool all_passed = std::ranges::all_of(checks, [](const QualityGateCheckRecord& check) {
        return check.status == GATE_STATUS_PASSED || check.status == GATE_STATUS_NOT_APPLICABLE;
    });
    return all_passed ? GATE_STATUS_PASSED : GATE_STATUS_NOT_CHECKED;
}

// The output follows the table order: source, draft, review, revision and final gate. Each gate
// scans the whole findings list.
std::vector<QualityGateRecord> quality_gate_records_from_issues(std::span<const QualityIssueRecord> issues) {
    std::vector<QualityGateRecord> gates;
    for (const QualityGateDefinition& definition : gate_definitions) gates.push_back(evaluate_gate(definition, issues));
    return gates;
}

Result<std::vector<QualityGateRecord>> get_quality_gates(const OpenedProject& project) {
    std::vector<QualityIssueRecord> issues;
    {
        // The block ends this connection before has_gate_failed_event opens another.
        Connection connection = TRY(open_connection(project.db_path));
        issues = TRY(query_quality_issues(connection, project.manifest.project_id));
    }
    // Any stored finding suppresses the fallback, even a closed one or one of an unknown gate. A
    // project whose findings are all resolved therefore gets the default statuses, not the
    // demonstration findings.
    if (!issues.empty()) return quality_gate_records_from_issues(issues);

    const bool gate_failed = TRY(has_gate_failed_event(project));
    // Example with a gate.failed event: the source gate gets a critical open finding and a major
    // needs_user_confirmation finding, and both block. The gate fails with two failed checks, one
    // passed check and two blocking issues. Without the event the list is empty and every gate
    // shows its defaults.
    return quality_gate_records_from_issues(demo_quality_issues(project.manifest.project_id, gate_failed));
}

}  // namespace folioxen
