/*
 * Byte-level UTF-8 handling and simple case mapping without a full Unicode table. Validation and
 * repair share the lead-byte rules of valid_sequence_length, and invalid_prefix_length decides how
 * many bad bytes one U+FFFD covers. ascii_run_length speeds up the ASCII stretches of validation
 * and of full lowering. Splitting, trimming, taking scalar values and to_lower_unicode rest on
 * decode_utf8, which checks neither form nor bounds, so they rely on input already validated or
 * repaired. Lower-casing comes in two strengths: to_lower_code_point uses the small range tables
 * below, while append_full_lowercase hands non-ASCII text to ICU.
 */
#include "base/unicode.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

namespace folioxen {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Length of the well-formed sequence starting at `offset`, or 0 when the
// bytes there are ill-formed (per the Unicode table of well-formed UTF-8).
std::size_t valid_sequence_length(std::string_view bytes, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[offset + i]); };
    const std::size_t remaining = bytes.size() - offset;
    // Reading byte(0) needs offset < size; both callers loop only while offset is inside the
    // bytes.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the next byte must be A0..BF to exclude overlong three-byte forms; after ED it
        // must be 80..9F to exclude the surrogates D800..DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the next byte must be 90..BF to exclude overlongs; after F4 it must be 80..8F
        // so nothing passes U+10FFFF. Leads F5..FF fall to the else.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the bytes is ill-formed too.
    if (remaining < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// Length of the maximal prefix of an ill-formed sequence: the lead byte plus
// the continuation bytes that could still have belonged to it. Each such
// prefix becomes one U+FFFD, the W3C/WHATWG practice.
std::size_t invalid_prefix_length(std::string_view bytes, std::size_t offset) {
    const unsigned char lead = static_cast<unsigned char>(bytes[offset]);
    std::size_t expected = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A byte that can never start a sequence (a stray continuation byte, C0, C1 or F5..FF)
        // becomes one U+FFFD by itself.
        return 1;
    }
    std::size_t length = 1;
    // Example: E2 82 41 gives length 2, since E2 wants three bytes, 82 fits and 41 does not. "E2
    // 82" becomes one U+FFFD and 41 is kept as 'A'.
    while (length < expected && offset + length < bytes.size()) {
        const unsigned char next = static_cast<unsigned char>(bytes[offset + length]);
        // Only the second byte has the narrowed range; later ones just need to be continuation
        // bytes.
        const unsigned char lo = length == 1 ? low : 0x80;
        const unsigned char hi = length == 1 ? high : 0xBF;
        if (next < lo || next > hi) break;
        ++length;
    }
    return length;
}

constexpr std::array<char32_t, 25> white_space_code_points = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

}  // namespace

std::size_t ascii_run_length(std::string_view bytes, std::size_t offset) {
    const std::size_t start = offset;
    std::uint64_t word;
    while (offset + sizeof word <= bytes.size()) {
        // memcpy reads eight bytes at any alignment.
        std::memcpy(&word, bytes.data() + offset, sizeof word);
        // The mask holds the high bit of each of the eight bytes, so any set bit means a non-ASCII
        // byte in this word. The byte loop below finds which byte it was, and it also covers the
        // last bytes that do not fill a word.
        if ((word & 0x8080808080808080ULL) != 0) break;
        offset += sizeof word;
    }
    while (offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) < 0x80) ++offset;
    return offset - start;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t offset = 0; offset < bytes.size();) {
        // After the ASCII run, offset is either at the end or at a byte of 0x80 or more, which
        // needs the full check.
        offset += ascii_run_length(bytes, offset);
        if (offset == bytes.size()) break;
        const std::size_t length = valid_sequence_length(bytes, offset);
        if (length == 0) return false;
        offset += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, offset);
        if (length > 0) {
            out.append(bytes.substr(offset, length));
            offset += length;
        } else {
            append_utf8(out, replacement_character);
            // The prefix length is at least 1, so the loop always advances.
            offset += invalid_prefix_length(bytes, offset);
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        // Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf8_encode(char32_t code_point) {
    std::string out;
    append_utf8(out, code_point);
    return out;
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool is_unicode_white_space(char32_t code_point) {
    // Most text is ASCII or CJK; answer those without walking the table.
    if (code_point <= 0x20) return code_point == 0x20 || (code_point >= 0x09 && code_point <= 0x0D);
    // 0x85 and 0x3000 are the lowest and highest table entries above 0x20, so ASCII letters and
    // the CJK ideographs skip the loop.
    if (code_point < 0x85 || code_point > 0x3000) return false;
    for (const char32_t candidate : white_space_code_points) {
        if (candidate == code_point) return true;
    }
    return false;
}

char32_t decode_utf8(std::string_view text, std::size_t& offset) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[offset + i])); };
    const char32_t lead = byte(0);
    char32_t code_point;
    std::size_t length;
    if (lead < 0x80) {
        code_point = lead;
        length = 1;
    } else if (lead < 0xE0) {
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
        code_point = ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
        length = 2;
    } else if (lead < 0xF0) {
        code_point = ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        length = 3;
    } else {
        code_point = ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        length = 4;
    }
    offset += length;
    return code_point;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        // Decoding into a copy means `begin` moves only past white space.
        if (!is_unicode_white_space(decode_utf8(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t offset = begin; offset < text.size();) {
        // `end` is the offset just after the last non-white value: " ab " gives begin 1 and end 3,
        // so "ab". Text that is all white space gives an empty view.
        if (!is_unicode_white_space(decode_utf8(text, offset))) end = offset;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (is_unicode_white_space(decode_utf8(text, offset))) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, start - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = start;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Counts every byte that is not a continuation byte (10xxxxxx), so "é", C3 A9, counts as
        // one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view take_scalar_values(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    // Stops at the end of the text when it holds fewer than `count` values.
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) decode_utf8(text, offset);
    return text.substr(0, offset);
}

namespace {

// Ranges in which upper- and lower-case letters alternate, upper first on the
// given parity.
struct AlternatingCaseRange {
    char32_t first;
    char32_t last;
    bool upper_is_even;
};

// Example: 0x0100 is even with upper_is_even, so it maps to 0x0101. 0x0139 is odd in a range where
// upper is odd, so it maps to 0x013A, and 0x013A stays itself.
constexpr std::array<AlternatingCaseRange, 11> alternating_case_ranges = {{
    {0x0100, 0x012F, true},
    {0x0132, 0x0137, true},
    {0x0139, 0x0148, false},
    {0x014A, 0x0177, true},
    {0x0179, 0x017E, false},
    {0x01DE, 0x01EF, true},
    {0x01F8, 0x021F, true},
    {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true},
    {0x04D0, 0x04FF, true},
    {0x1E00, 0x1EFF, true},
}};

// Ranges mapped by a fixed offset: first, last, offset to the lower case.
struct ShiftedCaseRange {
    char32_t first;
    char32_t last;
    char32_t offset;
};

// Example: 0x0410 maps to 0x0430 (offset 32), and 0x0400 maps to 0x0450 (offset 80).
constexpr std::array<ShiftedCaseRange, 13> shifted_case_ranges = {{
    {0x0041, 0x005A, 32},
    {0x00C0, 0x00D6, 32},
    {0x00D8, 0x00DE, 32},
    {0x0388, 0x038A, 37},
    {0x038E, 0x038F, 63},
    {0x0391, 0x03A1, 32},
    {0x03A3, 0x03AB, 32},
    {0x0400, 0x040F, 80},
    {0x0410, 0x042F, 32},
    {0x0531, 0x0556, 48},
    {0x2160, 0x216F, 16},
    {0x24B6, 0x24CF, 26},
    {0xFF21, 0xFF3A, 32},
}};

}  // namespace

char32_t to_lower_code_point(char32_t code_point) {
    // No code point below 'A' has a case.
    if (code_point < 0x41) return code_point;
    for (const ShiftedCaseRange& range : shifted_case_ranges) {
        if (code_point >= range.first && code_point <= range.last) return code_point + range.offset;
    }
    for (const AlternatingCaseRange& range : alternating_case_ranges) {
        if (code_point >= range.first && code_point <= range.last) {
            const bool even = code_point % 2 == 0;
            // A value of the lower-case parity is already lower case and is returned unchanged.
            return even == range.upper_is_even ? code_point + 1 : code_point;
        }
    }
    switch (code_point) {
    case 0x0130: return 0x0069;  // capital I with dot above: simple mapping
    case 0x0178: return 0x00FF;
    case 0x0386: return 0x03AC;
    case 0x038C: return 0x03CC;
    default: return code_point;
    }
}

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t code_point = decode_utf8(text, offset);
        append_utf8(out, to_lower_code_point(code_point));
    }
    return out;
}

void append_full_lowercase(std::string_view text, std::string& out) {
    const std::size_t ascii_prefix = ascii_run_length(text, 0);
    // All-ASCII text needs only A..Z lowered, which skips ICU entirely.
    if (ascii_prefix == text.size()) {
        const std::size_t start = out.size();
        out.append(text);
        for (std::size_t index = start; index < out.size(); ++index) {
            if (out[index] >= 'A' && out[index] <= 'Z') out[index] = static_cast<char>(out[index] - 'A' + 'a');
        }
        return;
    }
    // The library takes at most 2^31 - 1 bytes at a time. A longer text is
    // handed over in pieces that end before a line feed: no case mapping
    // looks across one, so the pieces map as the whole would.
    constexpr std::size_t LARGEST_PIECE = std::size_t{1} << 30;
    icu::StringByteSink<std::string> sink(&out);
    while (!text.empty()) {
        std::size_t length = text.size();
        if (length > LARGEST_PIECE) {
            // rfind finds the last line feed at or before index LARGEST_PIECE. The piece ends just
            // before it, so the line feed begins the next piece.
            length = text.rfind('\n', LARGEST_PIECE);
            if (length == std::string_view::npos || length == 0) {
                // Without a usable line feed the cut falls at LARGEST_PIECE, then steps back over
                // continuation bytes so the next piece starts on a lead byte.
                length = LARGEST_PIECE;
                while ((static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
            }
        }
        const std::size_t start = out.size();
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale asks for the root mapping; options 0 and a null edits pointer ask only
        // for the mapped text.
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(length)), sink,
                                  nullptr, status);
        // Only a failure to allocate reaches here; the piece then stays as it is.
        if (U_FAILURE(status)) {
            // Drops whatever the failed call had already written, so the piece does not appear
            // twice.
            out.resize(start);
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
}

}  // namespace folioxen
