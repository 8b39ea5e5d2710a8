/*
 * Sends JSON requests through run_request against a project from SourcesProjectTest. Five refused
 * requests show that the payload is decoded before projectPath is checked, and that the empty-path
 * rule applies only once projectPath is present. A single successful import then feeds the later
 * calls: list_source_policies, get_privacy_policy_workspace and rebuild_source_index all read the
 * source it created, so the order of the calls matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "command/command_test_support.h"
#include "sources/sources_fixture.h"

namespace folioxen {
namespace {

using testing::run_request;
using testing::SourcesProjectTest;

TEST_F(SourcesProjectTest, SourceCommandsReadTheirPayloadFirstAndAnswerRecords) {
    // Spliced into raw JSON strings, so a root containing quotes or backslashes would break these
    // requests.
    const std::string project = project_.root.string();
    struct Case {
        std::string request;
        std::string message;
    };
    // The first two requests lack projectPath yet fail on the payload. The second shows that the
    // send policy is matched case-sensitively against lower-case names.
    const std::vector<Case> refused = {
        {R"({"command":"import_sources","payload":{}})",
         "JSON error at <local-command-payload:import_sources>: missing field `paths`"},
        {R"({"command":"import_sources","payload":{"paths":["a.txt"],"sendPolicy":"LOCAL_ONLY"}})",
         "JSON error at <local-command-payload:import_sources>: unknown variant `LOCAL_ONLY`, expected one of "
         "`allow_send`, `deny_send`, `local_only`"},
        {R"({"command":"import_sources","payload":{"paths":["a.txt"]}})",
         "invalid local command request: import_sources requires projectPath"},
        {R"({"command":"import_sources","projectPath":")" + project + R"(","payload":{"paths":[]}})",
         "invalid local command request: import_sources requires at least one path"},
        {R"({"command":"rebuild_source_index"})", "invalid local command request: rebuild_source_index requires projectPath"},
    };
    for (const Case& test : refused) {
        auto response = run_request(Json::parse(test.request));
        ASSERT_FALSE(response.has_value()) << test.request;
        EXPECT_EQ(response.error().message(), test.message);
    }

    // A heading and one paragraph: two chunks, with the title taken from the heading.
    const std::string path = write_inbox_file("a.md", "# Title\n\ntext").string();
    auto imported = run_request(Json::parse(R"({"command":"import_sources","projectPath":")" + project +
                                            R"(","payload":{"paths":[")" + path + R"("],"sendPolicy":"deny_send"}})"));
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    const Json data = Json::parse(*imported)["data"];
    EXPECT_EQ(data["importedCount"], 1);
    EXPECT_EQ(data["imported"][0]["chunkCount"], 2);

    auto policies = run_request(Json::parse(R"({"command":"list_source_policies","projectPath":")" + project + R"("})"));
    ASSERT_TRUE(policies.has_value());
    const Json list = Json::parse(*policies)["data"];
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list[0]["sendPolicy"], "deny_send");
    EXPECT_EQ(list[0]["title"], "Title");

    auto workspace =
        run_request(Json::parse(R"({"command":"get_privacy_policy_workspace","projectPath":")" + project + R"("})"));
    ASSERT_TRUE(workspace.has_value());
    EXPECT_EQ(Json::parse(*workspace)["data"]["denySendCount"], 1);

    auto rebuilt = run_request(Json::parse(R"({"command":"rebuild_source_index","projectPath":")" + project + R"("})"));
    ASSERT_TRUE(rebuilt.has_value());
    // An exact string comparison pins both the key order and the compact formatting of the
    // response.
    EXPECT_EQ(*rebuilt, R"({"command":"rebuild_source_index","data":{"rebuiltSourceCount":1}})");
}

}  // namespace
}  // namespace folioxen
