#pragma once

// The two reading forms of a delivery: one Markdown manuscript and one Word
// document written directly as Office Open XML parts. Pure transformations of
// texts held in memory: nothing here reads or writes a file or the database.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/zip.h"

namespace folioxen {

// The deepest Markdown heading level; chapter headings move down to it.
inline constexpr int MAX_MARKDOWN_HEADING_LEVEL = 6;

// One delivered chapter. The renderers read only the title and the text; the
// other fields go into the package's manifest, report and rows.
struct DeliveryChapterContent {
    std::string chapter_id;
    std::int64_t chapter_no = 0;
    std::string title;  // as stored, untrimmed
    std::string artifact_id;
    std::string artifact_path;
    std::string artifact_sha256;
    std::int64_t word_count = 0;
    std::string text;  // the artifact's whole current file, valid UTF-8
};

// An ATX heading: level 1 to 6 and its non-empty, trimmed text.
struct MarkdownHeading {
    int level = 0;
    std::string_view text;
};

// After trimming the start: one to six `#`, a plain space, then text that is
// not blank after trimming. A closing run of `#` stays part of the text.
std::optional<MarkdownHeading> parse_markdown_heading(std::string_view line);

// Equal after trimming, stripping `#` at both ends, trimming again, removing
// inner white space and lower-casing.
bool heading_matches_chapter_title(std::string_view heading_text, std::string_view chapter_title);

// The lines of a text: cut at each line feed, a carriage return before it
// going with the break; a final line feed starts no further line.
std::vector<std::string_view> delivery_text_lines(std::string_view text);

// One line of a chapter text as both renderers and the heading outline see
// it, after the repeated chapter title has been left out.
struct DeliveryLine {
    enum class Kind { Blank, Heading, Body };
    Kind kind = Kind::Blank;
    int heading_level = 0;  // Heading only
    std::string_view text;  // Heading: its text; Body: the line as written
};

// The chapter text's lines, without the first non-blank line when it is a
// heading that repeats the chapter title.
std::vector<DeliveryLine> delivery_chapter_lines(std::string_view chapter_title, std::string_view text);

// The whole of manuscript.md: "# {project}", then "## {title}" per chapter
// with the chapter's headings moved two levels down (at most six). Ends with
// two line feeds.
std::string render_delivery_markdown(std::string_view project_name, const std::vector<DeliveryChapterContent>& contents);

// One Word paragraph of the given style. The text is escaped for XML, and the
// characters XML 1.0 forbids (controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF) are dropped, since with them the file would not open.
std::string word_paragraph(std::string_view style_id, std::string_view text);

// The bytes of manuscript.docx; `error_path` names the file in errors.
Result<std::string> render_delivery_docx(std::string_view project_name,
                                         const std::vector<DeliveryChapterContent>& contents,
                                         const std::filesystem::path& error_path);

// A ZIP archive of the entries, in order, with the engine's fixed entry
// settings; the same entries always give the same bytes.
Result<std::string> render_delivery_zip(const std::filesystem::path& error_path, std::vector<ZipEntry> entries);

// How headings map onto the two outputs; the same value on every call.
Json delivery_style_profile();

}  // namespace folioxen
