// The task executor and stale remediation views on a large project: 5 000
// tasks over 40 sections (half of them owing an artifact, statuses mixed)
// and 2 000 stale artifacts, each marked by one propagation of a changed
// source. Prints the median and 90th percentile of the execution workspace,
// the remediation workspace and the artifact submission workspace, each as
// the engine operation alone and as the whole command, and the time of the
// propagation that wrote the 2 000 marks. Goal: under 50 ms each.
//
//   bench_task_execution [iterations] [parent folder]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "base/ids.h"
#include "command/local_command.h"
#include "manuscript/project_outline.h"
#include "store/project.h"
#include "tasks/execution_workspace.h"
#include "tasks/stale_remediation.h"
#include "tasks/staleness.h"
#include "tasks/task_store.h"
#include "tasks/task_submission.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using namespace folioxen::bench;

constexpr int TASK_COUNT = 5000;
constexpr int SECTION_COUNT = 40;
constexpr int STALE_ARTIFACT_COUNT = 2000;
// The single source that every stale artifact depends on, so one propagation from it marks all 2
// 000.
constexpr std::string_view SOURCE_ID = "src_bench";

// Turns a count of seconds into a timestamp string; for example 3 661 gives hour 01, minute 01,
// second 01. Days advance every 86 400 seconds, so different counts give different strings.
std::string bench_time(int second) {
    return fmt::format("2026-07-{:02}T{:02}:{:02}:{:02}Z", 11 + second / 86400, second / 3600 % 24,
                       second / 60 % 60, second % 60);
}

void seed_sections_and_artifacts(Connection& connection, const std::string& project_id) {
    // Takes whichever chapter the first row gives, or the empty string when there is none.
    const std::string chapter_id = must(query_single_text(connection, "SELECT id FROM chapters LIMIT 1", {}),
                                        "chapter")
                                       .value_or("");
    // Only section-4 to section-40 are inserted here. The tasks and the update below refer to
    // section-1 to section-40.
    for (int index = 4; index <= SECTION_COUNT; ++index) {
        must(connection.execute("INSERT INTO sections (id, chapter_id, sort_order, heading) VALUES (?1, ?2, ?3, ?4)",
                                {fmt::format("section-{}", index), chapter_id, index, fmt::format("分节 {}", index)}),
             "section");
    }
    must(connection.execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, "
                            "send_policy, created_at, updated_at) VALUES (?1, ?2, 'sources/a.md', 'md', 'h', "
                            "'parsed', 'local_only', ?3, ?3)",
                            {SOURCE_ID, project_id, bench_time(0)}),
         "source");
    // Every artifact gets a fresh random id and a dependency on SOURCE_ID. The first 40 also
    // become the current artifacts of section-1 to section-40.
    for (int index = 0; index < STALE_ARTIFACT_COUNT; ++index) {
        const std::string artifact_id = random_uuid_text();
        must(connection.execute("INSERT INTO artifacts (id, project_id, artifact_type, path, current_version) "
                                "VALUES (?1, ?2, 'draft', ?3, 1)",
                                {artifact_id, project_id, fmt::format("artifacts/bench/{:05}.md", index)}),
             "artifact");
        must(connection.execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) "
                                "VALUES (?1, ?2, ?3)",
                                {artifact_id, SOURCE_ID, bench_time(0)}),
             "dependency");
        if (index < SECTION_COUNT) {
            must(connection.execute("UPDATE sections SET current_artifact_id = ?1 WHERE id = ?2",
                                    {artifact_id, fmt::format("section-{}", index + 1)}),
                 "current artifact");
        }
    }
}

void seed_tasks(Connection& connection, const std::string& project_id) {
    // completed appears twice among the eight entries. With index % 8 it covers 1 250 of the 5 000
    // tasks, and each other status covers 625.
    static constexpr std::string_view STATUSES[] = {"queued", "running", "completed", "paused", "cancelled",
                                                    "failed", "retrying", "completed"};
    for (int index = 0; index < TASK_COUNT; ++index) {
        const std::string key = fmt::format("bench-task-{:05}", index);
        // The id comes from the project and the key, so the same index always yields the same task
        // id.
        const std::string task_id = stable_task_id(project_id, key);
        must(connection.execute("INSERT INTO tasks (id, project_id, chapter_id, stage, agent_role, status, "
                                "idempotency_key, created_at) VALUES (?1, ?2, 'chapter-1', 'draft', 'write_agent', "
                                "?3, ?4, ?5)",
                                {task_id, project_id, STATUSES[index % 8], key, bench_time(index)}),
             "task");
        must(connection.execute("INSERT INTO scheduled_task_metadata (task_id, section_id, output_contract_json, "
                                "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                                {task_id, fmt::format("section-{}", index % SECTION_COUNT + 1),
                                 index % 2 == 0 ? "{\"requiresArtifact\":true}" : "{}", bench_time(index)}),
             "metadata");
        // Each task gets exactly one queued unit at order 0.
        must(connection.execute("INSERT INTO task_units (id, task_id, unit_type, unit_order, label, status) "
                                "VALUES (?1, ?2, 'draft', 0, 'draft', 'queued')",
                                {stable_task_unit_id(task_id, 0), task_id}),
             "unit");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // At least five rounds, so the median and p90 rest on several samples.
    const int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const fs::path folder = make_bench_folder(argc, argv);

    CreateProjectRequest request;
    request.name = "基准测试";
    const OpenedProject project = must(
        create_project_with_outline(folder / "project", request, InitialOutline{.chapter_title = "第一章"}),
        "create_project");
    const std::string project_id = project.project_id();
    double propagation_ms = 0;
    {
        Connection connection = must(open_connection(project.db_path), "open_connection");
        // All seeding runs in one immediate transaction with a single commit.
        Transaction transaction = must(Transaction::begin(connection, TransactionBehavior::Immediate), "begin");
        seed_sections_and_artifacts(connection, project_id);
        seed_tasks(connection, project_id);
        must(transaction.commit(), "commit");
        // The marking gets its own transaction, and its commit sits outside the timing, so
        // propagation_ms covers only the statements that write the marks.
        Transaction marking = must(Transaction::begin(connection, TransactionBehavior::Immediate), "begin");
        propagation_ms = time_ms([&] { must(mark_source_dependents_stale(connection, SOURCE_ID), "propagation"); });
        must(marking.commit(), "commit");
    }

    // Runs a whole named command against the project folder with no payload, so its time includes
    // everything the command does around the operation.
    const auto command = [&](std::string name) {
        return must(execute_local_command({.command = std::move(name),
                                           .project_path = project.root.string(),
                                           .search_root = std::nullopt,
                                           .payload = nullptr}),
                    "command");
    };
    std::int64_t execution_items = 0, remediation_items = 0, submission_items = 0;
    std::vector<double> execution_operation, execution_command, remediation_operation, remediation_command,
        submission_operation, submission_command;
    // Each round times the operation and then the command for each view in turn, so both see the
    // same state.
    for (int round = 0; round < iterations; ++round) {
        execution_operation.push_back(time_ms(
            [&] { execution_items = must(get_task_execution_workspace(project), "execution").item_count; }));
        execution_command.push_back(time_ms([&] { command("get_task_execution_workspace"); }));
        remediation_operation.push_back(time_ms(
            [&] { remediation_items = must(get_stale_remediation_workspace(project), "remediation").item_count; }));
        remediation_command.push_back(time_ms([&] { command("get_stale_remediation_workspace"); }));
        submission_operation.push_back(time_ms([&] {
            submission_items = must(get_task_artifact_submission_workspace(project), "submission").item_count;
        }));
        submission_command.push_back(time_ms([&] { command("get_task_artifact_submission_workspace"); }));
    }

    const auto line = [](std::string_view name, const Figures& figures) {
        // The verdict uses the median only; p90 is printed but not judged.
        fmt::print("  {:<50} median {:8.2f} ms   p90 {:8.2f} ms   goal 50 ms: {}\n", name, figures.median_ms,
                   figures.p90_ms, figures.median_ms < 50 ? "met" : "missed");
    };
    fmt::print("task execution views: {} tasks, {} stale artifacts ({} marks written in {:.1f} ms), {} rounds\n",
               TASK_COUNT, remediation_items, STALE_ARTIFACT_COUNT, propagation_ms, iterations);
    line(fmt::format("execution workspace ({} items, operation)", execution_items), summarise(execution_operation));
    line("get_task_execution_workspace (command)", summarise(execution_command));
    line(fmt::format("stale remediation workspace ({} items, operation)", remediation_items),
         summarise(remediation_operation));
    line("get_stale_remediation_workspace (command)", summarise(remediation_command));
    line(fmt::format("submission workspace ({} items, operation)", submission_items), summarise(submission_operation));
    line("get_task_artifact_submission_workspace (command)", summarise(submission_command));

    std::error_code ignored;
    // Cleanup errors go to the ignored error code, so a failed removal does not end the program
    // with an error.
    fs::remove_all(folder, ignored);
    return 0;
}
