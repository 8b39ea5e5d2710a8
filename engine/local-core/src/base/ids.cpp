/*
 * Makes and reads the ids and time stamps the core stores: UTC times in the fixed
 * "YYYY-MM-DDTHH:MM:SSZ" form, UUIDs drawn from getrandom or derived from a SHA-256 digest, and
 * SHA-256 hashes as lowercase hex. Both digest paths go through OpenSSL's EVP interface. Any
 * failure of it or of the random source aborts the process with a line on stderr rather than
 * returning an error. Text UUIDs are read by a private parser whose message parse_uuid_for_db
 * turns into an InvalidTaskRequest error; to_string writes the lowercase hyphenated form that
 * parser accepts.
 */
#include "base/ids.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/environment.h"
#include "base/unicode.h"

namespace folioxen {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Writes the high nibble first, so 0xA7 becomes "a7"; shared by Uuid::to_string and digest_hex.
void append_hex(std::string& out, std::uint8_t byte) {
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 0x0F]);
}

// Reports on stderr and aborts instead of throwing, so every digest caller either gets a full
// 32-byte hash or the process ends.
[[noreturn]] void digest_failed() {
    std::fputs("SHA-256 digest failed\n", stderr);
    std::abort();
}

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // EVP_Digest fails only when it cannot allocate its context; like a failed
    // operator new, that ends the process rather than yield a wrong hash.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        digest_failed();
    }
    return digest;
}

// Value of one hexadecimal digit in either case, or -1 for anything else, which parse_uuid reports
// as a stray character; it takes decoded scalar values, so non-ASCII input is judged whole.
int hex_value(char32_t character) {
    if (character >= '0' && character <= '9') return static_cast<int>(character - '0');
    if (character >= 'a' && character <= 'f') return static_cast<int>(character - 'a' + 10);
    if (character >= 'A' && character <= 'F') return static_cast<int>(character - 'A' + 10);
    return -1;
}

// Parses the four accepted forms. On failure returns the parser's description
// of the first fault: a stray character (positions count scalar values from 1
// over the whole text), then the group structure, then the length.
std::expected<Uuid, std::string> parse_uuid(std::string_view input) {
    // Invalid UTF-8 is replaced lossily so the error message can quote a real character; valid
    // input is used as it is.
    const std::string text = is_valid_utf8(input) ? std::string(input) : utf8_lossy(input);
    std::string_view body = text;
    std::size_t position = 0;
    bool wrapped = false;
    // The prefix match is case-sensitive. position starts past the wrapper so reported positions
    // count from the start of the whole text: in "{12x..." the stray `x` is reported at 4.
    if (body.starts_with("urn:uuid:")) {
        body.remove_prefix(9);
        position = 9;
        wrapped = true;
    } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, body.size() - 2);
        position = 1;
        wrapped = true;
    }

    // decode_utf8 advances offset over one whole scalar value, and each step counts one position.
    for (std::size_t offset = 0; offset < body.size();) {
        const char32_t character = decode_utf8(body, offset);
        ++position;
        if (character != '-' && hex_value(character) < 0) {
            return std::unexpected(
                fmt::format("invalid character: found `{}` at {}", utf8_encode(character), position));
        }
    }

    // From here on the body is ASCII: hexadecimal digits and hyphens.
    std::string digits;
    // Without hyphens only the bare 32-digit form is accepted; braced or urn forms must be
    // hyphenated, so a brace, 32 digits and a brace fail here as invalid length 34.
    if (body.find('-') == std::string_view::npos) {
        if (wrapped || body.size() != 32) {
            return std::unexpected(fmt::format("invalid length: found {}", count_scalar_values(text)));
        }
        digits = body;
    } else {
        constexpr std::size_t group_lengths[5] = {8, 4, 4, 4, 12};
        std::vector<std::string_view> groups;
        // Splits at every hyphen and keeps empty groups, so a leading, trailing or doubled hyphen
        // yields a zero-length group reported below; "a-b" gives 2 groups and fails the count
        // check.
        for (std::size_t start = 0;;) {
            const std::size_t end = body.find('-', start);
            groups.push_back(body.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        if (groups.size() != 5) {
            return std::unexpected(fmt::format("invalid group count: expected 5, found {}", groups.size()));
        }
        // Groups must run 8, 4, 4, 4, 12 in that order, so their concatenation is exactly 32
        // digits.
        for (std::size_t group = 0; group < groups.size(); ++group) {
            if (groups[group].size() != group_lengths[group]) {
                return std::unexpected(fmt::format("invalid group length in group {}: expected {}, found {}",
                                                   group + 1, group_lengths[group], groups[group].size()));
            }
            digits.append(groups[group]);
        }
    }

    Uuid uuid;
    // Each byte takes two digits, high nibble first: digits "a7" give 0xA7. Every digit is known
    // to be hex here, so hex_value never returns -1.
    for (std::size_t index = 0; index < uuid.bytes.size(); ++index) {
        uuid.bytes[index] =
            static_cast<std::uint8_t>(hex_value(digits[2 * index]) << 4 | hex_value(digits[2 * index + 1]));
    }
    return uuid;
}

}  // namespace

std::string utc_now() { return environment().utc_now(); }

std::optional<std::int64_t> utc_time_seconds(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SSZ": digits everywhere but the five separators.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    // Length and shape are checked first, so number() only ever reads ASCII digits and cannot go
    // negative.
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t index = 0; index < shape.size(); ++index) {
        const bool digit = text[index] >= '0' && text[index] <= '9';
        if (shape[index] == 'd' ? !digit : text[index] != shape[index]) return std::nullopt;
    }
    const auto number = [&](std::size_t offset, std::size_t length) {
        int value = 0;
        for (std::size_t index = offset; index < offset + length; ++index) value = value * 10 + (text[index] - '0');
        return value;
    };
    // year_month_day::ok rejects impossible dates such as a 30th of February, month 00 or day 00.
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const int hours = number(11, 2), minutes = number(14, 2), seconds = number(17, 2);
    // Seconds up to 60 pass to allow a leap second; 23:59:60 counts the same as the next day's
    // 00:00:00.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 60) return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    // Example: "1970-01-02T00:00:01Z" gives one day of 86400 seconds plus 1, so 86401; dates
    // before 1970 come out negative.
    return std::chrono::duration_cast<std::chrono::seconds>(days).count() + hours * 3600 + minutes * 60 + seconds;
}

std::string system_utc_now() {
    // floor, not a cast: the fraction is dropped, never rounded, also for
    // moments before 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // gmtime_r splits the time in UTC into the caller's struct; tm_year counts from 1900 and
    // tm_mon from 0, hence the corrections below.
    const std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string Uuid::to_string() const {
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes, that is
        // 8-4-4-4-12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
        append_hex(text, bytes[index]);
    }
    return text;
}

Uuid random_uuid() {
    Uuid uuid;
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop keeps filling from where it
    // stopped; an interrupted call is simply retried.
    while (filled < uuid.bytes.size()) {
        const ssize_t count = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Without the system's random source no id can be trusted to be
            // unique; there is nothing sound to fall back to.
            std::fputs("getrandom failed\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(count);
    }
    // Byte 6's high nibble becomes the version 4 and byte 8's top two bits become binary 10: two
    // 0xFF bytes turn into 0x4F and 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::string random_uuid_text() { return random_uuid().to_string(); }

namespace {

// Each of the 32 bytes becomes two lowercase digits, 64 characters in all.
std::string digest_hex(const std::array<std::uint8_t, 32>& digest) {
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : digest) append_hex(text, byte);
    return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256_digest(bytes)); }

// Like sha256_digest, a context that cannot be made or fed ends the process
// rather than yield a wrong hash.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
        digest_failed();
    }
}

// The moved-from object keeps a null context, which its destructor then passes to EVP_MD_CTX_free.
Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::finish_hex() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // A final length other than 32 counts as a failure too.
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) != 1 ||
        length != digest.size()) {
        digest_failed();
    }
    return digest_hex(digest);
}

Uuid stable_uuid_from_bytes(std::string_view bytes) {
    const std::array<std::uint8_t, 32> digest = sha256_digest(bytes);
    Uuid uuid;
    // Only the first 16 of the 32 digest bytes are used; the same input always yields the same id.
    std::copy_n(digest.begin(), uuid.bytes.size(), uuid.bytes.begin());
    // Same marking as random_uuid but with version 5 in byte 6's high nibble, so the 13th hex
    // digit of the text form is always 5.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x50);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

Result<Uuid> parse_uuid_for_db(std::string_view text) {
    std::expected<Uuid, std::string> parsed = parse_uuid(text);
    // The parser's message is kept whole inside the InvalidTaskRequest error.
    if (!parsed) return fail(LocalCoreError::invalid_task_request(std::move(parsed).error()));
    return *parsed;
}

}  // namespace folioxen
