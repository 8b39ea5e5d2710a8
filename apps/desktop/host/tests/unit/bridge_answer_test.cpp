/*
 * Tests bridge_answer_text, which wraps an engine answer for the page as {"ok":true,"value":...}
 * or {"ok":false,"error":...}. Each test parses the text back and compares it with the expected
 * JSON, so the value must come through whatever form the text takes; one test also checks when
 * that form is plain ASCII.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge_answer.h"

namespace folioxen::host {
namespace {

using Json = nlohmann::json;
using Answer = std::expected<std::string, std::string>;

// True when no byte has its high bit set, that is, when the text is plain ASCII.
bool is_ascii(std::string_view text) {
    for (const char character : text) {
        if (static_cast<unsigned char>(character) >= 0x80) return false;
    }
    return true;
}

TEST(BridgeAnswer, CarriesTheSameValueInTheNarrowerForm) {
    struct Case {
        std::string name;
        std::string value;  // JSON text as the engine writes it
        bool escaped;       // whether the text reaches the page as ASCII
    };
    const std::string mostly_ascii =
        R"([{"eventId":"evt-1","message":"第1章事件0","payload":{}},{"eventId":"evt-2","message":"done"}])";
    const std::string mostly_chinese = R"(["第一章第二节的草稿已经写完，等待审阅。"])";
    const Case cases[] = {
        {"ASCII only", R"({"count":3,"path":"/tmp/book"})", false},
        {"a little Chinese in ASCII", mostly_ascii, true},
        {"mostly Chinese", mostly_chinese, false},
        {"outside the basic plane", R"({"name":"chapter 😀 notes for the reviewer"})", true},
        {"escapes and quotes kept", R"({"text":"a\"b\\c\n\u0001 é"})", true},
        {"empty list", "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = bridge_answer_text(Answer(c.value));
        // The output is ASCII when the case is marked escaped or the value already was. A mostly
        // Chinese value stays raw UTF-8, while a mostly ASCII one with a few non-ASCII characters
        // is escaped.
        EXPECT_EQ(is_ascii(text), c.escaped || is_ascii(c.value));
        if (!c.escaped) {
            EXPECT_EQ(text, R"({"ok":true,"value":)" + c.value + "}");
        }
        const Json page = Json::parse(text);
        EXPECT_EQ(page, (Json{{"ok", true}, {"value", Json::parse(c.value)}}));
    }
}

TEST(BridgeAnswer, RefusalsKeepTheirText) {
    for (const std::string reason : {"本地命令执行失败。", "Command x not found", "路径 /tmp/书稿 不可读: 😀"}) {
        // Chinese text and an emoji in a refusal come back unchanged after parsing.
        const Json page = Json::parse(bridge_answer_text(Answer(std::unexpect, reason)));
        EXPECT_EQ(page, (Json{{"ok", false}, {"error", reason}}));
    }
}

TEST(BridgeAnswer, IllFormedBytesBecomeReplacementCharacters) {
    const std::string value = "[\"ab\xFF" "cd\",\"\xE4\xB8\"]";
    const Json page = Json::parse(bridge_answer_text(Answer(value)));
    // A stray 0xFF byte and a cut-off multibyte sequence each turn into one U+FFFD, which is
    // encoded as EF BF BD.
    EXPECT_EQ(page["value"], (Json{"ab\xEF\xBF\xBD" "cd", "\xEF\xBF\xBD"}));
    const Json refused = Json::parse(bridge_answer_text(Answer(std::unexpect, "bad \xC0 byte")));
    EXPECT_EQ(refused["error"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace folioxen::host
