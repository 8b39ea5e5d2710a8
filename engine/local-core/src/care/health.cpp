/*
 * Builds a project's health report from its database and files. get_project_health_workspace opens
 * one connection, counts missing current artifact files once and hands that count both to the
 * diagnostic integrity checks and to the facts, then queries stale marks, restricted sources, the
 * latest backup and delivery readiness. health_checks turns the integrity results and those facts
 * into check records. summarize_project_health sorts the records worst first, counts them by
 * status and derives the overall status. The RecordSchema specializations give both records their
 * camelCase JSON keys.
 */
#include "care/health.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json_record.h"
#include "care/backup.h"
#include "care/diagnostics.h"
#include "delivery/readiness.h"
#include "manuscript/artifacts.h"
#include "store/db.h"

namespace folioxen {

template <>
struct RecordSchema<ProjectHealthCheckRecord> {
    using Record = ProjectHealthCheckRecord;
    // Keys are written in this order; path, sourceId and artifactId are constant fields written as
    // null for every check.
    static constexpr auto keys = std::tuple{
        field("checkId", &Record::check_id),
        field("category", &Record::category),
        field("status", &Record::status),
        field("message", &Record::message),
        constant_field("path", nullptr),
        constant_field("sourceId", nullptr),
        constant_field("artifactId", nullptr),
        field("remediation", &Record::remediation),
    };
};

void to_json(Json& json, const ProjectHealthCheckRecord& record) {
    write_json_record(json, record);
}

template <>
struct RecordSchema<ProjectHealthWorkspaceRecord> {
    using Record = ProjectHealthWorkspaceRecord;
    static constexpr auto keys = std::tuple{
        field("overallStatus", &Record::overall_status),
        field("checkCount", &Record::check_count),
        field("passedCount", &Record::passed_count),
        field("warningCount", &Record::warning_count),
        field("failedCount", &Record::failed_count),
        field("staleArtifactCount", &Record::stale_artifact_count),
        field("missingArtifactCount", &Record::missing_artifact_count),
        field("restrictedSourceCount", &Record::restricted_source_count),
        field("latestBackupAt", &Record::latest_backup_at),
        field("checks", &Record::checks),
        field("updatedAt", &Record::updated_at),
    };
};

void to_json(Json& json, const ProjectHealthWorkspaceRecord& record) {
    write_json_record(json, record);
}

namespace {

// Any status other than "failed" or "warning", including an unknown string, ranks with "passed",
// so it sorts among the passed checks.
int status_rank(std::string_view status) {
    if (status == "failed") return 3;
    if (status == "warning") return 2;
    return 1;
}

// The four integrity checks, then the four health checks, in push order.
std::vector<ProjectHealthCheckRecord> health_checks(std::vector<DiagnosticIntegrityCheckRecord> integrity,
                                                    const ProjectHealthFacts& facts) {
    std::vector<ProjectHealthCheckRecord> checks;
    // The integrity vector is taken by value, so its status and message strings can be moved out;
    // each becomes a "diagnostics" check whose id is its code prefixed with "diagnostic-" and
    // which has no remediation.
    for (DiagnosticIntegrityCheckRecord& check : integrity) {
        checks.push_back({"diagnostic-" + check.code, "diagnostics", std::move(check.status),
                          std::move(check.message), std::nullopt});
    }
    // Any nonzero stale count is a warning with a remediation; for example, a count of 3 gives a
    // message naming 3 artifacts, while 0 gives "passed" and no remediation.
    const bool stale = facts.stale_artifact_count != 0;
    checks.push_back({"artifact-stale-count", "artifacts", stale ? "warning" : "passed",
                      stale ? fmt::format("存在 {} 个 stale Artifact。", facts.stale_artifact_count)
                            : std::string("没有 stale Artifact。"),
                      stale ? std::optional<std::string>("查看依赖传播路径并局部重跑相关任务。") : std::nullopt});
    // An unready delivery is only a warning, never a failure.
    checks.push_back({"delivery-readiness", "delivery", facts.delivery_ready ? "passed" : "warning",
                      facts.delivery_ready ? "交付检查通过。" : "交付仍有阻塞项或待完成章节。",
                      facts.delivery_ready ? std::nullopt
                                           : std::optional<std::string>("处理交付检查项后再生成交付包。")});
    checks.push_back({"backup-latest", "backup", facts.latest_backup_at ? "passed" : "warning",
                      facts.latest_backup_at ? fmt::format("最近备份：{}", *facts.latest_backup_at)
                                             : std::string("尚未创建本地备份。"),
                      facts.latest_backup_at ? std::nullopt : std::optional<std::string>("创建本地备份包。")});
    // Always "passed"; the check only reports the restricted source count.
    checks.push_back({"privacy-source-policy", "privacy", "passed",
                      fmt::format("受限资料 {} 个，客户端不持有供应商密钥。", facts.restricted_source_count),
                      std::nullopt});
    return checks;
}

}  // namespace

ProjectHealthWorkspaceRecord summarize_project_health(std::vector<ProjectHealthCheckRecord> checks,
                                                      const ProjectHealthFacts& facts) {
    // Orders by rank descending, then category, then check id ascending. For example, a failed
    // diagnostics check comes first, then a warning "artifacts" check before a warning "backup"
    // check, then the passed checks. The key is total except for equal triples, which keep their
    // input order.
    std::ranges::stable_sort(checks, [](const auto& left, const auto& right) {
        const int left_rank = status_rank(left.status);
        const int right_rank = status_rank(right.status);
        if (left_rank != right_rank) return left_rank > right_rank;
        if (left.category != right.category) return left.category < right.category;
        return left.check_id < right.check_id;
    });
    ProjectHealthWorkspaceRecord record;
    // A check whose status is none of the three strings is counted here but in no status count, so
    // check_count can exceed their sum.
    record.check_count = static_cast<std::int64_t>(checks.size());
    for (const ProjectHealthCheckRecord& check : checks) {
        record.passed_count += check.status == "passed";
        record.warning_count += check.status == "warning";
        record.failed_count += check.status == "failed";
    }
    // Any failure makes the whole report failed, else any warning makes it a warning; an empty
    // list is "passed".
    record.overall_status = record.failed_count > 0 ? "failed" : record.warning_count > 0 ? "warning" : "passed";
    record.stale_artifact_count = facts.stale_artifact_count;
    record.missing_artifact_count = facts.missing_artifact_count;
    record.restricted_source_count = facts.restricted_source_count;
    record.latest_backup_at = facts.latest_backup_at;
    record.checks = std::move(checks);
    // The time is taken when the summary is built, not when the facts were read.
    record.updated_at = utc_now();
    return record;
}

Result<ProjectHealthWorkspaceRecord> get_project_health_workspace(const OpenedProject& project) {
    Connection connection = TRY(open_connection(project.db_path));
    const std::string project_id = project.project_id();
    // Counted once and shared, so the integrity check and missingArtifactCount report the same
    // figure.
    const std::uint64_t missing_files = TRY(count_missing_current_artifact_files(project, connection));
    std::vector<DiagnosticIntegrityCheckRecord> integrity =
        TRY(run_diagnostic_integrity_checks(project, connection, missing_files));
    ProjectHealthFacts facts;
    // The join keeps only this project's artifacts, and DISTINCT counts an artifact with several
    // stale marks once; no result row counts as 0.
    facts.stale_artifact_count =
        TRY(query_single_i64(connection,
                             "SELECT COUNT(DISTINCT m.artifact_id) FROM artifact_stale_marks m "
                             "JOIN artifacts a ON a.id = m.artifact_id WHERE a.project_id = ?1",
                             {project_id}))
            .value_or(0);
    facts.missing_artifact_count = static_cast<std::int64_t>(missing_files);
    // Under SQL comparison rules a row whose send_policy is NULL is neither equal nor unequal to
    // 'allow_send', so it is not counted.
    facts.restricted_source_count =
        TRY(query_single_i64(connection,
                             "SELECT COUNT(*) FROM local_sources WHERE project_id = ?1 AND send_policy <> 'allow_send'",
                             {project_id}))
            .value_or(0);
    facts.latest_backup_at = TRY(latest_backup_created_at(connection, project_id));
    // Readiness is built with default options and only its ready flag is kept.
    facts.delivery_ready = TRY(build_delivery_readiness(project, connection, {})).ready;
    return summarize_project_health(health_checks(std::move(integrity), facts), facts);
}

}  // namespace folioxen
