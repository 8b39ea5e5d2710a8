// The five quality and delivery commands as the page reaches them.

#include <gtest/gtest.h>

#include "command/command_test_support.h"
#include "delivery_fixture.h"

namespace folioxen {
namespace {

using testing::DeliveryProjectTest;
using testing::run_request;

// Each test gets a fresh project from DeliveryProjectTest, so rows inserted by one test never
// reach another.
class DeliveryCommandsTest : public DeliveryProjectTest {
protected:
    // Builds the envelope the page sends: the command name, the project root as projectPath, and
    // the payload. A payload left out is sent as JSON null.
    Json request(std::string_view command, Json payload = nullptr) {
        return Json{{"command", command}, {"projectPath", project_.root.string()}, {"payload", std::move(payload)}};
    }

    // Runs the request and returns only the parsed reply's "data" member. A failed request records
    // a non-fatal failure and yields an empty Json, so the test goes on and reports its other
    // mismatches.
    Json data(std::string_view command, Json payload = nullptr) {
        auto response = run_request(request(command, std::move(payload)));
        EXPECT_TRUE(response.has_value()) << response.error().message();
        if (!response) return Json();
        return Json::parse(*response)["data"];
    }
};

// A project with no chapters and no events shows three gates passed and two unchecked. The first
// record's keys, read back from its dump, must come in alphabetical order.
TEST_F(DeliveryCommandsTest, GatesAnswerFiveRecordsWithSortedKeys) {
    const Json gates = data("get_quality_gates");
    ASSERT_EQ(gates.size(), 5U);
    std::vector<std::string> statuses;
    for (const Json& gate : gates) statuses.push_back(gate["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"已通过", "已通过", "已通过", "未检查", "未检查"}));
    auto text = run_request(request("get_quality_gates"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(testing::keys_in_text_order(Json::parse(*text)["data"][0].dump()),
              (std::vector<std::string>{"blocked", "blockingIssueCount", "blockingStage", "checks", "confirmationCount",
                                        "failedCount", "gateId", "gateKind", "gateName", "issues", "openIssueCount",
                                        "passedCount", "status", "totalChecks"}));

    // A gate.failed event turns the first gate to failed and attaches two fixed issue messages,
    // yet the issue board still counts no issues.
    insert_event("event-1", "gate.failed");
    const Json failed = data("get_quality_gates");
    EXPECT_EQ(failed[0]["status"], "未通过");
    EXPECT_EQ(failed[0]["issues"], Json::array({"来源包缺失两条关键来源。", "关键数据待用户确认，写作Agent不得继续执行。"}));
    EXPECT_EQ(data("get_quality_issue_board")["totalIssues"], 0);
}

// The stored locator is returned whole as "locator" and also supplies the top-level sectionId, but
// the top-level chapterId stays null even though the locator has one. Unset fields appear as
// explicit nulls, not as missing keys.
TEST_F(DeliveryCommandsTest, BoardIssueRecordsCarryEveryField) {
    insert_finding("f1", "source_gate", "SOURCE_PACKET_PRESENT", "critical", "open", "2026-07-11T08:00:00Z",
                   R"({"sectionId":"s-1","chapterId":"c-1"})");
    const Json issue = data("get_quality_issue_board")["issues"][0];
    EXPECT_EQ(issue, (Json{{"artifactId", nullptr},
                           {"blocking", true},
                           {"chapterId", nullptr},
                           {"checkCode", "SOURCE_PACKET_PRESENT"},
                           {"createdAt", "2026-07-11T08:00:00Z"},
                           {"gateId", "source_gate"},
                           {"issueId", "f1"},
                           {"locator", {{"chapterId", "c-1"}, {"sectionId", "s-1"}}},
                           {"message", "message f1"},
                           {"projectId", project_.project_id()},
                           {"resolvedAt", nullptr},
                           {"sectionId", "s-1"},
                           {"severity", "critical"},
                           {"status", "open"},
                           {"taskId", nullptr}}));
}

TEST_F(DeliveryCommandsTest, ReadinessAndPackageThroughTheirPayloads) {
    insert_ready_chapter("c1", 1, "一", "正文。\n");
    // Readiness for an explicit chapter list marks c1 ready and points at the path written by
    // insert_ready_chapter.
    const Json readiness = data("get_delivery_readiness", Json{{"chapterIds", Json::array({"c1"})}});
    EXPECT_EQ(readiness["ready"], true);
    EXPECT_EQ(readiness["chapters"][0]["artifactPath"], "artifacts/final/c1.md");
    // The payload may also be a one-element array holding the chapter list; an empty list there
    // still selects the project's one chapter.
    EXPECT_EQ(data("get_delivery_readiness", Json::array({Json::array()}))["selectedChapterCount"], 1);

    // The package listed afterwards must equal the creation reply field for field.
    const Json created = data("create_delivery_package", Json{{"chapterIds", Json::array()}, {"packageName", "Book"}});
    EXPECT_EQ(created["status"], "created");
    const Json listed = data("list_delivery_packages");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0], created);
}

// None of these requests carries projectPath, so each error can only come from decoding the
// payload, which shows payloads are checked before any project is opened.
TEST_F(DeliveryCommandsTest, PayloadsAreReadBeforeTheProjectIsOpened) {
    struct Case {
        const char* command;
        Json payload;
        std::string_view message;
    };
    const Case cases[] = {
        {"get_delivery_readiness", nullptr,
         "JSON error at <local-command-payload:get_delivery_readiness>: invalid type: null, expected struct "
         "DeliveryReadinessCommandPayload"},
        {"create_delivery_package", Json::object(),
         "JSON error at <local-command-payload:create_delivery_package>: missing field `chapterIds`"},
        {"create_delivery_package", Json{{"chapterIds", Json::array()}, {"packageName", 5}},
         "JSON error at <local-command-payload:create_delivery_package>: invalid type: integer `5`, expected a string"},
    };
    for (const Case& test_case : cases) {
        Json without_project = {{"command", test_case.command}, {"payload", test_case.payload}};
        auto response = run_request(without_project);
        // The ASSERT stops at the first command that succeeds unexpectedly and names it.
        ASSERT_FALSE(response.has_value()) << test_case.command;
        EXPECT_EQ(response.error().message(), test_case.message);
    }
}

}  // namespace
}  // namespace folioxen
