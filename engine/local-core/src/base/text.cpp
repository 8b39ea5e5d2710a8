/*
 * Cleans text before it is shown or packed into a package. redact_words splits well-formed UTF-8
 * into words and swaps in the placeholder for each word holding a sensitive marker, for the word
 * after such a word, and, for package texts, for each provider key. truncated then caps the result
 * in scalar values. Ill-formed input is first repaired by with_valid_utf8, so the scalar-value
 * helpers of base/unicode only ever see well-formed text. Package names are filtered down to ASCII
 * letters, digits, `-` and `_`, then checked against the file-name limit with room left for
 * ".zip".
 */
#include "base/text.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/unicode.h"

namespace folioxen {

namespace {

// Appended after the cut and not counted against the limit: a 241-value message becomes its first
// 240 values plus these 14 characters.
constexpr std::string_view truncation_suffix = "...[truncated]";
constexpr std::size_t diagnostic_message_limit = 240;

// The helpers below walk scalar values and so need well-formed UTF-8; the
// rare ill-formed input is shown with U+FFFD, as every text the engine shows.
template <typename Function>
auto with_valid_utf8(std::string_view text, Function&& function) {
    if (is_valid_utf8(text)) return function(text);
    // `repaired` dies when this returns, so `function` must return an owned value; both callers
    // return std::string.
    const std::string repaired = utf8_lossy(text);
    return function(std::string_view(repaired));
}

// `lowered` is scratch space, reused across words to spare an allocation each.
bool holds_sensitive_marker(std::string_view word, std::string& lowered) {
    // Only ASCII letters are lowered, which is enough because every marker is lowercase ASCII:
    // "X-Api_Key=1" becomes "x-api_key=1" and holds "api_key".
    lowered.assign(word);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    for (const std::string_view marker : SENSITIVE_TEXT_MARKERS) {
        if (lowered.find(marker) != std::string::npos) return true;
    }
    return false;
}

bool is_word_character(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-';
}

// Which words go besides those holding a marker.
enum class ProviderKeys { Kept, Redacted };

std::string redact_words(std::string_view text, ProviderKeys provider_keys) {
    return with_valid_utf8(text, [provider_keys](std::string_view valid) {
        std::string out;
        out.reserve(valid.size());
        // A marker word is often a key name or a scheme ("Bearer") whose
        // value stands as the next word, so that word goes too.
        bool after_marker = false;
        std::string lowered;
        for (const std::string_view word : split_unicode_white_space(valid)) {
            // Words are rejoined with one space, so runs of white space collapse and leading or
            // trailing white space is dropped: "a \t b " comes out as "a b".
            if (!out.empty()) out.push_back(' ');
            const bool marker = holds_sensitive_marker(word, lowered);
            const bool key = provider_keys == ProviderKeys::Redacted &&
                             contains_word_start(word, TEXT_PROVIDER_KEY_PREFIX);
            out.append(marker || after_marker || key ? REDACTION_PLACEHOLDER : word);
            // Only a word that itself holds a marker redacts the next one: "token abc def" gives
            // "[redacted] [redacted] def".
            after_marker = marker;
        }
        return out;
    });
}

std::string truncated(std::string text, std::size_t limit, std::string_view suffix) {
    // Text already within the limit comes back unchanged, with no suffix.
    if (count_scalar_values(text) <= limit) return text;
    std::string cut(take_scalar_values(text, limit));
    cut.append(suffix);
    return cut;
}

}  // namespace

bool contains_word_start(std::string_view text, std::string_view prefix) {
    // Searching again from at + 1 finds later hits: in "xsk-1 sk-2" the hit after 'x' is skipped
    // and the one after the space counts. An empty prefix is found at 0 and so always matches.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        if (at == 0 || !is_word_character(text[at - 1])) return true;
    }
    return false;
}

std::string redact_sensitive_text(std::string_view text) { return redact_words(text, ProviderKeys::Kept); }

std::string redact_and_truncate(std::string_view text, std::size_t limit, std::string_view suffix) {
    return truncated(redact_sensitive_text(text), limit, suffix);
}

std::string sanitize_diagnostic_message(std::string_view text) {
    return redact_and_truncate(text, diagnostic_message_limit, truncation_suffix);
}

std::string sanitize_diagnostic_package_text(std::string_view text) {
    return truncated(redact_words(text, ProviderKeys::Redacted), diagnostic_message_limit, truncation_suffix);
}

std::string safe_delivery_package_name(std::string_view name) {
    return with_valid_utf8(name, [](std::string_view valid) {
        std::string out;
        for (std::size_t offset = 0; offset < valid.size();) {
            const char32_t character = decode_utf8(valid, offset);
            // Example: "Mon Livre — été!" gives "Mon-Livre--t", since the dash, the accented
            // letters and "!" are dropped while each space becomes `-`.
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
    // Compares bytes; the filtered names hold only ASCII, so bytes and characters agree.
    constexpr std::size_t longest = MAX_FILE_NAME_BYTES - std::string_view(".zip").size();
    if (filtered_name.size() <= longest) return std::nullopt;
    return fmt::format("package name is longer than {} characters", longest);
}

}  // namespace folioxen
