#include "base/json.h"

#include <optional>

#include <fmt/format.h>

namespace folioxen {

namespace {

template <typename Value>
Result<std::string> dump(const Value& value, int indent, const std::filesystem::path& context) {
    try {
        // nlohmann escapes exactly `"`, `\` and controls below U+0020 (the
        // short forms \b \t \n \f \r, else \u00xx) when ensure_ascii is off.
        return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return fail(LocalCoreError::json_at_path(context, error.what()));
    }
}

// The byte offset of the first container opened beyond MAX_JSON_DEPTH, if any.
std::optional<std::size_t> too_deep_offset(std::string_view text) {
    // Containers can only be deeper than the limit when the text holds more
    // opening brackets than that; most texts are decided without a pass.
    std::size_t brackets = 0;
    for (const char character : text) brackets += (character == '[' || character == '{') ? 1 : 0;
    if (brackets <= MAX_JSON_DEPTH) return std::nullopt;
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const char character = text[offset];
        if (in_string) {
            if (character == '\\') ++offset;
            else if (character == '"') in_string = false;
        } else if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            if (++depth > MAX_JSON_DEPTH) return offset;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> to_compact_json(const Json& value, const std::filesystem::path& context) {
    return dump(value, -1, context);
}

Result<std::string> to_pretty_json(const Json& value, const std::filesystem::path& context) {
    return dump(value, 2, context);
}

Result<std::string> to_pretty_json(const OrderedJson& value, const std::filesystem::path& context) {
    return dump(value, 2, context);
}

Result<Json> parse_json(std::string_view text, const std::filesystem::path& context) {
    if (const std::optional<std::size_t> offset = too_deep_offset(text)) {
        return fail(LocalCoreError::json_at_path(
            context, fmt::format("nesting deeper than {} levels at byte {}", MAX_JSON_DEPTH, *offset)));
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(LocalCoreError::json_at_path(context, error.what()));
    }
}

namespace {

// A float as messages name it: always with a decimal point or an exponent,
// so 12000.0 never reads like the integer 12000.
std::string float_text(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// A string as it appears inside a message: quoted and escaped like JSON.
std::string quoted_text(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const Json& value, std::string_view number_as_written) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        if (!number_as_written.empty()) return fmt::format("integer `{}`", number_as_written);
        if (value.is_number_unsigned()) return fmt::format("integer `{}`", value.get<std::uint64_t>());
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float:
        if (!number_as_written.empty()) return fmt::format("floating point `{}`", number_as_written);
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
    }
    return "value";
}

}  // namespace folioxen
