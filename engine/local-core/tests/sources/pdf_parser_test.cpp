/*
 * Checks parse_pdf on two kinds of input: raw bytes that are not a PDF at all, where parenthesised
 * literal strings are still pulled out as paragraphs, and small one-page PDFs built by
 * single_page_pdf. Each case compares either the located paragraphs (locator and text pairs) and
 * the title, or the failure message when nothing is extracted. The damaged-file cases feed in a
 * broken cross-reference table, deep array nesting and truncated files, and expect either text or
 * a failure, never a crash.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/document_parsers.h"
#include "sources/located_paragraphs.h"

namespace folioxen {
namespace {

// Every expected failure message below embeds this path, so changing it means changing each of
// those strings.
const std::filesystem::path source_path = "/sources/paper.pdf";

using testing::Located;
using testing::located;

// These bytes carry no page structure, so every string is expected on page 1, numbered item:1,
// item:2 and so on in the order found.
TEST(PdfLiteralScanner, ReadsLiteralStringsOfBytesThatAreNoPdf) {
    struct Case {
        std::string name;
        std::string bytes;
        Located expected;
    };
    // Worked cases: in "(a(b)c)" the first ")" closes the string, giving "a(b". A backslash keeps
    // only the next character, so \) keeps the parenthesis, \n becomes n and \101 becomes 101,
    // giving x)yn101.
    const std::vector<Case> cases = {
        {"show operators", "(Hello) Tj (World) Tj", {{"page:1:item:1", "Hello"}, {"page:1:item:2", "World"}}},
        {"strings do not nest", "(a(b)c)", {{"page:1:item:1", "a(b"}}},
        {"escapes protect one character", R"((x\)y\n\101))", {{"page:1:item:1", "x)yn101"}}},
        {"blank strings are dropped", "( ) (  kept  ) ()", {{"page:1:item:1", "kept"}}},
        {"an unclosed string is dropped", "(one) (two", {{"page:1:item:1", "one"}}},
        {"a string with a blank line splits", "(a\n\nb) (c)",
         {{"page:1:item:1", "a"}, {"page:1:item:2", "b"}, {"page:1:item:3", "c"}}},
        {"invalid bytes become U+FFFD", "(\xFF)", {{"page:1:item:1", "\xEF\xBF\xBD"}}},
    };
    for (const Case& test : cases) {
        auto document = parse_pdf(source_path, test.bytes);
        ASSERT_TRUE(document.has_value()) << test.name << ": " << document.error().message();
        EXPECT_EQ(located(*document), test.expected) << test.name;
        // The title is expected to equal the first paragraph, so every case needs at least one
        // expected paragraph for front() to be valid.
        EXPECT_EQ(document->title, test.expected.front().second) << test.name;
    }
}

// A one-page PDF showing `text` in Helvetica, with a correct cross-reference
// table unless `offset_shift` moves every offset.
std::string single_page_pdf(std::string_view text, int offset_shift = 0) {
    // A text object that selects font F1 at size 12, moves to a position and shows the string. The
    // text is spliced in unescaped, so a parenthesis or backslash in it would change the stream.
    const std::string content = "BT /F1 12 Tf 72 712 Td (" + std::string(text) + ") Tj ET";
    // Objects are numbered 1 to 5 by their position here (catalog, page tree, page, content
    // stream, font), and the "N 0 R" references depend on that order. /Length is taken from the
    // real content size.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // Records each object's byte offset before appending it, which is what its cross-reference
        // entry must hold.
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    // Where the table starts; startxref below points here.
    const std::size_t xref = pdf.size();
    // "0 6" declares six entries: the free entry 0 plus the five objects. Adding an object means
    // changing this count and /Size.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // Each entry is a 10-digit offset, a 5-digit generation and "n", padded to the fixed entry
        // width. With offset_shift 7, every entry points 7 bytes past its object.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset + offset_shift);
        pdf += line;
    }
    // startxref is shifted too, so a shifted table is not found where it claims to be.
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref + offset_shift) + "\n%%EOF\n";
    return pdf;
}

TEST(PdfParser, ExtractsPageTextThroughTheDocumentModel) {
    // Goes through the cross-reference table and page tree rather than a bare scan of literals.
    auto document = parse_pdf(source_path, single_page_pdf("Real page text"));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(located(*document), (Located{{"page:1:item:1", "Real page text"}}));
    EXPECT_EQ(document->title, "Real page text");
}

TEST(PdfParser, DamagedAndHostileFilesAreAnsweredWithoutCrashing) {
    // 10 000 opening brackets, then as many closing ones, with no xref or startxref, to check that
    // deep nesting is survived.
    std::string nested = "%PDF-1.4\n1 0 obj\n";
    nested += std::string(10000, '[') + std::string(10000, ']');
    nested += "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    // Built once and cut at two points. find("xref") matches the table header first, because
    // "startxref" comes after it.
    const std::string cut_short = single_page_pdf("Cut short");

    struct Case {
        std::string name;
        std::string bytes;
        std::string outcome;  // the first paragraph, or the failure message
    };
    const std::vector<Case> cases = {
        {"0 bytes", "", "document parse failed at /sources/paper.pdf: no extractable text"},
        {"no parenthesis", "%PDF-1.4 nothing here", "document parse failed at /sources/paper.pdf: no extractable text"},
        {"only a blank string", "( )", "document parse failed at /sources/paper.pdf: no extractable text"},
        // The cross-reference table points into the void; the document is
        // reconstructed from its objects.
        {"broken xref", single_page_pdf("Still readable", 7), "Still readable"},
        {"10 000 nested arrays", nested, "document parse failed at /sources/paper.pdf: no extractable text"},
        // Cut inside the page object, before the content stream: nothing
        // shows any text.
        {"truncated before the text", cut_short.substr(0, 200),
         "document parse failed at /sources/paper.pdf: no extractable text"},
        // Cut after the content stream, before the cross-reference table:
        // the text is still found.
        {"truncated after the text", cut_short.substr(0, cut_short.find("xref")), "Cut short"},
    };
    for (const Case& test : cases) {
        auto document = parse_pdf(source_path, test.bytes);
        // On success only the first paragraph is compared, so success and failure fold into one
        // string.
        const std::string outcome = document ? document->paragraphs.front().text : document.error().message();
        EXPECT_EQ(outcome, test.outcome) << test.name;
    }
}

}  // namespace
}  // namespace folioxen
