#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace folioxen {

inline constexpr std::array<std::string_view, 7> SENSITIVE_TEXT_MARKERS = {
    "folioxen_text_provider_api_key", "api_key", "apikey", "authorization", "bearer", "secret", "token",
};

// What stands in place of a redacted word or value.
inline constexpr std::string_view REDACTION_PLACEHOLDER = "[redacted]";

// The prefix of the text provider's API keys. It marks a key only at the
// start of a word.
inline constexpr std::string_view TEXT_PROVIDER_KEY_PREFIX = "sk-";

// True when `prefix` occurs in `text` at the start of a word: with no ASCII
// letter, digit, `_` or `-` just before it.
bool contains_word_start(std::string_view text, std::string_view prefix);

// Splits at Unicode white space, replaces each word holding a marker (ASCII
// case-insensitive) and the word after it by "[redacted]", joins with single
// spaces.
std::string redact_sensitive_text(std::string_view text);

// Redacts, then keeps at most `limit` scalar values, adding `suffix` when it
// cut something off.
std::string redact_and_truncate(std::string_view text, std::size_t limit, std::string_view suffix);

// Redacts, then keeps at most 240 scalar values, adding "...[truncated]".
std::string sanitize_diagnostic_message(std::string_view text);

// sanitize_diagnostic_message for the texts a diagnostic package carries,
// which leave the author's machine: besides, every word holding a text
// provider's key (TEXT_PROVIDER_KEY_PREFIX at the start of a word) becomes
// "[redacted]".
std::string sanitize_diagnostic_package_text(std::string_view text);

// Keeps ASCII letters, digits, `-` and `_`; each Unicode white-space character
// becomes `-`; everything else is dropped. May return the empty text.
std::string safe_delivery_package_name(std::string_view name);

// The refusal detail for a filtered package name too long to name its ZIP
// ("{name}.zip" must fit one file name), or none when it fits. Packages check
// it before they write anything.
std::optional<std::string> overlong_package_name(std::string_view filtered_name);

}  // namespace folioxen
