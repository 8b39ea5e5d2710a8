// Time and peak memory of the line diff on book-sized versions. Each case runs
// in a child process so its peak resident size is its own.
//
//   bench_line_diff [lines]     (default 20000)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "manuscript/line_diff.h"

namespace {

// The line number appears twice so every line is distinct. The tag alone separates an old line
// from its new replacement.
std::string book_line(std::size_t number, std::string_view tag) {
    return fmt::format("{} 第{}段：这一段讨论书稿的结构、来源与论证，line {} of the manuscript body.\n", tag, number,
                       number);
}

struct Versions {
    std::string old_text;
    std::string new_text;
};

// Every line distinct; one line in a hundred replaced, at random places.
Versions one_percent_changed(std::size_t lines) {
    // Seed 7 fixes which lines change, so runs are comparable. At the default 20 000 lines about
    // 200 lines differ.
    std::mt19937 random(7);
    Versions versions;
    for (std::size_t k = 0; k < lines; ++k) {
        versions.old_text += book_line(k, "old");
        const bool changed = std::uniform_int_distribution<int>(0, 99)(random) == 0;
        versions.new_text += changed ? book_line(k, "new") : book_line(k, "old");
    }
    return versions;
}

// Every line differs through its tag, which gives the diff no common line to anchor on.
Versions nothing_in_common(std::size_t lines) {
    Versions versions;
    for (std::size_t k = 0; k < lines; ++k) {
        versions.old_text += book_line(k, "old");
        versions.new_text += book_line(k, "new");
    }
    return versions;
}

// Reads the current resident size in KiB from the Linux process status file, or returns −1 when no
// VmRSS line is found.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test, and strtol skips the spaces after the colon.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Runs in the child: builds the texts, diffs them, prints the figures.
int run_case(std::string_view name, Versions (*make)(std::size_t), std::size_t lines) {
    const Versions versions = make(lines);
    // Measured after building the two texts, so this figure includes them; the peak printed by the
    // parent covers the diff on top.
    const long before_kib = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    auto result = folioxen::diff_text_lines(versions.old_text, versions.new_text);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
        fmt::print("{}: failed: {}\n", name, result.error().message());
        return 1;
    }
    std::size_t changed = 0;
    for (const auto& record : *result) changed += record.kind != folioxen::DiffLineKind::Unchanged;
    fmt::print("{:<20} lines {} x {}  records {:>6} (changed {:>6})  time {:.3f} s  rss before diff {:.1f} MB",
               name, lines, lines, result->size(), changed, elapsed, before_kib / 1024.0);
    std::fflush(stdout);
    return 0;
}

void measure(std::string_view name, Versions (*make)(std::size_t), std::size_t lines) {
    // Flushing before fork stops buffered output from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = fork();
    // _exit does not flush stdio, which is why run_case flushes its own output before returning.
    if (child == 0) _exit(run_case(name, make, lines));
    int status = 0;
    rusage usage{};
    // ru_maxrss is the child's peak in KiB on Linux. A nonzero or abnormal exit is reported as
    // failed.
    wait4(child, &status, 0, &usage);
    fmt::print("  peak rss {:.1f} MB{}\n", usage.ru_maxrss / 1024.0,
               WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes strtoul return 0 lines.
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20'000;
    measure("1% lines changed", one_percent_changed, lines);
    measure("nothing in common", nothing_in_common, lines);
    fmt::print("goal for the first case: under 1 s and under 100 MB\n");
    return 0;
}
