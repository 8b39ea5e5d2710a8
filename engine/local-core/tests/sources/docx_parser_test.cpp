/*
 * Tests parse_docx on Word archives built in memory from hand-written body XML, using the run and
 * paragraph helpers below. One test feeds a body covering split runs, entities, tabs and breaks,
 * and empty and blank paragraphs. The same body has table cells, a text box with its fallback
 * copy, deleted text and a field code, and the test checks each kept paragraph's locator and text
 * plus the title. Other tests cover an empty body, broken or hostile archives that must fail
 * naming the source path, and a main part that inflates past the extracted-text cap.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/zip.h"
#include "sources/document_parsers.h"
#include "sources/located_paragraphs.h"
#include "support/archive_bytes.h"

namespace folioxen {
namespace {

using testing::docx_with_body;

// Every error message must contain this path, even though the archives below are rendered under
// other names, so errors name the path the caller passed.
const std::filesystem::path source_path = "/sources/report.docx";

// The run keeps xml:space="preserve" so leading and trailing spaces, as in " after" and " Last ",
// reach the parser.
std::string run(std::string_view text) {
    return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

std::string paragraph(std::string_view inner) {
    return "<w:p>" + std::string(inner) + "</w:p>";
}

TEST(DocxParser, OneParagraphPerWordParagraphInDocumentOrder) {
    // The text box appears twice, as the drawing choice and as the legacy fallback. Only the
    // choice's inner paragraph counts, as paragraph 8, while the anchor paragraph's own runs join
    // as "Anchor after".
    const std::string text_box_paragraph =
        "<w:p>" + run("Anchor") +
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:wsp><wps:txbx><w:txbxContent>" +
        paragraph(run("Boxed")) +
        "</w:txbxContent></wps:txbx></wps:wsp></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
        "<w:txbxContent>" +
        paragraph(run("Boxed")) + "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>" +
        run(" after") + "</w:p>";
    // Locators number every w:p in document order, including empty and blank ones that are not
    // returned, so the expected list skips 4 and 11.
    const std::string body =
        // 1: a run split inside a word
        paragraph(run("Hel") + run("lo")) +
        // 2: entities decoded once
        paragraph(run("&amp;lt; &quot;q&quot; &amp;quot;")) +
        // 3: a tab stop definition is no text; a tab and a break in a run are
        paragraph("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                  "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r>") +
        // 4: empty, counted
        "<w:p/>" +
        // 5, 6: table cells
        "<w:tbl><w:tr><w:tc>" + paragraph(run("cell one")) + "</w:tc><w:tc>" + paragraph(run("cell two")) +
        "</w:tc></w:tr></w:tbl>" +
        // 7 holds the text box whose own paragraph is 8; the fallback copy is no paragraph
        text_box_paragraph +
        // 9: deleted text and a field code left out, the field result kept
        paragraph(run("kept ") + "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" +
                  "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                  "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                  run("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>") +
        // 10: a self-closing run text swallows nothing
        paragraph("<w:r><w:t/><w:t>after empty</w:t></w:r>") +
        // 11: white space only, counted
        paragraph(run("   ")) +
        // 12
        paragraph(run(" Last "));

    auto document = parse_docx(source_path, docx_with_body(body));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    // Plain body paragraphs carry no heading level.
    for (const DocumentParagraph& item : document->paragraphs) EXPECT_EQ(item.heading_level, std::nullopt);
    // Paragraph 2 shows a single decoding pass: &amp;lt; becomes the literal &lt;. Paragraph 12
    // comes back as "Last", so returned text is trimmed, while paragraph 1's split run rejoins as
    // "Hello".
    const testing::Located expected = {
        {"paragraph:1", "Hello"},
        {"paragraph:2", "&lt; \"q\" &quot;"},
        {"paragraph:3", "a\tb\nc\nd"},
        {"paragraph:5", "cell one"},
        {"paragraph:6", "cell two"},
        {"paragraph:7", "Anchor after"},
        {"paragraph:8", "Boxed"},
        {"paragraph:9", "kept 7"},
        {"paragraph:10", "after empty"},
        {"paragraph:12", "Last"},
    };
    EXPECT_EQ(testing::located(*document), expected);
    // The title is the first returned paragraph's text.
    EXPECT_EQ(document->title, "Hello");
}

TEST(DocxParser, EmptyDocumentHasNoParagraphsAndNoTitle) {
    // An empty paragraph and section properties hold no text, so there is no paragraph and no
    // title.
    auto document = parse_docx(source_path, docx_with_body("<w:p/><w:sectPr/>"));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_TRUE(document->paragraphs.empty());
    EXPECT_EQ(document->title, std::nullopt);
}

TEST(DocxParser, HostileAndBrokenDocumentsFailAsParseFailures) {
    const std::string valid = docx_with_body(paragraph(run("text")));
    std::string encrypted = valid;
    // Flags the archive's entries as encrypted, which the parser must refuse.
    testing::mark_entries_encrypted(encrypted);
    const auto without_main_part = render_zip_from_owned("x.docx", {{"word/other.xml", "<a/>"}});
    ASSERT_TRUE(without_main_part.has_value());
    const auto not_utf8 = render_zip_from_owned("x.docx", {{"word/document.xml", "<a>\xFF</a>"}});
    ASSERT_TRUE(not_utf8.has_value());

    struct Case {
        std::string name;
        std::string bytes;
        ErrorKind kind;
    };
    // Every case is a DocumentParse failure except invalid UTF-8 in the main part, which fails as
    // IoAtPath. The DTD case would expand to 5 × 10 = 50 characters, yet must fail instead.
    const std::vector<Case> cases = {
        {"0 bytes", "", ErrorKind::DocumentParse},
        {"not a ZIP archive", "plain text", ErrorKind::DocumentParse},
        {"truncated", valid.substr(0, valid.size() * 2 / 3), ErrorKind::DocumentParse},
        {"encrypted entry", encrypted, ErrorKind::DocumentParse},
        {"no word/document.xml", *without_main_part, ErrorKind::DocumentParse},
        {"main part not UTF-8", *not_utf8, ErrorKind::IoAtPath},
        {"not well-formed", docx_with_body("<w:p>"), ErrorKind::DocumentParse},
        {"entity expansion through a DTD",
         *render_zip_from_owned("x.docx", {{"word/document.xml",
                                            "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                                            "<d>&b;</d>"}}),
         ErrorKind::DocumentParse},
    };
    for (const Case& test : cases) {
        auto document = parse_docx(source_path, test.bytes);
        ASSERT_FALSE(document.has_value()) << test.name;
        EXPECT_EQ(document.error().kind(), test.kind) << test.name << ": " << document.error().message();
        EXPECT_NE(document.error().message().find("/sources/report.docx"), std::string::npos) << test.name;
    }
}

TEST(DocxParser, MainPartInflatingPastTheCapFailsBeforeItIsRead) {
    std::string huge = "<w:document>";
    // Pads the main part to one byte past MAX_EXTRACTED_TEXT_BYTES. Spaces compress well, so the
    // archive itself stays under 2 MiB, as asserted next.
    huge.resize(MAX_EXTRACTED_TEXT_BYTES + 1, ' ');
    auto archive = render_zip_from_owned("huge.docx", {{"word/document.xml", std::move(huge)}});
    ASSERT_TRUE(archive.has_value());
    ASSERT_LT(archive->size(), 2u * 1024 * 1024);

    auto document = parse_docx(source_path, *archive);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().kind(), ErrorKind::DocumentParse);
    // The part is also not well-formed, so the "inflates past" message shows the size refusal
    // comes before any XML parsing.
    EXPECT_NE(document.error().message().find("inflates past"), std::string::npos) << document.error().message();
}

}  // namespace
}  // namespace folioxen
