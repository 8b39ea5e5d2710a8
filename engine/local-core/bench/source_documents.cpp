// Parsing cost of large source documents beside the usual command-line
// converters on the same files: a 300-page text PDF against `pdftotext`
// (goal: at most 1.3 times its time) and a 200-page Word document against
// `pandoc -t plain` (goal: at least 10 times faster). The documents are made
// here with LibreOffice from generated text; the comparison tools come from
// the test set-up. Prints medians and ratios; never fails on a figure.
//
//   bench_source_documents [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "bench_support.h"
#include "sources/document_parsers.h"
#include "sources/source_import.h"
#include "store/project.h"
#include "support/temp_folder.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes the middle sample of the sorted times. For an even count it takes the upper one: 4 runs
// use index 2.
double median_ms(int runs, const std::function<void()>& step) {
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        step();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// `pages` pages of English and Chinese prose, each page ended by a form feed
// (LibreOffice starts a new page there), eight paragraphs a page.
std::string generated_text(int pages) {
    // Each page has eight paragraphs of mixed English and Chinese, separated by blank lines, and
    // ends with a form feed.
    std::string text;
    for (int page = 1; page <= pages; ++page) {
        for (int paragraph = 1; paragraph <= 8; ++paragraph) {
            text += fmt::format("Page {} paragraph {}: the archive records of the county office describe the "
                                "harvest, the roads and the accounts of the year in some detail. ",
                                page, paragraph);
            text += "资料记载了当年的收成、道路和账目。\n\n";
        }
        text += '\f';
    }
    return text;
}

bool run_shell(const std::string& command) {
    // Output is discarded, and the call counts as success only when the shell returns exit status
    // 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Converts with a profile folder beside the input, so the conversion uses its own LibreOffice
// profile. The result lands in the same folder under the new extension, so long-report.txt becomes
// long-report.pdf. Any failure ends the whole program.
fs::path office_convert(const fs::path& input, std::string_view filter, std::string_view extension) {
    const fs::path folder = input.parent_path();
    if (!run_shell(fmt::format("soffice -env:UserInstallation=file://{}/office-profile --headless --convert-to '{}' "
                               "--outdir '{}' '{}'",
                               folder.string(), filter, folder.string(), input.string()))) {
        std::fprintf(stderr, "LibreOffice could not convert %s\n", input.c_str());
        std::exit(1);
    }
    fs::path output = input;
    return output.replace_extension(extension);
}

void compare(std::string_view label, int runs, const OpenedProject& project, const fs::path& document,
             SourceFileType type, const std::string& tool_command, std::string_view goal) {
    // The file is read once, so the parse timing excludes disk reads.
    const std::string bytes = bench::must(read_file_bytes(document), "reading the document");
    std::size_t paragraphs = 0;
    const double parse = median_ms(runs, [&] {
        auto parsed = parse_document(type, document, bytes);
        // A failed parse reports 0 paragraphs.
        paragraphs = parsed ? parsed->paragraphs.size() : 0;
    });
    const double import = median_ms(runs, [&] {
        // Each run imports the document through the command path, including the copy into the
        // project and the commit. A failure is reported but does not stop the timing.
        auto imported = import_sources_for_command(project, {.paths = {document}, .send_policy = std::nullopt}, nullptr);
        if (!imported || imported->imported.empty()) std::fprintf(stderr, "import of %s failed\n", document.c_str());
    });
    // This first run checks that the tool is installed and also serves as an untimed warm-up. When
    // the tool is absent its time stays 0 and no ratios are printed.
    const bool tool_present = run_shell(tool_command);
    const double tool = tool_present ? median_ms(runs, [&] { run_shell(tool_command); }) : 0;
    std::printf("%.*s (%zu bytes, %zu paragraphs)\n", static_cast<int>(label.size()), label.data(), bytes.size(),
                paragraphs);
    std::printf("  parse_document   %9.1f ms\n", parse);
    std::printf("  import_sources   %9.1f ms (copy, parse, index, commit)\n", import);
    if (!tool_present) {
        std::printf("  %s: not installed\n", tool_command.c_str());
        return;
    }
    // Prints only the tool's name, the command up to its first space, cut to 16 characters.
    std::printf("  %-16.16s %9.1f ms\n", tool_command.substr(0, tool_command.find(' ')).c_str(), tool);
    // A ratio below 1 means the engine was faster than the tool.
    std::printf("  ratio parse/tool %9.2f   ratio import/tool %5.2f   (goal: %.*s)\n", parse / tool, import / tool,
                static_cast<int>(goal.size()), goal.data());
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run, so median_ms always has a sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testing::TempFolder folder;
    const OpenedProject project = bench::must(create_project(folder.path() / "project",
                                                             CreateProjectRequest{.name = "Bench",
                                                                                  .project_type = ProjectType::ProfessionalBook,
                                                                                  .target_words = std::nullopt,
                                                                                  .time_boundary = std::nullopt}),
                                              "creating the project");

    const fs::path pdf_text = folder.path() / "long-report.txt";
    const fs::path docx_text = folder.path() / "long-book.txt";
    // The text is written first and then converted, so both documents come from the same
    // generator.
    bench::must(atomic_write_bytes(pdf_text, generated_text(300)), "writing the PDF's text");
    bench::must(atomic_write_bytes(docx_text, generated_text(200)), "writing the Word document's text");
    const fs::path pdf = office_convert(pdf_text, "pdf", ".pdf");
    // This filter name selects Word's XML format for the conversion.
    const fs::path docx = office_convert(docx_text, "docx:MS Word 2007 XML", ".docx");

    std::printf("median of %d runs\n", runs);
    compare("300-page text PDF", runs, project, pdf, SourceFileType::Pdf,
            fmt::format("pdftotext '{}' '{}'", pdf.string(), (folder.path() / "pdftotext.txt").string()),
            "import at most 1.3x pdftotext");
    compare("200-page Word document", runs, project, docx, SourceFileType::Docx,
            fmt::format("pandoc -t plain -o '{}' '{}'", (folder.path() / "pandoc.txt").string(), docx.string()),
            "import at least 10x faster than pandoc, ratio <= 0.1");
    return 0;
}
