/*
 * Tests the manuscript renderers: the heading parser, the chapter-title matcher, the line
 * splitter, Markdown output, Word paragraph escaping, the docx container and the style profile.
 * Markdown and docx apply the same heading rules. A first heading that matches the chapter title
 * is dropped, and the other headings are placed below the chapter title. Docx checks compare the
 * fixed zip entries with golden files under FOLIOXEN_TEST_GOLDEN_DIR, and compare the body through
 * document_paragraphs, which cuts away the document's fixed head and tail.
 */
#include "delivery/manuscript_render.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "zip_entries.h"

namespace folioxen {
namespace {

// Only the title and text are set; the other fields keep their defaults.
DeliveryChapterContent chapter(std::string title, std::string text) {
    DeliveryChapterContent content;
    content.title = std::move(title);
    content.text = std::move(text);
    return content;
}

std::string golden(std::string_view name) {
    // The file is read in binary so bytes compare exactly. A missing file gives an empty string,
    // which then fails the comparison.
    std::ifstream stream(std::filesystem::path(FOLIOXEN_TEST_GOLDEN_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The paragraphs of word/document.xml between its fixed head and tail.
std::string document_paragraphs(const std::vector<DeliveryChapterContent>& contents) {
    // The export path does not affect the bytes, as WordContainer shows with two different paths.
    auto container = render_delivery_docx("书", contents, "exports/x/manuscript.docx");
    EXPECT_TRUE(container.has_value());
    if (!container) return {};
    const std::string document = testing::zip_entry(*container, "word/document.xml");
    // These are the byte lengths of the fixed XML before and after the paragraphs in the document
    // checked by WordContainer, so they must change together with that prolog or section block.
    constexpr std::size_t head = 155, tail = 153;
    EXPECT_GE(document.size(), head + tail);
    // The guard keeps substr from throwing on a short document.
    if (document.size() < head + tail) return {};
    return document.substr(head, document.size() - head - tail);
}

std::string paragraphs(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    // Each rendered document opens with a Title paragraph holding the project title "书", so every
    // expected list starts with it.
    std::string out = word_paragraph("Title", "书");
    for (const auto& [style, text] : list) out += word_paragraph(style, text);
    return out;
}

// A heading is one to six '#' followed by an ASCII space and non-empty text. Leading whitespace is
// skipped, including U+3000, and trailing spaces are trimmed, but trailing '#' stays in the text.
// A tab after the '#' makes the line not a heading.
TEST(ParseMarkdownHeading, Table) {
    struct Case {
        std::string_view line;
        int level;  // 0: not a heading
        std::string_view text;
    };
    const Case cases[] = {
        {"# 标题", 1, "标题"},
        {"   ## 二级  ", 2, "二级"},
        {"###### 六", 6, "六"},
        {"####### 七", 0, ""},
        {"#标题", 0, ""},
        {"#\t标题", 0, ""},
        {"#", 0, ""},
        {"##   ", 0, ""},
        {"# Intro ##", 1, "Intro ##"},
        {"\u3000# 全角空格", 1, "全角空格"},
        {"正文 # 不是", 0, ""},
    };
    for (const Case& test_case : cases) {
        const std::optional<MarkdownHeading> heading = parse_markdown_heading(test_case.line);
        EXPECT_EQ(heading ? heading->level : 0, test_case.level) << test_case.line;
        if (heading) {
            EXPECT_EQ(heading->text, test_case.text) << test_case.line;
        }
    }
}

// Matching ignores whitespace and letter case, including accented Latin, Greek and Roman numeral
// forms. It drops a trailing run of '#', so "Intro ##" matches "Intro". Otherwise the whole
// strings must be equal: a prefix does not match.
TEST(HeadingMatchesChapterTitle, Table) {
    struct Case {
        std::string_view heading;
        std::string_view title;
        bool matches;
    };
    const Case cases[] = {
        {"第一章 总论", "第一章总论", true},
        {"CHAPTER  ONE", "Chapter One", true},
        {"Intro ##", "Intro", true},
        {"ÉTUDE Ⅳ", "étude ⅳ", true},
        {"ΑΛΦΑ", "αλφα", true},
        {"第一章", "第二章", false},
        {"Intro", "Introduction", false},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(heading_matches_chapter_title(test_case.heading, test_case.title), test_case.matches)
            << test_case.heading << " / " << test_case.title;
    }
}

// \r\n counts as one break. A final newline adds no empty line, while "\n\n" yields two empty
// lines, and empty text yields none.
TEST(DeliveryTextLines, LineModel) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(delivery_text_lines(""), Lines{});
    EXPECT_EQ(delivery_text_lines("a"), Lines{"a"});
    EXPECT_EQ(delivery_text_lines("a\n"), Lines{"a"});
    EXPECT_EQ(delivery_text_lines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(delivery_text_lines("\n\n"), (Lines{"", ""}));
}

// The project title is h1 and each chapter title is h2. Leading blank lines are skipped before the
// repeated-title check, and headings in the text move down two levels, capped at six. Trailing
// whitespace is trimmed while leading spaces stay, trailing blank lines are dropped, every chapter
// ends with one blank line, and nothing is escaped.
TEST(RenderDeliveryMarkdown, Cases) {
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string expected_chapter;  // after "# 书\n\n"
    };
    const Case cases[] = {
        {"repeated title dropped", "第一章总论", "# 第一章 总论\n\n正文。\n", "## 第一章总论\n\n正文。\n\n"},
        {"blank lines do not protect the title", "第一章总论", "\n\n# 第一章 总论\n正文。",
         "## 第一章总论\n\n正文。\n\n"},
        {"title after a body line stays", "第一章总论", "导语。\n# 第一章 总论\n", "## 第一章总论\n\n导语。\n### 第一章 总论\n\n"},
        {"levels shift and cap at six", "T", "# a\n## b\n### c\n#### d\n##### e\n###### f\n",
         "## T\n\n### a\n#### b\n##### c\n###### d\n###### e\n###### f\n\n"},
        {"not headings stay as written", "T", "#\ttab\n#text\n   # spaced\n",
         "## T\n\n#\ttab\n#text\n### spaced\n\n"},
        {"empty chapter", "T", "\n  \n", "## T\n\n"},
        {"inner blank lines stay", "T", "a\n\n\n\nb   \n\n", "## T\n\na\n\n\n\nb\n\n"},
        {"carriage returns removed", "T", "  a\r\n\r\nb\r\n", "## T\n\n  a\n\nb\n\n"},
        {"special characters unchanged", "T & <t>", "A&B <c> \"d\" 'e'\x01\n", "## T & <t>\n\nA&B <c> \"d\" 'e'\x01\n\n"},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(render_delivery_markdown("书", {chapter(test_case.title, test_case.text)}),
                  "# 书\n\n" + test_case.expected_chapter)
            << test_case.name;
    }
    // An empty chapter still emits its h2 heading, and an empty chapter list leaves only the
    // project heading.
    EXPECT_EQ(render_delivery_markdown("书", {chapter("A", ""), chapter("B", "b")}), "# 书\n\n## A\n\n## B\n\nb\n\n");
    EXPECT_EQ(render_delivery_markdown("书", {}), "# 书\n\n");
}

TEST(WordParagraph, EscapesAndDropsWhatXmlForbids) {
    // All five XML special characters are escaped, and an existing entity such as &amp; is escaped
    // again.
    EXPECT_EQ(word_paragraph("BodyText", "A&B <c> \"d\" 'e' &amp;"),
              R"(<w:p><w:pPr><w:pStyle w:val="BodyText"/></w:pPr><w:r><w:t>A&amp;B &lt;c&gt; &quot;d&quot; )"
              R"(&apos;e&apos; &amp;amp;</w:t></w:r></w:p>)");
    // The length 17 is passed explicitly. The tested control bytes other than tab are dropped,
    // along with U+FFFE and U+FFFF; tab and U+FFFD are kept.
    EXPECT_EQ(word_paragraph("BodyText", std::string("a\x01\x08\x0B\x0C\x1F\tb\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", 17)),
              R"(<w:p><w:pPr><w:pStyle w:val="BodyText"/></w:pPr><w:r><w:t>a)"
              "\tb\xEF\xBF\xBD"
              R"(</w:t></w:r></w:p>)");
    // The explicit length 3 keeps the NUL in the input, and word_paragraph removes it.
    EXPECT_EQ(word_paragraph("Title", std::string("x\0y", 3)),
              R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t>xy</w:t></w:r></w:p>)");
}

TEST(WordContainer, FixedPartsMatchTheGoldenBytes) {
    auto container = render_delivery_docx("书", {chapter("T", "正文。")}, "exports/x/manuscript.docx");
    ASSERT_TRUE(container.has_value()) << container.error().message();
    // Entry names come back one per line, in this fixed order.
    EXPECT_EQ(testing::zip_entry_names(*container),
              "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/styles.xml\nword/_rels/document.xml.rels\n");
    EXPECT_EQ(testing::zip_entry(*container, "[Content_Types].xml"), golden("content_types.xml"));
    EXPECT_EQ(testing::zip_entry(*container, "_rels/.rels"), golden("package_rels.xml"));
    EXPECT_EQ(testing::zip_entry(*container, "word/styles.xml"), golden("styles.xml"));
    EXPECT_EQ(testing::zip_entry(*container, "word/_rels/document.xml.rels"), golden("document_rels.xml"));
    // Pinning the golden sizes catches edits to the golden files themselves, which the equality
    // checks above would simply follow.
    EXPECT_EQ(golden("content_types.xml").size(), 556U);
    EXPECT_EQ(golden("package_rels.xml").size(), 297U);
    EXPECT_EQ(golden("styles.xml").size(), 1600U);

    const std::string document = testing::zip_entry(*container, "word/document.xml");
    EXPECT_EQ(document,
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
              "\n"
              R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
              "\n  <w:body>\n    " +
                  paragraphs({{"Heading1", "T"}, {"BodyText", "正文。"}}) +
                  "\n"
                  R"(    <w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" )"
                  R"(w:bottom="1440" w:left="1440"/></w:sectPr>)"
                  "\n  </w:body>\n</w:document>");

    // Rendering the same content under another export path must give byte-identical containers.
    auto again = render_delivery_docx("书", {chapter("T", "正文。")}, "exports/y/manuscript.docx");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *container);
}

// In Word, the chapter title is Heading1, a top-level heading in the text is Heading2, and levels
// two to six all become Heading3. Other lines are BodyText trimmed on both ends, and blank lines
// produce no paragraph.
TEST(RenderDeliveryDocx, ParagraphsFollowTheHeadingMap) {
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"repeated title dropped", "第一章总论", "# 第一章 总论\n\n正文。\n",
         paragraphs({{"Heading1", "第一章总论"}, {"BodyText", "正文。"}})},
        {"title after a body line stays", "第一章总论", "导语。\n# 第一章 总论\n",
         paragraphs({{"Heading1", "第一章总论"}, {"BodyText", "导语。"}, {"Heading2", "第一章 总论"}})},
        {"levels two to six are Heading3", "T", "## b\n##### e\n",
         paragraphs({{"Heading1", "T"}, {"Heading3", "b"}, {"Heading3", "e"}})},
        {"not headings are body text, trimmed", "T", "   #\ttab\n#text\n  lead  \r\n\n\n\nnext",
         paragraphs({{"Heading1", "T"}, {"BodyText", "#\ttab"}, {"BodyText", "#text"}, {"BodyText", "lead"},
                     {"BodyText", "next"}})},
        {"empty chapter", "T", "\n \n", paragraphs({{"Heading1", "T"}})},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(document_paragraphs({chapter(test_case.title, test_case.text)}), test_case.expected) << test_case.name;
    }
}

// The whole serialized profile is compared, keys in dump order included. The mappings it names are
// the ones the rendering tests above exercise.
TEST(DeliveryStyleProfile, IsTheFixedMapping) {
    EXPECT_EQ(delivery_style_profile().dump(),
              R"({"markdown":{"artifactHeadings":"shiftedDownByTwoLevels","chapterTitle":"h2","maxHeadingLevel":6,)"
              R"("projectTitle":"h1"},"word":{"artifactNestedHeading":"Heading3","artifactPrimaryHeading":"Heading2",)"
              R"("body":"BodyText","bodyFontSizeHalfPoints":21,"chapterTitle":"Heading1","font":"Microsoft YaHei",)"
              R"("projectTitle":"Title"}})");
}

}  // namespace
}  // namespace folioxen
