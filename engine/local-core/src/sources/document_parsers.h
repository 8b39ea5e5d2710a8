#pragma once

// The document parsers: pure functions of (source path, bytes) that turn one
// source file into paragraphs with locators and a title. They open no file
// and touch no database; the path only names the file in errors.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sources/source_types.h"

namespace folioxen {

// The most text a Word document's main part or a PDF's extraction may hold;
// more fails with DocumentParse instead of exhausting memory.
inline constexpr std::uint64_t MAX_EXTRACTED_TEXT_BYTES = 256ull * 1024 * 1024;

// Strict UTF-8 decoding of a whole file. A bad sequence fails with
// DocumentParse at `source_path`: "invalid utf-8 sequence of {n} bytes from
// index {i}", or "incomplete utf-8 byte sequence from index {i}" when the
// bytes end inside a sequence. A byte-order mark is kept as text.
Result<std::string_view> decode_text(const std::filesystem::path& source_path, std::string_view bytes);

// The shared block splitter. Blocks are separated by two consecutive line
// feeds (searched left to right, without overlap) and numbered from 1; each
// block's lines (a carriage return before a line feed belongs to the break)
// are trimmed of Unicode white space, empty ones dropped, the rest joined with
// one space. An empty block yields nothing but uses up its number.
std::vector<DocumentParagraph> plain_text_paragraphs(std::string_view text, std::string_view label);

// One parser per file type; parse_document picks the one of `type`.
Result<ParsedDocument> parse_txt(const std::filesystem::path& source_path, std::string_view bytes);
Result<ParsedDocument> parse_markdown(const std::filesystem::path& source_path, std::string_view bytes);
Result<ParsedDocument> parse_docx(const std::filesystem::path& source_path, std::string_view bytes);
Result<ParsedDocument> parse_pdf(const std::filesystem::path& source_path, std::string_view bytes);

Result<ParsedDocument> parse_document(SourceFileType type, const std::filesystem::path& source_path,
                                      std::string_view bytes);

// The scanner used for bytes that are not a loadable PDF: every literal
// string "(...)" of the bytes read as lossy UTF-8, not nested, a backslash
// protecting the next character, each kept string trimmed; the strings are
// joined by blank lines and split into paragraphs "page:1:item:{n}". Fails
// with "no extractable text" when no string holds text.
Result<ParsedDocument> parse_pdf_literal_strings(const std::filesystem::path& source_path, std::string_view bytes);

}  // namespace folioxen
