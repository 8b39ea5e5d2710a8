/*
 * Reads and writes a project's manifest file and creates its project sub-folders. Writing builds
 * an insertion-ordered JSON object and hands it to an atomic file write. Reading takes the file's
 * bytes, checks their size and UTF-8, then drives ManifestReader, a SAX handler over nlohmann's
 * parser. The handler keeps a stack of open containers and fills the manifest field by field as
 * events arrive. Each refusal, whether from the handler or from the parser, becomes one message
 * placed by line and byte column.
 */
#include "store/manifest.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"

namespace folioxen {

// ---- ProjectType --------------------------------------------------------

std::string_view to_string(ProjectType type) {
    // Every enumerator returns inside the switch; only a value outside the enum reaches the
    // fallback below.
    switch (type) {
    case ProjectType::ProfessionalBook: return "professional_book";
    case ProjectType::HistoryBook: return "history_book";
    case ProjectType::ResearchReport: return "research_report";
    case ProjectType::PaperReserved: return "paper_reserved";
    }
    return "professional_book";
}

// Both the command parser below and the manifest reader's projectType field use this wording, so
// an unknown type reads the same from either path.
std::string unknown_project_type_message(std::string_view text) {
    return fmt::format(
        "unknown variant `{}`, expected one of `professional_book`, `history_book`, `research_report`, "
        "`paper_reserved`",
        text);
}

// Compares the text with each type's spelling from to_string, so the two stay in step by
// construction; any other text, including an empty one, fails as an invalid request.
Result<ProjectType> parse_project_type(std::string_view text) {
    for (ProjectType type : ALL_PROJECT_TYPES)
        if (to_string(type) == text) return type;
    return fail(LocalCoreError::invalid_local_command_request(unknown_project_type_message(text)));
}

// ---- Writing ------------------------------------------------------------

OrderedJson manifest_file_json(const ProjectManifest& manifest) {
    // OrderedJson keeps insertion order, so the file lists keys in the order written here.
    // timeBoundary and targetWords are written only when set, and the reader treats them as
    // optional.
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

// Stops at the first folder that is not a directory and cannot be made one; folders earlier in the
// list stay created.
Result<void> ensure_project_dirs(const std::filesystem::path& root) {
    for (std::string_view name : PROJECT_SUB_FOLDERS) {
        const std::filesystem::path folder = root / name;
        std::error_code code;
        // Every command opens its project, and the folders are almost always
        // there: one status read each settles that.
        if (std::filesystem::is_directory(folder, code)) continue;
        // is_directory sets the code when the path does not exist, and that is not a failure here.
        code.clear();
        std::filesystem::create_directories(folder, code);
        // create_directories can report no error while the path is something other than a
        // directory. A failure of the second status read itself keeps its own code and is reported
        // as it is.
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

// Counts open containers, the root object included, so a 129th nested level is refused.
constexpr std::size_t max_nesting_depth = 128;

// A scalar or container read where a typed value was expected; containers are
// only skipped, their contents are not kept.
struct ScannedValue {
    enum class Kind { Null, Boolean, Integer, Float, String, Sequence, Map };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // decoded string, or the number as written
};

// How the reader's messages name an unexpected value; numbers as written.
std::string describe(const ScannedValue& value) {
    switch (value.kind) {
    case ScannedValue::Kind::Null: return describe_json_value(nullptr);
    case ScannedValue::Kind::Boolean: return describe_json_value(value.boolean);
    case ScannedValue::Kind::Integer: return describe_json_value(0, value.text);
    case ScannedValue::Kind::Float: return describe_json_value(0.0, value.text);
    case ScannedValue::Kind::String: return describe_json_value(value.text);
    case ScannedValue::Kind::Sequence: return describe_json_value(Json::array());
    case ScannedValue::Kind::Map: return describe_json_value(Json::object());
    }
    return "value";
}

// Hands the text to the JSON parser one byte at a time and records how many
// bytes the parser has taken, which is what places events and errors.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char* begin, std::size_t* taken) : at_(at), begin_(begin), taken_(taken) {}
    reference operator*() const { return *at_; }
    // Every copy of the iterator writes into the same counter, so it always holds the offset one
    // past the last byte the parser fetched, whichever copy fetched it.
    CountingIterator& operator++() {
        ++at_;
        *taken_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Only the position is compared, which is all the parser needs to find the end of input.
    friend bool operator==(const CountingIterator& left, const CountingIterator& right) { return left.at_ == right.at_; }

private:
    const char* at_;
    const char* begin_;
    std::size_t* taken_;
};

// What the next value fills.
enum class Slot {
    Root, SchemaVersion, ProjectId, Name, Type, WorkflowVersion, TimeBoundary, TargetWords, CreatedAt,
    Collaboration, Enabled, Skipped,
};

struct FieldRule {
    std::string_view key;
    Slot slot;
    bool required;
};

// In field order: a missing field is named in this order.
constexpr FieldRule manifest_fields[] = {
    {"schemaVersion", Slot::SchemaVersion, true}, {"projectId", Slot::ProjectId, true},
    {"name", Slot::Name, true},                   {"projectType", Slot::Type, true},
    {"workflowVersion", Slot::WorkflowVersion, true}, {"timeBoundary", Slot::TimeBoundary, false},
    {"targetWords", Slot::TargetWords, false},    {"createdAt", Slot::CreatedAt, true},
    {"collaboration", Slot::Collaboration, true},
};
// The collaboration object has a single required key; any other key in it is skipped.
constexpr FieldRule collaboration_fields[] = {{"enabled", Slot::Enabled, true}};

// Used only to word refusals; the text slots all expect a string and fall through to the default.
std::string_view expected_type(Slot slot) {
    switch (slot) {
    case Slot::Root: return "struct ProjectManifest";
    case Slot::Collaboration: return "struct CollaborationManifest";
    case Slot::SchemaVersion: return "u32";
    case Slot::TargetWords: return "i64";
    case Slot::ProjectId: return "a UUID string";
    case Slot::Type: return "variant identifier";
    case Slot::Enabled: return "a boolean";
    case Slot::Name:
    case Slot::WorkflowVersion:
    case Slot::TimeBoundary:
    case Slot::CreatedAt:
    case Slot::Skipped: break;
    }
    return "a string";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the manifest through nlohmann's strict event parser and checks the
// record's shape event by event. The parser itself allows repeated keys and
// skips a byte-order mark, and its messages carry no line and column: this
// reader refuses both and words every refusal as "<what> at line L column C",
// the column counting bytes up to and including the offending one.
class ManifestReader final : public nlohmann::json_sax<Json> {
public:
    explicit ManifestReader(std::string_view text) : text_(text) {}

    std::expected<ProjectManifest, std::string> read() {
        if (text_.starts_with('\xEF')) return std::unexpected(located("expected value", 1));
        const char* begin = text_.data();
        CountingIterator first(begin, begin, &taken_);
        CountingIterator last(begin + text_.size(), begin, &taken_);
        // sax_parse returns false both on a syntax error, through parse_error, and when a handler
        // callback refuses a value. Either way error_ already holds the located message.
        if (!Json::sax_parse(first, last, this)) return std::unexpected(std::move(error_));
        return std::move(manifest_);
    }

    // For null, true, false and strings, the parser has taken no byte past the token, so taken_ is
    // where the value ends.
    bool null() override { return scalar(ScannedValue{}, taken_); }
    bool boolean(bool value) override {
        return scalar(ScannedValue{.kind = ScannedValue::Kind::Boolean, .boolean = value, .text = {}}, taken_);
    }
    // The parser's own numeric values are dropped; number() rescans the text so that a value can
    // be checked and named exactly as written.
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool string(string_t& value) override {
        return scalar(ScannedValue{.kind = ScannedValue::Kind::String, .text = std::move(value)}, taken_);
    }
    // JSON text yields no binary values, so there is nothing to check here.
    bool binary(binary_t&) override { return true; }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }

    // The key's position is kept for a duplicate refusal. A separator is marked pending because a
    // `:` follows before the value.
    bool key(string_t& key) override {
        last_end_ = taken_;
        separator_pending_ = true;
        Frame& frame = frames_.back();
        // Inside a skipped or refused object there are no rules, so any key, even a repeated one,
        // is taken.
        if (frame.fields.empty()) return true;
        if (std::ranges::find(frame.keys, key) != frame.keys.end())
            return fail(fmt::format("duplicate field `{}`", key), last_end_);
        const auto rule = std::ranges::find(frame.fields, key, &FieldRule::key);
        // An unknown key is still recorded in keys, so repeating an unknown key is refused like
        // repeating a known one.
        frame.pending = rule == frame.fields.end() ? Slot::Skipped : rule->slot;
        frame.keys.push_back(std::move(key));
        return true;
    }

    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // The parser's byte position and exception text are turned into this reader's own wording by
    // syntax_message.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) override {
        error_ = syntax_message(position, error.what());
        return false;
    }

private:
    // One open container. A record (the manifest or its collaboration part)
    // has field rules; everything else is skipped, or refused at its end when
    // it stands where a typed value was expected.
    struct Frame {
        bool is_array = false;
        std::span<const FieldRule> fields;
        std::vector<std::string> keys;
        Slot pending = Slot::Skipped;
        Slot refused = Slot::Skipped;
    };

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

    bool fail(std::string message, std::size_t position) {
        error_ = located(message, position);
        return false;
    }
    // Produces "<problem>: <value as described>, expected <type>", e.g. "invalid type: string
    // \"x\", expected u32".
    bool invalid(std::string_view problem, const ScannedValue& value, Slot slot, std::size_t position) {
        return fail(fmt::format("{}: {}, expected {}", problem, describe(value), expected_type(slot)), position);
    }

    // The slot the value starting now fills; a record's pending field is
    // used up by it.
    Slot take_slot() {
        // Values in arrays fill nothing. exchange resets the pending slot, so a record's slot is
        // used by exactly the one value after its key.
        if (frames_.empty()) return Slot::Root;
        Frame& frame = frames_.back();
        if (frame.is_array) return Slot::Skipped;
        return std::exchange(frame.pending, Slot::Skipped);
    }

    // The parser reports a number without its text or end (it has read one
    // byte past it), so the number is read again from where its token starts,
    // by the grammar the parser has just accepted.
    bool number() {
        // For example, in `"schemaVersion": 012` the start lies past the `:` and the space. The
        // scan stops after the `0`, and the `1` that follows is refused as an invalid number at
        // its own column.
        const std::size_t start = token_start(true);
        std::size_t end = start;
        const auto digits = [&] {
            while (end < text_.size() && is_digit(text_[end])) ++end;
        };
        if (end < text_.size() && text_[end] == '-') ++end;
        if (end < text_.size() && text_[end] == '0') ++end;  // a leading zero stands alone
        else digits();
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            digits();
        }
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
            digits();
        }
        // A digit after a leading zero: the parser would only refuse it as
        // the next token, after this value was already checked.
        if (end < text_.size() && is_digit(text_[end])) return fail("invalid number", end + 1);
        ScannedValue value;
        value.text = std::string(text_.substr(start, end - start));
        value.kind = value.text.find_first_of(".eE") == std::string::npos ? ScannedValue::Kind::Integer
                                                                          : ScannedValue::Kind::Float;
        return scalar(std::move(value), end);
    }

    // `end` is the byte count through the value, so a refusal points at the value's last byte.
    bool scalar(ScannedValue value, std::size_t end) {
        last_end_ = end;
        separator_pending_ = true;
        const Slot slot = take_slot();
        using Kind = ScannedValue::Kind;
        switch (slot) {
        // Unknown fields and values inside arrays or skipped containers are accepted without any
        // check.
        case Slot::Skipped: return true;
        case Slot::Root:
        case Slot::Collaboration: return invalid("invalid type", value, slot, end);
        case Slot::Name:
        case Slot::WorkflowVersion:
        case Slot::CreatedAt:
            if (value.kind != Kind::String) return invalid("invalid type", value, slot, end);
            text_field(slot) = std::move(value.text);
            return true;
        case Slot::TimeBoundary:
            // A null optional field leaves the manifest's value unset. It still counts as present
            // for the duplicate check.
            if (value.kind == Kind::Null) return true;
            if (value.kind != Kind::String) return invalid("invalid type", value, slot, end);
            manifest_.time_boundary = std::move(value.text);
            return true;
        case Slot::TargetWords: {
            if (value.kind == Kind::Null) return true;
            if (value.kind != Kind::Integer) return invalid("invalid type", value, slot, end);
            std::int64_t number = 0;
            // An integer outside the range of int64 is an invalid value rather than an invalid
            // type. A number with a fraction or exponent, such as 1e3, is already refused above as
            // a float.
            if (!parse_whole(value.text, number)) return invalid("invalid value", value, slot, end);
            manifest_.target_words = number;
            return true;
        }
        case Slot::SchemaVersion: {
            if (value.kind != Kind::Integer) return invalid("invalid type", value, slot, end);
            std::uint32_t number = 0;
            // from_chars into an unsigned type refuses any `-`, so "-0" is let through as 0. Any
            // other negative number fails, and so does anything above 4294967295.
            if (value.text != "-0" && !parse_whole(value.text, number)) return invalid("invalid value", value, slot, end);
            manifest_.schema_version = number;
            return true;
        }
        case Slot::ProjectId: {
            if (value.kind != Kind::String) return invalid("invalid type", value, slot, end);
            auto uuid = parse_uuid_for_db(value.text);
            // The wording differs from expected_type's "a UUID string" because the value did have
            // the right type.
            if (!uuid) return fail(fmt::format("invalid value: {}, expected a UUID", describe(value)), end);
            manifest_.project_id = *uuid;
            return true;
        }
        case Slot::Type: {
            if (value.kind != Kind::String) return invalid("invalid type", value, slot, end);
            for (ProjectType type : ALL_PROJECT_TYPES) {
                if (to_string(type) != value.text) continue;
                manifest_.project_type = type;
                return true;
            }
            // An unknown type gets the same message that parse_project_type gives.
            return fail(unknown_project_type_message(value.text), end);
        }
        case Slot::Enabled:
            if (value.kind != Kind::Boolean) return invalid("invalid type", value, slot, end);
            manifest_.collaboration.enabled = value.boolean;
            return true;
        }
        return true;
    }

    std::string& text_field(Slot slot) {
        if (slot == Slot::Name) return manifest_.name;
        if (slot == Slot::WorkflowVersion) return manifest_.workflow_version;
        return manifest_.created_at;
    }

    // Succeeds only when from_chars consumed the entire text without overflow, so "12x" or an
    // out-of-range value fails.
    template <typename Number>
    static bool parse_whole(const std::string& text, Number& number) {
        const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
        return code == std::errc() && end == text.data() + text.size();
    }

    // No separator can stand between an opening bracket and the next token. That is why
    // separator_pending_ is cleared here.
    bool open(bool is_array) {
        last_end_ = taken_;
        separator_pending_ = false;
        // Refused at the bracket that opens one level too many, before it.
        if (frames_.size() + 1 > max_nesting_depth) return fail("recursion limit exceeded", last_end_ - 1);
        const Slot slot = take_slot();
        Frame frame{.is_array = is_array, .fields = {}, .keys = {}};
        // Only an object in the root slot or the collaboration slot gets field rules. A container
        // anywhere else that fills a typed slot is marked refused, and one in a skipped slot keeps
        // Skipped and is just passed over.
        if (!is_array && slot == Slot::Root) frame.fields = manifest_fields;
        else if (!is_array && slot == Slot::Collaboration) frame.fields = collaboration_fields;
        else frame.refused = slot;
        frames_.push_back(std::move(frame));
        return true;
    }

    // The frame is moved out before its checks, so the stack is already back at the parent when an
    // error is worded.
    bool close() {
        last_end_ = taken_;
        separator_pending_ = true;
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        // A container in a typed slot is refused only at its closing bracket. An error inside its
        // contents therefore comes first.
        if (frame.refused != Slot::Skipped) {
            const ScannedValue value{.kind = frame.is_array ? ScannedValue::Kind::Sequence : ScannedValue::Kind::Map,
                                     .boolean = false,
                                     .text = {}};
            return invalid("invalid type", value, frame.refused, last_end_);
        }
        // Required fields are checked in rule order, so a manifest missing both projectId and name
        // is refused for projectId, at the closing brace.
        for (const FieldRule& rule : frame.fields)
            if (rule.required && std::ranges::find(frame.keys, rule.key) == frame.keys.end())
                return fail(fmt::format("missing field `{}`", rule.key), last_end_);
        return true;
    }

    std::size_t skip_white_space(std::size_t offset) const {
        while (offset < text_.size() &&
               (text_[offset] == ' ' || text_[offset] == '\t' || text_[offset] == '\n' || text_[offset] == '\r'))
            ++offset;
        return offset;
    }

    // Where the token after the last event starts: past white space and,
    // when `separator_due` and one stands there, past a `,` or `:` and more
    // white space.
    std::size_t token_start(bool separator_due) const {
        // After an opening bracket no separator is pending, so a `,` found there stays the
        // offending token.
        std::size_t start = skip_white_space(last_end_);
        if (separator_due && separator_pending_ && start < text_.size() && (text_[start] == ',' || text_[start] == ':'))
            start = skip_white_space(start + 1);
        return start;
    }

    // Words a parser refusal. `position` is how many bytes the parser had
    // taken, the offending one included (one past the end at end of input);
    // `what` names the parser's state ("while parsing object key - ...") and,
    // for a malformed token, the lexer's complaint.
    std::string syntax_message(std::size_t position, std::string_view what) const {
        // The parser's "while parsing" wording comes with its parse errors; a message without it
        // is taken to be a numeric overflow. Its position is capped at the text's length.
        const std::size_t context_at = what.find("while parsing ");
        if (context_at == std::string_view::npos) return located("number out of range", std::min(position, text_.size()));
        // The context is the text between "while parsing " and " - ", and detail is what follows.
        // For example, "value - unexpected ']'" gives the context value and the detail unexpected
        // ']'.
        std::string_view context = what.substr(context_at + 14);
        const std::string_view detail = context.substr(context.find(" - ") + 3);
        context = context.substr(0, context.find(" - "));
        const bool malformed_token = !detail.starts_with("unexpected ");
        const bool trailing = what.ends_with("expected end of input");

        // The offending token; a separator is passed over only where one was
        // due before it.
        const bool separator_due = !trailing && (context == "value" || context == "object key");
        const std::size_t start = token_start(separator_due);
        const bool after_separator = separator_due && start != skip_white_space(last_end_);
        const bool at_end = start >= text_.size();
        const auto at_token = [&](std::string_view message) { return located(message, start + 1); };
        const auto at_input_end = [&](std::string_view message) { return located(message, text_.size()); };
        const bool in_array = !frames_.empty() && frames_.back().is_array;

        // In strict parsing, anything after the root value is reported with "expected end of
        // input" and is worded as trailing characters.
        if (trailing) return at_token("trailing characters");
        if (context == "object separator") return at_end ? at_input_end("EOF while parsing an object") : at_token("expected `:`");
        if (context == "object" || context == "array") {
            const bool object = context == "object";
            if (at_end) return at_input_end(object ? "EOF while parsing an object" : "EOF while parsing a list");
            return at_token(object ? "expected `,` or `}`" : "expected `,` or `]`");
        }
        if (context == "object key") {
            if (malformed_token && !at_end && text_[start] == '"') return string_message(position, detail);
            if (at_end) return at_input_end("EOF while parsing an object");
            // In `{"a":1,}`, the separator passed before `}` makes this a trailing comma; a `}`
            // right after `{` without a comma never reaches here.
            return at_token(after_separator && text_[start] == '}' ? "trailing comma" : "key must be a string");
        }
        // In an array with no comma just passed, such as "[1" at end of input, the input ended
        // while the list was still open.
        if (at_end) return at_input_end(in_array && !after_separator ? "EOF while parsing a list" : "EOF while parsing a value");
        const char first = text_[start];
        if (malformed_token) {
            if (first == '"') return string_message(position, detail);
            // A position past the text's end means the lexer ran out in the middle of a number or
            // literal, as with a truncated "tru".
            if (position > text_.size() && (first == '-' || is_digit(first) || first == 't' || first == 'f' || first == 'n'))
                return at_input_end("EOF while parsing a value");
            if (first == '-' || is_digit(first)) return located("invalid number", position);
            if (first == 't' || first == 'f' || first == 'n') return located("expected ident", position);
        }
        // In `[1,]`, the value 1 ends at byte 2. The `,` at index 2 is passed over, start is 3,
        // and a trailing comma is reported at column 4.
        if (first == ']' && in_array && after_separator) return at_token("trailing comma");
        return at_token("expected value");
    }

    // Maps the lexer's string complaints to this reader's wording, testing the surrogate case
    // first because its placement depends on what follows the leading half.
    std::string string_message(std::size_t position, std::string_view detail) const {
        if (detail.find("must be followed by U+DC00") != std::string_view::npos) {
            // Placed right after the leading half (also at the end of the
            // input), or after the escape that followed it and was no
            // trailing half.
            std::size_t after_leading_half = position - 1;
            if (position >= 6 && text_.substr(position - 6, 2) == "\\u") after_leading_half = position;
            else if (position >= 2 && text_[position - 2] == '\\') after_leading_half = position - 2;
            return located("lone leading surrogate in hex escape", after_leading_half);
        }
        // A string that runs to the end of input is placed at the input's end, whatever the
        // lexer's position was.
        if (position > text_.size() || detail.find("missing closing quote") != std::string_view::npos)
            return located("EOF while parsing a string", text_.size());
        if (detail.find("control character") != std::string_view::npos)
            return located("control character (\\u0000-\\u001F) found while parsing a string", position);
        if (detail.find("must follow U+D800") != std::string_view::npos)
            return located("lone trailing surrogate in hex escape", position);
        if (detail.find("UTF-8") != std::string_view::npos) return located("invalid unicode code point", position);
        return located("invalid escape", position);
    }

    // A view: the text must stay alive for as long as the reader runs.
    std::string_view text_;
    // Written by CountingIterator on every byte the parser fetches.
    std::size_t taken_ = 0;
    // The byte count at the end of the last event, from which token_start finds the next token.
    std::size_t last_end_ = 0;
    // Set after a key or a value, where a `:` or `,` may follow, and cleared after an opening
    // bracket.
    bool separator_pending_ = false;
    std::vector<Frame> frames_;
    ProjectManifest manifest_;
    std::string error_;
};

}  // namespace

// Each call uses a fresh reader, since the reader's state is only good for one parse.
std::expected<ProjectManifest, std::string> parse_manifest_text(std::string_view text) {
    return ManifestReader(text).read();
}

Result<ProjectManifest> read_manifest(const std::filesystem::path& path) {
    // An oversized file is reported as a JSON error at the path rather than as an I/O error, so it
    // reads like the other manifest refusals; other read failures pass on unchanged.
    auto read = read_file_bytes(path, MAX_MANIFEST_SIZE);
    if (!read && read.error().io_code() == std::errc::file_too_large) {
        return fail(LocalCoreError::json_at_path(path, "project.json is larger than 1 MiB"));
    }
    const std::string bytes = TRY(std::move(read));
    // Invalid UTF-8 anywhere in the file fails here as an I/O error, before parsing, instead of as
    // a string complaint from the parser.
    if (!is_valid_utf8(bytes))
        return fail(LocalCoreError::io_at_path(path, std::make_error_code(std::errc::illegal_byte_sequence),
                                               "stream did not contain valid UTF-8"));
    auto manifest = parse_manifest_text(bytes);
    // Any reader refusal, syntax or shape, becomes a JSON error carrying the located message.
    if (!manifest) return fail(LocalCoreError::json_at_path(path, std::move(manifest).error()));
    return std::move(*manifest);
}

}  // namespace folioxen
