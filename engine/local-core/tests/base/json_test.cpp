/*
 * Tests the JSON helpers: the pretty and compact writers, the string appender, parsing, and the
 * two ways of handling a repeated key. Each test builds a value or a text, runs one helper, and
 * compares the exact output bytes, or the error kind, path and message. The path argument never
 * changes the output; it only names the source in an error.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace folioxen {
namespace {

TEST(PrettyJson, IndentsByTwoSpacesAndEndsWithoutALineBreak) {
    // Json sorts its keys, so "list" prints before "nested" even though it is written after it.
    // Empty containers print as {} and [] on one line, and non-ASCII text stays raw UTF-8.
    const Json value = {
        {"nested", {{"inner", {1, 2}}, {"empty", Json::object()}}},
        {"list", Json::array()},
        {"none", nullptr},
        {"title", "第一章"},
    };
    EXPECT_EQ(to_pretty_json(value, "/p/x.json").value(),
              "{\n"
              "  \"list\": [],\n"
              "  \"nested\": {\n"
              "    \"empty\": {},\n"
              "    \"inner\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  },\n"
              "  \"none\": null,\n"
              "  \"title\": \"第一章\"\n"
              "}");
}

TEST(CompactJson, HasNoSpacesAndSortsKeysByBytes) {
    // Keys are ordered by raw bytes: "B" (0x42) comes before "a" (0x61), "a" comes before "aa"
    // because it is a prefix, and "é" starts with 0xC3, so it sorts after every ASCII key.
    const Json value = {{"é", 1}, {"a", 2}, {"B", 3}, {"aa", true}};
    EXPECT_EQ(to_compact_json(value, "/p").value(), "{\"B\":3,\"a\":2,\"aa\":true,\"é\":1}");
    // OrderedJson keeps insertion order, so "schemaVersion" stays ahead of "name" in the output.
    OrderedJson ordered;
    ordered["schemaVersion"] = 1;
    ordered["name"] = "x";
    EXPECT_EQ(to_pretty_json(ordered, "/p").value(), "{\n  \"schemaVersion\": 1,\n  \"name\": \"x\"\n}");
}

TEST(JsonStrings, EscapeOnlyQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        std::string_view json;
    };
    const Case cases[] = {
        {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x1f\x01\0", 3), R"("\u001f\u0001\u0000")"},
        {"/ \x7f é 書 😀 \u2028", "\"/ \x7f é 書 😀 \u2028\""},
    };
    for (const Case& c : cases) EXPECT_EQ(to_compact_json(Json(c.text), "/p").value(), c.json) << c.json;
}

TEST(JsonStrings, AppendedStringsMatchTheCompactWriterByteForByte) {
    std::string every_ascii_byte;
    for (int byte = 0; byte < 0x80; ++byte) every_ascii_byte.push_back(static_cast<char>(byte));
    const std::string long_runs = "plain words for a while, then \"quoted\" 书名 and a tab\there, ending plain";
    std::string every_byte_at_every_offset;
    // Each byte is preceded by byte % 9 copies of 'x' (byte 10 gets one 'x', byte 17 gets eight),
    // so escapes fall at varying distances from the start of a plain run.
    for (int byte = 0; byte < 0x80; ++byte) every_byte_at_every_offset += std::string(byte % 9, 'x') + char(byte);
    for (const std::string& text : {every_ascii_byte, long_runs, every_byte_at_every_offset,
                                    std::string("é 書 😀 \u2028 \"末\""), std::string()}) {
        // The leading "x" shows that the appender adds to existing content instead of replacing
        // it.
        std::string appended = "x";
        EXPECT_TRUE(append_json_string(appended, text));
        EXPECT_EQ(appended, "x" + to_compact_json(Json(text), "/p").value());
    }
    // The literal is split after \xff because the 'e' that follows is a hex digit and would
    // otherwise extend the escape. That case has an invalid byte after eight plain bytes.
    for (std::string_view invalid : {"\xff", "a\xc3\x28", "\xed\xa0\x80", "\xe2\x82", "\xc0\xaf",
                                     "eight ok\xff" "eight ok"}) {
        std::string appended;
        EXPECT_FALSE(append_json_string(appended, invalid)) << appended;
    }
}

TEST(JsonErrors, CarryTheContextPath) {
    // A Json string can hold invalid UTF-8, but writing it fails and the error names the given
    // context.
    const Result<std::string> rendered = to_compact_json(Json("bad \xff"), "<local-command-response>");
    ASSERT_FALSE(rendered.has_value());
    EXPECT_EQ(rendered.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_TRUE(rendered.error().message().starts_with("JSON error at <local-command-response>: ")) << rendered.error().message();

    // A truncated document fails, and the error keeps the context as a filesystem path.
    const Result<Json> parsed = parse_json("{\"a\": ", "/p/project.json");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), ErrorKind::JsonAtPath);
    EXPECT_EQ(*parsed.error().path(), std::filesystem::path("/p/project.json"));
    EXPECT_TRUE(parsed.error().message().starts_with("JSON error at /p/project.json: ")) << parsed.error().message();
}

TEST(ParseJson, ReadsValuesAndKeepsTheLastOfARepeatedKey) {
    // The default parse does not refuse the repeated "a"; the later value, 3, wins.
    const Json value = parse_json(R"({"b": [1, "二"], "a": null, "a": 3})", "/p").value();
    EXPECT_EQ(value["a"], 3);
    EXPECT_EQ(value["b"][1], "二");
}

}  // namespace
TEST(ParseJson, FindsTheFirstKeyGivenTwiceInOneObject) {
    struct Case {
        std::string_view text;
        std::optional<std::string> message;
    };
    // The same key in different objects is not a repeat. A message names the key and, for a nested
    // object, its path; a repeat at the top level has no path. In the third case "k" is reported,
    // not "z", because it is met first.
    const Case cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", std::nullopt},
        {R"({"a":1,"a":2})", "duplicate field `a`"},
        {R"({"x":{"y":[1,{"k":0,"k":1}]},"z":1,"z":2})", "duplicate field `k` in /x/y/1"},
        {R"([[],{"":0,"":1}])", "duplicate field `` in /1"},
        {R"("text")", std::nullopt},
    };
    for (const Case& test : cases) {
        std::optional<RepeatedJsonKey> repeated;
        // The lenient parse still succeeds and fills the out parameter with the first repeated key
        // found.
        const Result<Json> lenient = parse_json(test.text, "<test>", repeated);
        ASSERT_TRUE(lenient.has_value()) << test.text;
        EXPECT_EQ(*lenient, Json::parse(test.text)) << test.text;  // the last value kept
        EXPECT_EQ(repeated ? std::optional(describe_repeated_key(*repeated)) : std::nullopt, test.message) << test.text;

        // The strict parse fails exactly for the cases that have a message, and its error wraps
        // that description with the context prefix.
        const Result<Json> strict = parse_json_refusing_repeated_keys(test.text, "<test>");
        EXPECT_EQ(strict.has_value(), !test.message) << test.text;
        if (!strict) {
            EXPECT_EQ(strict.error().message(), "JSON error at <test>: " + *test.message);
        }
    }
}

}  // namespace folioxen
