/*
 * Tests read_bridge_call, which splits a bridge message into a command name and either its
 * arguments or a refusal, and repeats the bridge_answer_text checks on the answer going back. A
 * message that is not a JSON object with a string name yields an empty name and one fixed refusal.
 * A duplicate key yields the name, together with a refusal that names the key and, below the top
 * level, its path.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge_messages.h"

namespace folioxen::host {
namespace {

using Json = nlohmann::json;
using Answer = std::expected<std::string, std::string>;

// The same ASCII check as for answers: any byte at or above 0x80 fails it.
bool is_ascii(std::string_view text) {
    for (const char character : text) {
        if (static_cast<unsigned char>(character) >= 0x80) return false;
    }
    return true;
}

TEST(BridgeCall, ReadsTheNameAndArgumentsOrTheRefusal) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected_name;
        Json expected_arguments;  // null when the call is refused
        std::string refusal;
    };
    const std::string not_a_call = "host bridge message is not a command call";
    // 600 nested arrays as the arguments, deep enough that the reader refuses the whole message as
    // not a call.
    const std::string deep = R"({"name":"folioxen_local_command","args":)" + std::string(600, '[') +
                             std::string(600, ']') + "}";
    // Missing args read as an empty object. Args that are not an object are passed on unchanged
    // for the command to judge.
    const Case cases[] = {
        {"a call", R"({"name":"folioxen_list_recent_projects","args":{"x":1}})", "folioxen_list_recent_projects",
         Json{{"x", 1}}, ""},
        {"without args", R"({"name":"folioxen_pick_source_files"})", "folioxen_pick_source_files", Json::object(), ""},
        {"args of another type reach the command's reader", R"({"name":"n","args":[1]})", "n", Json::array({1}), ""},
        {"not JSON", "name=x", "", nullptr, not_a_call},
        {"empty text", "", "", nullptr, not_a_call},
        {"not an object", R"(["folioxen_list_recent_projects"])", "", nullptr, not_a_call},
        {"a name of another type", R"({"name":5})", "", nullptr, not_a_call},
        {"nested too deep", deep, "", nullptr, not_a_call},
        {"a key of the call twice", R"({"name":"a","args":{},"args":{}})", "a", nullptr, "duplicate field `args`"},
        {"a key of the request twice",
         R"({"name":"folioxen_local_command","args":{"request":{"command":"a","command":"b"}}})",
         "folioxen_local_command", nullptr, "duplicate field `command` in /args/request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BridgeCall call = read_bridge_call(c.text);
        EXPECT_EQ(call.name, c.expected_name);
        // A null expected_arguments marks a refused case. The name is still checked above, since
        // duplicate-key refusals keep it.
        if (c.expected_arguments.is_null()) {
            ASSERT_FALSE(call.arguments.has_value());
            EXPECT_EQ(call.arguments.error(), c.refusal);
        } else {
            // On failure, the refusal text is printed to show why a valid call was refused.
            ASSERT_TRUE(call.arguments.has_value()) << call.arguments.error();
            EXPECT_EQ(*call.arguments, c.expected_arguments);
        }
    }
}

// The same cases as the answer tests: a value mostly in ASCII is escaped, one mostly in Chinese is
// sent as raw UTF-8, and an unescaped answer must embed the value byte for byte.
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
        EXPECT_EQ(is_ascii(text), c.escaped || is_ascii(c.value));
        if (!c.escaped) {
            EXPECT_EQ(text, R"({"ok":true,"value":)" + c.value + "}");
        }
        const Json page = Json::parse(text);
        EXPECT_EQ(page, (Json{{"ok", true}, {"value", Json::parse(c.value)}}));
    }
}

// Refusal text, non-ASCII included, parses back as the error field with ok set to false.
TEST(BridgeAnswer, RefusalsKeepTheirText) {
    for (const std::string reason : {"本地命令执行失败。", "Command x not found", "路径 /tmp/书稿 不可读: 😀"}) {
        const Json page = Json::parse(bridge_answer_text(Answer(std::unexpect, reason)));
        EXPECT_EQ(page, (Json{{"ok", false}, {"error", reason}}));
    }
}

// Invalid UTF-8 in a value or in a refusal comes out as U+FFFD, so the page still gets parseable
// JSON.
TEST(BridgeAnswer, IllFormedBytesBecomeReplacementCharacters) {
    const std::string value = "[\"ab\xFF" "cd\",\"\xE4\xB8\"]";
    const Json page = Json::parse(bridge_answer_text(Answer(value)));
    EXPECT_EQ(page["value"], (Json{"ab\xEF\xBF\xBD" "cd", "\xEF\xBF\xBD"}));
    const Json refused = Json::parse(bridge_answer_text(Answer(std::unexpect, "bad \xC0 byte")));
    EXPECT_EQ(refused["error"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace folioxen::host
