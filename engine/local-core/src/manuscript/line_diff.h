#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace folioxen {

enum class DiffLineKind {
    Unchanged,
    Added,
    Removed,
};

// "unchanged", "added", "removed".
std::string_view to_string(DiffLineKind kind);
// The inverse of to_string; any other text is InvalidEditorRequest.
Result<DiffLineKind> parse_diff_line_kind(std::string_view text);

// One line of a diff. `old_line_no` is absent for added lines, `new_line_no`
// for removed ones; both are 1-based.
struct ArtifactDiffLineRecord {
    DiffLineKind kind = DiffLineKind::Unchanged;
    std::string content;
    std::optional<std::int64_t> old_line_no;
    std::optional<std::int64_t> new_line_no;

    friend bool operator==(const ArtifactDiffLineRecord&, const ArtifactDiffLineRecord&) = default;
};

void to_json(Json& json, const ArtifactDiffLineRecord& record);

// Splits a text into lines: each line feed ends a line and takes a carriage
// return directly before it along; any other carriage return stays in the
// line; a final line feed starts no further line; the empty text has none.
std::vector<std::string_view> split_diff_lines(std::string_view text);

// The largest comparison table the diff builds, in cells (old lines times new
// lines left after the common prefix). It keeps one bit per cell, so this is
// about 200 MB, reached by two versions of 40 000 differing lines each.
inline constexpr std::uint64_t max_line_diff_cells = 40'000ULL * 40'000ULL;

// Compares two texts line by line. The result is the walk of the classic
// longest-common-subsequence table from the first lines on: equal lines are
// unchanged; otherwise a line is added when that keeps a longer common
// subsequence ahead, and removed when it does not or on a tie; leftovers
// follow, removed before added.
//
// Memory does not grow with a table of counts: the common prefix is emitted
// without a table (the walk takes it unchanged anyway; the common suffix is not
// stripped, since the tie rule would walk it differently), and for the rest one
// decision bit per cell is kept while counts live two rows at a time. A pair
// whose table would exceed max_line_diff_cells fails with InvalidEditorRequest
// naming both line counts.
Result<std::vector<ArtifactDiffLineRecord>> diff_text_lines(std::string_view old_text,
                                                            std::string_view new_text);

}  // namespace folioxen
