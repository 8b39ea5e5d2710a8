#include <string>
#include <string_view>
#include <vector>

#include <expat.h>
#include <fmt/format.h>

#include "base/unicode.h"
#include "base/zip_reader.h"
#include "sources/document_parsers.h"

namespace folioxen {

namespace {

// Element names arrive as "{namespace} {local name}" (expat's namespace
// mode with a blank as separator), so prefixes chosen by the writer do not
// matter. Transitional and strict documents use different namespaces.
constexpr std::string_view wordprocessing_namespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};
constexpr std::string_view markup_compatibility_namespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// What the collector needs to know of an element.
enum class ElementKind {
    Paragraph,       // w:p
    Run,             // w:r
    Text,            // w:t
    Tab,             // w:tab (a tab character inside a run; a tab stop elsewhere)
    Break,           // w:br, w:cr
    FieldCharacter,  // w:fldChar
    Hidden,          // deleted or moved-away text, field code text, mc:Fallback
    Other,
};

bool is_word_namespace(std::string_view uri) {
    for (std::string_view word : wordprocessing_namespaces) {
        if (uri == word) return true;
    }
    return false;
}

// Deleted and moved-away text, field code text and the fallback copy of
// alternate content (the same text box again in an older form) are not text
// a reader sees.
ElementKind classify(const XML_Char* raw_name) {
    const std::string_view name(raw_name);
    const std::size_t separator = name.rfind(' ');
    if (separator == std::string_view::npos) return ElementKind::Other;
    const std::string_view uri = name.substr(0, separator);
    const std::string_view local = name.substr(separator + 1);
    if (uri == markup_compatibility_namespace) return local == "Fallback" ? ElementKind::Hidden : ElementKind::Other;
    if (!is_word_namespace(uri)) return ElementKind::Other;
    if (local == "p") return ElementKind::Paragraph;
    if (local == "r") return ElementKind::Run;
    if (local == "t") return ElementKind::Text;
    if (local == "tab") return ElementKind::Tab;
    if (local == "br" || local == "cr") return ElementKind::Break;
    if (local == "fldChar") return ElementKind::FieldCharacter;
    if (local == "del" || local == "delText" || local == "moveFrom" || local == "instrText") return ElementKind::Hidden;
    return ElementKind::Other;
}

bool is_field_type_attribute(const XML_Char* raw_name) {
    const std::string_view name(raw_name);
    const std::size_t separator = name.rfind(' ');
    return separator != std::string_view::npos && is_word_namespace(name.substr(0, separator)) &&
           name.substr(separator + 1) == "fldCharType";
}

// The text of the main document part, one slot per `w:p` in the order the
// paragraphs open. Paragraphs nest (a text box's paragraphs sit inside a run
// of the paragraph that anchors it), so open paragraphs form a stack and each
// keeps its own slot.
class DocumentTextCollector {
public:
    explicit DocumentTextCollector(XML_Parser parser) : parser_(parser) {}

    void start(ElementKind kind) {
        elements_.push_back(kind);
        if (hidden_depth_ > 0 || kind == ElementKind::Hidden) {
            ++hidden_depth_;
            return;
        }
        switch (kind) {
        case ElementKind::Paragraph:
            open_paragraphs_.push_back(slots_.size());
            slots_.emplace_back();
            break;
        case ElementKind::Text: in_text_ = true; break;
        case ElementKind::Tab:
            if (parent_is_run()) append(U'\t');
            break;
        case ElementKind::Break:
            if (parent_is_run()) append(U'\n');
            break;
        default: break;
        }
    }

    // A complex field's code runs from its "begin" to its "separate"; only
    // the result after "separate" is text of the document.
    void field_character(std::string_view type) {
        if (hidden_depth_ > 0) return;
        if (type == "begin") {
            fields_.push_back(true);
            ++fields_in_code_;
        } else if (type == "separate" && !fields_.empty() && fields_.back()) {
            fields_.back() = false;
            --fields_in_code_;
        } else if (type == "end" && !fields_.empty()) {
            if (fields_.back()) --fields_in_code_;
            fields_.pop_back();
        }
    }

    void end() {
        const ElementKind kind = elements_.back();
        elements_.pop_back();
        if (hidden_depth_ > 0) {
            --hidden_depth_;
            return;
        }
        if (kind == ElementKind::Text) in_text_ = false;
        if (kind == ElementKind::Paragraph && !open_paragraphs_.empty()) open_paragraphs_.pop_back();
    }

    void characters(std::string_view text) {
        if (!in_text_ || hidden_depth_ > 0 || in_field_code()) return;
        append_text(text);
    }

    bool over_limit() const { return collected_bytes_ > MAX_EXTRACTED_TEXT_BYTES; }

    // One paragraph per non-empty slot, numbered by slot.
    std::vector<DocumentParagraph> paragraphs() const {
        std::vector<DocumentParagraph> result;
        for (std::size_t index = 0; index < slots_.size(); ++index) {
            const std::string_view text = trim_unicode_white_space(slots_[index]);
            if (text.empty()) continue;
            result.push_back(DocumentParagraph{.text = std::string(text),
                                               .locator = fmt::format("paragraph:{}", index + 1),
                                               .heading_level = std::nullopt});
        }
        return result;
    }

private:
    bool parent_is_run() const {
        return elements_.size() >= 2 && elements_[elements_.size() - 2] == ElementKind::Run;
    }

    bool in_field_code() const { return fields_in_code_ > 0; }

    void append(char32_t character) {
        if (open_paragraphs_.empty() || in_field_code()) return;
        append_utf8(slots_[open_paragraphs_.back()], character);
        ++collected_bytes_;
    }

    void append_text(std::string_view text) {
        if (open_paragraphs_.empty()) return;
        slots_[open_paragraphs_.back()].append(text);
        collected_bytes_ += text.size();
        if (over_limit()) XML_StopParser(parser_, XML_FALSE);
    }

    XML_Parser parser_;
    std::vector<ElementKind> elements_;  // the open elements, innermost last
    std::vector<std::string> slots_;
    std::vector<std::size_t> open_paragraphs_;
    std::vector<bool> fields_;        // per open complex field: still in its code
    std::size_t fields_in_code_ = 0;  // how many of `fields_` are true
    std::size_t hidden_depth_ = 0;
    bool in_text_ = false;
    std::uint64_t collected_bytes_ = 0;
};

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

struct ParseState {
    XML_Parser parser;
    DocumentTextCollector collector;
    bool refused_declaration = false;
};

void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(user_data);
    const ElementKind kind = classify(name);
    state.collector.start(kind);
    if (kind != ElementKind::FieldCharacter) return;
    for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        if (is_field_type_attribute(attribute[0])) state.collector.field_character(attribute[1]);
    }
}

void XMLCALL on_end(void* user_data, const XML_Char*) {
    static_cast<ParseState*>(user_data)->collector.end();
}

void XMLCALL on_characters(void* user_data, const XML_Char* text, int length) {
    static_cast<ParseState*>(user_data)->collector.characters(std::string_view(text, static_cast<std::size_t>(length)));
}

// A document type declaration could define entities (and expand them
// without bound); Word never writes one, so the parse stops at it.
void XMLCALL on_doctype(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto& state = *static_cast<ParseState*>(user_data);
    state.refused_declaration = true;
    XML_StopParser(state.parser, XML_FALSE);
}

Result<std::vector<DocumentParagraph>> main_part_paragraphs(const std::filesystem::path& source_path,
                                                            std::string_view xml) {
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS("UTF-8", ' '));
    if (!parser) return fail(LocalCoreError::document_parse(source_path, "cannot create the XML parser"));
    ParseState state{.parser = parser.get(), .collector = DocumentTextCollector(parser.get())};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_characters);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // expat takes an int length; feed the text in pieces.
    constexpr std::size_t piece = 16 * 1024 * 1024;
    for (std::size_t offset = 0;;) {
        const std::size_t length = std::min(piece, xml.size() - offset);
        const bool final = offset + length == xml.size();
        const XML_Status status =
            XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(length), final ? XML_TRUE : XML_FALSE);
        if (state.refused_declaration) {
            return fail(LocalCoreError::document_parse(source_path, "word/document.xml holds a document type declaration"));
        }
        if (state.collector.over_limit()) {
            return fail(LocalCoreError::document_parse(
                source_path, fmt::format("word/document.xml holds more than {} bytes of text", MAX_EXTRACTED_TEXT_BYTES)));
        }
        if (status != XML_STATUS_OK) {
            return fail(LocalCoreError::document_parse(
                source_path, fmt::format("word/document.xml is not well-formed XML: {} at line {}",
                                         XML_ErrorString(XML_GetErrorCode(parser.get())),
                                         XML_GetCurrentLineNumber(parser.get()))));
        }
        offset += length;
        if (final) break;
    }
    return state.collector.paragraphs();
}

}  // namespace

Result<ParsedDocument> parse_docx(const std::filesystem::path& source_path, std::string_view bytes) {
    auto archive = ZipReader::open_memory(bytes);
    if (!archive) return fail(LocalCoreError::document_parse(source_path, archive.error().description));
    auto main_part = archive->read_entry("word/document.xml", MAX_EXTRACTED_TEXT_BYTES);
    if (!main_part) {
        // An entry that is there but whose data cannot be inflated is a read
        // failure of the file; every other failure is one of the document.
        const ZipReadFailure& failure = main_part.error();
        if (failure.reason == ZipReadFailure::Reason::EntryDamaged) {
            return fail(LocalCoreError::io_at_path(source_path, std::make_error_code(std::errc::io_error),
                                                   failure.description));
        }
        return fail(LocalCoreError::document_parse(source_path, failure.description));
    }
    if (!is_valid_utf8(*main_part)) {
        return fail(LocalCoreError::io_at_path(source_path, std::make_error_code(std::errc::illegal_byte_sequence),
                                               "word/document.xml is not valid UTF-8"));
    }
    ParsedDocument document;
    document.paragraphs = TRY(main_part_paragraphs(source_path, *main_part));
    if (!document.paragraphs.empty()) document.title = document.paragraphs.front().text;
    return document;
}

}  // namespace folioxen
