#include "base/text.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"

namespace folioxen {

namespace {

constexpr std::string_view redaction_placeholder = "[redacted]";
constexpr std::string_view truncation_suffix = "...[truncated]";
constexpr std::size_t diagnostic_message_limit = 240;

// The helpers below walk scalar values and so need well-formed UTF-8; the
// rare ill-formed input is shown with U+FFFD, as every text the engine shows.
template <typename Function>
auto with_valid_utf8(std::string_view text, Function&& function) {
    if (is_valid_utf8(text)) return function(text);
    const std::string repaired = utf8_lossy(text);
    return function(std::string_view(repaired));
}

// `lowered` is scratch space, reused across words to spare an allocation each.
bool holds_sensitive_marker(std::string_view word, std::string& lowered) {
    lowered.assign(word);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    for (const std::string_view marker : SENSITIVE_TEXT_MARKERS) {
        if (lowered.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string redact_sensitive_text(std::string_view text) {
    return with_valid_utf8(text, [](std::string_view valid) {
        std::string out;
        out.reserve(valid.size());
        // A marker word is often a key name or a scheme ("Bearer") whose
        // value stands as the next word, so that word goes too.
        bool after_marker = false;
        std::string lowered;
        for (const std::string_view word : split_unicode_white_space(valid)) {
            if (!out.empty()) out.push_back(' ');
            const bool marker = holds_sensitive_marker(word, lowered);
            out.append(marker || after_marker ? redaction_placeholder : word);
            after_marker = marker;
        }
        return out;
    });
}

std::string redact_and_truncate(std::string_view text, std::size_t limit, std::string_view suffix) {
    std::string redacted = redact_sensitive_text(text);
    if (count_scalar_values(redacted) <= limit) return redacted;
    std::string truncated(take_scalar_values(redacted, limit));
    truncated.append(suffix);
    return truncated;
}

std::string sanitize_diagnostic_message(std::string_view text) {
    return redact_and_truncate(text, diagnostic_message_limit, truncation_suffix);
}

std::string safe_delivery_package_name(std::string_view name) {
    return with_valid_utf8(name, [](std::string_view valid) {
        std::string out;
        for (std::size_t offset = 0; offset < valid.size();) {
            const char32_t character = decode_utf8(valid, offset);
            const bool kept = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
                              (character >= '0' && character <= '9') || character == '-' || character == '_';
            if (kept) {
                out.push_back(static_cast<char>(character));
            } else if (is_unicode_white_space(character)) {
                out.push_back('-');
            }
        }
        return out;
    });
}

std::optional<std::string> overlong_package_name(std::string_view filtered_name) {
    constexpr std::size_t longest = MAX_FILE_NAME_BYTES - std::string_view(".zip").size();
    if (filtered_name.size() <= longest) return std::nullopt;
    return fmt::format("package name is longer than {} characters", longest);
}

}  // namespace folioxen
