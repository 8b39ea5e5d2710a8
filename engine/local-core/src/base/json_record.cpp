/*
 * Builds the reader messages and reads single JSON values for the record templates in
 * json_record.h. Each reader checks the value's kind first and writes its output only on success,
 * otherwise returning a plain message that the caller wraps.
 */
#include "base/json_record.h"

#include <limits>

#include <fmt/format.h>


namespace folioxen {

std::string invalid_type_message(const Json& value, std::string_view expectation) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expectation);
}

std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& accepted) {
    std::string message = fmt::format("unknown variant `{}`, ", text);
    // For accepted {"a","b","c"} and text "x" this gives "unknown variant `x`, expected one of
    // `a`, `b`, `c`"; two texts give "expected `a` or `b`".
    switch (accepted.size()) {
    case 0: message += "there are no variants"; break;
    case 1: message += fmt::format("expected `{}`", accepted[0]); break;
    case 2: message += fmt::format("expected `{}` or `{}`", accepted[0], accepted[1]); break;
    default:
        message += "expected one of ";
        for (std::size_t index = 0; index < accepted.size(); ++index) {
            if (index > 0) message += ", ";
            message += fmt::format("`{}`", accepted[index]);
        }
    }
    return message;
}

JsonReadStatus read_json_value(const Json& json, std::string& out) {
    if (!json.is_string()) return std::unexpected(invalid_type_message(json, "a string"));
    out = json.get_ref<const std::string&>();
    return {};
}

JsonReadStatus read_json_value(const Json& json, std::int64_t& out) {
    // nlohmann counts an unsigned number as an integer too, so it is checked first for range:
    // 9223372036854775808 fails with "invalid value: integer `9223372036854775808`, expected i64".
    if (json.is_number_unsigned()) {
        const std::uint64_t value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", value));
        }
        out = static_cast<std::int64_t>(value);
        return {};
    }
    if (json.is_number_integer()) {
        out = json.get<std::int64_t>();
        return {};
    }
    // Floating point values, even ones like 1.0, and every other kind fail here.
    return std::unexpected(invalid_type_message(json, "i64"));
}

JsonReadStatus read_json_value(const Json& json, bool& out) {
    if (!json.is_boolean()) return std::unexpected(invalid_type_message(json, "a boolean"));
    out = json.get<bool>();
    return {};
}

JsonReadStatus read_json_value(const Json& json, std::filesystem::path& out) {
    if (!json.is_string()) return std::unexpected(invalid_type_message(json, "path string"));
    out = std::filesystem::path(json.get_ref<const std::string&>());
    return {};
}

// Any value is accepted, null included, so this reader never fails.
JsonReadStatus read_json_value(const Json& json, Json& out) {
    out = json;
    return {};
}

namespace json_record_detail {

std::string missing_field_message(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string too_few_elements_message(std::size_t count, std::string_view record_name, std::size_t key_count) {
    // The plural follows key_count: count 2 and key_count 3 give "invalid length 2, expected
    // struct X with 3 elements".
    return fmt::format("invalid length {}, expected struct {} with {} element{}", count, record_name, key_count,
                       key_count == 1 ? "" : "s");
}

std::string too_many_elements_message(std::size_t count) {
    return fmt::format("invalid length {}, expected fewer elements in array", count);
}

}  // namespace json_record_detail

}  // namespace folioxen
