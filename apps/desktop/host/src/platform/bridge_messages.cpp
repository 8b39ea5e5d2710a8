#include "platform/bridge_messages.h"

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/unicode.h"

namespace folioxen::host {

namespace {

constexpr std::string_view value_head = R"({"ok":true,"value":)";

// Sizes of one JSON text in the page's two string forms: escaped to ASCII
// (one byte per character, six per \u escape) and as it stands (two bytes
// per UTF-16 unit). The text must be well-formed UTF-8.
struct StringForms {
    std::size_t escaped_bytes = 0;
    std::size_t wide_bytes = 0;
};

StringForms measure(std::string_view text) {
    std::size_t extra = 0;
    std::size_t units = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t run = ascii_run_length(text, offset);
        units += run;
        offset += run;
        if (offset == text.size()) break;
        const auto lead = static_cast<unsigned char>(text[offset]);
        if (lead >= 0xF0) {
            units += 2;  // a surrogate pair: 12 escaped bytes for 4
            extra += 8;
            offset += 4;
        } else if (lead >= 0xE0) {
            ++units;
            extra += 3;
            offset += 3;
        } else {
            ++units;
            extra += 4;
            offset += 2;
        }
    }
    return {text.size() + extra, 2 * units};
}

void append_unit_escape(std::string& out, unsigned unit) {
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                            hex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Appends well-formed UTF-8 JSON text with every non-ASCII character written
// as a \u escape. Non-ASCII characters occur only inside JSON strings, where
// an escape stands for the same character.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t run = ascii_run_length(text, offset);
        out.append(text.substr(offset, run));
        offset += run;
        if (offset == text.size()) break;
        const char32_t code_point = decode_utf8(text, offset);
        if (code_point >= 0x10000) {
            const char32_t above = code_point - 0x10000;
            append_unit_escape(out, 0xD800 + (above >> 10));
            append_unit_escape(out, 0xDC00 + (above & 0x3FF));
        } else {
            append_unit_escape(out, code_point);
        }
    }
}

// `head`, then the JSON text in the narrower form, then `tail`, in one block.
std::string page_text(std::string_view head, std::string_view text, std::string_view tail) {
    const StringForms forms = measure(text);
    const bool escape = forms.escaped_bytes > text.size() && forms.escaped_bytes <= forms.wide_bytes;
    std::string out;
    out.reserve(head.size() + (escape ? forms.escaped_bytes : text.size()) + tail.size());
    out.append(head);
    if (escape) append_escaped(out, text);
    else out.append(text);
    out.append(tail);
    return out;
}

}  // namespace

BridgeCall read_bridge_call(std::string_view text) {
    std::optional<RepeatedJsonKey> repeated;
    auto parsed = parse_json(text, "<bridge>", repeated);
    nlohmann::json call = parsed ? *std::move(parsed) : nlohmann::json();
    if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) {
        return {{}, std::unexpected(std::string("host bridge message is not a command call"))};
    }
    std::string name = call["name"].get<std::string>();
    if (repeated) return {std::move(name), std::unexpected(describe_repeated_key(*repeated))};
    const auto arguments = call.find("args");
    if (arguments == call.end()) return {std::move(name), nlohmann::json::object()};
    return {std::move(name), std::move(*arguments)};
}

std::string bridge_answer_text(const std::expected<std::string, std::string>& answer) {
    std::string whole;
    std::string_view text;
    std::string repaired;
    if (answer) {
        text = *answer;
    } else {
        const nlohmann::json refusal = {{"ok", false}, {"error", answer.error()}};
        whole = refusal.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text = whole;
    }
    if (!is_valid_utf8(text)) {
        repaired = utf8_lossy(text);
        text = repaired;
    }
    return answer ? page_text(value_head, text, "}") : page_text({}, text, {});
}

}  // namespace folioxen::host
