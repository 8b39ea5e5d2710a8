#include "base/json.h"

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
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(LocalCoreError::json_at_path(context, error.what()));
    }
}

}  // namespace folioxen
