/*
 * Turns a project's chapters into two deliverables: a Markdown text and a minimal Office Open XML
 * word-processing package. Both renderers split each chapter into DeliveryLine items through
 * delivery_chapter_lines, which drops a first heading that repeats the chapter title. They then
 * map headings and body lines onto their own format. The package path builds document.xml in one
 * reserved string, adds the fixed content-type, relationship and style parts, and hands the five
 * entries to render_delivery_zip.
 */
#include "delivery/manuscript_render.h"

#include <algorithm>
#include <utility>

#include "base/unicode.h"

namespace folioxen {

namespace {

// These are macros rather than string_view constants so that adjacent-literal concatenation can
// splice them into each constant part. All of them are undefined once the parts are built.
#define XML_DECLARATION R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
#define WORD_NAMESPACE "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define PACKAGE_RELATIONSHIPS_NAMESPACE "http://schemas.openxmlformats.org/package/2006/relationships"
#define OFFICE_RELATIONSHIP_TYPES "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

// Maps the rels and xml extensions and names the document and styles parts, the two parts here
// that need their own content types.
constexpr std::string_view content_types_part =
    XML_DECLARATION
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

// The package's single root relationship, which marks word/document.xml as the main document.
constexpr std::string_view package_relationships_part =
    XML_DECLARATION
    R"(<Relationships xmlns=")" PACKAGE_RELATIONSHIPS_NAMESPACE R"(">)"
    R"(<Relationship Id="rId1" Type=")" OFFICE_RELATIONSHIP_TYPES R"(officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// The document's own relationship to its styles. Target is relative to the word folder that holds
// document.xml.
constexpr std::string_view document_relationships_part =
    XML_DECLARATION
    R"(<Relationships xmlns=")" PACKAGE_RELATIONSHIPS_NAMESPACE R"(">)"
    R"(<Relationship Id="rId1" Type=")" OFFICE_RELATIONSHIP_TYPES R"(styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

#define WORD_STYLE(id, name, paragraph, run)                      \
    "  <w:style w:type=\"paragraph\" w:styleId=\"" id "\">\n"     \
    "    <w:name w:val=\"" name "\"/>\n"                          \
    "    <w:pPr>" paragraph "</w:pPr>\n"                          \
    "    <w:rPr>" run "</w:rPr>\n"                                \
    "  </w:style>\n"

// The style ids here are the ones append_word_paragraph receives below. sz values are half-points,
// so BodyText's 21 matches bodyFontSizeHalfPoints in delivery_style_profile.
constexpr std::string_view styles_part =
    XML_DECLARATION "\n"
    R"(<w:styles xmlns:w=")" WORD_NAMESPACE R"(">)" "\n"
    "  <w:docDefaults>\n"
    R"(    <w:rPrDefault><w:rPr><w:rFonts w:ascii="Microsoft YaHei" w:eastAsia="Microsoft YaHei" )"
    R"(w:hAnsi="Microsoft YaHei"/><w:sz w:val="21"/></w:rPr></w:rPrDefault>)" "\n"
    R"(    <w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>)" "\n"
    "  </w:docDefaults>\n"
    WORD_STYLE("Title", "Title", R"(<w:jc w:val="center"/><w:spacing w:before="240" w:after="360"/>)",
               R"(<w:b/><w:sz w:val="32"/>)")
    WORD_STYLE("Heading1", "heading 1",
               R"(<w:keepNext/><w:outlineLvl w:val="0"/><w:spacing w:before="360" w:after="180"/>)",
               R"(<w:b/><w:sz w:val="28"/>)")
    WORD_STYLE("Heading2", "heading 2",
               R"(<w:keepNext/><w:outlineLvl w:val="1"/><w:spacing w:before="240" w:after="120"/>)",
               R"(<w:b/><w:sz w:val="24"/>)")
    WORD_STYLE("Heading3", "heading 3",
               R"(<w:keepNext/><w:outlineLvl w:val="2"/><w:spacing w:before="180" w:after="100"/>)",
               R"(<w:b/><w:sz w:val="22"/>)")
    WORD_STYLE("BodyText", "Body Text", R"(<w:spacing w:after="120" w:line="360" w:lineRule="auto"/>)",
               R"(<w:sz w:val="21"/>)")
    "</w:styles>";

// Ends with the indent of the first paragraph, because paragraphs are appended back to back with
// no line breaks between them.
constexpr std::string_view document_head =
    XML_DECLARATION "\n"
    R"(<w:document xmlns:w=")" WORD_NAMESPACE R"(">)" "\n"
    "  <w:body>\n"
    "    ";

// Its leading newline ends that single line of paragraphs before the section properties.
constexpr std::string_view document_tail =
    "\n"
    R"(    <w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr>)" "\n"
    "  </w:body>\n"
    "</w:document>";

#undef WORD_STYLE
#undef OFFICE_RELATIONSHIP_TYPES
#undef PACKAGE_RELATIONSHIPS_NAMESPACE
#undef WORD_NAMESPACE
#undef XML_DECLARATION

// Works because trim_unicode_white_space returns a view into text, so its start offset is the
// count of leading bytes to cut. For example, "  ab " gives offset 2 and the result "ab ".
std::string_view trim_start(std::string_view text) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    return text.substr(trimmed.data() - text.data());
}

// Keeps text up to the end of the trimmed view, so "  ab " gives "  ab".
std::string_view trim_end(std::string_view text) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    return text.substr(0, trimmed.data() - text.data() + trimmed.size());
}

bool is_blank(std::string_view line) {
    return trim_unicode_white_space(line).empty();
}

// Used to compare a heading with a chapter title. "## Chapter One ##" loses its outer hashes and
// spaces, its inner white space is removed, and it is lowercased to "chapterone", the same result
// as "chapter  one".
std::string normalized_heading_title(std::string_view text) {
    std::string_view trimmed = trim_unicode_white_space(text);
    while (!trimmed.empty() && trimmed.front() == '#') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '#') trimmed.remove_suffix(1);
    trimmed = trim_unicode_white_space(trimmed);
    std::string compact;
    for (const std::string_view word : split_unicode_white_space(trimmed)) compact.append(word);
    return to_lower_unicode(compact);
}

// True for the characters XML 1.0 does not allow in a document.
bool is_forbidden_in_xml(char32_t character) {
    // Below 0x20, tab, line feed and carriage return pass; at or above it, only U+FFFE and U+FFFF
    // return true.
    if (character < 0x20) return character != 0x09 && character != 0x0A && character != 0x0D;
    return character == 0xFFFE || character == 0xFFFF;
}

// U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
bool is_noncharacter_fffe_or_ffff(std::string_view text, std::size_t offset) {
    // The offset + 2 < size test keeps all three reads in range. Masking the last byte with 0xFE
    // accepts both BE and BF.
    return offset + 2 < text.size() && static_cast<unsigned char>(text[offset]) == 0xEF &&
           static_cast<unsigned char>(text[offset + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[offset + 2]) & 0xFE) == 0xBE;
}

// Walks the UTF-8 bytes one at a time. The five XML special characters become entities, disallowed
// control bytes are dropped, and U+FFFE or U+FFFF is skipped whole. Every other byte, including
// each byte of other multi-byte sequences, is copied unchanged; for example, "a\x01<b" becomes
// "a&lt;b".
void append_xml_text(std::string& out, std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const char byte = text[offset];
        switch (byte) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&apos;"); break;
        default:
            // The unsigned cast matters: where char is signed, a byte of 0x80 or more would be
            // negative and fall into this branch.
            if (static_cast<unsigned char>(byte) < 0x20) {
                if (!is_forbidden_in_xml(static_cast<char32_t>(byte))) out.push_back(byte);
            } else if (is_noncharacter_fffe_or_ffff(text, offset)) {
                offset += 3;
                // continue skips the ++offset below, since offset has already moved past all three
                // bytes.
                continue;
            } else {
                out.push_back(byte);
            }
        }
        ++offset;
    }
}

void append_word_paragraph(std::string& out, std::string_view style_id, std::string_view text) {
    out.append(R"(<w:p><w:pPr><w:pStyle w:val=")");
    out.append(style_id);
    out.append(R"("/></w:pPr><w:r><w:t>)");
    append_xml_text(out, text);
    out.append("</w:t></w:r></w:p>");
}

void append_markdown_chapter(std::string& out, const DeliveryChapterContent& content) {
    out.append("## ").append(content.title).append("\n\n");
    std::vector<std::string> lines;
    for (const DeliveryLine& line : delivery_chapter_lines(content.title, content.text)) {
        switch (line.kind) {
        case DeliveryLine::Kind::Blank: lines.emplace_back(); break;
        case DeliveryLine::Kind::Heading: {
            // The chapter title is ##, and a heading of level n gets min(n,
            // MAX_MARKDOWN_HEADING_LEVEL - 2) + 2 hashes. No heading passes
            // MAX_MARKDOWN_HEADING_LEVEL, and deeper levels collapse onto it.
            const int level = std::min(line.heading_level, MAX_MARKDOWN_HEADING_LEVEL - 2) + 2;
            std::string heading(static_cast<std::size_t>(level), '#');
            heading.push_back(' ');
            heading.append(line.text);
            lines.push_back(std::move(heading));
            break;
        }
        // Body lines keep their indentation and lose only trailing white space; the package path
        // trims both ends.
        case DeliveryLine::Kind::Body: lines.emplace_back(trim_end(line.text)); break;
        }
    }
    // Leading and trailing blank lines are dropped while inner ones stay. With no non-blank line,
    // only the chapter title is written.
    const auto first = std::ranges::find_if(lines, [](const std::string& line) { return !line.empty(); });
    if (first == lines.end()) return;
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
                          return !line.empty();
                      }).base();
    for (auto line = first; line != last; ++line) {
        if (line != first) out.push_back('\n');
        out.append(*line);
    }
    out.append("\n\n");
}

void append_word_chapter(std::string& out, const DeliveryChapterContent& content) {
    append_word_paragraph(out, "Heading1", content.title);
    for (const DeliveryLine& line : delivery_chapter_lines(content.title, content.text)) {
        switch (line.kind) {
        case DeliveryLine::Kind::Blank: break;
        case DeliveryLine::Kind::Heading:
            // The package has two levels below the chapter's Heading1: level 1 maps to Heading2,
            // and every deeper level maps to Heading3.
            append_word_paragraph(out, line.heading_level == 1 ? "Heading2" : "Heading3", line.text);
            break;
        case DeliveryLine::Kind::Body:
            append_word_paragraph(out, "BodyText", trim_unicode_white_space(line.text));
            break;
        }
    }
}

}  // namespace

// A heading is one to six '#' after leading white space, then an ASCII space and non-blank text. "
// ## Intro " gives level 2 "Intro", while "##Intro", "####### x", "### " and a line of only hashes
// give none.
std::optional<MarkdownHeading> parse_markdown_heading(std::string_view line) {
    const std::string_view start = trim_start(line);
    const std::size_t hashes = start.find_first_not_of('#');
    if (hashes == std::string_view::npos || hashes == 0 || hashes > 6) return std::nullopt;
    if (start[hashes] != ' ') return std::nullopt;
    const std::string_view text = trim_unicode_white_space(start.substr(hashes + 1));
    if (text.empty()) return std::nullopt;
    return MarkdownHeading{.level = static_cast<int>(hashes), .text = text};
}

bool heading_matches_chapter_title(std::string_view heading_text, std::string_view chapter_title) {
    return normalized_heading_title(heading_text) == normalized_heading_title(chapter_title);
}

// Splits at each line feed and strips one carriage return only before a break, so "a\r\nb\n" gives
// "a" and "b". A final break adds no empty line, and empty text gives no lines.
std::vector<std::string_view> delivery_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const bool has_break = end != std::string_view::npos;
        if (!has_break) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        if (has_break && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

std::vector<DeliveryLine> delivery_chapter_lines(std::string_view chapter_title, std::string_view text) {
    std::vector<DeliveryLine> lines;
    // Cleared only by the first non-blank line. A title repeat after leading blank lines is still
    // dropped, but one further down is kept as a heading.
    bool first_line = true;
    for (const std::string_view line : delivery_text_lines(text)) {
        if (is_blank(line)) {
            lines.push_back({.kind = DeliveryLine::Kind::Blank, .heading_level = 0, .text = {}});
            continue;
        }
        const std::optional<MarkdownHeading> heading = parse_markdown_heading(line);
        const bool repeats_title = first_line && heading && heading_matches_chapter_title(heading->text, chapter_title);
        first_line = false;
        if (repeats_title) continue;
        if (heading) {
            lines.push_back({.kind = DeliveryLine::Kind::Heading, .heading_level = heading->level, .text = heading->text});
        } else {
            lines.push_back({.kind = DeliveryLine::Kind::Body, .heading_level = 0, .text = line});
        }
    }
    return lines;
}

std::string render_delivery_markdown(std::string_view project_name,
                                     const std::vector<DeliveryChapterContent>& contents) {
    std::string out;
    // A reserve estimate: 4 covers "# " and the two line feeds, and 16 per chapter covers its "##
    // ", breaks and added hashes. A longer result just grows the string.
    std::size_t expected = project_name.size() + 4;
    for (const DeliveryChapterContent& content : contents) expected += content.title.size() + content.text.size() + 16;
    out.reserve(expected);
    out.append("# ").append(project_name).append("\n\n");
    for (const DeliveryChapterContent& content : contents) append_markdown_chapter(out, content);
    return out;
}

std::string word_paragraph(std::string_view style_id, std::string_view text) {
    std::string out;
    append_word_paragraph(out, style_id, text);
    return out;
}

Result<std::string> render_delivery_docx(std::string_view project_name,
                                         const std::vector<DeliveryChapterContent>& contents,
                                         const std::filesystem::path& error_path) {
    std::string document;
    // Chapter text is counted twice to leave room for entities and paragraph markup, plus 128 per
    // chapter. This is only a reserve hint.
    std::size_t expected = document_head.size() + document_tail.size() + project_name.size() + 64;
    for (const DeliveryChapterContent& content : contents) expected += content.text.size() * 2 + 128;
    document.reserve(expected);
    document.append(document_head);
    append_word_paragraph(document, "Title", project_name);
    for (const DeliveryChapterContent& content : contents) append_word_chapter(document, content);
    document.append(document_tail);

    // The five parts named by the content types and relationships above. document.xml is moved in,
    // and the fixed parts are copied into owned strings.
    std::vector<ZipEntry> entries;
    entries.push_back({"[Content_Types].xml", std::string(content_types_part)});
    entries.push_back({"_rels/.rels", std::string(package_relationships_part)});
    entries.push_back({"word/document.xml", std::move(document)});
    entries.push_back({"word/styles.xml", std::string(styles_part)});
    entries.push_back({"word/_rels/document.xml.rels", std::string(document_relationships_part)});
    return render_delivery_zip(error_path, std::move(entries));
}

Result<std::string> render_delivery_zip(const std::filesystem::path& error_path, std::vector<ZipEntry> entries) {
    return render_zip_from_owned(error_path, std::move(entries));
}

// Describes the mapping this file applies. Its values repeat style ids, the half-point body size
// and the heading rules from the code above, so both sides change together.
Json delivery_style_profile() {
    return Json{
        {"markdown",
         {{"artifactHeadings", "shiftedDownByTwoLevels"},
          {"chapterTitle", "h2"},
          {"maxHeadingLevel", MAX_MARKDOWN_HEADING_LEVEL},
          {"projectTitle", "h1"}}},
        {"word",
         {{"artifactNestedHeading", "Heading3"},
          {"artifactPrimaryHeading", "Heading2"},
          {"body", "BodyText"},
          {"bodyFontSizeHalfPoints", 21},
          {"chapterTitle", "Heading1"},
          {"font", "Microsoft YaHei"},
          {"projectTitle", "Title"}}},
    };
}

}  // namespace folioxen
