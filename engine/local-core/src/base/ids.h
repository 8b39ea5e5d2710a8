#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folioxen {

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ" (fraction dropped, never
// rounded), as the process's Environment tells it (base/environment.h).
std::string utc_now();

// Seconds since 1970-01-01T00:00:00Z of a time in that form; none for any
// other text.
std::optional<std::int64_t> utc_time_seconds(std::string_view text);

// 16 bytes of a UUID, in text order.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Lowercase hyphenated 8-4-4-4-12 form.
    std::string to_string() const;
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Version 4, RFC 4122 variant, from the system's cryptographic random source.
Uuid random_uuid();
// Shorthand for random_uuid().to_string().
std::string random_uuid_text();

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same hash over bytes given piece by piece (a file too large to hold).
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&&) = delete;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::string_view bytes);
    // The hash of everything given so far; the object is spent afterwards.
    std::string finish_hex();

private:
    void* context_;  // EVP_MD_CTX
};

// The first 16 bytes of the SHA-256 digest with version nibble 5 and the
// RFC 4122 variant bits: a reproducible id for a key text.
Uuid stable_uuid_from_bytes(std::string_view bytes);

// Accepts 32 hex digits, the hyphenated form, the braced form and the
// "urn:uuid:" form (hex in either case). Failure: InvalidTaskRequest with the
// parser's message.
Result<Uuid> parse_uuid_for_db(std::string_view text);

}  // namespace folioxen
