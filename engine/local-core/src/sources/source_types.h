#pragma once

// The vocabulary of imported sources, shared by the parsers, the paragraph
// index, the import and the policy views.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folioxen {

// The importable kinds, in their declared order.
enum class SourceFileType {
    Docx,
    Pdf,
    Markdown,
    Txt,
};

// "docx", "pdf", "markdown", "txt": the stored text.
std::string_view to_string(SourceFileType type);

// The stored text read back exactly (case-sensitive); anything else is
// UnsupportedSourceFileType naming the text.
Result<SourceFileType> parse_source_file_type(std::string_view text);

// The type from the extension of the path's file name (the part after its
// last dot; a name whose only dot is its first character has none), ASCII
// case ignored: docx, pdf, md or markdown, txt. Another extension fails with
// UnsupportedSourceFileType naming it in lower case; no extension, or one
// that is not UTF-8, names the whole path.
Result<SourceFileType> source_file_type_from_path(const std::filesystem::path& path);

// Whether a source's text may leave the machine.
enum class SourceSendPolicy {
    AllowSend,
    DenySend,
    LocalOnly,  // the default of an import
};

// "allow_send", "deny_send", "local_only".
std::string_view to_string(SourceSendPolicy policy);

// One paragraph of a parsed document.
struct DocumentParagraph {
    std::string text;     // never empty, never begins or ends with white space
    std::string locator;  // "{label}:{n}", n counted from 1
    std::optional<std::uint8_t> heading_level;  // 1 to 6, Markdown ATX headings only

    friend bool operator==(const DocumentParagraph&, const DocumentParagraph&) = default;
};

struct ParsedDocument {
    std::vector<DocumentParagraph> paragraphs;  // file order
    std::optional<std::string> title;
};

}  // namespace folioxen
