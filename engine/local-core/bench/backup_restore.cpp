// Backup and restore of a generated project beside `zip -6 -r` and `unzip`
// on the same folder. Each step runs in a child process of its own, so the
// peak resident size printed (getrusage of that child) is the step's alone.
//
//   bench_backup_restore [megabytes, default 500] [parent folder, default the system temporary folder]
//
// The project holds Markdown artifacts with version snapshots (text), PDF-like
// files (mostly incompressible streams) and a large database; everything is
// generated under the parent folder and removed at the end. Prints figures
// and ratios; never fails on a figure.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "bench_support.h"
#include "care/backup.h"
#include "care/restore.h"
#include "store/db.h"
#include "store/project.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::must;

// Figures of one measured step: wall seconds from before the fork until the child is reaped, the
// child's peak resident size as getrusage reports it (kibibytes on Linux, hence the division by
// 1024 in print), and whether it exited with status 0.
struct Figures {
    double seconds = 0;
    long peak_rss_kib = 0;
    bool ok = false;
};

// Runs `step` in a child process and measures it from the parent. The child
// starts with the parent's resident pages, so the heap left over from
// generating the project is given back first.
Figures measure(const std::function<bool()>& step) {
    // Every stdio stream is flushed before the fork, so text still buffered in the parent is not
    // written a second time from the child's copy of the buffer.
    std::fflush(nullptr);
    ::malloc_trim(0);
    const auto start = Clock::now();
    // The clock starts before the fork, so the seconds include creating and reaping the child as
    // well as the step.
    const pid_t child = ::fork();
    // std::_Exit runs no destructors or atexit handlers, so the objects copied from the parent are
    // not torn down in the child; the step's boolean becomes exit status 0 or 1.
    if (child == 0) std::_Exit(step() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A child killed by a signal fails WIFEXITED, so it counts as not ok, just like a nonzero
    // exit.
    return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Runs an external program, found on PATH by execvp, with folder as its working directory, and
// waits for it; true only on a normal exit with status 0.
bool run_program(const std::vector<std::string>& arguments, const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The directory change happens in the child only, leaving the parent's working directory
        // untouched; 127 reports a failed chdir or exec, so the parent sees a failure either way.
        if (::chdir(folder.c_str()) != 0) std::_Exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Words for text that compresses like prose.
std::string prose(std::mt19937_64& random, std::size_t length) {
    static const std::vector<std::string> words = {
        "archive", "chapter", "evidence", "source", "the", "of", "and", "history", "reform", "province",
        "城市", "档案", "资料", "改革", "历史", "章节", "作者", "the", "in", "a", "1927", "report"};
    std::string text;
    // The loop stops only after passing length, so it overshoots by at most one word and
    // separator: the longest entries are 8 ASCII bytes or 6 UTF-8 bytes, so 9 bytes at most,
    // within the reserve of 16.
    text.reserve(length + 16);
    while (text.size() < length) {
        text += words[random() % words.size()];
        text += random() % 13 == 0 ? "\n" : " ";
    }
    return text;
}

std::string incompressible(std::mt19937_64& random, std::size_t length) {
    std::string bytes(length, '\0');
    // Each generator draw fills 8 bytes; when length is not a multiple of 8, the last 1 to 7 bytes
    // keep their zero value.
    for (std::size_t index = 0; index + 8 <= length; index += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + index, &value, 8);
    }
    return bytes;
}

// About a fifth text, a quarter PDFs, the rest one database.
void generate_project(const OpenedProject& project, std::size_t megabytes) {
    // A fixed seed makes the project the same on every run of a given size, so figures from
    // separate runs compare like for like.
    std::mt19937_64 random(20261214);
    // For the default 500: total is 524,288,000 bytes, text 104,857,600, PDFs 131,072,000 and the
    // database the remaining 288,358,400.
    const std::size_t total = megabytes << 20;
    const std::size_t text_bytes = total / 5;
    const std::size_t pdf_bytes = total / 4;
    const std::size_t database_bytes = total - text_bytes - pdf_bytes;

    std::size_t written = 0;
    // Each artifact writes section.md plus up to three identical version snapshots, and every copy
    // counts toward text_bytes, so a 30,000-byte text adds 120,000; the budget is checked before
    // each snapshot, so the last artifact may get fewer.
    for (int artifact = 0; written < text_bytes; ++artifact) {
        const std::string text = prose(random, 20000 + random() % 40000);
        must(atomic_write_bytes(project.root / fmt::format("artifacts/chapter-{:03}/section.md", artifact), text),
             "write artifact");
        for (int version = 1; version <= 3 && written < text_bytes; ++version) {
            must(atomic_write_bytes(project.root / fmt::format("versions/a{:03}/{:04}.md", artifact, version), text),
                 "write version");
            written += text.size();
        }
        written += text.size();
    }
    written = 0;
    for (int pdf = 0; written < pdf_bytes; ++pdf) {
        // A short prose header and trailer around 1,000,000 to 2,999,999 random bytes, so nearly
        // all of each file resists compression.
        std::string bytes = "%PDF-1.7\n" + prose(random, 4000) + "\nstream\n";
        bytes += incompressible(random, 1000000 + random() % 2000000);
        bytes += "\nendstream\n%%EOF\n";
        must(atomic_write_bytes(project.root / fmt::format("sources/s{:03}/paper.pdf", pdf), bytes), "write pdf");
        written += bytes.size();
    }
    Connection connection = must(open_connection(project.db_path), "open database");
    // BEGIN here and the COMMIT after the loop put every insert into one transaction.
    must(connection.execute_script("CREATE TABLE bench_pages (id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                                   "BEGIN;"),
         "create table");
    Statement insert = must(connection.prepare("INSERT INTO bench_pages (body) VALUES (?1)"), "prepare");
    for (std::size_t stored = 0; stored < database_bytes;) {
        const std::string body = prose(random, 4000);
        must(insert.bind({body}), "bind");
        must(insert.run(), "insert");
        // The 16 added per row estimates the overhead beyond the body; the loop stops when this
        // estimate reaches database_bytes, not the real file size.
        stored += body.size() + 16;
    }
    must(connection.execute_script("COMMIT;"), "commit");
}

std::uint64_t folder_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

void print(std::string_view what, const Figures& figures) {
    fmt::print("{:<34} {:>8.2f} s  {:>8.1f} MiB peak RSS{}\n", what, figures.seconds, figures.peak_rss_kib / 1024.0,
               figures.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 500;
    const fs::path folder = bench::make_bench_folder(argc, argv);

    const OpenedProject project = must(create_project(folder / "project",
                                                      CreateProjectRequest{.name = "Bench",
                                                                           .project_type = ProjectType::HistoryBook,
                                                                           .target_words = std::nullopt,
                                                                           .time_boundary = std::nullopt}),
                                       "create project");
    generate_project(project, megabytes);
    std::size_t file_count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(project.root)) file_count += entry.is_regular_file();
    fmt::print("project: {:.1f} MiB in {} files at {}\n", folder_bytes(project.root) / 1048576.0, file_count,
               project.root.string());

    const fs::path zip_archive = folder / "reference.zip";
    // The reference archive goes to folder, outside project.root, so zip never packs its own
    // output; "." keeps the stored paths relative to the project root, which run_program makes the
    // working directory.
    const Figures zip = measure([&] { return run_program({"zip", "-6", "-r", "-q", zip_archive.string(), "."}, project.root); });
    // The backup runs after zip because its package lands inside project.root (see
    // backup_archive), where it would otherwise have been packed into the reference archive.
    const Figures backup = measure([&] {
        const Result<ProjectBackupRecord> record = create_project_backup(project, "bench", ManagedSources::Include);
        if (!record) std::fprintf(stderr, "backup: %s\n", record.error().message().c_str());
        return record.has_value();
    });
    const std::vector<ProjectBackupRecord> backups = must(list_project_backups(project), "list backups");
    if (backups.empty()) return 1;
    // package_path is relative to the project root, so it is joined to it to find the archive that
    // restore reads.
    const fs::path backup_archive = project.root / backups.front().package_path;

    const Figures unzip = measure([&] {
        return run_program({"unzip", "-q", zip_archive.string(), "-d", (folder / "unzipped").string()}, folder);
    });
    const Figures restore = measure([&] {
        const Result<OpenedProject> restored = restore_project_backup(backup_archive, folder / "restored");
        if (!restored) std::fprintf(stderr, "restore: %s\n", restored.error().message().c_str());
        return restored.has_value();
    });

    const double zip_bytes = static_cast<double>(fs::file_size(zip_archive));
    const double backup_bytes = static_cast<double>(fs::file_size(backup_archive));
    fmt::print("archives: zip {:.1f} MiB, backup {:.1f} MiB (backup / zip size {:.3f}; at most 1 compresses as well)\n",
               zip_bytes / 1048576.0, backup_bytes / 1048576.0, backup_bytes / zip_bytes);
    print("zip -6 -r", zip);
    print("create_project_backup", backup);
    print("unzip", unzip);
    print("restore_project_backup", restore);
    // The goals are only printed beside the ratios; nothing checks them, and the exit status stays
    // 0 whatever the figures.
    fmt::print("backup / zip time: {:.2f} (goal at most 0.70); backup peak RSS {:.1f} MiB (goal under 64)\n",
               backup.seconds / zip.seconds, backup.peak_rss_kib / 1024.0);
    fmt::print("restore / unzip time: {:.2f} (goal at most 1.30)\n", restore.seconds / unzip.seconds);
    fs::remove_all(folder);
    return 0;
}
