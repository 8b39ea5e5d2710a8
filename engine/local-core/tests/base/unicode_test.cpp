/*
 * Tests the UTF-8 and white-space helpers: validation, lossy display, the white-space set,
 * trimming and splitting, scalar counting and truncation, and full lowercasing. Each test runs
 * table cases through one helper and compares exact results.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace folioxen {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    // In "0123456\xE4\xB8\xAD" the seven ASCII bytes place 中's three bytes at offsets 7 to 9.
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"中文 é 😀", true},
        {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
        {"\xC0\x80", false},            // overlong NUL
        {"\xE0\x80\x80", false},        // overlong
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // past U+10FFFF
        {"\xE4\xB8", false},            // truncated
        {"\x80", false},                // lone continuation
        {"\xFE", false},
        // Long ASCII runs are skipped a word at a time: faults just past a
        // run, inside the last partial word, and a sequence across a word edge.
        {"0123456789abcdef\x80", false},
        {"0123456789abcdefXY\xE4\xB8", false},
        {"0123456\xE4\xB8\xAD" "abcdefgh", true},
        {"0123456789abcdef中", true},
    };
    // PrintToString shows the raw bytes readably when a case fails.
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
}

TEST(Utf8, LossyDisplayReplacesEachMaximalBadPrefixOnce) {
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    };
    // ED may only be followed by 80 to 9F, so ED A0 80 has no valid prefix and each byte gets its
    // own U+FFFD. A truncated 中 is one maximal prefix and gets one. "a\xFF" is split from "b"
    // because b is a hex digit.
    const Case cases[] = {
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xE4\xB8", "\uFFFD"},                  // truncated 中
        {"\xF0\x9F\x98" "x", "\uFFFD" "x"},      // truncated 😀
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: three bad bytes
        {"中\x80文", "中\uFFFD文"},
        {"valid 中文", "valid 中文"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.shown);
    // display_path runs the same lossy conversion on a path's bytes.
    EXPECT_EQ(display_path(std::filesystem::path("/tmp/\xFF/书")), "/tmp/\uFFFD/书");
}

TEST(WhiteSpace, IsExactlyTheTwentyFiveWhiteSpaceCodePoints) {
    int count = 0;
    // Checks all 1,114,112 code points by brute force.
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (is_unicode_white_space(code_point)) ++count;
    }
    EXPECT_EQ(count, 25);
    // U+2000 and U+200A are the ends of an 11-point range. 5 (tab to CR) + space + U+0085 + U+00A0
    // + U+1680 + 11 + 5 more makes 25.
    for (const char32_t yes : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                               U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_unicode_white_space(yes)) << static_cast<std::uint32_t>(yes);
    }
    // Zero-width, BOM, soft-hyphen and separator characters look blank but must not count as white
    // space.
    for (const char32_t no : {U'\u200B', U'\uFEFF', U'\u180E', U'\u001C', U'a', U'\u00AD'}) {
        EXPECT_FALSE(is_unicode_white_space(no)) << static_cast<std::uint32_t>(no);
    }
}

TEST(WhiteSpace, TrimsAndSplitsAtAnyWhiteSpace) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
        std::vector<std::string_view> words;
    };
    // Trimming touches only the ends, so the inner pair of U+3000 survives. Splitting drops the
    // empty pieces between adjacent separators.
    const Case cases[] = {
        {"\u3000 书名 二\u00A0\n", "书名 二", {"书名", "二"}},
        {"plain", "plain", {"plain"}},
        {"", "", {}},
        {" \t\u2028 ", "", {}},
        {"a\u3000\u3000b", "a\u3000\u3000b", {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(split_unicode_white_space(c.text), c.words) << c.text;
    }
}

TEST(ScalarValues, CountAndTakeWholeCharacters) {
    // Counts are in scalar values, not bytes: "😀é" is six bytes but counts as 2.
    EXPECT_EQ(count_scalar_values(""), 0u);
    EXPECT_EQ(count_scalar_values("abc"), 3u);
    EXPECT_EQ(count_scalar_values("中文"), 2u);
    EXPECT_EQ(count_scalar_values("😀é"), 2u);
    // take_scalar_values never splits a sequence. A count past the end returns the whole text, and
    // 0 returns an empty string.
    EXPECT_EQ(take_scalar_values("中文字", 2), "中文");
    EXPECT_EQ(take_scalar_values("a😀b", 2), "a😀");
    EXPECT_EQ(take_scalar_values("短", 10), "短");
    EXPECT_EQ(take_scalar_values("短", 0), "");
}

}  // namespace
// Lowercasing depends on context: a sigma that ends a word, even one before a period, becomes ς.
// One capital may expand, as İ does into two code points. Full-width letters are lowered too.
TEST(FullLowercase, MapsWithContextAndIntoSeveralCharacters) {
    struct Case {
        std::string_view text;
        std::string_view lowered;
    };
    const Case cases[] = {
        {"HeLLo, World 42", "hello, world 42"},
        {"ΟΔΟΣ ΑΘΗΝΑΣ", "οδος αθηνας"},  // a sigma that ends a word is final
        {"ΣΟΦΙΑ", "σοφια"},
        {"x ΑΣ. ΣΑ", "x ας. σα"},
        {"İSTANBUL", "i\u0307stanbul"},  // i and a combining dot above
        {"ISTANBUL", "istanbul"},
        {"STRAẞE Straße", "straße straße"},
        {"ǄEMAL", "ǆemal"},
        {"北京ＡＢＣ大学", "北京ａｂｃ大学"},
        {"", ""},
    };
    for (const Case& test : cases) {
        // The "kept:" prefix shows that the result is appended and existing content is kept.
        std::string out = "kept:";
        append_full_lowercase(test.text, out);
        EXPECT_EQ(out, "kept:" + std::string(test.lowered)) << test.text;
    }
}

}  // namespace folioxen
