// The delivery package of a book-length manuscript: 40 finalized chapters of
// 1.2 million characters in all. Prints the median wall time of
// create_delivery_package (readiness, both manuscripts, report, manifest,
// ZIP and rows) beside pandoc's conversion of the same manuscript.md to Word,
// and their ratio. Never fails on a figure; without pandoc it prints ours.
//
//   bench_delivery_package [iterations] [parent folder]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/unicode.h"
#include "delivery/package.h"
#include "store/db.h"
#include "store/project.h"
#include "bench_support.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using bench::must;
using Clock = std::chrono::steady_clock;

// 40 chapters of at least 30,000 body characters each give the book's 1.2 million characters.
constexpr int chapter_count = 40;
constexpr std::size_t characters_per_chapter = 30'000;

// A chapter of body paragraphs under level-1 and level-2 headings, with the
// characters the Word writer escapes sprinkled in.
std::string chapter_text(int chapter) {
    // Each paragraph takes six sentences in rotation from these four, so consecutive paragraphs
    // start differently while the text stays repetitive.
    static constexpr std::string_view sentences[] = {
        "资料显示，这一时期的制度变化并非一蹴而就，而是经历了长期的反复与调整。",
        "作者在此引用 A&B 两份档案，对照 <原文> 与 \"译文\" 的差异。",
        "The committee's report of 1931 lists forty-two cases in detail. ",
        "本节的论证依赖前文已经确认的事实，并在脚注中给出来源。",
    };
    std::string text = fmt::format("# 第{}章\n\n", chapter);
    std::size_t characters = 0;
    // Only paragraph lines count toward the 30,000, in Unicode scalar values rather than bytes;
    // the loop ends after the paragraph that crosses the limit, so each chapter runs slightly
    // over.
    for (int paragraph = 0; characters < characters_per_chapter; ++paragraph) {
        // Paragraphs 0, 12, 24 and so on open a level-1 heading (paragraph 12 gives "# 第2节"); the
        // other multiples of 4 get a level-2 heading, such as "## 小节 4".
        if (paragraph % 12 == 0) text += fmt::format("# 第{}节\n\n", paragraph / 12 + 1);
        else if (paragraph % 4 == 0) text += fmt::format("## 小节 {}\n\n", paragraph);
        std::string line;
        for (int sentence = 0; sentence < 6; ++sentence) line += sentences[(paragraph + sentence) % 4];
        characters += count_scalar_values(line);
        text += line + "\n\n";
    }
    return text;
}

// total_characters is added to, not set, so the caller starts it at zero; it also counts headings,
// so it ends above 40 × 30,000.
OpenedProject make_project(const fs::path& folder, std::size_t& total_characters) {
    CreateProjectRequest request;
    request.name = "基准样书";
    OpenedProject project = must(create_project(folder / "project", request), "create_project");
    Connection connection = must(open_connection(project.db_path), "open_connection");
    for (int chapter = 1; chapter <= chapter_count; ++chapter) {
        const std::string text = chapter_text(chapter);
        total_characters += count_scalar_values(text);
        const std::string path = fmt::format("artifacts/final/chapter-{:02}.md", chapter);
        must(atomic_write_bytes(project.root / path, text), "write chapter");
        const std::string chapter_id = fmt::format("chapter-{}", chapter);
        const std::string artifact_id = fmt::format("artifact-{}", chapter);
        // Besides the file, each chapter gets three rows: a chapter at stage finalize marked
        // completed, a final artifact pointing at the file's path, and version 1 with the text's
        // SHA-256 and word count.
        must(connection.execute("INSERT INTO chapters (id, project_id, chapter_no, title, stage, stage_status) "
                                "VALUES (?1, ?2, ?3, ?4, 'finalize', 'completed')",
                                {chapter_id, project.project_id(), chapter, fmt::format("第{}章", chapter)}),
             "insert chapter");
        must(connection.execute("INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path) "
                                "VALUES (?1, ?2, ?3, 'final', ?4)",
                                {artifact_id, project.project_id(), chapter_id, path}),
             "insert artifact");
        // The word count splits on Unicode white space, so Chinese runs without spaces count as
        // single words.
        must(connection.execute("INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, "
                                "created_at) VALUES (?1, ?2, 1, ?3, ?4, '2026-07-11T08:00:00Z')",
                                {artifact_id + "-v1", artifact_id, sha256_hex(text),
                                 static_cast<std::int64_t>(split_unicode_white_space(text).size())}),
             "insert version");
    }
    return project;
}

// For an even count this takes the upper of the two middle samples: with two runs, index 1, the
// slower.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // At least one iteration, so median never reads an empty vector; the default is 5.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = bench::make_bench_folder(argc, argv);
    std::size_t total_characters = 0;
    const OpenedProject project = make_project(folder, total_characters);

    std::vector<double> ours;
    // record keeps the last run's paths, which give the printed file sizes and pandoc's input.
    DeliveryPackageRecord record;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const auto start = Clock::now();
        record = must(create_delivery_package(project, {}), "create_delivery_package");
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const fs::path markdown = project.root / record.markdown_path;
    std::printf("manuscript: %d chapters, %zu characters, manuscript.md %ju bytes, manuscript.docx %ju bytes\n",
                chapter_count, total_characters, static_cast<std::uintmax_t>(fs::file_size(markdown)),
                static_cast<std::uintmax_t>(fs::file_size(project.root / record.docx_path)));
    std::printf("create_delivery_package: median %.1f ms over %d runs (five files, ZIP and rows)\n", median(ours),
                iterations);

    // command -v through the shell tells whether pandoc is on PATH without running a conversion.
    if (std::system("command -v pandoc >/dev/null 2>&1") != 0) {
        std::printf("pandoc: not installed, no comparison\n");
    } else {
        const std::string command = fmt::format("pandoc -f markdown -t docx -o '{}' '{}'",
                                                (folder / "pandoc.docx").string(), markdown.string());
        std::vector<double> theirs;
        // pandoc runs at most three times, whatever the iteration count.
        for (int iteration = 0; iteration < std::min(iterations, 3); ++iteration) {
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0) {
                std::printf("pandoc: conversion failed, no comparison\n");
                // A failed run discards the earlier samples, so no ratio is printed from a partial
                // set.
                theirs.clear();
                break;
            }
            theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (!theirs.empty()) {
            std::printf("pandoc -f markdown -t docx: median %.1f ms over %zu runs (Word file only)\n", median(theirs),
                        theirs.size());
            // A ratio above 1 means pandoc took longer; the goal is printed, not checked.
            std::printf("ratio pandoc / create_delivery_package: %.1fx (goal: at least 10x)\n",
                        median(theirs) / median(ours));
        }
    }
    // Removes the project and pandoc's output together, since both live under folder.
    fs::remove_all(folder);
    return 0;
}
