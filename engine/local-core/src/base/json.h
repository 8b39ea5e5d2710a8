#pragma once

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

// The deepest nesting of arrays and objects the engine reads; deeper text is
// refused before a value is built, since copying, comparing or writing a value
// recurses once per level.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Parses JSON text into a generic value (a repeated key keeps its last value).
// Failure: JsonAtPath carrying `context` and the parser's message; text nested
// deeper than MAX_JSON_DEPTH fails with "nesting deeper than 512 levels at
// byte {offset}".
Result<Json> parse_json(std::string_view text, const std::filesystem::path& context);

}  // namespace folioxen
