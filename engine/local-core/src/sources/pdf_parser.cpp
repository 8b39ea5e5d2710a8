#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "base/unicode.h"
#include "sources/document_parsers.h"

namespace folioxen {

namespace {

LocalCoreError no_extractable_text(const std::filesystem::path& source_path) {
    return LocalCoreError::document_parse(source_path, "no extractable text");
}

// Poppler reports every syntax problem of a damaged file on standard error;
// the engine has no console, and a damaged file is already answered by the
// parse result.
void silence_poppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Ideographs, kana, hangul and full-width forms: scripts written without
// spaces between words, whose lines a layout breaks anywhere.
bool is_wide_script(char32_t code_point) {
    return (code_point >= 0x2E80 && code_point <= 0x9FFF) || (code_point >= 0xAC00 && code_point <= 0xD7AF) ||
           (code_point >= 0xF900 && code_point <= 0xFAFF) || (code_point >= 0xFE30 && code_point <= 0xFE4F) ||
           (code_point >= 0xFF00 && code_point <= 0xFFEF) || (code_point >= 0x20000 && code_point <= 0x3FFFF);
}

// A sentence of a wide script that the page layout wrapped comes out of the
// extraction as two lines; the block splitter would join them with a blank
// that was never in the text. A single line feed between two wide-script
// characters is therefore dropped; blank lines (block breaks) stay.
std::string join_wrapped_wide_lines(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t offset = 0;
    char32_t previous = 0;
    while (offset < text.size()) {
        if (text[offset] == '\n' && is_wide_script(previous)) {
            std::size_t next_offset = offset + 1;
            if (next_offset < text.size() && text[next_offset] != '\n') {
                std::size_t probe = next_offset;
                if (is_wide_script(decode_utf8(text, probe))) {
                    offset = next_offset;
                    continue;
                }
            }
        }
        const std::size_t start = offset;
        previous = decode_utf8(text, offset);
        joined.append(text.substr(start, offset - start));
    }
    return joined;
}

std::string page_text_utf8(const poppler::page& page) {
    const poppler::byte_array bytes = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    // Poppler's conversion from UTF-16 is lossy on unpaired surrogates only
    // in theory; keep the splitter's valid-UTF-8 precondition regardless.
    return utf8_lossy(std::string_view(bytes.data(), bytes.size()));
}

// Every page's text through the block splitter, locators naming the page.
Result<ParsedDocument> poppler_document_paragraphs(const std::filesystem::path& source_path,
                                                   const poppler::document& document) {
    if (document.is_locked()) return fail(no_extractable_text(source_path));
    ParsedDocument parsed;
    std::uint64_t extracted_bytes = 0;
    const int page_count = document.pages();
    for (int index = 0; index < page_count; ++index) {
        const std::unique_ptr<poppler::page> page(document.create_page(index));
        if (!page) continue;
        const std::string text = join_wrapped_wide_lines(page_text_utf8(*page));
        extracted_bytes += text.size();
        if (extracted_bytes > MAX_EXTRACTED_TEXT_BYTES) {
            return fail(LocalCoreError::document_parse(
                source_path, fmt::format("the PDF holds more than {} bytes of text", MAX_EXTRACTED_TEXT_BYTES)));
        }
        for (DocumentParagraph& paragraph : plain_text_paragraphs(text, fmt::format("page:{}:item", index + 1))) {
            parsed.paragraphs.push_back(std::move(paragraph));
        }
    }
    if (parsed.paragraphs.empty()) return fail(no_extractable_text(source_path));
    parsed.title = parsed.paragraphs.front().text;
    return parsed;
}

}  // namespace

Result<ParsedDocument> parse_pdf_literal_strings(const std::filesystem::path& source_path, std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    std::string joined;
    std::string buffer;
    bool inside = false;
    bool escaped = false;
    for (const char character : text) {
        if (!inside) {
            inside = character == '(';
            continue;
        }
        if (escaped) {
            buffer.push_back(character);
            escaped = false;
        } else if (character == '\\') {
            escaped = true;
        } else if (character == ')') {
            const std::string_view kept = trim_unicode_white_space(buffer);
            if (!kept.empty()) {
                if (!joined.empty()) joined.append("\n\n");
                joined.append(kept);
            }
            buffer.clear();
            inside = false;
        } else {
            buffer.push_back(character);
        }
    }
    // A backslash protects one byte, which may be the first byte of a
    // multi-byte character; the character's other bytes follow as plain
    // bytes, so the buffer stays valid UTF-8 either way.
    if (trim_unicode_white_space(joined).empty()) return fail(no_extractable_text(source_path));
    ParsedDocument parsed{.paragraphs = plain_text_paragraphs(joined, "page:1:item"), .title = std::nullopt};
    if (!parsed.paragraphs.empty()) parsed.title = parsed.paragraphs.front().text;
    return parsed;
}

Result<ParsedDocument> parse_pdf(const std::filesystem::path& source_path, std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return fail(LocalCoreError::document_parse(source_path, "the PDF is larger than 2 GiB"));
    }
    silence_poppler();
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) return parse_pdf_literal_strings(source_path, bytes);
    return poppler_document_paragraphs(source_path, *document);
}

}  // namespace folioxen
