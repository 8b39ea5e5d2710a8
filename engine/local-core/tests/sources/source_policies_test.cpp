/*
 * Checks list_source_policies and get_privacy_policy_workspace, which read local_sources,
 * source_import_metadata and source_policy_audit for one project. The list runs newest first and
 * carries each source's import facts. The workspace adds counts per policy, the newest fifty audit
 * entries and an updatedAt. With no rows at all, updatedAt is expected to come from the clock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/source_policies.h"
#include "sources/sources_fixture.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

using testing::SourcesProjectTest;

TEST_F(SourcesProjectTest, EmptyProjectHasNoPoliciesAndTheCurrentTime) {
    // With no sources or audit entries, updatedAt is expected to fall back to this clock value.
    testing::ScopedTestClock clock("2031-02-03T04:05:06Z");
    EXPECT_TRUE(list_source_policies(project_)->empty());
    auto workspace = get_privacy_policy_workspace(project_);
    ASSERT_TRUE(workspace.has_value()) << workspace.error().message();
    Json json = *workspace;
    EXPECT_EQ(json, Json::parse(R"({
        "sources": [], "auditEntries": [], "totalSourceCount": 0, "allowSendCount": 0, "denySendCount": 0,
        "localOnlyCount": 0, "sendRestrictedCount": 0, "defaultPolicy": "local_only",
        "providerCredentialInClient": false, "fullSourceInDiagnostics": false, "updatedAt": "2031-02-03T04:05:06Z"})"));
}

TEST_F(SourcesProjectTest, PoliciesListNewestFirstWithCountsAndImportFacts) {
    import({write_inbox_file("allow.txt", "a\n\nb")}, SourceSendPolicy::AllowSend);
    import({write_inbox_file("deny.txt", "bad \xFF")}, SourceSendPolicy::DenySend);
    import({write_inbox_file("local.md", "# L")});
    const std::vector<std::string> ids = texts("SELECT id FROM local_sources ORDER BY id");
    // Two sources share the newest time; the third is older. A source
    // without metadata is listed all the same.
    execute("UPDATE local_sources SET updated_at = CASE WHEN send_policy = 'allow_send' "
            "THEN '2030-01-01T00:00:00Z' ELSE '2030-06-01T00:00:00Z' END");
    execute("DELETE FROM source_import_metadata WHERE source_id IN "
            "(SELECT id FROM local_sources WHERE send_policy = 'local_only')");

    auto policies = list_source_policies(project_);
    ASSERT_TRUE(policies.has_value()) << policies.error().message();
    ASSERT_EQ(policies->size(), 3u);
    // The older allow_send source sorts last.
    EXPECT_EQ((*policies)[2].send_policy, "allow_send");
    // The two sources sharing the newest time are ordered by ascending id.
    EXPECT_LT((*policies)[0].source_id, (*policies)[1].source_id);
    for (const SourcePolicyRecord& record : *policies) {
        if (record.send_policy == "allow_send") {
            // "a\n\nb" gives two chunks, the first paragraph as title, and 4 bytes.
            EXPECT_EQ(record.chunk_count, 2);
            EXPECT_EQ(record.title, "a");
            EXPECT_EQ(record.size_bytes, 4);
        } else if (record.send_policy == "deny_send") {
            EXPECT_EQ(record.parse_status, "failed");
            EXPECT_EQ(record.chunk_count, 0);
        } else {
            // With its metadata deleted, the import facts are null, but the chunk count still
            // comes from its one chunk.
            EXPECT_EQ(record.title, std::nullopt);
            EXPECT_EQ(record.original_path, std::nullopt);
            EXPECT_EQ(record.size_bytes, std::nullopt);
            EXPECT_EQ(record.modified_at, std::nullopt);
            EXPECT_EQ(record.chunk_count, 1);
        }
    }

    auto workspace = get_privacy_policy_workspace(project_);
    ASSERT_TRUE(workspace.has_value());
    const Json json = *workspace;
    EXPECT_EQ(json["allowSendCount"], 1);
    EXPECT_EQ(json["denySendCount"], 1);
    EXPECT_EQ(json["localOnlyCount"], 1);
    // deny_send plus local_only: 1 + 1.
    EXPECT_EQ(json["sendRestrictedCount"], 2);
    EXPECT_EQ(json["totalSourceCount"], 3);
    EXPECT_EQ(json["updatedAt"], "2030-06-01T00:00:00Z");

    // A stored text outside the three policies counts nowhere.
    execute("UPDATE local_sources SET send_policy = 'allow_selected' WHERE send_policy = 'allow_send'");
    EXPECT_EQ(Json(*get_privacy_policy_workspace(project_))["allowSendCount"], 0);
    EXPECT_EQ(Json(*get_privacy_policy_workspace(project_))["totalSourceCount"], 3);
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(SourcesProjectTest, WorkspaceShowsTheNewestFiftyAuditEntries) {
    import({write_inbox_file("a.txt", "a")});
    const std::string source_id = texts("SELECT id FROM local_sources").at(0);
    // Ids run audit-100 to audit-150, with seconds 10 + index % 10. The newest second, 19, belongs
    // to 109, 119, 129, 139 and 149, and the higher id wins a tie. At second 10 the order is 150
    // down to 100, so 110 is 50th.
    for (int index = 0; index < 51; ++index) {
        execute("INSERT INTO source_policy_audit (id, project_id, source_id, old_policy, new_policy, reason, created_at) "
                "VALUES (?1, ?2, ?3, 'local_only', 'allow_send', NULL, ?4)",
                {"audit-" + std::to_string(100 + index), project_.project_id(), source_id,
                 "2029-01-01T00:00:" + std::to_string(10 + index % 10) + "Z"});
    }
    auto workspace = get_privacy_policy_workspace(project_);
    ASSERT_TRUE(workspace.has_value());
    ASSERT_EQ(workspace->audit_entries.size(), 50u);
    // Newest first, ties broken by the higher id.
    EXPECT_EQ(workspace->audit_entries[0].audit_id, "audit-149");
    EXPECT_EQ(workspace->audit_entries[1].audit_id, "audit-139");
    EXPECT_EQ(workspace->audit_entries[49].audit_id, "audit-110");  // audit-100 is the 51st and left out
    // Expected to match the newest audit entry's time.
    EXPECT_EQ(workspace->updated_at, "2029-01-01T00:00:19Z");
    const Json entry = workspace->audit_entries[0];
    EXPECT_EQ(entry, Json::parse(R"({"auditId": "audit-149", "sourceId": ")" + source_id +
                                 R"(", "oldPolicy": "local_only", "newPolicy": "allow_send", "reason": null,
                                 "createdAt": "2029-01-01T00:00:19Z"})"));
}

}  // namespace
}  // namespace folioxen
