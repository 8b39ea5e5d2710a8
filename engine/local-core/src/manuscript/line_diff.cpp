/*
 * Produces a line-by-line diff of two texts. split_diff_lines cuts each text into views of its
 * lines. diff_text_lines first emits the shared leading lines as unchanged. It then interns the
 * remaining lines to integer ids, and build_decisions fills a bit table from the last row up. The
 * forward walk reads one bit at each unequal cell to choose added or removed, then emits any
 * leftovers. Line views point into the caller's texts, so those texts must outlive the call; each
 * record copies its content.
 */
#include "manuscript/line_diff.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json_record.h"

namespace folioxen {

std::string_view to_string(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Unchanged: return "unchanged";
    case DiffLineKind::Added: return "added";
    case DiffLineKind::Removed: return "removed";
    }
    // Reached only by a value outside the three enumerators; it gives the first name instead of
    // falling off the end of the function.
    return "unchanged";
}

Result<DiffLineKind> parse_diff_line_kind(std::string_view text) {
    // Matching each kind's to_string keeps the names in one place; the match is exact and
    // case-sensitive.
    for (DiffLineKind kind : {DiffLineKind::Unchanged, DiffLineKind::Added, DiffLineKind::Removed}) {
        if (to_string(kind) == text) return kind;
    }
    return fail(LocalCoreError::invalid_editor_request(fmt::format("unknown diff line kind: {}", text)));
}

template <>
struct RecordSchema<ArtifactDiffLineRecord> {
    using Record = ArtifactDiffLineRecord;
    // The JSON key of each record field, as written by write_json_record.
    static constexpr auto keys = std::tuple{
        field("kind", &Record::kind),
        field("content", &Record::content),
        field("oldLineNo", &Record::old_line_no),
        field("newLineNo", &Record::new_line_no),
    };
};

void to_json(Json& json, const ArtifactDiffLineRecord& record) {
    write_json_record(json, record);
}

// Examples: "a\r\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"], and "" gives no lines.
std::vector<std::string_view> split_diff_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = feed;
        // The end > start guard keeps an empty line from looking at the previous line's feed, or
        // before the text when start is 0.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = feed + 1;
    }
    return lines;
}

namespace {

using LineId = std::uint32_t;

// Replaces each line by a small number so the table compares integers; equal
// numbers mean byte-equal lines.
void intern_lines(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines,
                  std::vector<LineId>& old_ids, std::vector<LineId>& new_ids) {
    std::unordered_map<std::string_view, LineId> ids;
    ids.reserve(old_lines.size() + new_lines.size());
    const auto id_of = [&ids](std::string_view line) {
        // The id argument is computed before insertion, so a new line gets the next number and a
        // repeated line keeps its first one: old ["a", "b", "a"] becomes [0, 1, 0].
        return ids.try_emplace(line, static_cast<LineId>(ids.size())).first->second;
    };
    old_ids.reserve(old_lines.size());
    new_ids.reserve(new_lines.size());
    for (std::string_view line : old_lines) old_ids.push_back(id_of(line));
    for (std::string_view line : new_lines) new_ids.push_back(id_of(line));
}

// One bit per cell (i, j) of the table, row-major, 64 cells per word: set when
// the count below (i+1, j) is smaller than the count to the right (i, j+1),
// that is when the walk takes the new line at an unequal cell.
class DecisionBits {
public:
    // Columns round up to whole words: 70 columns take 2 words per row, and every bit starts
    // clear.
    DecisionBits(std::size_t rows, std::size_t columns)
        : words_per_row_((columns + 63) / 64), words_(rows * words_per_row_, 0) {}

    bool takes_added(std::size_t row, std::size_t column) const {
        // Column 70 is bit 6 of the row's second word.
        return (words_[row * words_per_row_ + column / 64] >> (column % 64)) & 1U;
    }
    std::uint64_t* row(std::size_t row) { return words_.data() + row * words_per_row_; }

private:
    std::size_t words_per_row_;
    std::vector<std::uint64_t> words_;
};

// Fills the decision bits from the last row up. Counts of the common
// subsequence are kept for the row below (`below`) and the current row only.
DecisionBits build_decisions(const std::vector<LineId>& old_ids, const std::vector<LineId>& new_ids) {
    const std::size_t rows = old_ids.size();
    const std::size_t columns = new_ids.size();
    DecisionBits decisions(rows, columns);
    // below holds row i+1's counts; all zero before the first pass stands for the empty row past
    // the last old line.
    std::vector<std::uint32_t> below(columns + 1, 0);
    std::vector<std::uint32_t> current(columns + 1, 0);
    for (std::size_t i = rows; i-- > 0;) {
        const LineId old_id = old_ids[i];
        std::uint64_t* bits = decisions.row(i);
        std::uint64_t word = 0;
        // Sentinel for the column past the last new line. It must be reset because the swap brings
        // back the previous row's vector.
        current[columns] = 0;
        for (std::size_t j = columns; j-- > 0;) {
            std::uint32_t count;
            std::uint64_t added = 0;
            if (old_id == new_ids[j]) {
                // An equal cell takes the diagonal count and leaves its bit clear; the walk never
                // reads bits at equal cells.
                count = below[j + 1] + 1;
            } else {
                const std::uint32_t down = below[j];
                const std::uint32_t right = current[j + 1];
                // On a tie, down wins, so the walk removes the old line.
                added = down < right;
                count = added ? right : down;
            }
            current[j] = count;
            word |= added << (j % 64);
            // Bits gather from the highest column down, so j % 64 == 0 is the last column of each
            // word. With 70 columns, word 1 is stored at j = 64 and word 0 at j = 0.
            if (j % 64 == 0) {
                bits[j / 64] = word;
                word = 0;
            }
        }
        // The finished row becomes below for row i-1; current's stale entries are all overwritten
        // before they are read.
        std::swap(below, current);
    }
    return decisions;
}

// Indices are 0-based; stored line numbers are 1-based.
ArtifactDiffLineRecord unchanged_line(std::string_view content, std::size_t old_index, std::size_t new_index) {
    return {DiffLineKind::Unchanged, std::string(content), static_cast<std::int64_t>(old_index + 1),
            static_cast<std::int64_t>(new_index + 1)};
}
ArtifactDiffLineRecord removed_line(std::string_view content, std::size_t old_index) {
    return {DiffLineKind::Removed, std::string(content), static_cast<std::int64_t>(old_index + 1), std::nullopt};
}
ArtifactDiffLineRecord added_line(std::string_view content, std::size_t new_index) {
    return {DiffLineKind::Added, std::string(content), std::nullopt, static_cast<std::int64_t>(new_index + 1)};
}

}  // namespace

Result<std::vector<ArtifactDiffLineRecord>> diff_text_lines(std::string_view old_text, std::string_view new_text) {
    const std::vector<std::string_view> old_lines = split_diff_lines(old_text);
    const std::vector<std::string_view> new_lines = split_diff_lines(new_text);
    const std::size_t n = old_lines.size();
    const std::size_t m = new_lines.size();

    // Shared leading lines are always equal cells for the walk, so emitting them here gives the
    // same records without table rows.
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && old_lines[prefix] == new_lines[prefix]) ++prefix;
    const std::size_t rows = n - prefix;
    const std::size_t columns = m - prefix;
    const auto too_large = [&] {
        return fail(LocalCoreError::invalid_editor_request(
            fmt::format("versions too large to compare line by line: {} and {} lines", n, m)));
    };
    // The product is taken in 64 bits so it cannot wrap a narrower size_t. Within the limit, the
    // shorter side is at most 40 000, so the 32-bit counts cannot overflow. The message names the
    // full line counts n and m, not the counts left after the prefix.
    if (static_cast<std::uint64_t>(rows) * columns > max_line_diff_cells) return too_large();

    std::vector<ArtifactDiffLineRecord> records;
    // The result holds every line of the longer side at least once, so this is a lower bound on
    // the record count.
    records.reserve(std::max(n, m));
    for (std::size_t k = 0; k < prefix; ++k) records.push_back(unchanged_line(old_lines[k], k, k));

    std::size_t i = prefix;
    std::size_t j = prefix;
    // When either side is exhausted by the prefix, no table is needed; the loops at the end emit
    // the rest.
    if (rows > 0 && columns > 0) {
        std::vector<LineId> old_ids;
        std::vector<LineId> new_ids;
        intern_lines(std::span(old_lines).subspan(prefix), std::span(new_lines).subspan(prefix), old_ids, new_ids);
        // Kept in an optional so the table can be built inside the try block and used after it.
        std::optional<DecisionBits> built;
        try {
            built.emplace(build_decisions(old_ids, new_ids));
        } catch (const std::bad_alloc&) {
            // A table within the limit can still exceed what the machine has
            // free; that is the same refusal, not a crash.
            return too_large();
        }
        const DecisionBits& decisions = *built;
        while (i < n && j < m) {
            const std::size_t row = i - prefix;
            const std::size_t column = j - prefix;
            if (old_ids[row] == new_ids[column]) {
                records.push_back(unchanged_line(old_lines[i], i, j));
                ++i;
                ++j;
            } else if (decisions.takes_added(row, column)) {
                records.push_back(added_line(new_lines[j], j));
                ++j;
            } else {
                records.push_back(removed_line(old_lines[i], i));
                ++i;
            }
        }
    }
    // Leftovers come out removed first, then added.
    for (; i < n; ++i) records.push_back(removed_line(old_lines[i], i));
    for (; j < m; ++j) records.push_back(added_line(new_lines[j], j));
    return records;
}

}  // namespace folioxen
