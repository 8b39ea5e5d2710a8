/*
 * Reads and writes JSON on top of nlohmann::json, turning its exceptions into LocalCoreError
 * results tagged with a file path. Parsing first refuses nesting beyond MAX_JSON_DEPTH. It can
 * also run RepeatedKeyFinder as the parser callback to note the first object key given twice, with
 * a JSON pointer to that object. Beside the library writer sits a hand-written path:
 * write_json_string and CompactJsonWriter build compact text directly, escaping the same
 * characters the library does, and is_compact_json checks whether a text is in a narrow form (no
 * whitespace, strictly sorted keys, short integers, writer-style escapes). describe_json_value and
 * its helpers word values for messages.
 */
#include "base/json.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"

namespace folioxen {

namespace {

// Shared by the compact and pretty writers for both Json and OrderedJson; the strict handler makes
// invalid UTF-8 in a string throw, which comes back as an error naming the path instead of being
// replaced.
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
    // This count includes brackets inside strings, so it can only overstate the depth; a count at
    // or below the limit proves the text shallow.
    for (const char character : text) brackets += (character == '[' || character == '{') ? 1 : 0;
    if (brackets <= MAX_JSON_DEPTH) return std::nullopt;
    std::size_t depth = 0;
    bool in_string = false;
    // The second pass tracks depth outside strings only; a backslash skips the next byte so an
    // escaped quote does not end the string. A closing bracket at depth zero is ignored and left
    // for the parser to reject.
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const char character = text[offset];
        if (in_string) {
            if (character == '\\') ++offset;
            else if (character == '"') in_string = false;
        } else if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            // Returns the offset of the opening bracket that goes one past the limit.
            if (++depth > MAX_JSON_DEPTH) return offset;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> to_compact_json(const Json& value, const std::filesystem::path& context) {
    // An indent of -1 writes everything on one line with no whitespace; 2 below gives two-space
    // indenting.
    return dump(value, -1, context);
}

Result<std::string> to_pretty_json(const Json& value, const std::filesystem::path& context) {
    return dump(value, 2, context);
}

Result<std::string> to_pretty_json(const OrderedJson& value, const std::filesystem::path& context) {
    return dump(value, 2, context);
}

namespace {

// Follows the parser's events and remembers the first key that an object
// repeats, with the pointer of that object.
class RepeatedKeyFinder {
public:
    explicit RepeatedKeyFinder(std::optional<RepeatedJsonKey>& repeated) : repeated_(repeated) {}

    // Always returns true, so the parser keeps every value and the callback only observes; the
    // depth argument is unused, the frame stack keeping its own.
    bool operator()(int, Json::parse_event_t event, const Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            // A container that opens inside an array is that array's next element, so it is
            // counted before its own frame is pushed.
            enter_element();
            frames_.push_back(Frame{.object = event == Json::parse_event_t::object_start, .keys = {}, .member = {}, .elements = 0});
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            frames_.pop_back();
            break;
        case Json::parse_event_t::key: {
            Frame& object = frames_.back();
            // The key set belongs to the frame, so the same key in sibling or nested objects is
            // not a repeat.
            object.member = parsed.get<std::string>();
            // Only the first repeat in document order is recorded; later ones leave it unchanged.
            if (!object.keys.insert(object.member).second && !repeated_) {
                repeated_ = RepeatedJsonKey{.key = object.member, .object_pointer = pointer_of_top()};
            }
            break;
        }
        case Json::parse_event_t::value:
            enter_element();
            break;
        }
        return true;
    }

private:
    struct Frame {
        bool object = false;
        std::unordered_set<std::string> keys;  // objects: the keys read so far
        std::string member;                     // objects: the member being read
        std::size_t elements = 0;               // arrays: the elements begun so far
    };

    // A value begins: in an array it is the next element.
    void enter_element() {
        // Only array frames count; object members are tracked by name through key events instead.
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().elements;
    }

    // The pointer of the innermost open object: the member or element that
    // each enclosing container is reading.
    std::string pointer_of_top() const {
        std::string pointer;
        // The top frame is the object holding the repeat, so it is left out: for
        // {"a":[{"x":1,"x":2}]} the root adds /a and the array /0, giving "/a/0". A repeat in the
        // root object gives an empty pointer.
        for (std::size_t index = 0; index + 1 < frames_.size(); ++index) {
            const Frame& frame = frames_[index];
            pointer.push_back('/');
            if (!frame.object) {
                // elements was raised when the current element began, so minus one is its
                // zero-based index.
                pointer += std::to_string(frame.elements - 1);
                continue;
            }
            // Member names are escaped as JSON Pointer requires, so "a/b" becomes a~1b and "a~b"
            // becomes a~0b.
            for (const char character : frame.member) {
                if (character == '~') {
                    pointer += "~0";
                } else if (character == '/') {
                    pointer += "~1";
                } else {
                    pointer.push_back(character);
                }
            }
        }
        return pointer;
    }

    // Refers to the caller's optional, which must outlive the finder and every copy of it the
    // parser callback holds.
    std::optional<RepeatedJsonKey>& repeated_;
    std::vector<Frame> frames_;
};

std::expected<Json, std::string> parse_within_depth(std::string_view text, const Json::parser_callback_t& callback) {
    // The depth check runs before the parser, so a too-deep text is refused with its byte offset
    // and never reaches nlohmann.
    if (const std::optional<std::size_t> offset = too_deep_offset(text))
        return std::unexpected(fmt::format("nesting deeper than {} levels at byte {}", MAX_JSON_DEPTH, *offset));
    try {
        // A null callback parses without observation; parser exceptions become their message
        // string.
        return Json::parse(text, callback);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

Result<Json> parse_checked_depth(std::string_view text, const std::filesystem::path& context,
                                 const Json::parser_callback_t& callback) {
    std::expected<Json, std::string> parsed = parse_within_depth(text, callback);
    if (!parsed) return fail(LocalCoreError::json_at_path(context, std::move(parsed).error()));
    return std::move(*parsed);
}

}  // namespace

Result<Json> parse_json(std::string_view text, const std::filesystem::path& context) {
    return parse_checked_depth(text, context, nullptr);
}

std::expected<Json, std::string> parse_json_text(std::string_view text) { return parse_within_depth(text, nullptr); }

std::string describe_repeated_key(const RepeatedJsonKey& repeated) {
    std::string message = fmt::format("duplicate field `{}`", repeated.key);
    // A repeat in the root object has an empty pointer, so the message then names the key alone,
    // as in duplicate field `id`.
    if (!repeated.object_pointer.empty()) message += " in " + repeated.object_pointer;
    return message;
}

Result<Json> parse_json(std::string_view text, const std::filesystem::path& context,
                        std::optional<RepeatedJsonKey>& repeated) {
    // Cleared first so a result from an earlier call cannot survive a parse that finds no repeat.
    repeated.reset();
    return parse_checked_depth(text, context, RepeatedKeyFinder(repeated));
}

Result<Json> parse_json_refusing_repeated_keys(std::string_view text, const std::filesystem::path& context) {
    std::optional<RepeatedJsonKey> repeated;
    // A parse error is returned before any repeat is considered, so malformed text never reports a
    // duplicate.
    Json value = TRY(parse_json(text, context, repeated));
    if (repeated) return fail(LocalCoreError::json_at_path(context, describe_repeated_key(*repeated)));
    return value;
}

namespace {

// A float as messages name it: always with a decimal point or an exponent,
// so 12000.0 never reads like the integer 12000.
std::string float_text(double value) {
    // fmt's default form is the shortest that reads back the same, which drops the point for whole
    // numbers: 12000.0 prints as 12000 and gets .0 appended. The n in the search leaves inf and
    // nan as printed.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// A string as it appears inside a message: quoted and escaped like JSON.
std::string quoted_text(const std::string& text) {
    // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, so describing a bad
    // string cannot fail.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const Json& value, std::string_view number_as_written) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        // The number as written in the source, when the caller has it, wins over the parsed value
        // and keeps its spelling.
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
    // Reached only for a type value outside the cases above.
    return "value";
}

namespace {

// The short escapes the writer uses for five controls; the others below
// U+0020 are written as \u00xx with lowercase hexadecimal digits.
char short_escape(unsigned char byte) {
    // Returns 0 for any byte without a short form, which write_escape and written_escape both test
    // for.
    switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

constexpr std::string_view LOWER_HEX_DIGITS = "0123456789abcdef";

// Eight bytes at a time: whether any of them is below U+0020, a quote or a
// backslash (exact for "any", which is all the writer asks).
constexpr std::uint64_t EVERY_LOW_BIT = 0x0101010101010101;
constexpr std::uint64_t EVERY_HIGH_BIT = 0x8080808080808080;

constexpr bool has_zero_byte(std::uint64_t word) {
    // Subtracting 1 from every byte sets a byte's high bit only where the byte was zero or
    // borrowed from one, and & ~word drops bytes whose high bit was already set.
    return ((word - EVERY_LOW_BIT) & ~word & EVERY_HIGH_BIT) != 0;
}

constexpr bool word_needs_escape(std::uint64_t word) {
    // The same test with 0x20 in every byte flags bytes below 0x20; XOR with a broadcast quote or
    // backslash turns those bytes into zeros for has_zero_byte.
    const bool below_space = ((word - EVERY_LOW_BIT * 0x20) & ~word & EVERY_HIGH_BIT) != 0;
    return below_space || has_zero_byte(word ^ (EVERY_LOW_BIT * '"')) || has_zero_byte(word ^ (EVERY_LOW_BIT * '\\'));
}

char* write_escape(char* out, unsigned char byte) {
    *out++ = '\\';
    if (const char letter = short_escape(byte)) {
        *out++ = letter;
        return out;
    }
    *out++ = 'u';
    *out++ = '0';
    *out++ = '0';
    *out++ = LOWER_HEX_DIGITS[byte >> 4];
    *out++ = LOWER_HEX_DIGITS[byte & 0x0F];
    return out;
}

// A recursive-descent check of is_compact_json's conservative form. Every
// member returns false at the first byte it does not accept.
class CompactJsonCheck {
public:
    explicit CompactJsonCheck(std::string_view text) : text_(text) {}

    // Succeeds only when a single value spans the whole text with nothing after it.
    bool whole_text() { return value(0) && offset_ == text_.size(); }

private:
    // Deeper containers are simply rejected, which keeps the recursion bounded.
    static constexpr std::size_t MAX_CHECKED_DEPTH = 64;
    // Eighteen digits always fit in a signed 64-bit integer, so every accepted integer reads back
    // exactly.
    static constexpr std::size_t MAX_INTEGER_DIGITS = 18;

    bool at(char expected) const { return offset_ < text_.size() && text_[offset_] == expected; }

    bool value(std::size_t depth) {
        if (offset_ >= text_.size()) return false;
        switch (text_[offset_]) {
        case '{': return depth < MAX_CHECKED_DEPTH && object(depth + 1);
        case '[': return depth < MAX_CHECKED_DEPTH && array(depth + 1);
        case '"': return string(nullptr);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        // Anything else must be an integer; a space, for instance, fails there, so no whitespace
        // is accepted anywhere.
        default: return integer();
        }
    }

    bool literal(std::string_view word) {
        if (text_.substr(offset_, word.size()) != word) return false;
        offset_ += word.size();
        return true;
    }

    bool object(std::size_t depth) {
        ++offset_;
        // The comma operator steps past the brace and then yields true.
        if (at('}')) return ++offset_, true;
        std::string_view previous_key;
        for (bool first = true;; first = false) {
            std::string_view key;
            // Keys may carry no escapes and must rise strictly in byte order: {"a":1,"b":2}
            // passes, while {"b":1,"a":2} and a repeated key both fail.
            if (!string(&key) || (!first && key <= previous_key) || !at(':')) return false;
            ++offset_;
            if (!value(depth)) return false;
            // The key view points into text_, so it stays valid for the next comparison.
            previous_key = key;
            if (at('}')) return ++offset_, true;
            if (!at(',')) return false;
            ++offset_;
        }
    }

    bool array(std::size_t depth) {
        ++offset_;
        if (at(']')) return ++offset_, true;
        while (true) {
            if (!value(depth)) return false;
            if (at(']')) return ++offset_, true;
            if (!at(',')) return false;
            ++offset_;
        }
    }

    // A string; with `key`, one without escapes, whose content is returned.
    bool string(std::string_view* key) {
        // offset_ moves past the opening quote and start marks the first content byte.
        const std::size_t start = ++offset_;
        bool ascii = true;
        while (offset_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[offset_]);
            if (byte == '"') {
                const std::string_view content = text_.substr(start, offset_ - start);
                ++offset_;
                if (key != nullptr) *key = content;
                // Content with a byte of 0x80 or above must be valid UTF-8; pure ASCII skips that
                // check.
                return ascii || is_valid_utf8(content);
            }
            if (byte < 0x20) return false;
            if (byte >= 0x80) ascii = false;
            if (byte == '\\' && (key != nullptr || !written_escape())) return false;
            ++offset_;
        }
        return false;
    }

    // An escape at the offset, exactly as the writer writes one; leaves the
    // offset on its last byte.
    bool written_escape() {
        // rest begins after the backslash; the string loop's own increment then moves past the
        // escape's last byte.
        const std::string_view rest = text_.substr(offset_ + 1);
        if (rest.empty()) return false;
        if (rest[0] != 'u') {
            const bool written = rest[0] == '"' || rest[0] == '\\' || rest[0] == 'b' || rest[0] == 't' ||
                                 rest[0] == 'n' || rest[0] == 'f' || rest[0] == 'r';
            offset_ += 1;
            return written;
        }
        if (rest.size() < 5 || rest.substr(1, 2) != "00") return false;
        const std::size_t high = LOWER_HEX_DIGITS.find(rest[3]);
        const std::size_t low = LOWER_HEX_DIGITS.find(rest[4]);
        if (high > 1 || low == std::string_view::npos) return false;
        offset_ += 5;
        return short_escape(static_cast<unsigned char>(high * 16 + low)) == 0;
    }

    bool integer() {
        const bool negative = at('-');
        if (negative) ++offset_;
        const std::size_t start = offset_;
        while (offset_ < text_.size() && text_[offset_] >= '0' && text_[offset_] <= '9') ++offset_;
        const std::size_t digits = offset_ - start;
        // Zero digits means no value started here; this check comes before reading text_[start],
        // which could be past the end.
        if (digits == 0 || digits > MAX_INTEGER_DIGITS) return false;
        // Leading zeros and -0 are refused.
        if (text_[start] == '0' && (digits > 1 || negative)) return false;
        // A fraction or an exponent makes a float, which the writer may spell
        // differently.
        return !(at('.') || at('e') || at('E'));
    }

    std::string_view text_;
    std::size_t offset_ = 0;
};

}  // namespace

// The caller must give room for the escaped text; append_json_string reserves
// json_string_bound(text.size()) bytes. valid_utf8 is only ever cleared, never set, so one flag
// can gather over many strings.
char* write_json_string(char* out, std::string_view text, bool& valid_utf8) {
    *out++ = '"';
    bool ascii = true;
    std::size_t plain_from = 0;
    const auto copy_plain = [&](std::size_t up_to) {
        std::memcpy(out, text.data() + plain_from, up_to - plain_from);
        out += up_to - plain_from;
    };
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        // While eight bytes remain, a word with nothing to escape is skipped at once and only its
        // high bits are checked for ASCII; otherwise the byte at offset is handled alone and the
        // next turn tries a word from offset + 1.
        if (offset + sizeof(std::uint64_t) <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + offset, sizeof word);
            if (!word_needs_escape(word)) {
                ascii = ascii && (word & EVERY_HIGH_BIT) == 0;
                // Minus one because the loop's ++offset adds the last byte.
                offset += sizeof word - 1;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ascii = ascii && byte < 0x80;
            continue;
        }
        // Plain bytes are not copied as they are passed over but in one memcpy each time an escape
        // is due, and once more at the end.
        copy_plain(offset);
        out = write_escape(out, byte);
        plain_from = offset + 1;
    }
    copy_plain(text.size());
    *out++ = '"';
    // The UTF-8 check runs only when a byte of 0x80 or above was seen.
    if (!ascii && !is_valid_utf8(text)) valid_utf8 = false;
    return out;
}

bool append_json_string(std::string& out, std::string_view text) {
    bool valid_utf8 = true;
    const std::size_t written = out.size();
    // resize_and_overwrite grows the string to the bound, then keeps only the length returned,
    // which is the true end of what was written.
    out.resize_and_overwrite(written + json_string_bound(text.size()), [&](char* buffer, std::size_t) {
        return static_cast<std::size_t>(write_json_string(buffer + written, text, valid_utf8) - buffer);
    });
    return valid_utf8;
}

void CompactJsonWriter::separate() {
    // The comma is decided from the last byte written: none at the start, after { or [ or after a
    // key's colon. Writing key "b" after {"a":1 gives {"a":1,"b":.
    if (out_.text.empty()) return;
    const char last = out_.text.back();
    if (last != '{' && last != '[' && last != ':') out_.text += ',';
}

void CompactJsonWriter::key(std::string_view key) {
    separate();
    // The key is copied between quotes as given, without the escaping text() applies.
    out_.text += '"';
    out_.text += key;
    out_.text += "\":";
}

void CompactJsonWriter::text(std::string_view value) {
    separate();
    // &= keeps the flag false once any string was invalid UTF-8.
    out_.valid_utf8 &= append_json_string(out_.text, value);
}

void CompactJsonWriter::text_or_null(const std::optional<std::string>& value) {
    if (value) return text(*value);
    separate();
    out_.text += "null";
}

void CompactJsonWriter::integer(std::int64_t value) {
    separate();
    out_.text += std::to_string(value);
}

void CompactJsonWriter::integer_or_null(const std::optional<std::int64_t>& value) {
    if (value) return integer(*value);
    separate();
    out_.text += "null";
}

void CompactJsonWriter::boolean(bool value) {
    separate();
    out_.text += value ? "true" : "false";
}

bool is_compact_json(std::string_view text) {
    // Accepts only a subset of JSON: a text that fails is not necessarily invalid JSON, only not
    // in this form.
    return CompactJsonCheck(text).whole_text();
}

}  // namespace folioxen
