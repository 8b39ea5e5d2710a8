#pragma once

// The project's quality findings as every area reads them. The task
// pipeline's recovery advice and its workflow simulation use this header; the
// gates and the issue board build on it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "store/db.h"

namespace folioxen {

// One finding. `blocking` and `section_id` are derived when the row is read.
struct QualityIssueRecord {
    std::string issue_id;
    Uuid project_id;
    std::string gate_id;
    std::string check_code;
    std::string severity;  // stored text, compared exactly
    std::string status;    // stored text, compared exactly
    std::string message;
    Json locator;  // null when the row holds none
    bool blocking = false;
    std::optional<std::string> task_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> chapter_id;
    std::optional<std::string> section_id;  // the locator's string member `sectionId`
    std::string created_at;
    std::optional<std::string> resolved_at;
};
void to_json(Json& json, const QualityIssueRecord& record);

// True exactly for "resolved" and "dismissed"; every other text is open.
bool quality_issue_is_closed(std::string_view status);

// critical 3, major 2, warning 1, any other text 0.
int quality_issue_severity_rank(std::string_view severity);

// Severity exactly critical or major, and not closed.
bool quality_issue_is_blocking(std::string_view severity, std::string_view status);

// The worst severity of the findings as stored; among equal ranks the last
// finding wins. None for an empty list.
std::optional<std::string> worst_quality_issue_severity(std::span<const QualityIssueRecord* const> issues);

// Every finding of the project, by created_at then id (text order). A row
// whose project id is not a UUID or whose locator is not JSON fails the whole
// read with DatabaseFailure. Reads on the caller's connection.
Result<std::vector<QualityIssueRecord>> query_quality_issues(Connection& connection, const Uuid& project_id);

// The two demonstration findings of the source gate when `gate_failed`,
// otherwise none; each takes its creation time from utc_now().
std::vector<QualityIssueRecord> demo_quality_issues(const Uuid& project_id, bool gate_failed);

}  // namespace folioxen
