#include "store/manifest.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"

namespace folioxen {

// ---- ProjectType --------------------------------------------------------

std::string_view to_string(ProjectType type) {
    switch (type) {
    case ProjectType::ProfessionalBook: return "professional_book";
    case ProjectType::HistoryBook: return "history_book";
    case ProjectType::ResearchReport: return "research_report";
    case ProjectType::PaperReserved: return "paper_reserved";
    }
    return "professional_book";
}

std::string unknown_project_type_message(std::string_view text) {
    return fmt::format(
        "unknown variant `{}`, expected one of `professional_book`, `history_book`, `research_report`, "
        "`paper_reserved`",
        text);
}

Result<ProjectType> parse_project_type(std::string_view text) {
    for (ProjectType type : ALL_PROJECT_TYPES)
        if (to_string(type) == text) return type;
    return fail(LocalCoreError::invalid_local_command_request(unknown_project_type_message(text)));
}

// ---- Writing ------------------------------------------------------------

OrderedJson manifest_file_json(const ProjectManifest& manifest) {
    OrderedJson json = OrderedJson::object();
    json["schemaVersion"] = manifest.schema_version;
    json["projectId"] = manifest.project_id.to_string();
    json["name"] = manifest.name;
    json["projectType"] = to_string(manifest.project_type);
    json["workflowVersion"] = manifest.workflow_version;
    if (manifest.time_boundary) json["timeBoundary"] = *manifest.time_boundary;
    if (manifest.target_words) json["targetWords"] = *manifest.target_words;
    json["createdAt"] = manifest.created_at;
    json["collaboration"] = OrderedJson{{"enabled", manifest.collaboration.enabled}};
    return json;
}

void to_json(Json& json, const ProjectManifest& manifest) {
    // The page receives sorted keys; the optional keys stay left out.
    json = Json(manifest_file_json(manifest));
}

Result<void> ensure_project_dirs(const std::filesystem::path& root) {
    for (std::string_view name : PROJECT_SUB_FOLDERS) {
        const std::filesystem::path folder = root / name;
        std::error_code code;
        std::filesystem::create_directories(folder, code);
        if (!code && !std::filesystem::is_directory(folder, code) && !code)
            code = std::make_error_code(std::errc::not_a_directory);
        if (code) return fail(io_error(folder, code));
    }
    return {};
}

Result<void> write_manifest(const std::filesystem::path& path, const ProjectManifest& manifest) {
    return write_json_atomic(path, manifest_file_json(manifest));
}

// ---- Reading ------------------------------------------------------------

namespace {

constexpr int max_nesting_depth = 128;

// A scalar or container read where a typed value was expected; containers are
// only skipped, their contents are not kept.
struct ScannedValue {
    enum class Kind { Null, Boolean, Integer, Float, String, Sequence, Map };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // decoded string, or the number as written
};

// How the reader's messages name an unexpected value.
std::string describe(const ScannedValue& value) {
    switch (value.kind) {
    case ScannedValue::Kind::Null: return "null";
    case ScannedValue::Kind::Boolean: return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case ScannedValue::Kind::Integer: return fmt::format("integer `{}`", value.text);
    case ScannedValue::Kind::Float: return fmt::format("floating point `{}`", value.text);
    case ScannedValue::Kind::String: {
        std::string quoted = "\"";
        for (char c : value.text) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return fmt::format("string {}\"", quoted);
    }
    case ScannedValue::Kind::Sequence: return "sequence";
    case ScannedValue::Kind::Map: return "map";
    }
    return "value";
}

using Failure = std::unexpected<std::string>;
template <typename T>
using Parsed = std::expected<T, std::string>;

// A strict JSON reader that checks the manifest's record shape while it
// reads, so every message can name its line and column.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text) : text_(text) {}

    Parsed<ProjectManifest> read() {
        skip_white_space();
        if (at_end()) return error_here("EOF while parsing a value");
        if (peek() != '{') {
            ScannedValue value;
            if (auto scanned = scan_value(); !scanned) return Failure(scanned.error());
            else value = *scanned;
            return invalid_type(value, "struct ProjectManifest");
        }
        ProjectManifest manifest;
        if (auto result = read_manifest_object(manifest); !result) return Failure(result.error());
        skip_white_space();
        if (!at_end()) return error_at_next("trailing characters");
        return manifest;
    }

private:
    // ---- positions and messages
    bool at_end() const { return offset_ >= text_.size(); }
    char peek() const { return text_[offset_]; }

    std::string located(std::string_view message, std::size_t position) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t index = 0; index < position && index < text_.size(); ++index) {
            if (text_[index] == '\n') {
                ++line;
                line_start = index + 1;
            }
        }
        return fmt::format("{} at line {} column {}", message, line, position - line_start);
    }
    // At the last consumed character.
    Failure error_here(std::string_view message) const { return Failure(located(message, offset_)); }
    // At the next, offending character.
    Failure error_at_next(std::string_view message) const {
        return Failure(located(message, std::min(offset_ + 1, text_.size())));
    }
    Failure invalid_type(const ScannedValue& value, std::string_view expected) const {
        return error_here(fmt::format("invalid type: {}, expected {}", describe(value), expected));
    }
    Failure invalid_value(const ScannedValue& value, std::string_view expected) const {
        return error_here(fmt::format("invalid value: {}, expected {}", describe(value), expected));
    }

    void skip_white_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++offset_;
    }

    // ---- objects

    // Reads one object member by member; `on_member` gets each key with the
    // position right after it and must read the member's value. The caller
    // has checked that the next character is `{`.
    Parsed<void> read_object(std::string_view eof_message,
                             const std::function<Parsed<void>(const std::string&, std::size_t)>& on_member) {
        if (++depth_ > max_nesting_depth) return error_here("recursion limit exceeded");
        ++offset_;
        skip_white_space();
        if (at_end()) return error_here(eof_message);
        if (peek() == '}') {
            ++offset_;
            --depth_;
            return {};
        }
        while (true) {
            if (at_end()) return error_here(eof_message);
            if (peek() != '"') return error_at_next("key must be a string");
            auto key = read_string();
            if (!key) return Failure(key.error());
            const std::size_t after_key = offset_;
            skip_white_space();
            if (at_end()) return error_here(eof_message);
            if (peek() != ':') return error_at_next("expected `:`");
            ++offset_;
            skip_white_space();
            if (auto member = on_member(*key, after_key); !member) return member;
            skip_white_space();
            if (at_end()) return error_here(eof_message);
            if (peek() == ',') {
                ++offset_;
                skip_white_space();
                if (!at_end() && peek() == '}') return error_at_next("trailing comma");
                continue;
            }
            if (peek() == '}') {
                ++offset_;
                --depth_;
                return {};
            }
            return error_at_next("expected `,` or `}`");
        }
    }

    Failure duplicate(const std::string& key, std::size_t position) const {
        return Failure(located(fmt::format("duplicate field `{}`", key), position));
    }
    Failure missing(std::string_view key) const { return error_here(fmt::format("missing field `{}`", key)); }

    Parsed<void> read_manifest_object(ProjectManifest& manifest) {
        enum Field { SchemaVersion, ProjectId, Name, Type, WorkflowVersion, TimeBoundary, TargetWords, CreatedAt,
                     Collaboration, FieldCount };
        static constexpr std::string_view keys[FieldCount] = {
            "schemaVersion", "projectId", "name", "projectType", "workflowVersion",
            "timeBoundary", "targetWords", "createdAt", "collaboration",
        };
        bool seen[FieldCount] = {};
        std::vector<std::string> other_keys;

        auto on_member = [&](const std::string& key, std::size_t after_key) -> Parsed<void> {
            int field = FieldCount;
            for (int index = 0; index < FieldCount; ++index)
                if (keys[index] == key) field = index;
            if (field == FieldCount) {
                // Unknown keys are skipped, but a repeated key is refused
                // wherever it stands.
                for (const std::string& other : other_keys)
                    if (other == key) return duplicate(key, after_key);
                other_keys.push_back(key);
                auto skipped = scan_value();
                if (!skipped) return Failure(skipped.error());
                return {};
            }
            if (seen[field]) return duplicate(key, after_key);
            seen[field] = true;
            switch (static_cast<Field>(field)) {
            case SchemaVersion: return assign(manifest.schema_version, read_u32());
            case ProjectId: return assign(manifest.project_id, read_uuid());
            case Name: return assign(manifest.name, read_text());
            case Type: return assign(manifest.project_type, read_project_type());
            case WorkflowVersion: return assign(manifest.workflow_version, read_text());
            case TimeBoundary: return assign(manifest.time_boundary, read_optional_text());
            case TargetWords: return assign(manifest.target_words, read_optional_i64());
            case CreatedAt: return assign(manifest.created_at, read_text());
            case Collaboration: return read_collaboration(manifest.collaboration);
            case FieldCount: break;
            }
            return {};
        };
        if (auto result = read_object("EOF while parsing an object", on_member); !result) return result;
        for (int field = 0; field < FieldCount; ++field) {
            if (field == TimeBoundary || field == TargetWords) continue;
            if (!seen[field]) return missing(keys[field]);
        }
        return {};
    }

    Parsed<void> read_collaboration(CollaborationManifest& collaboration) {
        if (at_end() || peek() != '{') {
            auto value = scan_value();
            if (!value) return Failure(value.error());
            return invalid_type(*value, "struct CollaborationManifest");
        }
        bool seen_enabled = false;
        std::vector<std::string> other_keys;
        auto on_member = [&](const std::string& key, std::size_t after_key) -> Parsed<void> {
            if (key != "enabled") {
                for (const std::string& other : other_keys)
                    if (other == key) return duplicate(key, after_key);
                other_keys.push_back(key);
                auto skipped = scan_value();
                if (!skipped) return Failure(skipped.error());
                return {};
            }
            if (seen_enabled) return duplicate(key, after_key);
            seen_enabled = true;
            return assign(collaboration.enabled, read_boolean());
        };
        if (auto result = read_object("EOF while parsing an object", on_member); !result) return result;
        if (!seen_enabled) return missing("enabled");
        return {};
    }

    template <typename T, typename U>
    static Parsed<void> assign(T& target, Parsed<U> value) {
        if (!value) return Failure(value.error());
        target = std::move(*value);
        return {};
    }

    // ---- typed values

    Parsed<std::string> read_text() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind != ScannedValue::Kind::String) return invalid_type(*value, "a string");
        return std::move(value->text);
    }

    Parsed<std::optional<std::string>> read_optional_text() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind == ScannedValue::Kind::Null) return std::optional<std::string>();
        if (value->kind != ScannedValue::Kind::String) return invalid_type(*value, "a string");
        return std::optional<std::string>(std::move(value->text));
    }

    Parsed<bool> read_boolean() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind != ScannedValue::Kind::Boolean) return invalid_type(*value, "a boolean");
        return value->boolean;
    }

    Parsed<std::uint32_t> read_u32() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind != ScannedValue::Kind::Integer) return invalid_type(*value, "u32");
        std::uint32_t number = 0;
        const std::string& text = value->text;
        const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (code != std::errc() || end != text.data() + text.size()) {
            if (text == "-0") return 0u;
            return invalid_value(*value, "u32");
        }
        return number;
    }

    Parsed<std::optional<std::int64_t>> read_optional_i64() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind == ScannedValue::Kind::Null) return std::optional<std::int64_t>();
        if (value->kind != ScannedValue::Kind::Integer) return invalid_type(*value, "i64");
        std::int64_t number = 0;
        const std::string& text = value->text;
        const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (code != std::errc() || end != text.data() + text.size()) return invalid_value(*value, "i64");
        return std::optional<std::int64_t>(number);
    }

    Parsed<Uuid> read_uuid() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind != ScannedValue::Kind::String) return invalid_type(*value, "a UUID string");
        auto uuid = parse_uuid_for_db(value->text);
        if (!uuid) return invalid_value(*value, "a UUID");
        return *uuid;
    }

    Parsed<ProjectType> read_project_type() {
        auto value = scan_value();
        if (!value) return Failure(value.error());
        if (value->kind != ScannedValue::Kind::String) return invalid_type(*value, "variant identifier");
        for (ProjectType type : ALL_PROJECT_TYPES)
            if (to_string(type) == value->text) return type;
        return error_here(unknown_project_type_message(value->text));
    }

    // ---- generic values

    // Reads one whole value; containers are checked and skipped.
    Parsed<ScannedValue> scan_value() {
        if (at_end()) return error_here("EOF while parsing a value");
        ScannedValue value;
        const char first = peek();
        if (first == '"') {
            auto text = read_string();
            if (!text) return Failure(text.error());
            value.kind = ScannedValue::Kind::String;
            value.text = std::move(*text);
            return value;
        }
        if (first == '-' || (first >= '0' && first <= '9')) return read_number();
        if (first == '{') {
            auto skipped = read_object("EOF while parsing an object",
                                       [this](const std::string&, std::size_t) -> Parsed<void> {
                                           if (auto member = scan_value(); !member) return Failure(member.error());
                                           return {};
                                       });
            if (!skipped) return Failure(skipped.error());
            value.kind = ScannedValue::Kind::Map;
            return value;
        }
        if (first == '[') {
            if (auto skipped = skip_array(); !skipped) return Failure(skipped.error());
            value.kind = ScannedValue::Kind::Sequence;
            return value;
        }
        for (auto [literal, kind, boolean] : {std::tuple{std::string_view("true"), ScannedValue::Kind::Boolean, true},
                                              std::tuple{std::string_view("false"), ScannedValue::Kind::Boolean, false},
                                              std::tuple{std::string_view("null"), ScannedValue::Kind::Null, false}}) {
            if (first != literal[0]) continue;
            for (char expected : literal) {
                if (at_end()) return error_here("EOF while parsing a value");
                if (peek() != expected) return error_at_next("expected ident");
                ++offset_;
            }
            value.kind = kind;
            value.boolean = boolean;
            return value;
        }
        return error_at_next("expected value");
    }

    Parsed<void> skip_array() {
        if (++depth_ > max_nesting_depth) return error_here("recursion limit exceeded");
        ++offset_;
        skip_white_space();
        if (at_end()) return error_here("EOF while parsing a list");
        if (peek() == ']') {
            ++offset_;
            --depth_;
            return {};
        }
        while (true) {
            if (auto item = scan_value(); !item) return Failure(item.error());
            skip_white_space();
            if (at_end()) return error_here("EOF while parsing a list");
            if (peek() == ',') {
                ++offset_;
                skip_white_space();
                if (!at_end() && peek() == ']') return error_at_next("trailing comma");
                continue;
            }
            if (peek() == ']') {
                ++offset_;
                --depth_;
                return {};
            }
            return error_at_next("expected `,` or `]`");
        }
    }

    Parsed<ScannedValue> read_number() {
        const std::size_t start = offset_;
        auto digit = [this] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        bool integral = true;
        if (peek() == '-') ++offset_;
        if (!digit()) return at_end() ? error_here("EOF while parsing a value") : error_at_next("invalid number");
        if (peek() == '0') {
            ++offset_;
            if (digit()) return error_at_next("invalid number");
        } else {
            while (digit()) ++offset_;
        }
        if (!at_end() && peek() == '.') {
            integral = false;
            ++offset_;
            if (!digit()) return at_end() ? error_here("EOF while parsing a value") : error_at_next("invalid number");
            while (digit()) ++offset_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++offset_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++offset_;
            if (!digit()) return at_end() ? error_here("EOF while parsing a value") : error_at_next("invalid number");
            while (digit()) ++offset_;
        }
        ScannedValue value;
        value.kind = integral ? ScannedValue::Kind::Integer : ScannedValue::Kind::Float;
        value.text = std::string(text_.substr(start, offset_ - start));
        return value;
    }

    Parsed<char32_t> read_hex4() {
        char32_t unit = 0;
        for (int index = 0; index < 4; ++index) {
            if (at_end()) return error_here("EOF while parsing a string");
            const char c = peek();
            ++offset_;
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<char32_t>(c - 'A' + 10);
            else return error_here("invalid escape");
        }
        return unit;
    }

    // The caller has checked that the next character is `"`. The text is
    // already known to be valid UTF-8, so raw bytes are copied unchanged.
    Parsed<std::string> read_string() {
        ++offset_;
        std::string out;
        while (true) {
            if (at_end()) return error_here("EOF while parsing a string");
            const char c = peek();
            ++offset_;
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return error_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return error_here("EOF while parsing a string");
            const char escape = peek();
            ++offset_;
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit) return Failure(unit.error());
                char32_t code_point = *unit;
                if (code_point >= 0xDC00 && code_point <= 0xDFFF)
                    return error_here("lone trailing surrogate in hex escape");
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    if (text_.substr(offset_, 2) != "\\u") return error_here("lone leading surrogate in hex escape");
                    offset_ += 2;
                    auto low = read_hex4();
                    if (!low) return Failure(low.error());
                    if (*low < 0xDC00 || *low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(out, code_point);
                break;
            }
            default: return error_here("invalid escape");
            }
        }
    }

    std::string_view text_;
    std::size_t offset_ = 0;
    int depth_ = 0;
};

}  // namespace

std::expected<ProjectManifest, std::string> parse_manifest_text(std::string_view text) {
    return ManifestReader(text).read();
}

Result<ProjectManifest> read_manifest(const std::filesystem::path& path) {
    auto read = read_file_bytes(path, MAX_MANIFEST_SIZE);
    if (!read && read.error().io_code() == std::errc::file_too_large) {
        return fail(LocalCoreError::json_at_path(path, "project.json is larger than 1 MiB"));
    }
    const std::string bytes = TRY(std::move(read));
    if (!is_valid_utf8(bytes))
        return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::illegal_byte_sequence),
                                               "stream did not contain valid UTF-8"));
    auto manifest = parse_manifest_text(bytes);
    if (!manifest) return fail(LocalCoreError::json_at_path(path, std::move(manifest).error()));
    return std::move(*manifest);
}

}  // namespace folioxen
