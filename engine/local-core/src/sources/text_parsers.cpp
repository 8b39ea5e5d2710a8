/*
 * Maps the file-type and send-policy enums to and from their stored texts, and parses plain text
 * and Markdown into paragraphs. decode_text checks the bytes as strict UTF-8 and returns them
 * unchanged. parse_txt splits the text into blocks at empty lines and joins each block's lines
 * with single spaces. parse_markdown makes one paragraph per non-blank line and marks ATX
 * headings. parse_document picks the parser by type.
 */
#include <fmt/format.h>

#include "base/unicode.h"
#include "sources/document_parsers.h"

namespace folioxen {

std::string_view to_string(SourceFileType type) {
    switch (type) {
    case SourceFileType::Docx: return "docx";
    case SourceFileType::Pdf: return "pdf";
    case SourceFileType::Markdown: return "markdown";
    case SourceFileType::Txt: return "txt";
    }
    // Reached only for a value outside the four enumerators.
    return "txt";
}

// Each type is tried through its own to_string, so only the exact stored texts round-trip. For
// example, "md" and "Markdown" both fail here, though a path may end in ".md".
Result<SourceFileType> parse_source_file_type(std::string_view text) {
    for (SourceFileType type :
         {SourceFileType::Docx, SourceFileType::Pdf, SourceFileType::Markdown, SourceFileType::Txt}) {
        if (to_string(type) == text) return type;
    }
    return fail(LocalCoreError::unsupported_source_file_type(std::string(text)));
}

Result<SourceFileType> source_file_type_from_path(const std::filesystem::path& path) {
    // rfind finds the last dot. "notes.tar.MD" gives "MD", lowered to "md", which is Markdown.
    // ".bashrc" has its dot at 0 and fails naming the path. "README." gives an empty extension,
    // which passes the UTF-8 check and fails naming the empty text.
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !is_valid_utf8(std::string_view(name).substr(dot + 1))) {
        return fail(LocalCoreError::unsupported_source_file_type(display_path(path)));
    }
    std::string extension = name.substr(dot + 1);
    // Only ASCII letters are lowered; other bytes stay as they are.
    for (char& character : extension) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    if (extension == "docx") return SourceFileType::Docx;
    if (extension == "pdf") return SourceFileType::Pdf;
    if (extension == "md" || extension == "markdown") return SourceFileType::Markdown;
    if (extension == "txt") return SourceFileType::Txt;
    return fail(LocalCoreError::unsupported_source_file_type(extension));
}

std::string_view to_string(SourceSendPolicy policy) {
    switch (policy) {
    case SourceSendPolicy::AllowSend: return "allow_send";
    case SourceSendPolicy::DenySend: return "deny_send";
    case SourceSendPolicy::LocalOnly: return "local_only";
    }
    return "local_only";
}

namespace {

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The bounds of the second byte after a lead byte, which exclude overlong
// forms, surrogates and code points past U+10FFFF.
struct SecondByteRange {
    unsigned char low;
    unsigned char high;
};

// For example, E0 followed by 80 to 9F would be an overlong three-byte form. ED followed by A0 to
// BF would encode U+D800 to U+DFFF. F0 followed by 80 to 8F would be an overlong four-byte form.
// F4 followed by 90 or above would pass U+10FFFF.
SecondByteRange second_byte_range(unsigned char lead) {
    switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
    }
}

// Returns 0 for C0 and C1 (leads only of overlong forms), for a bare continuation byte (80 to BF)
// and for F5 to FF; each of these is refused.
std::size_t sequence_width(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The shape of one line: what lies between two line feeds, less a carriage
// return that stands just before the closing one.
std::string_view strip_break_carriage_return(std::string_view line) {
    // Only one carriage return is removed; any others stay.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Where one block of plain text ends: an empty line, that is a line feed
// followed by another, with a carriage return allowed before the second (the
// empty line of a text with Windows line ends). A carriage return anywhere
// else is text.
struct BlockSeparator {
    std::size_t position = std::string_view::npos;
    std::size_t length = 0;
};

// Returns the first line feed that is followed by another line feed or by CR LF. For "a\n\r\nb" it
// gives position 1, length 3, and the next block starts at index 4. A line of spaces is not a
// separator: "a\n \nb" stays one block and becomes the paragraph "a b".
BlockSeparator next_block_separator(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with('\n')) return {at, 2};
        if (rest.starts_with("\r\n")) return {at, 3};
    }
    return {};
}

ParsedDocument titled_by_first_paragraph(std::vector<DocumentParagraph> paragraphs) {
    ParsedDocument document{.paragraphs = std::move(paragraphs), .title = std::nullopt};
    if (!document.paragraphs.empty()) document.title = document.paragraphs.front().text;
    return document;
}

// line_number counts every line from 1, blank ones included. find_first_not_of returns npos for a
// line of only '#', and min clamps it to the size. A heading needs 1 to 6 hashes and then a space.
// "## Title" becomes "Title" at level 2. "#", "#######x" and "#\tx" stay text as written.
std::optional<DocumentParagraph> markdown_line_paragraph(std::string_view line, std::size_t line_number) {
    const std::string_view trimmed = trim_unicode_white_space(strip_break_carriage_return(line));
    if (trimmed.empty()) return std::nullopt;
    DocumentParagraph paragraph{.text = std::string(trimmed),
                                .locator = fmt::format("line:{}", line_number),
                                .heading_level = std::nullopt};
    const std::size_t hashes = std::min(trimmed.find_first_not_of('#'), trimmed.size());
    if (hashes >= 1 && hashes <= 6 && hashes < trimmed.size() && trimmed[hashes] == ' ') {
        paragraph.text = std::string(trim_unicode_white_space(trimmed.substr(hashes)));
        paragraph.heading_level = static_cast<std::uint8_t>(hashes);
    }
    return paragraph;
}

}  // namespace

// Returns the input view itself, with nothing copied or converted. For example, "a\xE0\x80" stops
// at index 1: 80 is outside A0 to BF, so the error reports a sequence of 1 byte from index 1. A
// text that ends inside a sequence, such as "\xE2\x82", reports an incomplete sequence instead.
Result<std::string_view> decode_text(const std::filesystem::path& source_path, std::string_view bytes) {
    const auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    std::size_t index = 0;
    while (index < bytes.size()) {
        const unsigned char lead = byte_at(index);
        const std::size_t width = sequence_width(lead);
        if (width == 1) {
            ++index;
            continue;
        }
        // Count how many bytes form a valid prefix of a sequence; the first
        // byte that cannot continue it ends the bad sequence there.
        std::size_t valid = width == 0 ? 0 : 1;
        // A width of 0 starts valid at 0, so the loop is skipped and the byte is refused below.
        while (valid > 0 && valid < width) {
            if (index + valid >= bytes.size()) {
                return fail(LocalCoreError::document_parse(
                    source_path, fmt::format("incomplete utf-8 byte sequence from index {}", index)));
            }
            const SecondByteRange range = valid == 1 ? second_byte_range(lead) : SecondByteRange{0x80, 0xBF};
            if (!is_continuation(byte_at(index + valid), range.low, range.high)) break;
            ++valid;
        }
        // max reports a bad lead byte as a sequence of 1 byte rather than 0.
        if (valid < width || width == 0) {
            return fail(LocalCoreError::document_parse(
                source_path,
                fmt::format("invalid utf-8 sequence of {} bytes from index {}", std::max<std::size_t>(valid, 1), index)));
        }
        index += width;
    }
    return bytes;
}

// block_number counts every block, even one that trims to nothing, so locators can skip. For
// "a\n\n\n\nb" the middle block is empty, and the paragraphs get "{label}:1" and "{label}:3".
std::vector<DocumentParagraph> plain_text_paragraphs(std::string_view text, std::string_view label) {
    std::vector<DocumentParagraph> paragraphs;
    std::size_t block_number = 0;
    std::size_t block_start = 0;
    // The loop runs at least once, so an empty text yields one empty block and no paragraph.
    for (bool last = false; !last;) {
        const BlockSeparator separator = next_block_separator(text, block_start);
        last = separator.position == std::string_view::npos;
        const std::string_view block =
            text.substr(block_start, last ? std::string_view::npos : separator.position - block_start);
        ++block_number;
        // The next block starts after the whole separator, so its line feeds and carriage return
        // never reach a block.
        block_start = last ? text.size() : separator.position + separator.length;

        std::string joined;
        std::size_t line_start = 0;
        // Blank lines inside a block are skipped, and the rest are joined by one space each.
        for (bool last_line = false; !last_line;) {
            const std::size_t line_end = block.find('\n', line_start);
            last_line = line_end == std::string_view::npos;
            const std::string_view line = block.substr(line_start, last_line ? std::string_view::npos : line_end - line_start);
            line_start = last_line ? block.size() : line_end + 1;
            const std::string_view trimmed = trim_unicode_white_space(strip_break_carriage_return(line));
            if (trimmed.empty()) continue;
            if (!joined.empty()) joined.push_back(' ');
            joined.append(trimmed);
        }
        if (joined.empty()) continue;
        paragraphs.push_back(DocumentParagraph{.text = std::move(joined),
                                               .locator = fmt::format("{}:{}", label, block_number),
                                               .heading_level = std::nullopt});
    }
    return paragraphs;
}

Result<ParsedDocument> parse_txt(const std::filesystem::path& source_path, std::string_view bytes) {
    const std::string_view text = TRY(decode_text(source_path, bytes));
    return titled_by_first_paragraph(plain_text_paragraphs(text, "line"));
}

// Lines are never joined here: each non-blank line is its own paragraph.
Result<ParsedDocument> parse_markdown(const std::filesystem::path& source_path, std::string_view bytes) {
    const std::string_view text = TRY(decode_text(source_path, bytes));
    ParsedDocument document;
    std::optional<std::string> first_top_heading;
    std::size_t line_number = 0;
    std::size_t line_start = 0;
    // A final line feed starts no extra line, and an empty text gives no paragraph and no title.
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        ++line_number;
        auto paragraph = markdown_line_paragraph(text.substr(line_start, line_end - line_start), line_number);
        line_start = line_end + 1;
        if (!paragraph) continue;
        // Only the first level-1 heading is kept; later ones do not replace it. For "intro\n#
        // Guide" the title is "Guide"; with no level-1 heading it is the first paragraph, "intro".
        if (!first_top_heading && paragraph->heading_level == 1) first_top_heading = paragraph->text;
        document.paragraphs.push_back(std::move(*paragraph));
    }
    document.title = first_top_heading;
    if (!document.title && !document.paragraphs.empty()) document.title = document.paragraphs.front().text;
    return document;
}

Result<ParsedDocument> parse_document(SourceFileType type, const std::filesystem::path& source_path,
                                      std::string_view bytes) {
    switch (type) {
    case SourceFileType::Docx: return parse_docx(source_path, bytes);
    case SourceFileType::Pdf: return parse_pdf(source_path, bytes);
    case SourceFileType::Markdown: return parse_markdown(source_path, bytes);
    case SourceFileType::Txt: return parse_txt(source_path, bytes);
    }
    // Reached only for a value outside the four enumerators, which is then parsed as plain text.
    return parse_txt(source_path, bytes);
}

}  // namespace folioxen
