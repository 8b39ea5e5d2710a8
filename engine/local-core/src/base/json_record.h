#pragma once

// Declarative JSON records: one description per record (its name and its keys
// in record order) drives reading the record from a generic JSON value, and
// writing a record the engine sends into one.
//
// Reading follows the engine's record rules:
// - a JSON object: keys matched exactly, other keys skipped whatever they hold;
//   after the object, the first required key (in record order) that was not
//   seen fails with "missing field `{}`";
// - a JSON array: one element per key, by position; an optional key's element
//   must be there but may be null; a defaulted key may be left off the end;
//   too few elements fail with "invalid length {n}, expected struct {} with
//   {} elements", too many with "invalid length {n}, expected fewer elements
//   in array";
// - anything else fails with "invalid type: {}, expected struct {}";
// - integers are 64-bit signed: a number with a fraction or an exponent is a
//   floating point value and fails, and so does an integer out of range;
// - a value-set text outside its set fails with "unknown variant `{}`,
//   expected one of ..." naming the accepted texts.
// Messages are returned as plain text; the caller wraps them into the
// engine error that names where the value came from.
//
// To describe a record that is read:
//
//     template <> struct RecordSchema<TaskIdCommandPayload> {
//         static constexpr std::string_view name = "TaskIdCommandPayload";
//         static constexpr auto keys = std::tuple{
//             required_key("taskId", &TaskIdCommandPayload::task_id),
//         };
//     };
//
// and for a closed value set (an enum class with a `to_string` found by ADL):
//
//     template <> struct ValueSet<ProjectType> {
//         static constexpr std::string_view name = "ProjectType";
//         static constexpr std::array values = {ProjectType::ProfessionalBook, ...};
//     };
//
// Writing (write_json_record) makes a generic object with one member per key,
// whose objects keep their keys in ascending byte order whatever order the
// keys are declared in. A record that is only written needs no name, and its
// keys may also be computed from the record or constant; a set of keys that
// several records carry is a tuple of keys, given as one element:
//
//     template <> struct RecordSchema<QualityIssueRecord> {
//         using Record = QualityIssueRecord;
//         static constexpr auto keys = std::tuple{
//             field("issueId", &Record::issue_id),        // a member
//             field("taskId", &Record::task_id),          // std::optional: the value or null
//             computed_field("projectId", [](const Record& record) { return record.project_id.to_string(); }),
//             constant_field("path", nullptr),            // the same in every record
//             NO_MANUSCRIPT_OR_CREDENTIALS,               // a set of keys (base/record_privacy.h)
//         };
//     };
//
// A member is written as the generic value converts it (its `to_json` for a
// record, an array for a vector), an enum as its `to_string` text, and an
// empty std::optional as null.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"

namespace folioxen {

// How a key of a record treats absence and null.
enum class KeyPresence {
    Required,           // must be present and not null
    Optional,           // std::optional member: absent or null read as none
    DefaultWhenAbsent,  // absent (or left off an array's end) reads as the member's default; null fails
};

namespace json_record_detail {
template <typename Member>
inline constexpr bool is_optional = false;
template <typename Value>
inline constexpr bool is_optional<std::optional<Value>> = true;
}  // namespace json_record_detail

template <typename Record, typename Member>
struct RecordKey {
    std::string_view key;
    Member Record::*member;
    KeyPresence presence;
};

template <typename Record, typename Value>
constexpr RecordKey<Record, Value> required_key(std::string_view key, Value Record::*member) {
    static_assert(!json_record_detail::is_optional<Value>, "a required key never reads as absent");
    return {key, member, KeyPresence::Required};
}

template <typename Record, typename Value>
constexpr RecordKey<Record, std::optional<Value>> optional_key(std::string_view key,
                                                               std::optional<Value> Record::*member) {
    return {key, member, KeyPresence::Optional};
}

template <typename Record, typename Value>
constexpr RecordKey<Record, Value> defaulted_key(std::string_view key, Value Record::*member) {
    static_assert(!json_record_detail::is_optional<Value>, "a defaulted key reads its default, never none");
    return {key, member, KeyPresence::DefaultWhenAbsent};
}

// A member key of a record that is written: an empty std::optional member
// writes null. Read, it is a required key, or an optional one for a
// std::optional member.
template <typename Record, typename Value>
constexpr RecordKey<Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member, json_record_detail::is_optional<Value> ? KeyPresence::Optional : KeyPresence::Required};
}

// A key written as `get(record)`; only written, never read.
template <typename Getter>
struct ComputedKey {
    std::string_view key;
    Getter get;
};

template <typename Getter>
constexpr ComputedKey<Getter> computed_field(std::string_view key, Getter get) {
    return {key, get};
}

// A key written with the same value in every record; only written, never read.
template <typename Value>
struct ConstantKey {
    std::string_view key;
    Value value;
};

template <typename Value>
constexpr ConstantKey<Value> constant_field(std::string_view key, Value value) {
    return {key, value};
}

// Specialised once per record; see the example above.
template <typename Record>
struct RecordSchema;

// Specialised once per closed value set; see the example above.
template <typename Enum>
struct ValueSet;

template <typename T>
concept DescribedRecord = requires {
    { RecordSchema<T>::name } -> std::convertible_to<std::string_view>;
    RecordSchema<T>::keys;
};

template <typename T>
concept DescribedValueSet = std::is_enum_v<T> && requires(T value) {
    { ValueSet<T>::name } -> std::convertible_to<std::string_view>;
    ValueSet<T>::values;
    { to_string(value) } -> std::convertible_to<std::string_view>;
};

template <typename T>
concept WrittenRecord = requires { RecordSchema<T>::keys; };

// Replaces `json` with the record's object: one member per key (and per key
// of each set of keys), the objects' keys in ascending byte order.
template <WrittenRecord Record>
void write_json_record(Json& json, const Record& record);

// An object of constant fields alone, for documents written without a record
// (a manifest's privacy flags).
template <typename... Value>
Json constant_fields_object(const ConstantKey<Value>&... fields);

// Reading succeeds with nothing or fails with the reader's message.
using JsonReadStatus = std::expected<void, std::string>;

// "invalid type: {unexpected}, expected {expectation}".
std::string invalid_type_message(const Json& value, std::string_view expectation);

// Readers of single values; the member is written only on success.
JsonReadStatus read_json_value(const Json& json, std::string& out);
JsonReadStatus read_json_value(const Json& json, std::int64_t& out);
JsonReadStatus read_json_value(const Json& json, bool& out);
JsonReadStatus read_json_value(const Json& json, std::filesystem::path& out);
JsonReadStatus read_json_value(const Json& json, Json& out);
template <typename Element>
JsonReadStatus read_json_value(const Json& json, std::vector<Element>& out);
template <DescribedValueSet Enum>
JsonReadStatus read_json_value(const Json& json, Enum& out);
template <DescribedRecord Record>
JsonReadStatus read_json_value(const Json& json, Record& out);

// Reads a whole record with the rules above.
template <DescribedRecord Record>
std::expected<Record, std::string> read_json_record(const Json& json);

// The value of a described set whose text is `text`.
template <DescribedValueSet Enum>
std::optional<Enum> parse_value_set(std::string_view text);

// "unknown variant `{}`, expected one of `a`, `b`, `c`" ("expected `a`" for
// one accepted text, "expected `a` or `b`" for two).
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& accepted);

namespace json_record_detail {

template <typename Tuple, typename Visit>
constexpr void for_each_key(const Tuple& keys, Visit&& visit) {
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (visit(std::get<Index>(keys), Index), ...);
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Reads one present key (its value may be null) into the record. Only
// optional keys have std::optional members, and only they take null.
template <typename Record, typename Member>
JsonReadStatus read_present_key(const RecordKey<Record, Member>& key, const Json& json, Record& record) {
    Member& member = record.*(key.member);
    if constexpr (is_optional<Member>) {
        if (json.is_null()) {
            member.reset();
            return {};
        }
        typename Member::value_type value{};
        TRY(read_json_value(json, value));
        member = std::move(value);
        return {};
    } else {
        return read_json_value(json, member);
    }
}

std::string missing_field_message(std::string_view key);
std::string too_few_elements_message(std::size_t count, std::string_view record_name, std::size_t key_count);
std::string too_many_elements_message(std::size_t count);

}  // namespace json_record_detail

namespace json_record_detail {

template <typename Value>
Json written_value(const Value& value) {
    if constexpr (is_optional<Value>) {
        return value ? written_value(*value) : Json(nullptr);
    } else if constexpr (std::is_enum_v<Value>) {
        return Json(to_string(value));
    } else {
        return Json(value);
    }
}

// Each key goes in at the end of the object, where a schema that declares
// its keys in ascending byte order puts it without a search (a stream of
// tens of thousands of records is converted in one pass); any other order
// costs a search per key and gives the same object.
inline void append_member(Json::object_t& object, std::string_view key, Json value) {
    object.emplace_hint(object.end(), key, std::move(value));
}

template <typename Record, typename Member>
void write_key(Json::object_t& object, const Record& record, const RecordKey<Record, Member>& key) {
    append_member(object, key.key, written_value(record.*(key.member)));
}

template <typename Record, typename Getter>
void write_key(Json::object_t& object, const Record& record, const ComputedKey<Getter>& key) {
    append_member(object, key.key, written_value(key.get(record)));
}

template <typename Record, typename Value>
void write_key(Json::object_t& object, const Record&, const ConstantKey<Value>& key) {
    append_member(object, key.key, written_value(key.value));
}

template <typename Record, typename... Keys>
void write_key(Json::object_t& object, const Record& record, const std::tuple<Keys...>& keys) {
    std::apply([&](const auto&... key) { (write_key(object, record, key), ...); }, keys);
}

// The number of keys a key or a set of keys writes.
template <typename Key>
inline constexpr std::size_t written_key_count = 1;
template <typename... Keys>
inline constexpr std::size_t written_key_count<std::tuple<Keys...>> = (std::size_t{0} + ... + written_key_count<Keys>);

template <typename Key, std::size_t Count>
constexpr void collect_key_names(const Key& key, std::array<std::string_view, Count>& names, std::size_t& next) {
    names[next++] = key.key;
}

template <typename... Keys, std::size_t Count>
constexpr void collect_key_names(const std::tuple<Keys...>& keys, std::array<std::string_view, Count>& names,
                                 std::size_t& next) {
    std::apply([&](const auto&... key) { (collect_key_names(key, names, next), ...); }, keys);
}

// False when two keys, in the record or in its sets of keys, share a name:
// one of them would be lost.
template <typename Keys>
constexpr bool keys_are_unique(const Keys& keys) {
    std::array<std::string_view, written_key_count<Keys>> names{};
    std::size_t next = 0;
    collect_key_names(keys, names, next);
    for (std::size_t left = 0; left < names.size(); ++left) {
        for (std::size_t right = left + 1; right < names.size(); ++right) {
            if (names[left] == names[right]) return false;
        }
    }
    return true;
}

}  // namespace json_record_detail

template <WrittenRecord Record>
void write_json_record(Json& json, const Record& record) {
    static_assert(json_record_detail::keys_are_unique(RecordSchema<Record>::keys), "a record writes each key once");
    Json::object_t object;
    json_record_detail::write_key(object, record, RecordSchema<Record>::keys);
    json = Json(std::move(object));
}

template <typename... Value>
Json constant_fields_object(const ConstantKey<Value>&... fields) {
    Json::object_t object;
    (json_record_detail::append_member(object, fields.key, json_record_detail::written_value(fields.value)), ...);
    return Json(std::move(object));
}

template <DescribedRecord Record>
std::expected<Record, std::string> read_json_record(const Json& json) {
    using Schema = RecordSchema<Record>;
    constexpr std::size_t key_count = std::tuple_size_v<std::remove_cvref_t<decltype(Schema::keys)>>;
    Record record{};
    std::optional<std::string> error;

    if (json.is_object()) {
        std::array<bool, key_count> seen{};
        // The object's own (ascending) key order decides which of several bad
        // values is reported, as a streaming reader would.
        for (auto item = json.begin(); item != json.end() && !error; ++item) {
            json_record_detail::for_each_key(Schema::keys, [&](const auto& key, std::size_t index) {
                if (error || seen[index] || key.key != item.key()) return;
                seen[index] = true;
                if (auto status = json_record_detail::read_present_key(key, item.value(), record); !status) {
                    error = std::move(status).error();
                }
            });
        }
        json_record_detail::for_each_key(Schema::keys, [&](const auto& key, std::size_t index) {
            if (!error && !seen[index] && key.presence == KeyPresence::Required) {
                error = json_record_detail::missing_field_message(key.key);
            }
        });
    } else if (json.is_array()) {
        const std::size_t count = json.size();
        json_record_detail::for_each_key(Schema::keys, [&](const auto& key, std::size_t index) {
            if (error) return;
            if (index >= count) {
                if (key.presence != KeyPresence::DefaultWhenAbsent) {
                    error = json_record_detail::too_few_elements_message(count, Schema::name, key_count);
                }
                return;
            }
            if (auto status = json_record_detail::read_present_key(key, json[index], record); !status) {
                error = std::move(status).error();
            }
        });
        if (!error && count > key_count) error = json_record_detail::too_many_elements_message(count);
    } else {
        error = invalid_type_message(json, std::string("struct ").append(Schema::name));
    }

    if (error) return std::unexpected(std::move(*error));
    return record;
}

template <typename Element>
JsonReadStatus read_json_value(const Json& json, std::vector<Element>& out) {
    if (!json.is_array()) return std::unexpected(invalid_type_message(json, "a sequence"));
    std::vector<Element> values;
    values.reserve(json.size());
    for (const Json& item : json) {
        Element value{};
        TRY(read_json_value(item, value));
        values.push_back(std::move(value));
    }
    out = std::move(values);
    return {};
}

template <DescribedValueSet Enum>
std::optional<Enum> parse_value_set(std::string_view text) {
    for (Enum value : ValueSet<Enum>::values) {
        if (std::string_view(to_string(value)) == text) return value;
    }
    return std::nullopt;
}

template <DescribedValueSet Enum>
JsonReadStatus read_json_value(const Json& json, Enum& out) {
    if (!json.is_string()) {
        return std::unexpected(invalid_type_message(json, std::string("enum ").append(ValueSet<Enum>::name)));
    }
    const std::string& text = json.get_ref<const std::string&>();
    if (std::optional<Enum> value = parse_value_set<Enum>(text)) {
        out = *value;
        return {};
    }
    std::vector<std::string_view> accepted;
    for (Enum value : ValueSet<Enum>::values) accepted.emplace_back(to_string(value));
    return std::unexpected(unknown_variant_message(text, accepted));
}

template <DescribedRecord Record>
JsonReadStatus read_json_value(const Json& json, Record& out) {
    out = TRY(read_json_record<Record>(json));
    return {};
}

}  // namespace folioxen
