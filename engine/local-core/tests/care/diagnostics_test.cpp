/*
 * Tests the diagnostics commands: run_diagnostic_integrity_checks and integrity_issue_count over
 * an open connection, get_diagnostic_workspace, and create_diagnostic_package, which writes a zip
 * under the project's diagnostics folder and records it in the database. DiagnosticsTest adds
 * statuses, which reruns the checks on a fresh connection and returns the status of each check in
 * order. The tests seed events, artifacts and stale marks with the fixture helpers. They then
 * check three things: the workspace shows stored text unchanged; the package entries are
 * sanitized; and a stored payload that is not JSON makes both commands fail.
 */
#include "care/diagnostics.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/ids.h"
#include "care/care_fixture.h"
#include "delivery/zip_entries.h"
#include "support/test_clock.h"

namespace folioxen {
namespace {

namespace fs = std::filesystem;
using testing::CareProjectTest;
using testing::ScopedTestClock;

class DiagnosticsTest : public CareProjectTest {
protected:
    // A fresh connection on each call, so every call sees the rows inserted since the previous
    // one.
    std::vector<std::string> statuses() {
        Connection connection = connect();
        std::vector<std::string> result;
        const auto checks = run_diagnostic_integrity_checks(project_, connection).value();
        for (const auto& check : checks) result.push_back(check.status);
        return result;
    }
};

TEST_F(DiagnosticsTest, IntegrityChecksFollowFilesMarksAndMissingArtifacts) {
    using Statuses = std::vector<std::string>;
    Connection connection = connect();
    const auto checks = run_diagnostic_integrity_checks(project_, connection).value();
    // The four checks come in a fixed order, so tests may index them by position.
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(checks[0].code, "PROJECT_MANIFEST_PRESENT");
    EXPECT_EQ(checks[1].code, "LOCAL_DB_PRESENT");
    EXPECT_EQ(checks[2].message, "stale Artifact 数量：0");
    EXPECT_EQ(checks[3].message, "缺失当前Artifact文件数量：0");
    EXPECT_EQ(statuses(), (Statuses{"passed", "passed", "passed", "passed"}));

    // Two marks on one artifact make a stale count of 1, which turns the third check into a
    // warning.
    insert_source("s1");
    // The file is written first, so a1 does not count as missing.
    write("artifacts/a1.md", "text");
    insert_artifact("a1", "artifacts/a1.md");
    insert_stale_mark("m1", "a1", "s1");
    insert_stale_mark("m2", "a1", "s1");
    EXPECT_EQ(statuses(), (Statuses{"passed", "passed", "warning", "passed"}));

    // Nothing is written at this path, so the missing-file count becomes 1 and the fourth check
    // fails.
    insert_artifact("a2", "artifacts/gone.md");
    EXPECT_EQ(statuses(), (Statuses{"passed", "passed", "warning", "failed"}));
    // The connection opened at the start also sees the rows added later.
    const auto later = run_diagnostic_integrity_checks(project_, connection).value();
    EXPECT_EQ(later[2].message, "stale Artifact 数量：1");
    EXPECT_EQ(later[3].message, "缺失当前Artifact文件数量：1");
    // Both the warning and the failure count as issues, which gives 2.
    EXPECT_EQ(integrity_issue_count(later), 2);
}

// The manifest check passes when a folder stands at the path, but fails on a symlink whose target
// does not exist.
TEST_F(DiagnosticsTest, AManifestFolderPassesAndADanglingLinkFails) {
    const fs::path manifest = project_.root / "project.json";
    fs::rename(manifest, project_.root / "saved.json");
    fs::create_directory(manifest);
    EXPECT_EQ(statuses()[0], "passed");
    fs::remove(manifest);
    fs::create_symlink(project_.root / "nowhere.json", manifest);
    EXPECT_EQ(statuses()[0], "failed");
}

TEST_F(DiagnosticsTest, WorkspaceShowsTheNewestFiftyOldestFirstAndTheLatestPackage) {
    // Sixty events, one second apart, so the ids and times both sort in the same order.
    for (int index = 0; index < 60; ++index) {
        insert_diagnostic_event(fmt::format("e{:02}", index), fmt::format("2026-12-01T00:00:{:02}Z", index),
                                "token=abc leaked");
    }
    DiagnosticWorkspaceRecord workspace = get_diagnostic_workspace(project_).value();
    // Only the newest 50 of the 60 are kept (e10 to e59), listed oldest first.
    ASSERT_EQ(workspace.events.size(), 50u);
    EXPECT_EQ(workspace.events.front().event_id, "e10");
    EXPECT_EQ(workspace.events.back().event_id, "e59");
    EXPECT_EQ(workspace.events.front().message, "token=abc leaked");  // shown as stored
    EXPECT_FALSE(workspace.latest_package.has_value());

    std::vector<std::string> ids;
    {
        // Both packages are made at the same fixed time, so the later one cannot be told apart by
        // time.
        const ScopedTestClock clock("2026-12-14T09:00:00Z");
        ids.push_back(create_diagnostic_package(project_).value().package_id);
        ids.push_back(create_diagnostic_package(project_).value().package_id);
    }
    workspace = get_diagnostic_workspace(project_).value();
    ASSERT_TRUE(workspace.latest_package.has_value());
    // With equal creation times, the latest package is the one with the greater id.
    EXPECT_EQ(workspace.latest_package->package_id, std::max(ids[0], ids[1]));
    EXPECT_EQ(Json(workspace).at("policy"),
              Json::parse(R"({"containsFullManuscript":false,"containsFullSources":false,)"
                          R"("containsPaymentData":false,"containsProviderCredentials":false,"userInitiated":true})"));
}

TEST_F(DiagnosticsTest, AStoredPayloadThatIsNotJsonFailsBothCommands) {
    insert_diagnostic_event("bad", "2026-12-01T00:00:00Z", "m", "{not json");
    EXPECT_EQ(get_diagnostic_workspace(project_).error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_EQ(create_diagnostic_package(project_).error().kind(), ErrorKind::DatabaseFailure);
    // The failed package command leaves no package behind: the diagnostics folder is either absent
    // or empty.
    EXPECT_FALSE(fs::exists(project_.root / "diagnostics") && !fs::is_empty(project_.root / "diagnostics"));
}

TEST_F(DiagnosticsTest, PackageHoldsSanitizedMetadataInThreeEntries) {
    // The minute and second come from index / 60 and index % 60, so e.g. index 125 gets 00:02:05,
    // and all 250 times are distinct and ascending.
    for (int index = 0; index < 250; ++index) {
        insert_diagnostic_event(fmt::format("e{:03}", index), fmt::format("2026-12-01T00:{:02}:{:02}Z", index / 60, index % 60),
                                "ok");
    }
    const std::string long_message(300, 'x');
    insert_diagnostic_event("z1", "2026-12-02T00:00:00Z", long_message);
    insert_diagnostic_event("z2", "2026-12-02T00:00:01Z", "sent Authorization: Bearer abc",
                            R"({"headers":{"auth":"Bearer abc123"},"list":["api_key=1",2],"count":3})", "warning");

    const ScopedTestClock clock("2026-12-14T09:30:00Z");
    const DiagnosticPackageRecord record = create_diagnostic_package(project_).value();
    EXPECT_EQ(record.package_path, fmt::format("diagnostics/{}/folioxen-diagnostics.zip", record.package_id));
    // 252 events are stored but the package keeps the newest 200, so it starts at e052 (252 − 200
    // = 52).
    EXPECT_EQ(record.event_count, 200);
    // No artifacts exist, so every integrity check passes.
    EXPECT_EQ(record.integrity_issue_count, 0);
    EXPECT_EQ(record.created_at, "2026-12-14T09:30:00Z");
    const fs::path archive = project_.root / record.package_path;
    EXPECT_EQ(record.sha256, sha256_hex(read_file_bytes(archive).value()));

    EXPECT_EQ(testing::zip_file_entry(archive, "README.txt"),
              fmt::format("Folioxen diagnostic package\n\nPackage: {}\nProject: Care 项目\nCreated: "
                          "2026-12-14T09:30:00Z\n\nThis package contains sanitized local metadata only.\nIt does "
                          "not contain full manuscript text, full source material, provider credentials, payment "
                          "data, wallet data, or request headers.\n",
                          record.package_id));
    const Json diagnostics = Json::parse(testing::zip_file_entry(archive, "diagnostics.json"));
    EXPECT_EQ(diagnostics.at("eventCount"), 200);
    const Json& events = diagnostics.at("events");
    EXPECT_EQ(events.front().at("eventId"), "e052");
    // A 300-character message is cut to 240 characters, followed by a truncation marker.
    EXPECT_EQ(events.at(198).at("message"), std::string(240, 'x') + "...[truncated]");
    const Json& secret = events.at(199);
    // Both the header name and the bearer value are removed from the message.
    EXPECT_EQ(secret.at("message").get<std::string>().find("abc"), std::string::npos) << secret;
    EXPECT_NE(secret.at("message").get<std::string>().find("[redacted]"), std::string::npos);
    // Each word of the bearer value is replaced separately, a list item holding api_key=1 is
    // replaced whole, and the numbers 2 and 3 are kept.
    EXPECT_EQ(secret.at("payload"),
              Json::parse(R"({"headers":{"auth":"[redacted] [redacted]"},"list":["[redacted]",2],"count":3})"));
    EXPECT_EQ(diagnostics.at("migrations").size(), 14u);
    EXPECT_EQ(diagnostics.at("migrations").front(), "0001_local_baseline");
    EXPECT_EQ(diagnostics.at("workflowVersion"), project_.manifest.workflow_version);
    EXPECT_EQ(Json::parse(testing::zip_file_entry(archive, "manifest.json")).at("files"),
              Json::parse(R"(["README.txt","diagnostics.json","manifest.json"])"));
    // The package is also recorded in the database, with the same event count.
    EXPECT_EQ(count("SELECT COUNT(*) FROM diagnostic_packages WHERE id = ?1 AND event_count = 200",
                    {record.package_id}),
              1);
}

TEST_F(DiagnosticsTest, PackageCarriesNoCredentialInMessagesOrPayloads) {
    struct Case {
        std::string message;
        std::string payload;
        std::string expected_message;
        std::string expected_payload;
    };
    const std::vector<Case> cases = {
        {"retry with sk-live-ABC123 failed", "{}", "retry with [redacted] failed", "{}"},
        {"key=sk-abc (sk-1) 中sk-2", "{}", "[redacted] [redacted] [redacted]", "{}"},
        {"task-sk-1 and ask-me stay", "{}", "task-sk-1 and ask-me stay", "{}"},
        {"sent Authorization: Bearer eyJhbGci.x then", "{}", "sent [redacted] [redacted] [redacted] then", "{}"},
        {"header bearer abc kept", "{}", "header [redacted] [redacted] kept", "{}"},
        {"m", R"({"api_key":"abc","Access_Token":12345,"clientSecret":{"nested":"x"},"PASSWORD":["a","b"]})", "m",
         R"({"api_key":"[redacted]","Access_Token":"[redacted]","clientSecret":"[redacted]","PASSWORD":"[redacted]"})"},
        {"m", R"({"authorization":null,"tokenRequired":true,"keyboardLayout":"de","status":"failed"})", "m",
         R"({"authorization":null,"tokenRequired":true,"keyboardLayout":"[redacted]","status":"failed"})"},
        {"m", R"({"note":"use sk-proj-XYZ now","attempts":[{"apiKey":"abc","code":7}]})", "m",
         R"({"note":"use [redacted] now","attempts":[{"apiKey":"[redacted]","code":7}]})"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Times rise with the index, so the package's events come out in case order.
        insert_diagnostic_event(fmt::format("e{}", index), fmt::format("2026-12-01T00:00:{:02}Z", index),
                                cases[index].message, cases[index].payload);
    }
    const DiagnosticPackageRecord record = create_diagnostic_package(project_).value();
    const std::string text = testing::zip_file_entry(project_.root / record.package_path, "diagnostics.json");
    const Json events = Json::parse(text).at("events");
    ASSERT_EQ(events.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(events.at(index).at("message"), cases[index].expected_message) << index;
        EXPECT_EQ(events.at(index).at("payload"), Json::parse(cases[index].expected_payload)) << index;
    }
    // A search of the raw JSON text catches any secret that survived outside the checked fields.
    for (const std::string_view secret : {"ABC123", "sk-abc", "eyJhbGci", "XYZ", "\"abc\""}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The workspace shows the messages as stored.
    EXPECT_EQ(get_diagnostic_workspace(project_).value().events.front().message, cases.front().message);
}

// Every text the package copies from the project, planted with a
// credential one at a time: none of it reaches any entry of the written
// archive, and each plant leaves a "[redacted]" where it stood.
TEST_F(DiagnosticsTest, NoCopiedTextCarriesACredentialIntoThePackage) {
    // The only kind of secret planted is one that the message and payload cases above show being
    // redacted.
    constexpr std::string_view secret = "sk-live-4f9Qx7PLANTED";
    const std::string planted = fmt::format("gateway {}", secret);
    // Writes the planted text into one column of the single event e1.
    const auto update_event = [&](std::string_view column) {
        execute(fmt::format("UPDATE diagnostic_events SET {} = ?1 WHERE id = 'e1'", column), {planted});
    };
    struct Case {
        std::string_view field;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"eventId", [&] { update_event("id"); }},
        {"component", [&] { update_event("component"); }},
        {"code", [&] { update_event("code"); }},
        {"message", [&] { update_event("message"); }},
        {"createdAt", [&] { update_event("created_at"); }},
        {"severity",
         [&] {
             // Only a database written by other means holds a severity outside the check list.
             Connection connection = connect();
             // An ASSERT failure here returns from this lambda only, so the failure is recorded
             // and the loop moves on to the package check.
             ASSERT_TRUE(connection.execute_script("PRAGMA ignore_check_constraints = ON;").has_value());
             ASSERT_TRUE(connection.execute("UPDATE diagnostic_events SET severity = ?1", {planted}).has_value());
             ASSERT_TRUE(connection.execute_script("PRAGMA ignore_check_constraints = OFF;").has_value());
         }},
        {"payload string",
         [&] { execute("UPDATE diagnostic_events SET payload_json = json_object('note', ?1)", {planted}); }},
        {"payload member name",
         [&] {
             // The secret is a member name inside an array, not a value, so key names must be
             // scrubbed too.
             execute("UPDATE diagnostic_events SET payload_json = json_array(json_object(?1, 'v'))", {planted});
         }},
        {"migration name",
         [&] {
             execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, '2026-12-01T00:00:00Z')",
                     {planted});
         }},
        {"projectName", [&] { project_.manifest.name = planted; }},
        {"workflowVersion", [&] { project_.manifest.workflow_version = planted; }},
    };
    // A copy of the manifest is restored at the start of each case, so each case plants exactly
    // one field.
    const ProjectManifest manifest = project_.manifest;
    for (const Case& test_case : cases) {
        // Events and the planted migration row are cleared first, so no earlier plant carries into
        // the next case.
        execute("DELETE FROM diagnostic_events");
        execute("DELETE FROM schema_migrations WHERE version = ?1", {planted});
        project_.manifest = manifest;
        insert_diagnostic_event("e1", "2026-12-01T00:00:00Z", "m", R"({"note":"n"})");
        test_case.plant();

        auto record = create_diagnostic_package(project_);
        ASSERT_TRUE(record.has_value()) << test_case.field << ": " << record.error().message();
        std::string entries;
        for (std::string_view entry : {"README.txt", "diagnostics.json", "manifest.json"})
            entries += testing::zip_file_entry(project_.root / record->package_path, entry);
        // The three entries are searched together for any trace of the planted value.
        EXPECT_EQ(entries.find("PLANTED"), std::string::npos) << test_case.field;
        // The surrounding text must still be there with the secret replaced in place, which proves
        // the field was redacted and not just dropped.
        EXPECT_NE(entries.find("gateway [redacted]"), std::string::npos) << test_case.field;
    }
}

}  // namespace
}  // namespace folioxen
