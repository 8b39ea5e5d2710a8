/*
 * Tests the readers for release reports. contains_sensitive_release_text looks for four
 * case-sensitive markers. read_release_readiness_from_path and read_launch_handoff_from_path
 * refuse any file whose raw text holds a marker, and otherwise parse it as one JSON value.
 * folioxen_read_launch_handoff and folioxen_read_release_readiness choose their path from an
 * environment variable at every call. They use a default under runtime/releases, relative to the
 * current folder, only when the variable is unset.
 */
#include <gtest/gtest.h>

#include "commands.h"
#include "support/host_testing.h"

namespace folioxen::host {
namespace {

using testing::ScopedCurrentFolder;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::refusal;
using testing::write_text;

TEST(ContainsSensitiveReleaseText, FindsTheFourMarkers) {
    struct Case {
        std::string_view text;
        bool sensitive;
    };
    // "Bearer" counts only when followed by a space, and "Authorization" only with a capital A and
    // a colon. The API key variable counts only when followed by "=". "sk-" counts at the start or
    // after a character that is not an ASCII letter, digit, underscore or hyphen, so "中sk-1" and
    // "(sk-1)" count, but "ask-me", "_sk-1" and "9sk-1" do not.
    const Case cases[] = {
        {R"({"note": "Bearer abc"})", true},
        {R"({"Bearer x": 1})", true},
        {"Bearer", false},
        {"bearer token", false},
        {"sk-live", true},
        {R"({"key": "sk-123"})", true},
        {"x sk-1", true},
        {"(sk-1)", true},
        {"中sk-1", true},
        {"task-1 risk-2 disk-3", false},
        {"ask-me", false},
        {"_sk-1", false},
        {"-sk-1", false},
        {"9sk-1", false},
        {"SK-1", false},
        {"Authorization: x", true},
        {"authorization: x", false},
        {"Authorization x", false},
        {"FOLIOXEN_TEXT_PROVIDER_API_KEY=abc", true},
        {"FOLIOXEN_TEXT_PROVIDER_API_KEY is unset", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_sensitive_release_text(c.text), c.sensitive) << c.text;
}

TEST(ReadReleaseReport, AnswersParsedValuesAndRefusesTheRest) {
    TempFolder folder;
    const auto report = folder / "report.json";
    struct Case {
        std::string name;
        std::string text;
        std::string answer;   // compact JSON when the report is answered
        std::string refused;  // the readiness text otherwise
    };
    // Any single JSON value is answered, including an array or a padded number, and object keys
    // come back in byte order. The marker check runs on the raw text before parsing, so malformed
    // text with a marker gets the sensitive refusal, not the corrupt one.
    const std::vector<Case> cases = {
        {"object with keys in byte order", R"({"zeta": 1, "alpha": {"b": [true, null], "a": "就绪"}})",
         R"({"alpha":{"a":"就绪","b":[true,null]},"zeta":1})", ""},
        {"top-level array", R"([1, "task-2"])", R"([1,"task-2"])", ""},
        {"number", " 42 \n", "42", ""},
        {"lower-case header name", R"({"h": "authorization: none"})", R"({"h":"authorization: none"})", ""},
        {"marker in a value", R"({"h": "Bearer abc"})", "", "发布前质量总控报告包含敏感内容，已拒绝发送到桌面端。"},
        {"key prefix", R"({"key": "sk-abc"})", "", "发布前质量总控报告包含敏感内容，已拒绝发送到桌面端。"},
        {"marker even in malformed text", R"({"h": "Authorization: x")", "", "发布前质量总控报告包含敏感内容，已拒绝发送到桌面端。"},
        {"trailing text", R"({"a": 1} trailing)", "", "发布前质量总控报告已损坏。"},
        {"two values", "1 2", "", "发布前质量总控报告已损坏。"},
        {"empty", "", "", "发布前质量总控报告已损坏。"},
        {"not UTF-8", "{\"a\": \"\xfe\"}", "", "无法读取发布前质量总控报告。"},
    };
    for (const Case& c : cases) {
        write_text(report, c.text);
        const auto read = read_release_readiness_from_path(report);
        // An empty answer field selects the refusal branch for that case.
        if (c.answer.empty()) {
            EXPECT_EQ(refusal(read), c.refused) << c.name;
        } else {
            ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
            EXPECT_EQ(read->dump(), c.answer) << c.name;
        }
    }
    // A folder at the path gives the read-error text, and a missing file gives the
    // not-yet-generated text that names each report's own npm script.
    std::filesystem::create_directories(folder / "a-folder");
    EXPECT_EQ(refusal(read_launch_handoff_from_path(folder / "a-folder")), "无法读取生产发布交接包。");
    EXPECT_EQ(refusal(read_launch_handoff_from_path(folder / "missing.json")),
              "尚未生成生产发布交接包。请先运行 npm run release:handoff。");
    EXPECT_EQ(refusal(read_release_readiness_from_path(folder / "missing.json")),
              "尚未生成发布前质量总控报告。请先运行 npm run release:readiness。");
}

TEST(ReadReleaseReport, ChoosesThePathAtEveryCallWithoutFallingBack) {
    TempFolder folder;
    // The default paths are relative, so the current folder is moved into the temporary folder for
    // the test and restored afterwards.
    ScopedCurrentFolder current(folder.path());
    write_text(folder / "runtime/releases/launch-handoff.json", R"({"status": "default"})");
    write_text(folder / "runtime/releases/release-readiness.json", R"({"status": "ready"})");
    write_text(folder / "elsewhere.json", R"({"status": "elsewhere"})");
    {
        // With the variable unset, the default file under runtime/releases is read.
        ScopedEnvironment unset("FOLIOXEN_LAUNCH_HANDOFF_FILE", std::nullopt);
        EXPECT_EQ(folioxen_read_launch_handoff().value()["status"], "default");
    }
    {
        ScopedEnvironment chosen("FOLIOXEN_LAUNCH_HANDOFF_FILE", (folder / "elsewhere.json").string());
        EXPECT_EQ(folioxen_read_launch_handoff().value()["status"], "elsewhere");
    }
    {
        // A set variable naming a missing file is refused, even though the default file exists.
        ScopedEnvironment missing("FOLIOXEN_LAUNCH_HANDOFF_FILE", (folder / "missing.json").string());
        EXPECT_EQ(refusal(folioxen_read_launch_handoff()), "尚未生成生产发布交接包。请先运行 npm run release:handoff。");
    }
    {
        // An empty value still counts as set and is refused, rather than falling back to the
        // default.
        ScopedEnvironment empty("FOLIOXEN_RELEASE_READINESS_FILE", "");
        EXPECT_EQ(refusal(folioxen_read_release_readiness()),
                  "尚未生成发布前质量总控报告。请先运行 npm run release:readiness。");
    }
    // For comparison, unsetting the variable reads the default readiness file.
    ScopedEnvironment unset("FOLIOXEN_RELEASE_READINESS_FILE", std::nullopt);
    EXPECT_EQ(folioxen_read_release_readiness().value()["status"], "ready");
}

}  // namespace
}  // namespace folioxen::host
