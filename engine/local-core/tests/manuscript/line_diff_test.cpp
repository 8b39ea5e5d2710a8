/*
 * Tests the line splitter and the line diff against a plain full-table longest-common-subsequence
 * reference. Helpers build the expected Unchanged, Added and Removed records. diff() unwraps
 * diff_text_lines, and reference_diff recomputes the same comparison. Fixed cases, random texts
 * and the size limit are all then compared record for record.
 */
#include "manuscript/line_diff.h"

#include <random>

#include <gtest/gtest.h>

namespace folioxen {
namespace {

using Lines = std::vector<ArtifactDiffLineRecord>;

// Expected-record builders: line numbers are 1-based, and the side a line is absent from holds no
// number.
ArtifactDiffLineRecord same(std::string content, std::int64_t old_no, std::int64_t new_no) {
    return {DiffLineKind::Unchanged, std::move(content), old_no, new_no};
}
ArtifactDiffLineRecord added(std::string content, std::int64_t new_no) {
    return {DiffLineKind::Added, std::move(content), std::nullopt, new_no};
}
ArtifactDiffLineRecord removed(std::string content, std::int64_t old_no) {
    return {DiffLineKind::Removed, std::move(content), old_no, std::nullopt};
}

// The comparison exactly as a full table of counts states it: (n+1) x (m+1)
// entries, then the walk from the top-left corner. The bounded diff must give
// the same records for every input it accepts.
Lines reference_diff(std::string_view old_text, std::string_view new_text) {
    const auto old_lines = split_diff_lines(old_text);
    const auto new_lines = split_diff_lines(new_text);
    const std::size_t n = old_lines.size();
    const std::size_t m = new_lines.size();
    // table[i][j] is the common-subsequence length of old lines from i and new lines from j; the
    // extra row and column stay 0 for the empty tails.
    std::vector<std::vector<std::size_t>> table(n + 1, std::vector<std::size_t>(m + 1, 0));
    // With either side empty, only the tail loops below emit records.
    if (n > 0 && m > 0) {
        // Filling from the bottom-right means every neighbour a cell reads is already set; `i-- >
        // 0` counts down without unsigned wraparound.
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                table[i][j] = old_lines[i] == new_lines[j] ? table[i + 1][j + 1] + 1
                                                           : std::max(table[i + 1][j], table[i][j + 1]);
            }
        }
    }
    Lines records;
    std::size_t i = 0;
    std::size_t j = 0;
    const auto no = [](std::size_t index) { return static_cast<std::int64_t>(index + 1); };
    while (i < n && j < m) {
        // Equal lines are always paired at once, which is why the first of repeated lines is
        // matched.
        if (old_lines[i] == new_lines[j]) {
            records.push_back(same(std::string(old_lines[i]), no(i), no(j)));
            ++i;
            ++j;
        } else if (table[i + 1][j] < table[i][j + 1]) {
            records.push_back(added(std::string(new_lines[j]), no(j)));
            ++j;
        } else {
            records.push_back(removed(std::string(old_lines[i]), no(i)));
            ++i;
        }
    }
    // Once one side runs out, the rest of the other is all removals or all additions.
    for (; i < n; ++i) records.push_back(removed(std::string(old_lines[i]), no(i)));
    for (; j < m; ++j) records.push_back(added(std::string(new_lines[j]), no(j)));
    return records;
}

// On refusal, records a failure and returns no records.
Lines diff(std::string_view old_text, std::string_view new_text) {
    auto result = diff_text_lines(old_text, new_text);
    EXPECT_TRUE(result.has_value()) << result.error().message();
    return result.value_or(Lines{});
}

// A final "\n" or "\r\n" ends the last line rather than opening an empty one. "\r\n" counts as one
// ending, and a lone "\r" stays in the content.
TEST(SplitDiffLines, FollowsTheLineModel) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_diff_lines(c.text), c.lines) << testing::PrintToString(c.text);
}

// Each case is checked against both the diff under test and the reference, which pins the
// reference to the same tie rule.
TEST(DiffTextLines, WalksTheTableWithItsTieRule) {
    struct Case {
        std::string_view name;
        std::string_view old_text;
        std::string_view new_text;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"shifted window", "one\ntwo\n", "two\nthree\n",
         {removed("one", 1), same("two", 2, 1), added("three", 2)}},
        {"replacement removes first", "one", "two", {removed("one", 1), added("two", 1)}},
        {"swap", "one\ntwo\n", "two\none\n", {removed("one", 1), same("two", 2, 1), added("one", 2)}},
        {"from empty", "", "a\nb\n", {added("a", 1), added("b", 2)}},
        {"to empty", "a\nb\n", "", {removed("a", 1), removed("b", 2)}},
        {"both empty", "", "", {}},
        {"line endings do not count", "a\r\nb\r\n", "a\nb", {same("a", 1, 1), same("b", 2, 2)}},
        {"an extra final feed is an empty line", "a\n", "a\n\n", {same("a", 1, 1), added("", 2)}},
        {"a lone carriage return differs", "a\r\n", "a\r\r\n", {removed("a", 1), added("a\r", 1)}},
        {"common prefix then a change", "x\ny\nz\n", "x\ny\nq\nz\n",
         {same("x", 1, 1), same("y", 2, 2), added("q", 3), same("z", 3, 4)}},
        // Stripping the common suffix would pair the final "a" lines; the walk
        // pairs the first ones.
        {"suffix is not stripped", "a\nb\na\n", "a\n",
         {same("a", 1, 1), removed("b", 2), removed("a", 3)}},
        {"the editor's first save", "# Ch\n\n## 1.1 待撰写分节\n\n", "# Ch\n\nNew paragraph.\n",
         {same("# Ch", 1, 1), same("", 2, 2), removed("## 1.1 待撰写分节", 3), removed("", 4),
          added("New paragraph.", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diff(c.old_text, c.new_text), c.expected);
        EXPECT_EQ(reference_diff(c.old_text, c.new_text), c.expected);
    }
}

// Identical texts pair every line with itself, blank ones included.
TEST(DiffTextLines, EqualTextsAreAllUnchanged) {
    const Lines lines = diff("a\nb\n\nc", "a\nb\n\nc");
    ASSERT_EQ(lines.size(), 4U);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].kind, DiffLineKind::Unchanged);
        EXPECT_EQ(lines[k].old_line_no, lines[k].new_line_no);
    }
}

// Random texts over a tiny alphabet of lines (so matches, repeats and ties are
// frequent), with both line endings and optional final feeds; every size from
// empty up to a few hundred cells crosses the 64-cell word boundaries.
TEST(DiffTextLines, MatchesTheFullTableOnRandomTexts) {
    // A fixed seed gives every run the same inputs, so a failure can be replayed.
    std::mt19937 random(20260711);
    const std::vector<std::string_view> alphabet = {"a", "b", "c", "", "a\r", "段落"};
    const auto random_text = [&](std::size_t max_lines) {
        std::string text;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, max_lines)(random);
        for (std::size_t k = 0; k < count; ++k) {
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
            const bool last = k + 1 == count;
            const int ending = std::uniform_int_distribution<int>(0, 2)(random);
            // Lines before the last always end, with "\r\n" one time in three. The last line has
            // no ending, "\n" or "\r\n" with equal odds.
            if (!last || ending > 0) text += ending == 2 ? "\r\n" : "\n";
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        // The first 2000 rounds keep to at most 8 lines for dense ties; the rest go up to 90 lines
        // for wider tables.
        const std::size_t max_lines = round < 2000 ? 8 : 90;
        std::string old_text = random_text(max_lines);
        // Every third round the new text starts with half the old text's bytes, possibly cutting a
        // line, to give long shared prefixes.
        std::string new_text = round % 3 == 0 ? old_text.substr(0, old_text.size() / 2) + random_text(max_lines)
                                              : random_text(max_lines);
        ASSERT_EQ(diff(old_text, new_text), reference_diff(old_text, new_text))
            << testing::PrintToString(old_text) << " -> " << testing::PrintToString(new_text);
    }
}

// 40001 "a" lines against 40002 "b" lines share no prefix, so the full comparison is refused and
// both counts are named.
TEST(DiffTextLines, RefusesATableAboveTheLimitNamingBothLineCounts) {
    std::string old_text;
    std::string new_text;
    for (int k = 0; k < 40'001; ++k) {
        old_text += "a\n";
        new_text += "b\n";
    }
    new_text += "b\n";
    auto result = diff_text_lines(old_text, new_text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidEditorRequest);
    EXPECT_EQ(result.error().message(),
              "invalid editor request: versions too large to compare line by line: 40001 and 40002 lines");

    // A long common prefix leaves a small table: the same sizes then compare.
    auto prefixed = diff_text_lines(old_text, old_text + "b\n");
    ASSERT_TRUE(prefixed.has_value());
    EXPECT_EQ(prefixed->size(), 40'002U);
    EXPECT_EQ(prefixed->back(), added("b", 40'002));
}

// Kinds print as lower-case text and parse back; "Added" with a capital is rejected.
TEST(DiffLineKind, TextsRoundTrip) {
    for (DiffLineKind kind : {DiffLineKind::Unchanged, DiffLineKind::Added, DiffLineKind::Removed}) {
        EXPECT_EQ(parse_diff_line_kind(to_string(kind)), kind);
    }
    EXPECT_FALSE(parse_diff_line_kind("Added").has_value());
}

// A removed line writes its missing new number as null, with the keys in alphabetical order.
TEST(ArtifactDiffLineRecord, JsonNamesAbsentNumbersNull) {
    const Json json = removed("x", 3);
    EXPECT_EQ(json.dump(), R"({"content":"x","kind":"removed","newLineNo":null,"oldLineNo":3})");
}

}  // namespace
}  // namespace folioxen
