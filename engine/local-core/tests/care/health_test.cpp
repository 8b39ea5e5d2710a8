/*
 * Tests get_project_health_workspace, which combines eight checks into one workspace: the latest
 * backup, delivery readiness, the stale artifact count, the four diagnostic integrity checks (each
 * under a diagnostic- prefix), and the source privacy policy. It also reports counts per status
 * and an overall status. HealthTest adds order, which lists check ids as returned. One test checks
 * a fresh project's defaults and order. The other seeds missing files, stale marks, source
 * policies and backups, and checks how each one shows up.
 */
#include "care/health.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "care/backup.h"
#include "care/care_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::CareProjectTest;

class HealthTest : public CareProjectTest {
protected:
    std::vector<std::string> order(const ProjectHealthWorkspaceRecord& workspace) {
        std::vector<std::string> ids;
        for (const auto& check : workspace.checks) ids.push_back(check.check_id);
        return ids;
    }
};

TEST_F(HealthTest, AFreshProjectWarnsAboutDeliveryAndBackup) {
    const ProjectHealthWorkspaceRecord workspace = get_project_health_workspace(project_).value();
    // The overall status is the worst status found, here a warning, since nothing failed.
    EXPECT_EQ(workspace.overall_status, "warning");
    EXPECT_EQ(workspace.check_count, 8);
    EXPECT_EQ(workspace.passed_count, 6);
    EXPECT_EQ(workspace.warning_count, 2);
    EXPECT_EQ(workspace.failed_count, 0);
    // The two warnings come before the six passes, and within each status the ids follow the order
    // listed here.
    EXPECT_EQ(order(workspace),
              (std::vector<std::string>{"backup-latest", "delivery-readiness", "artifact-stale-count",
                                        "diagnostic-CURRENT_ARTIFACT_FILES", "diagnostic-LOCAL_DB_PRESENT",
                                        "diagnostic-PROJECT_MANIFEST_PRESENT", "diagnostic-STALE_ARTIFACT_COUNT",
                                        "privacy-source-policy"}));
    EXPECT_EQ(workspace.checks[0].message, "尚未创建本地备份。");
    EXPECT_EQ(workspace.checks[0].remediation, "创建本地备份包。");
    EXPECT_EQ(workspace.checks[1].remediation, "处理交付检查项后再生成交付包。");
    EXPECT_EQ(workspace.latest_backup_at, std::nullopt);
}

TEST_F(HealthTest, MissingFilesStaleMarksPoliciesAndBackupsShowUp) {
    // Of the three policies, deny_send and local_only count as restricted, which gives 2, and
    // allow_send does not.
    insert_source("s1", "allow_send");
    insert_source("s2", "deny_send");
    insert_source("s3", "local_only");
    write("artifacts/a1.md", "text");
    insert_artifact("a1", "artifacts/a1.md");
    insert_stale_mark("m1", "a1", "s1");
    insert_stale_mark("m2", "a1", "s1");
    // a2 has no file, so the current-artifact-files check fails.
    insert_artifact("a2", "artifacts/gone.md");
    {
        // Both backups share the fixed time, which then shows up as the latest backup time.
        const testing::ScopedTestClock clock("2026-12-14T08:00:00Z");
        ASSERT_TRUE(create_project_backup(project_, std::nullopt, ManagedSources::Exclude).has_value());
        ASSERT_TRUE(create_project_backup(project_, std::nullopt, ManagedSources::Exclude).has_value());
    }
    const ProjectHealthWorkspaceRecord workspace = get_project_health_workspace(project_).value();
    EXPECT_EQ(workspace.overall_status, "failed");
    // The one failure sorts ahead of every warning and pass.
    EXPECT_EQ(workspace.checks.front().check_id, "diagnostic-CURRENT_ARTIFACT_FILES");
    EXPECT_EQ(workspace.missing_artifact_count, 1);
    EXPECT_EQ(workspace.stale_artifact_count, 1);
    EXPECT_EQ(workspace.restricted_source_count, 2);
    EXPECT_EQ(workspace.latest_backup_at, "2026-12-14T08:00:00Z");
    // Returns a default record when no check has the id, so a missing check shows up as mismatched
    // fields instead of a crash.
    const auto find = [&](std::string_view id) {
        for (const auto& check : workspace.checks) {
            if (check.check_id == id) return check;
        }
        return ProjectHealthCheckRecord{};
    };
    EXPECT_EQ(find("artifact-stale-count").message, "存在 1 个 stale Artifact。");
    EXPECT_EQ(find("artifact-stale-count").remediation, "查看依赖传播路径并局部重跑相关任务。");
    EXPECT_EQ(find("privacy-source-policy").message, "受限资料 2 个，客户端不持有供应商密钥。");
    // Restricted sources are only reported: the privacy check still passes with two of them.
    EXPECT_EQ(find("privacy-source-policy").status, "passed");
    EXPECT_EQ(find("backup-latest").message, "最近备份：2026-12-14T08:00:00Z");
    EXPECT_EQ(find("backup-latest").remediation, std::nullopt);
    // Among the warnings: artifacts before diagnostics by category.
    std::vector<std::string> warnings;
    for (const auto& check : workspace.checks) {
        if (check.status == "warning") warnings.push_back(check.check_id);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"artifact-stale-count", "delivery-readiness",
                                                  "diagnostic-STALE_ARTIFACT_COUNT"}));
    // Each of the eight checks counts under exactly one status.
    EXPECT_EQ(workspace.passed_count + workspace.warning_count + workspace.failed_count, 8);
}

}  // namespace
}  // namespace folioxen
