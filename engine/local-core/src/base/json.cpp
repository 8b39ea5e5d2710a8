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

}  // namespace folioxen
