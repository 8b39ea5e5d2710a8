// What every engine command pays before its handler runs: opening an already
// migrated project. Prints the median (and 90th percentile) wall time of
// open_project and of its steps, and how much of it is the commit of the
// project row's refresh.
//
//   bench_open_project [iterations] [parent folder]
//
// The parent folder defaults to the system temporary folder; pass a folder on
// the disk the author would use, since the commit's cost is the disk's flush.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "manuscript/project_outline.h"
#include "store/migrations.h"
#include "store/project.h"
#include "bench_support.h"
#include "support/test_clock.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using namespace folioxen::bench;

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    const fs::path folder = bench::make_bench_folder(argc, argv);

    CreateProjectRequest request;
    request.name = "基准测试";
    request.target_words = 80000;
    const OpenedProject project = must(
        create_project_with_outline(folder / "project", request, InitialOutline{.chapter_title = "第一章"}),
        "create_project");
    for (int warm = 0; warm < 5; ++warm) must(open_project(project.root), "open_project");

    // Every command lands in a later second than the one before, so the row's
    // updated_at changes each time. (Within one second the row's bytes do not
    // change and SQLite skips the write, which would make the commit look free.)
    std::int64_t second = 0;
    const auto next_second = [&] {
        ++second;
        folioxen::testing::set_test_clock(fmt::format("2026-07-{:02}T{:02}:{:02}:{:02}Z", 11 + second / 86400,
                                                      second / 3600 % 24, second / 60 % 60, second % 60));
    };

    std::vector<double> open_total, open_same_second, checks_and_manifest, connect, schema_load, migrate, upsert_autocommit,
        upsert_statement, upsert_commit;
    for (int round = 0; round < iterations; ++round) {
        next_second();
        open_total.push_back(time_ms([&] { must(open_project(project.root), "open_project"); }));
        open_same_second.push_back(time_ms([&] { must(open_project(project.root), "open_project"); }));

        // The same steps one by one.
        checks_and_manifest.push_back(time_ms([&] {
            must(ensure_open_project_target(project.root), "target check");
            must(read_manifest(project.root / PROJECT_MANIFEST_FILE_NAME), "read_manifest");
            must(ensure_project_dirs(project.root), "ensure_project_dirs");
        }));
        std::optional<Connection> connection;
        connect.push_back(time_ms([&] { connection.emplace(must(open_connection(project.db_path), "open")); }));
        schema_load.push_back(
            time_ms([&] { must(connection->prepare("SELECT version FROM schema_migrations"), "prepare"); }));
        migrate.push_back(time_ms([&] { must(migrate_local_db(*connection), "migrate"); }));
        next_second();
        upsert_autocommit.push_back(
            time_ms([&] { must(upsert_project_row(*connection, project.root, project.manifest), "upsert"); }));

        // The upsert split into its statement and its commit.
        next_second();
        must(connection->execute_script("BEGIN DEFERRED;"), "begin");
        upsert_statement.push_back(
            time_ms([&] { must(upsert_project_row(*connection, project.root, project.manifest), "upsert"); }));
        upsert_commit.push_back(time_ms([&] { must(connection->execute_script("COMMIT;"), "commit"); }));
    }

    const Figures total = summarise(open_total);
    const Figures commit = summarise(upsert_commit);
    const auto line = [](std::string_view name, const Figures& figures) {
        fmt::print("  {:<38} median {:8.3f} ms   p90 {:8.3f} ms\n", name, figures.median_ms, figures.p90_ms);
    };
    fmt::print("open_project on an up-to-date project, {} rounds, in {}\n", iterations, folder.string());
    line("open_project (whole)", total);
    line("open_project again in the same second", summarise(open_same_second));
    line("target checks + manifest + folders", summarise(checks_and_manifest));
    line("open_connection", summarise(connect));
    line("first prepare (reads the schema)", summarise(schema_load));
    line("migrate_local_db (nothing to do)", summarise(migrate));
    line("upsert_project_row (autocommit)", summarise(upsert_autocommit));
    line("  upsert statement in transaction", summarise(upsert_statement));
    line("  its COMMIT", commit);
    fmt::print("  commit share of open_project: {:.1f} % (median commit / median open)\n",
               100.0 * commit.median_ms / total.median_ms);

    folioxen::testing::set_test_clock(std::nullopt);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
