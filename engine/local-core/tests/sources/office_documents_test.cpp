/*
 * Checks parse_docx and parse_pdf on files an external office converter produces from plain text
 * or HTML written into a TempFolder, rather than on archives the tests build themselves. The tests
 * pin the locators and texts the parsers return for real word processor and PDF output. The inputs
 * include Chinese text, markup characters, tabs, table cells and a page break.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "sources/document_parsers.h"
#include "sources/located_paragraphs.h"
#include "support/office_convert.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

using testing::Located;
using testing::located;

// Files made by a real word processor, not by the engine's own writer.
TEST(OfficeDocuments, WordDocumentGivesOneParagraphPerParagraph) {
    testing::TempFolder folder;
    ASSERT_TRUE(atomic_write_bytes(folder.path() / "letter.txt",
                                   "First paragraph with <angle> & \"quotes\".\n\nSecond\tparagraph with a tab.\n"
                                   "第三段：中文段落。\n"));
    // The blank line becomes an empty paragraph, so the second text paragraph has locator
    // paragraph:3 and number 2 is skipped.
    const std::filesystem::path docx =
        testing::convert_with_office(folder.path() / "letter.txt", "docx:MS Word 2007 XML", ".docx");
    auto bytes = read_file_bytes(docx);
    ASSERT_TRUE(bytes.has_value());

    auto document = parse_docx(docx, *bytes);
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(located(*document), (Located{{"paragraph:1", "First paragraph with <angle> & \"quotes\"."},
                                           {"paragraph:3", "Second\tparagraph with a tab."},
                                           {"paragraph:4", "第三段：中文段落。"}}));
    // Angle brackets, ampersand and quotes come back decoded, and the first paragraph is also the
    // title.
    EXPECT_EQ(document->title, "First paragraph with <angle> & \"quotes\".");
}

TEST(OfficeDocuments, WordTableCellsAreParagraphsOfTheirOwn) {
    testing::TempFolder folder;
    ASSERT_TRUE(atomic_write_bytes(folder.path() / "table.html",
                                   "<html><body><p>Intro &amp; more.</p><table><tr><td>cell A</td><td>cell B</td>"
                                   "</tr></table><p>Closing 段落。</p></body></html>"));
    // The last argument picks the HTML import, so the table is read as a table and each cell
    // becomes its own paragraph between the two body paragraphs.
    const std::filesystem::path docx = testing::convert_with_office(folder.path() / "table.html",
                                                                    "docx:MS Word 2007 XML", ".docx", "HTML (StarWriter)");
    auto bytes = read_file_bytes(docx);
    ASSERT_TRUE(bytes.has_value());

    auto document = parse_docx(docx, *bytes);
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(located(*document), (Located{{"paragraph:1", "Intro & more."},
                                           {"paragraph:2", "cell A"},
                                           {"paragraph:3", "cell B"},
                                           {"paragraph:4", "Closing 段落。"}}));
}

TEST(OfficeDocuments, ChinesePdfKeepsPagesAndSentencesVerbatim) {
    testing::TempFolder folder;
    // A form feed starts the second page.
    ASSERT_TRUE(atomic_write_bytes(folder.path() / "paper.txt",
                                   "第一页的标题\n\n这是第一页的第一段中文文字。\n\f"
                                   "第二页的句子一：资料导入应当逐段建立索引，并且为每一段保留它在原文中的位置，"
                                   "这样一句足够长的话会在页面上折成两行。\n"));
    // PDF locators count pages and then items within each page, as in page:2:item:1.
    const std::filesystem::path pdf = testing::convert_with_office(folder.path() / "paper.txt", "pdf", ".pdf");
    auto bytes = read_file_bytes(pdf);
    ASSERT_TRUE(bytes.has_value());

    auto document = parse_pdf(pdf, *bytes);
    ASSERT_TRUE(document.has_value()) << document.error().message();
    ASSERT_FALSE(document->paragraphs.empty());
    EXPECT_EQ(document->paragraphs.front().locator, "page:1:item:1");
    const DocumentParagraph& last = document->paragraphs.back();
    EXPECT_EQ(last.locator, "page:2:item:1");
    // The long sentence wraps onto two lines on the page, yet it comes back as one item with no
    // added break or space.
    EXPECT_EQ(last.text,
              "第二页的句子一：资料导入应当逐段建立索引，并且为每一段保留它在原文中的位置，"
              "这样一句足够长的话会在页面上折成两行。");
}

}  // namespace
}  // namespace folioxen
