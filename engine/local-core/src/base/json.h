#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace folioxen {

// A generic JSON value whose objects keep their keys in ascending byte order;
// every record sent to the page is converted into one of these first.
using Json = nlohmann::json;

// A JSON value whose objects keep insertion order (project.json).
using OrderedJson = nlohmann::ordered_json;

// Compact text: no spaces, no line breaks. Strings escape only `"`, `\` and
// control characters below U+0020; everything else is written as UTF-8.
// Fails (message only) when a string holds invalid UTF-8.
Result<std::string> to_compact_json(const Json& value, const std::filesystem::path& context);
// Pretty text: two-space indent, `": "`, `[]`/`{}` for empty containers, no
// final line break.
Result<std::string> to_pretty_json(const Json& value, const std::filesystem::path& context);
Result<std::string> to_pretty_json(const OrderedJson& value, const std::filesystem::path& context);

// The value, or JSON null when there is none: how records send their
// optional fields.
template <typename Value>
Json json_or_null(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// How messages name a value that was not expected: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`" (a float always shows a decimal point
// or an exponent), "string \"x\"" (quoted and escaped like JSON),
// "sequence", "map". A number read from text may pass `number_as_written` to
// be named as it stood there ("floating point `1e3`").
std::string describe_json_value(const Json& value, std::string_view number_as_written = {});

// JSON text a reader wrote itself, in the compact form of to_compact_json,
// instead of building a generic value first (a reply of tens of thousands of
// records). `valid_utf8` is false when a string written into it held invalid
// UTF-8: its bytes went in unchanged, and the text must not be sent.
struct CompactJsonText {
    std::string text;
    bool valid_utf8 = true;
};

// Appends `text` as a JSON string, quoted and escaped exactly as
// to_compact_json writes it. Returns false when `text` is not valid UTF-8
// (its bytes are appended unchanged).
bool append_json_string(std::string& out, std::string_view text);

// The same for writers that fill a buffer themselves: writes at `out`, which
// must have room for json_string_bound(text.size()) bytes, and returns the
// end of what it wrote.
constexpr std::size_t json_string_bound(std::size_t length) {
    return 6 * length + 2;  // "\u00xx" for every byte, and the quotes
}
char* write_json_string(char* out, std::string_view text, bool& valid_utf8);

// Writes a record's JSON straight into CompactJsonText, in the form the
// generic value would be written: the caller opens and closes objects and
// arrays and gives each object's keys in ascending byte order (the order of
// the generic value's keys); commas go in by themselves.
class CompactJsonWriter {
public:
    explicit CompactJsonWriter(CompactJsonText& out) : out_(out) {}

    void begin_object() { separate(); out_.text += '{'; }
    void end_object() { out_.text += '}'; }
    void begin_array() { separate(); out_.text += '['; }
    void end_array() { out_.text += ']'; }
    // The key of the next value; `key` needs no escape.
    void key(std::string_view key);

    void text(std::string_view value);
    void text_or_null(const std::optional<std::string>& value);
    void integer(std::int64_t value);
    void integer_or_null(const std::optional<std::int64_t>& value);
    void boolean(bool value);

    // A member: its key, then its value.
    void text(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }
    void text_or_null(std::string_view name, const std::optional<std::string>& value) {
        key(name);
        text_or_null(value);
    }
    void integer(std::string_view name, std::int64_t value) {
        key(name);
        integer(value);
    }
    void integer_or_null(std::string_view name, const std::optional<std::int64_t>& value) {
        key(name);
        integer_or_null(value);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }

private:
    // A comma unless the value opens its object or array or follows its key.
    void separate();

    CompactJsonText& out_;
};

// True when parsing `text` and writing the value compactly gives `text` back
// byte for byte, which lets a stored compact text be passed on unparsed. The
// check is cheap and conservative: it accepts no white space, object keys only
// in strictly ascending byte order and without escapes, integers of at most
// 18 digits and no other numbers, strings only with the escapes the writer
// uses and holding valid UTF-8, and at most 64 levels of nesting. False means
// "not known to round-trip": parse and write the text then.
bool is_compact_json(std::string_view text);

// The deepest nesting of arrays and objects the engine reads; deeper text is
// refused before a value is built, since copying, comparing or writing a value
// recurses once per level.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Parses JSON text into a generic value (a repeated key keeps its last value).
// Failure: JsonAtPath carrying `context` and the parser's message; text nested
// deeper than MAX_JSON_DEPTH fails with "nesting deeper than 512 levels at
// byte {offset}".
Result<Json> parse_json(std::string_view text, const std::filesystem::path& context);

// parse_json for readers that word their own error (a stored column, a
// contract): the failure is the message alone, the parser's or the depth
// limit's. Every JSON text the engine reads back goes through the limit, so
// a value that is later copied or written never recurses past it.
std::expected<Json, std::string> parse_json_text(std::string_view text);

// A key given twice in one object of a JSON text: the key, and the JSON
// pointer of that object ("" for the outermost one).
struct RepeatedJsonKey {
    std::string key;
    std::string object_pointer;
};

// The reader's message for it: "duplicate field `{key}`", followed by
// " in {pointer}" when the object is not the outermost.
std::string describe_repeated_key(const RepeatedJsonKey& repeated);

// parse_json that also reports the first key given twice in one object, in
// text order (the value still keeps the last one).
Result<Json> parse_json(std::string_view text, const std::filesystem::path& context,
                        std::optional<RepeatedJsonKey>& repeated);

// parse_json that refuses a key given twice, as text a request cannot be read
// from: JsonAtPath carrying `context` and describe_repeated_key's message.
Result<Json> parse_json_refusing_repeated_keys(std::string_view text, const std::filesystem::path& context);

}  // namespace folioxen
