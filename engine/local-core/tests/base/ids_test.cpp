/*
 * Checks the identifier and time helpers: SHA-256 digests in one call and in pieces, UUIDs derived
 * from a digest or drawn at random, UUID parsing with the parser's own error text, and UTC
 * timestamps. Each test compares outputs with fixed expected text or with a second reading of the
 * system clock. Timestamps have a fixed width, so plain string comparison orders readings in time.
 * The pinned test clock is scoped, so code after that scope sees the real clock.
 */
#include "base/ids.h"

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_clock.h"

namespace folioxen {
namespace {

// Lower-case hex only, so these checks also catch upper-case output.
const std::regex uuid_text_form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

TEST(Sha256Hex, MatchesKnownDigests) {
    struct Case {
        std::string_view input;
        std::string_view digest;
    };
    // The single-NUL case needs an explicit length of 1; a view built from the literal alone would
    // be empty.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string_view("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input;
}

TEST(StableUuid, IsTheDigestPrefixWithVersionFiveAndTheRfcVariant) {
    // The UUID is the first 16 digest bytes with the version nibble forced to 5 and the variant
    // bits to 10: for `abc`, digest groups cfea-4141 become 5fea-8141, the `c` turned to 5 and
    // 0x41 to 0x81.
    EXPECT_EQ(stable_uuid_from_bytes("abc").to_string(), "ba7816bf-8f01-5fea-8141-40de5dae2223");
    EXPECT_EQ(stable_uuid_from_bytes("").to_string(), "e3b0c442-98fc-5c14-9afb-f4c8996fb924");
    EXPECT_EQ(stable_uuid_from_bytes("task:chapter-1"), stable_uuid_from_bytes("task:chapter-1"));
    EXPECT_NE(stable_uuid_from_bytes("task:chapter-1"), stable_uuid_from_bytes("task:chapter-2"));
    for (int key = 0; key < 200; ++key) {
        const std::string text = stable_uuid_from_bytes(fmt::format("unit:{}", key)).to_string();
        ASSERT_TRUE(std::regex_match(text, uuid_text_form)) << text;
        // Index 14 is the version digit, and index 19 the first digit of the fourth group, whose
        // top two bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(text[14], '5') << text;
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    }
}

TEST(RandomUuid, IsVersionFourAndDoesNotRepeat) {
    std::set<std::string> seen;
    for (int draw = 0; draw < 2000; ++draw) {
        const std::string text = random_uuid_text();
        ASSERT_TRUE(std::regex_match(text, uuid_text_form)) << text;
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

TEST(ParseUuidForDb, AcceptsTheFourFormsInEitherCase) {
    const std::string_view expected = "550e8400-e29b-41d4-a716-446655440000";
    // Hyphenated, plain 32-digit, braced and `urn:uuid:` forms; the hex digits may be in either
    // case, but the urn prefix must be lower case, as the refusals below show.
    const std::string_view inputs[] = {
        "550e8400-e29b-41d4-a716-446655440000",
        "550E8400-E29B-41D4-A716-446655440000",
        "550e8400e29b41d4a716446655440000",
        "{550e8400-e29b-41d4-a716-446655440000}",
        "{550E8400-E29B-41D4-A716-446655440000}",
        "urn:uuid:550e8400-e29b-41d4-a716-446655440000",
        "urn:uuid:550E8400-e29b-41d4-A716-446655440000",
    };
    for (const std::string_view input : inputs) {
        const Result<Uuid> parsed = parse_uuid_for_db(input);
        ASSERT_TRUE(parsed.has_value()) << input << ": " << parsed.error().message();
        EXPECT_EQ(parsed->to_string(), expected) << input;
    }
}

TEST(ParseUuidForDb, RefusesOtherTextWithTheParsersMessage) {
    struct Case {
        std::string_view input;
        std::string_view message;
    };
    // Positions count characters from 1: the `g` is the 36th character, and `é`, two bytes in
    // UTF-8, is still shown whole at 36. A braced form without hyphens is 34 characters and is
    // refused on its length.
    const Case cases[] = {
        {"550e8400-e29b-41d4-a716-44665544000g", "invalid task request: invalid character: found `g` at 36"},
        {"URN:UUID:550e8400-e29b-41d4-a716-446655440000", "invalid task request: invalid character: found `U` at 1"},
        {"550e8400-e29b-41d4-a716-4466554400 0", "invalid task request: invalid character: found ` ` at 35"},
        {"{550e8400-e29b-41d4-a716-446655440000", "invalid task request: invalid character: found `{` at 1"},
        {"550e8400-e29b-41d4-a716-44665544000é", "invalid task request: invalid character: found `é` at 36"},
        {"550e8400-e29b-41d4-a716", "invalid task request: invalid group count: expected 5, found 4"},
        {"550e8400-e29b-41d4-a716-4466-55440000", "invalid task request: invalid group count: expected 5, found 6"},
        {"550e8400-e29b-41d4a-716-446655440000", "invalid task request: invalid group length in group 3: expected 4, found 5"},
        {"550e840-0e29b-41d4-a716-446655440000", "invalid task request: invalid group length in group 1: expected 8, found 7"},
        {"550e8400e29b41d4a71644665544000", "invalid task request: invalid length: found 31"},
        {"{550e8400e29b41d4a716446655440000}", "invalid task request: invalid length: found 34"},
        {"", "invalid task request: invalid length: found 0"},
    };
    for (const Case& c : cases) {
        const Result<Uuid> parsed = parse_uuid_for_db(c.input);
        ASSERT_FALSE(parsed.has_value()) << c.input;
        EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidTaskRequest) << c.input;
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

// The whole seconds of the precise real-time clock (time(2) may read a
// coarser clock that lags behind it by a tick).
std::string utc_seconds_now() {
    timespec now{};
    // The seconds field is truncated, never rounded, when it is turned into text below.
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t time = now.tv_sec;
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

TEST(UtcNow, IsTwentyCharactersOfWholeSecondsAndNeverRoundsUp) {
    const std::regex time_form("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
    // Sampled across a whole second: a reading rounded up would land after
    // the truncated clock read just after it.
    for (int sample = 0; sample < 60; ++sample) {
        // before and after bracket the call; since lexical order is time order here, a rounded-up
        // reading would compare greater than after.
        const std::string before = utc_seconds_now();
        const std::string now = utc_now();
        const std::string after = utc_seconds_now();
        ASSERT_TRUE(std::regex_match(now, time_form)) << now;
        ASSERT_EQ(now.size(), 20u);
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        // 60 samples 17 ms apart span about 1.02 s, so the calls land at many points within a
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
    }
}

TEST(UtcNow, FollowsThePinnedTestClockOnlyWhileItIsSet) {
    {
        // The scoped clock pins utc_now, and set_test_clock moves the pin while the scope lasts;
        // once the scope ends, utc_now reads the real clock again.
        const testing::ScopedTestClock clock("2026-07-11T08:00:00Z");
        EXPECT_EQ(utc_now(), "2026-07-11T08:00:00Z");
        testing::set_test_clock("2026-07-11T08:00:05Z");
        EXPECT_EQ(utc_now(), "2026-07-11T08:00:05Z");
    }
    EXPECT_NE(utc_now(), "2026-07-11T08:00:05Z");
}


TEST(UtcTimeSeconds, ReadsTheEnginesTimeFormOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> seconds;
    };
    // Only the exact form ending in Z is read; an impossible leap day, hour 24, a space separator,
    // an offset, a one-digit seconds field and empty text give nullopt. One second before the
    // epoch gives -1, so earlier times are negative.
    const std::vector<Case> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-15T02:22:47Z", 1797301367},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"1969-12-31T23:59:59Z", -1},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"2026-12-15 02:22:47Z", std::nullopt},
        {"2026-12-15T02:22:47+00:00", std::nullopt},
        {"2026-12-15T02:22:4Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases) EXPECT_EQ(utc_time_seconds(test.text), test.seconds) << test.text;
    // Whatever utc_now returns must be readable back.
    EXPECT_TRUE(utc_time_seconds(utc_now()).has_value());
}

TEST(Sha256Stream, PiecesGiveTheHashOfTheWhole) {
    const std::string text = "Folioxen 本地备份\n" + std::string(100000, 'x');
    // Piece sizes of 1, 7 and 4096 bytes and the whole text; substr shortens the last piece, so
    // every byte is fed exactly once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size()}) {
        Sha256 hash;
        for (std::size_t at = 0; at < text.size(); at += piece) hash.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hash.finish_hex(), sha256_hex(text)) << piece;
    }
    // A hash fed nothing finishes as the digest of empty text.
    EXPECT_EQ(Sha256().finish_hex(), sha256_hex(""));
}

}  // namespace
}  // namespace folioxen
