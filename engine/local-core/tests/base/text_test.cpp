#include "base/text.h"

#include <gtest/gtest.h>

#include "base/unicode.h"

namespace folioxen {
namespace {

struct TextCase {
    std::string_view input;
    std::string_view expected;
};

TEST(RedactSensitiveText, ReplacesMarkerWordsAndTheWordAfterThem) {
    const TextCase cases[] = {
        // A key name joined to its value is one word.
        {"please export FOLIOXEN_TEXT_PROVIDER_API_KEY=sk-live-123", "please export [redacted]"},
        // Ordinary words that merely contain a marker go whole, with the next word.
        {"two tokens left and Secretary speaks today", "two [redacted] [redacted] and [redacted] [redacted] today"},
        // A scheme word and its separate value; the word after the value stays.
        {"bearer abc123 plain", "[redacted] [redacted] plain"},
        {"Authorization: Bearer abc123 next", "[redacted] [redacted] [redacted] next"},
        {"use MyApiKey or api_key=x or APIKEY now kept",
         "use [redacted] [redacted] [redacted] [redacted] [redacted] [redacted] kept"},
        // The word after a redacted follower is kept.
        {"secret value kept", "[redacted] [redacted] kept"},
        {"  a   b  ", "a b"},
        {"line one\nline\ttwo\r\n", "line one line two"},
        {"", ""},
        {" \t\n\u3000", ""},
        // U+3000 and U+00A0 separate words like a space.
        {"前言\u3000api_key\u3000值\u3000结尾", "前言 [redacted] [redacted] 结尾"},
        {"x\u00a0token\u00a0y z", "x [redacted] [redacted] z"},
        // Only ASCII letters are folded: full-width letters are not a marker.
        {"ＴＯＫＥＮ stays", "ＴＯＫＥＮ stays"},
        {"TOKEN goes", "[redacted] [redacted]"},
        {"ordinary words stay as they are", "ordinary words stay as they are"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(redact_sensitive_text(c.input), c.expected) << c.input;
}

TEST(RedactSensitiveText, ShowsInvalidBytesAsReplacementCharacters) {
    EXPECT_EQ(redact_sensitive_text("a\xff b"), "a\uFFFD b");
}

std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t index = 0; index < count; ++index) out.append(unit);
    return out;
}

TEST(SanitizeDiagnosticMessage, KeepsAtMost240CharactersAfterRedaction) {
    const std::string exactly = repeat("章", 240);
    EXPECT_EQ(sanitize_diagnostic_message(exactly), exactly);

    const std::string longer = repeat("章", 241);
    const std::string sanitized = sanitize_diagnostic_message(longer);
    EXPECT_EQ(sanitized, repeat("章", 240) + "...[truncated]");
    EXPECT_EQ(count_scalar_values(sanitized), 254u);

    EXPECT_EQ(sanitize_diagnostic_message(repeat("a", 241)), repeat("a", 240) + "...[truncated]");
    // Redaction comes first, so the limit applies to the redacted text.
    const std::string redacted = sanitize_diagnostic_message("token " + repeat("x", 300));
    EXPECT_EQ(redacted, "[redacted] [redacted]");
}

TEST(SafeDeliveryPackageName, KeepsSafeAsciiAndTurnsWhiteSpaceIntoHyphens) {
    const TextCase cases[] = {
        {"中文书稿 my.book", "-mybook"},
        {"  ", "--"},
        {"中文", ""},
        {"", ""},
        {"Book_2026-v1", "Book_2026-v1"},
        {"a\u3000b\tc\nd", "a-b-c-d"},
        {"../etc/passwd", "etcpasswd"},
        {"C:\\folder: name!", "Cfolder-name"},
        {"  trailing  ", "--trailing--"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(safe_delivery_package_name(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace folioxen
