/*
 * Checks the schema-driven JSON record writer: a RecordSchema specialisation lists a record's keys
 * as stored fields, computed fields, constant fields and shared privacy key sets, and
 * write_json_record builds an object from that list. Line and Page give the writer a member of
 * each kind, and their to_json functions forward to it. The tests compare compact output, which
 * shows keys in ascending byte order, with a hand-built object and with objects of constants
 * alone. The static_asserts check at compile time that duplicate keys are caught and that Page
 * writes 19 keys.
 */
#include "base/json_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_privacy.h"

namespace folioxen {
namespace {

enum class Shade { Light, Dark };

// The hand-built object below uses this to produce the text the writer must match; the final
// return covers values outside the two enumerators.
std::string_view to_string(Shade shade) {
    switch (shade) {
    case Shade::Light: return "light";
    case Shade::Dark: return "dark";
    }
    return "light";
}

struct Line {
    std::string text;
    std::optional<std::int64_t> number;
};
// Declared here and defined after the schemas, which write_json_record reads.
void to_json(Json& json, const Line& line);

// A record with a member of every kind the writer takes, its keys declared
// out of byte order on purpose.
struct Page {
    std::string title;
    std::int64_t count = 0;
    bool draft = false;
    double ratio = 0;
    std::optional<std::string> note;
    std::optional<std::string> missing;
    Shade shade = Shade::Light;
    std::optional<Shade> other_shade;
    std::vector<Line> lines;
    std::vector<std::string> tags;
    // payload defaults to an empty object, not null.
    Json payload = Json::object();
};
void to_json(Json& json, const Page& page);

}  // namespace

// The specialisations sit in the template's own namespace, so the unnamed namespace is closed
// around them.
template <>
struct RecordSchema<Line> {
    using Record = Line;
    static constexpr auto keys = std::tuple{
        field("text", &Record::text),
        field("number", &Record::number),
    };
};

template <>
struct RecordSchema<Page> {
    using Record = Page;
    // Eleven stored fields, two computed fields, three constants and two key sets adding three
    // flags give the 19 keys asserted at the end.
    static constexpr auto keys = std::tuple{
        field("title", &Record::title),
        field("count", &Record::count),
        field("draft", &Record::draft),
        field("ratio", &Record::ratio),
        field("note", &Record::note),
        field("missing", &Record::missing),
        field("shade", &Record::shade),
        field("otherShade", &Record::other_shade),
        field("lines", &Record::lines),
        field("tags", &Record::tags),
        field("payload", &Record::payload),
        computed_field("lineCount", [](const Record& page) { return static_cast<std::int64_t>(page.lines.size()); }),
        computed_field("firstTag",
                       [](const Record& page) {
                           // An empty tags list writes null rather than leaving the key out.
                           return page.tags.empty() ? std::nullopt : std::optional<std::string>(page.tags.front());
                       }),
        constant_field("path", nullptr),
        constant_field("userInitiated", true),
        constant_field("formats", std::array<std::string_view, 2>{"markdown", "json"}),
        NO_MANUSCRIPT_OR_CREDENTIALS,
        NO_FULL_SOURCES,
    };
};

namespace {

void to_json(Json& json, const Line& line) {
    write_json_record(json, line);
}

void to_json(Json& json, const Page& page) {
    write_json_record(json, page);
}

// Renders compact text, labelled <test> for any error, and takes the value directly.
std::string compact(const Json& value) {
    return to_compact_json(value, "<test>").value();
}

TEST(JsonRecordWriter, WritesEveryKindOfKeyInAscendingByteOrder) {
    const Page page{
        .title = "第一章",
        .count = 42,
        .draft = true,
        .ratio = 0.5,
        .note = "注",
        .missing = std::nullopt,
        .shade = Shade::Dark,
        .other_shade = std::nullopt,
        .lines = {{.text = "a", .number = 1}, {.text = "b", .number = std::nullopt}},
        .tags = {"x", "y"},
        .payload = Json{{"z", 1}, {"a", Json::array()}},
    };
    // Empty optionals and the null constant are written as null, not left out; the nested Line
    // objects are byte-ordered too, number before text.
    EXPECT_EQ(compact(Json(page)),
              R"({"containsFullManuscript":false,"containsFullSources":false,"containsProviderCredentials":false,)"
              R"("count":42,"draft":true,"firstTag":"x","formats":["markdown","json"],)"
              R"("lineCount":2,"lines":[{"number":1,"text":"a"},{"number":null,"text":"b"}],)"
              R"("missing":null,"note":"注","otherShade":null,"path":null,"payload":{"a":[],"z":1},)"
              R"("ratio":0.5,"shade":"dark","tags":["x","y"],"title":"第一章","userInitiated":true})");
}

TEST(JsonRecordWriter, GivesTheObjectAHandWrittenConversionGives) {
    // The form every converted to_json replaced: keys assigned one by one.
    Page page;
    page.title = "t";
    // Setting other_shade makes the writer emit light instead of null.
    page.other_shade = Shade::Light;
    Json by_hand = Json::object();
    by_hand["title"] = page.title;
    by_hand["count"] = page.count;
    by_hand["draft"] = page.draft;
    by_hand["ratio"] = page.ratio;
    by_hand["note"] = json_or_null(page.note);
    by_hand["missing"] = json_or_null(page.missing);
    by_hand["shade"] = to_string(page.shade);
    by_hand["otherShade"] = to_string(*page.other_shade);
    by_hand["lines"] = page.lines;
    by_hand["tags"] = page.tags;
    by_hand["payload"] = page.payload;
    // lineCount is 0 and firstTag is null because the default page has no lines or tags.
    by_hand["lineCount"] = 0;
    by_hand["firstTag"] = nullptr;
    by_hand["path"] = nullptr;
    by_hand["userInitiated"] = true;
    by_hand["formats"] = Json::array({"markdown", "json"});
    by_hand["containsFullManuscript"] = false;
    by_hand["containsProviderCredentials"] = false;
    by_hand["containsFullSources"] = false;
    EXPECT_EQ(Json(page), by_hand);
    EXPECT_EQ(compact(Json(page)), compact(by_hand));
}

TEST(JsonRecordWriter, ReplacesWhateverTheTargetHeld) {
    // The target starts as an array and ends as an object holding only Line's keys.
    Json json = Json::array({1, 2});
    to_json(json, Line{.text = "only", .number = std::nullopt});
    EXPECT_EQ(compact(json), R"({"number":null,"text":"only"})");
}

TEST(JsonRecordWriter, WritesAnObjectOfConstantFieldsAlone) {
    EXPECT_EQ(compact(constant_fields_object(NO_PROVIDER_CREDENTIALS, NO_RUNTIME_LOGS, NO_TEMP_FILES)),
              R"({"containsProviderCredentials":false,"containsRuntimeLogs":false,"containsTempFiles":false})");
    // With no arguments the result is an empty object.
    EXPECT_EQ(compact(constant_fields_object()), "{}");
}

// A key named twice, directly or through a set of keys, is refused when the
// record's writer is compiled.
static_assert(json_record_detail::keys_are_unique(RecordSchema<Page>::keys));
// Two constants named `a` collide directly.
static_assert(!json_record_detail::keys_are_unique(
    std::tuple{constant_field("a", true), constant_field("a", false)}));
// Both sets write containsFullManuscript, so combining them is refused.
static_assert(!json_record_detail::keys_are_unique(
    std::tuple{NO_FULL_MANUSCRIPT, NO_MANUSCRIPT_OR_CREDENTIALS}));
// 11 + 2 + 3 + 3 keys, counting each privacy set by the flags it writes.
static_assert(json_record_detail::written_key_count<std::remove_cvref_t<decltype(RecordSchema<Page>::keys)>> == 19);

}  // namespace
}  // namespace folioxen
