/*
 * Checks the source text parsers as pure functions on strings. They cover UTF-8 decoding that
 * names the first bad sequence, splitting plain text into paragraphs at blank lines, the txt and
 * markdown parsers with their titles, and choosing a source file type from a path's extension.
 * Each test runs a table of named cases through one function and compares the whole result, so a
 * failure is reported by its case name.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/document_parsers.h"

namespace folioxen {
namespace {

// Used only as the path that parse errors name; no file is read from it.
const std::filesystem::path source_path = "/sources/sample";

// Builds paragraphs with no heading level from text and locator pairs, the shape that the
// plain-text and markdown expectations share.
std::vector<DocumentParagraph> plain(std::vector<std::pair<std::string, std::string>> texts_and_locators) {
    std::vector<DocumentParagraph> paragraphs;
    for (auto& [text, locator] : texts_and_locators) {
        paragraphs.push_back({.text = std::move(text), .locator = std::move(locator), .heading_level = std::nullopt});
    }
    return paragraphs;
}

TEST(DecodeText, AcceptsValidUtf8AndNamesTheFirstBadSequence) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: decodes to the bytes unchanged
    };
    // The reported length counts the lead byte and the continuation bytes accepted before the
    // break. In E4 B8 41, the ASCII byte ends the sequence after two bytes, so the error names 2
    // bytes from index 0. A sequence cut off by the end of the input is reported as incomplete
    // instead.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ascii and chinese", "a \xE4\xB8\xAD", ""},
        {"byte-order mark kept", "\xEF\xBB\xBFhi", ""},
        {"four-byte sequence", "\xF0\x9F\x98\x80", ""},
        {"lone FF", "ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"lead, continuation, ASCII", "\xE4\xB8\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"surrogate", "x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"overlong", "\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"bad fourth byte", "\xF0\x9F\x98\x41", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"stray continuation", "\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"trailing E4 B8", "ok\xE4\xB8", "incomplete utf-8 byte sequence from index 2"},
        {"trailing lone lead", "\xF0", "incomplete utf-8 byte sequence from index 0"},
        {"lead then ASCII at the end", "\xE4\x41", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    // A case with an empty error must decode to exactly its input bytes, so decoding never strips
    // or rewrites anything, the byte-order mark included.
    for (const Case& test : cases) {
        auto decoded = decode_text(source_path, test.bytes);
        if (test.error.empty()) {
            ASSERT_TRUE(decoded.has_value()) << test.name << ": " << decoded.error().message();
            EXPECT_EQ(*decoded, test.bytes) << test.name;
        } else {
            ASSERT_FALSE(decoded.has_value()) << test.name;
            EXPECT_EQ(decoded.error().kind(), ErrorKind::DocumentParse) << test.name;
            // The message puts the path the decoder was given in front of the decoder's own text.
            EXPECT_EQ(decoded.error().message(), "document parse failed at /sources/sample: " + test.error) << test.name;
        }
    }
}

TEST(PlainTextParagraphs, SplitsBlocksAtEmptyLines) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<DocumentParagraph> expected;
    };
    // Blocks are split at each pair of line ends with nothing between them, taken left to right. A
    // block left empty is dropped but still uses up its number. Tracing a\n\n\n\nb: the first pair
    // ends block 1 (a) and the second ends an empty block 2, so b is x:3. With three feeds, the
    // third feed joins b's block, so b is x:2. Within a block, lines are trimmed and joined with
    // one space.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blank only", " \n\t\n\n  ", {}},
        {"four line feeds leave an empty block", "a\n\n\n\nb", plain({{"a", "x:1"}, {"b", "x:3"}})},
        {"three line feeds", "a\n\n\nb", plain({{"a", "x:1"}, {"b", "x:2"}})},
        {"lines joined, trimmed", " x \n y \n\nz", plain({{"x y", "x:1"}, {"z", "x:2"}})},
        {"windows line ends separate blocks", "one\r\n\r\ntwo\r\nthree\r\n", plain({{"one", "x:1"}, {"two three", "x:2"}})},
        {"four windows line ends leave an empty block", "a\r\n\r\n\r\n\r\nb", plain({{"a", "x:1"}, {"b", "x:3"}})},
        {"mixed line ends separate", "a\n\r\nb", plain({{"a", "x:1"}, {"b", "x:2"}})},
        {"a lone carriage return is text", "a\r\rb\n\rc", plain({{"a\r\rb c", "x:1"}})},
        {"carriage returns without line feeds do not separate", "a\r\r\nb", plain({{"a b", "x:1"}})},
        {"a blank line of spaces does not separate", "a\n  \nb", plain({{"a b", "x:1"}})},
        {"unicode white space trimmed", "\xE3\x80\x80" "a\xC2\xA0\n\nb", plain({{"a", "x:1"}, {"b", "x:2"}})},
        {"byte-order mark is text", "\xEF\xBB\xBF" "a", plain({{"\xEF\xBB\xBF" "a", "x:1"}})},
        {"leading separator uses up block 1", "\n\na", plain({{"a", "x:2"}})},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(plain_text_paragraphs(test.text, "x"), test.expected) << test.name;
    }
}

TEST(TxtParser, TitleIsTheFirstParagraph) {
    // The txt parser uses the "line" prefix for its block locators and takes the first joined
    // paragraph as the title.
    auto document = parse_txt(source_path, " x \n y \n\nz");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->paragraphs, plain({{"x y", "line:1"}, {"z", "line:2"}}));
    EXPECT_EQ(document->title, "x y");

    auto empty = parse_txt(source_path, "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->paragraphs.empty());
    EXPECT_EQ(empty->title, std::nullopt);

    // Invalid bytes fail as a parse error, so the text is decoded before it is split.
    auto invalid = parse_txt(source_path, "a\xFF");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().kind(), ErrorKind::DocumentParse);
}

// Same shape as plain, with a heading level set.
DocumentParagraph heading(std::string text, std::string locator, std::uint8_t level) {
    return {.text = std::move(text), .locator = std::move(locator), .heading_level = level};
}

TEST(MarkdownParser, HeadingsLinesAndTitles) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<DocumentParagraph> expected;
        std::optional<std::string> title;
    };
    // Markdown works line by line, so locators are line numbers that count empty lines, unlike the
    // block numbers of plain text. A heading needs one to six hashes, after an optional indent,
    // followed by a space. The title is the first level-1 heading, otherwise the first paragraph.
    const std::vector<Case> cases = {
        {"headings and plain lines", "# A\n\n## B\nplain",
         {heading("A", "line:1", 1), heading("B", "line:3", 2), plain({{"plain", "line:4"}})[0]}, "A"},
        {"first level-1 heading wins", "## B\n# A", {heading("B", "line:1", 2), heading("A", "line:2", 1)}, "A"},
        {"no level 1: first paragraph", "## B", {heading("B", "line:1", 2)}, "B"},
        {"no heading: first line", "\n\nfirst\nsecond", plain({{"first", "line:3"}, {"second", "line:4"}}), "first"},
        {"not headings keep their hashes", "#Title\n####### x\n#\n#\tx",
         plain({{"#Title", "line:1"}, {"####### x", "line:2"}, {"#", "line:3"}, {"#\tx", "line:4"}}), "#Title"},
        {"indented heading", "   ## x  ", {heading("x", "line:1", 2)}, "x"},
        {"level 6", "###### six", {heading("six", "line:1", 6)}, "six"},
        {"crlf lines", "# A\r\nb\r\n", {heading("A", "line:1", 1), plain({{"b", "line:2"}})[0]}, "A"},
        {"crlf empty lines count", "## B\r\n\r\n# A\r\n", {heading("B", "line:1", 2), heading("A", "line:3", 1)}, "A"},
        {"a lone carriage return stays in the line", "# A\rB", {heading("A\rB", "line:1", 1)}, "A\rB"},
        {"byte-order mark spoils the heading", "\xEF\xBB\xBF# A", plain({{"\xEF\xBB\xBF# A", "line:1"}}),
         "\xEF\xBB\xBF# A"},
        {"empty", "", {}, std::nullopt},
    };
    for (const Case& test : cases) {
        auto document = parse_markdown(source_path, test.text);
        ASSERT_TRUE(document.has_value()) << test.name;
        EXPECT_EQ(document->paragraphs, test.expected) << test.name;
        EXPECT_EQ(document->title, test.title) << test.name;
    }
}

// Index 5 counts from the start of the whole input, not from the line: "# ok\n" takes bytes 0 to
// 4.
TEST(MarkdownParser, InvalidByteFailsWithItsIndex) {
    auto document = parse_markdown("/notes/a.md", "# ok\n\xFF");
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message(),
              "document parse failed at /notes/a.md: invalid utf-8 sequence of 1 bytes from index 5");
}

// The extension is matched without regard to case and reported in lowercase, and only the last
// extension counts, as in b.tar.TXT. A path with no usable extension, such as README, .txt, or one
// holding a non-UTF-8 byte, is named whole in the message.
TEST(SourceFileType, ChosenFromTheExtension) {
    struct Case {
        std::string path;
        std::string expected;  // type text, or the failure message
    };
    const std::vector<Case> cases = {
        {"/a/b.docx", "docx"},
        {"/a/b.PDF", "pdf"},
        {"/a/b.Md", "markdown"},
        {"/a/b.markdown", "markdown"},
        {"/a/b.tar.TXT", "txt"},
        {"/a/b.doc", "unsupported source file type: doc"},
        {"/a/b.PNG", "unsupported source file type: png"},
        {"/a/README", "unsupported source file type: /a/README"},
        {"/a/.txt", "unsupported source file type: /a/.txt"},
        {"/a/b.t\xFFt", "unsupported source file type: /a/b.t\xEF\xBF\xBDt"},
    };
    for (const Case& test : cases) {
        auto type = source_file_type_from_path(test.path);
        // One column holds either the type's text or the failure message, so a case passes on
        // whichever result the function gives.
        EXPECT_EQ(type ? std::string(to_string(*type)) : type.error().message(), test.expected) << test.path;
    }
}

}  // namespace
}  // namespace folioxen
