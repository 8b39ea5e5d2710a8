#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folioxen {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// The number of ASCII bytes from `offset` up to the first other byte (or the
// end), read a word at a time: the fast path of scans over mostly ASCII text.
std::size_t ascii_run_length(std::string_view bytes, std::size_t offset);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path's native bytes shown as text: invalid UTF-8 becomes U+FFFD.
std::string display_path(const std::filesystem::path& path);

// True for the 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text with Unicode White_Space removed at both ends. The input must be
// valid UTF-8 (texts from JSON always are).
std::string_view trim_unicode_white_space(std::string_view text);

// Splits text at runs of Unicode White_Space; no empty words.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalar_values(std::string_view text);

// The first `count` scalar values of valid UTF-8 text (all of it when shorter).
std::string_view take_scalar_values(std::string_view text, std::size_t count);

// The simple lower-case mapping of one scalar value for the cased letters of
// the Latin, Greek, Cyrillic and Armenian blocks, the fullwidth Latin letters,
// Roman numerals and circled letters; every other value maps to itself (CJK
// text has no case).
char32_t to_lower_code_point(char32_t code_point);

// Valid UTF-8 text with every scalar value lower-cased by to_lower_code_point.
std::string to_lower_unicode(std::string_view text);

// Appends the full Unicode lower-case form of valid UTF-8 text: the root
// locale's mapping, context and multi-character forms included (a capital
// sigma ending a word becomes "ς", "İ" becomes "i" and a combining dot
// above), as the Unicode library of the system has it.
void append_full_lowercase(std::string_view text, std::string& out);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t code_point);
// The UTF-8 form of one scalar value.
std::string utf8_encode(char32_t code_point);

// Decodes one scalar value of valid UTF-8 starting at `offset` and advances it.
char32_t decode_utf8(std::string_view text, std::size_t& offset);

}  // namespace folioxen
