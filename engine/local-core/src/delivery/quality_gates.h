#pragma once

// The five fixed quality gates and their evaluation over the findings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "delivery/quality_issues.h"
#include "store/project.h"

namespace folioxen {

// The six status words of gates and checks, sent exactly as written.
inline constexpr std::string_view GATE_STATUS_PASSED = "已通过";
inline constexpr std::string_view GATE_STATUS_FAILED = "未通过";
inline constexpr std::string_view GATE_STATUS_NEEDS_CONFIRMATION = "需要用户确认";
inline constexpr std::string_view GATE_STATUS_CHECKING = "检查中";
inline constexpr std::string_view GATE_STATUS_NOT_CHECKED = "未检查";
inline constexpr std::string_view GATE_STATUS_NOT_APPLICABLE = "不适用";

struct QualityGateCheckRecord {
    std::string code;
    std::string label;
    std::string status;
    std::optional<std::string> message;  // of the first open finding
    std::optional<std::string> locator;  // the first open finding's locator as compact JSON
    std::vector<std::string> issue_ids;
    bool blocking = false;
    std::optional<std::string> severity;
};
void to_json(Json& json, const QualityGateCheckRecord& record);

struct QualityGateRecord {
    std::string gate_id;
    std::string gate_name;
    std::string gate_kind;
    std::string status;
    bool blocked = false;
    std::int64_t total_checks = 0;
    std::int64_t passed_count = 0;
    std::int64_t failed_count = 0;
    std::int64_t confirmation_count = 0;
    std::string blocking_stage;
    std::int64_t open_issue_count = 0;
    std::int64_t blocking_issue_count = 0;
    std::vector<std::string> issues;  // messages of the gate's open findings
    std::vector<QualityGateCheckRecord> checks;
};
void to_json(Json& json, const QualityGateRecord& record);

// The status of a gate from its evaluated checks; a blocked gate has failed.
std::string_view quality_gate_status(std::span<const QualityGateCheckRecord> checks, bool blocked);

// The five gates evaluated over the findings, given in any order. Findings of
// an unknown gate are ignored; a finding of a known gate with an unknown check
// code counts for the gate only. Never fails.
std::vector<QualityGateRecord> quality_gate_records_from_issues(std::span<const QualityIssueRecord> issues);

// The stored findings evaluated; a project with none falls back to the
// demonstration findings when its event stream holds a `gate.failed` event;
// a stream that the event list cannot read then fails with the list's error.
Result<std::vector<QualityGateRecord>> get_quality_gates(const OpenedProject& project);

}  // namespace folioxen
