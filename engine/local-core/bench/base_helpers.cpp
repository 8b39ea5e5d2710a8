// Prints throughput figures of the base helpers the engine leans on most:
// hashing, archive rendering, atomic writes and redaction.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/ids.h"
#include "base/text.h"
#include "base/zip.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time since start as a double, so sub-second timings keep their fraction.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Markdown-like text with Chinese and ASCII, compressible as real chapters are.
std::string sample_text(std::size_t bytes) {
    const std::string paragraph =
        "## 第一节 资料与方法\n\n本章讨论资料的来源与核查方式，并说明 citation-0001 的引用范围。"
        "The archive records were checked against two independent sources in 1998.\n\n";
    std::string text;
    // Each repeat carries its own numbered line, so no two paragraphs are identical; resize then
    // cuts the text to exactly bytes.
    for (std::size_t index = 0; text.size() < bytes; ++index) text += paragraph + fmt::format("段落 {}\n", index);
    text.resize(bytes);
    return text;
}

}  // namespace

int main() {
    using namespace folioxen;
    // 64 << 20 is 67,108,864 bytes; every figure below takes slices of this one corpus.
    const std::string corpus = sample_text(64 << 20);

    auto start = Clock::now();
    const std::string digest = sha256_hex(corpus);
    const double hash_seconds = seconds_since(start);
    // Printing the first 8 hex digits puts the digest to use, so the hashing call has a visible
    // result.
    fmt::print("sha256_hex        64 MiB  {:8.1f} MiB/s  ({})\n", 64 / hash_seconds, digest.substr(0, 8));

    std::vector<ZipEntry> entries;
    const std::size_t entry_size = 256 << 10;
    // 32 MiB in 256 KiB slices gives 128 entries, named 第0章 through 第127章.
    for (std::size_t offset = 0; offset < (32u << 20); offset += entry_size) {
        entries.push_back({fmt::format("artifacts/第{}章.md", offset / entry_size), corpus.substr(offset, entry_size)});
    }
    start = Clock::now();
    const std::string archive = render_zip_from_owned("/bench.zip", entries).value();
    const double zip_seconds = seconds_since(start);
    fmt::print("render_zip        32 MiB  {:8.1f} MiB/s  {} entries, archive/input {:.3f}\n", 32 / zip_seconds,
               entries.size(), static_cast<double>(archive.size()) / (32 << 20));

    const testing::TempFolder folder;
    const std::string small = corpus.substr(0, 4096);
    constexpr int writes = 200;
    start = Clock::now();
    // All 200 writes replace the same path, so the figure is the cost of overwriting one file.
    for (int index = 0; index < writes; ++index) {
        if (!atomic_write_bytes(folder.path() / "artifacts" / "draft.md", small)) return 1;
    }
    fmt::print("atomic_write      4 KiB   {:8.3f} ms per write (fsync included), {} writes\n",
               seconds_since(start) * 1000 / writes, writes);
    start = Clock::now();
    // The rendered archive is the large payload, so its size, not a fixed one, sets this figure.
    if (!atomic_write_bytes(folder.path() / "large.bin", archive)) return 1;
    fmt::print("atomic_write      {:.1f} MiB {:8.1f} MiB/s\n", archive.size() / 1048576.0,
               archive.size() / 1048576.0 / seconds_since(start));

    const std::string snippet = corpus.substr(0, 8 << 20);
    start = Clock::now();
    // Printing the byte count keeps the result in use and shows how much redaction changed the
    // size.
    const std::string redacted = redact_sensitive_text(snippet);
    fmt::print("redact            8 MiB   {:8.1f} MiB/s  ({} bytes out)\n", 8 / seconds_since(start), redacted.size());
    return 0;
}
