// The two task-pipeline reads the page issues on every view reload, on a
// large project: 5 000 tasks, 50 000 stream events and 20 000 attempt rows.
// Prints the median and 90th percentile of list_agent_events and of the
// attempt audit workspace, each as the engine operation alone and as the
// whole command (opening the project, the read, the JSON reply text), and, as
// the floor under the stream read, SQLite stepping the same rows without
// turning them into records. For the stream it also prints the reply text
// written straight from the rows beside the same text made through records
// and a generic value (the way every other reply is made), and a fold over
// the stream's views. The reply text and the folds of the cards and stages
// are read in partitions on several threads; the same reads in one pass
// stand beside them, with the ratios.
// Goal: under 50 ms each.
//
//   bench_task_pipeline [iterations] [parent folder]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"

#include "base/ids.h"
#include "care/overview.h"
#include "command/local_command.h"
#include "manuscript/project_outline.h"
#include "store/project.h"
#include "tasks/agent_cards.h"
#include "tasks/attempts.h"
#include "tasks/events.h"
#include "tasks/task_store.h"
#include "tasks/workflow_stages.h"

namespace {

using namespace folioxen;
namespace fs = std::filesystem;
using namespace folioxen::bench;

// These constants fix the seeded size. 5 000 tasks times 10 events gives 50 000 stream rows, and
// times 4 attempts gives 20 000 audit rows. The attempt total in the header line is computed from
// these constants, not read back.
constexpr int TASK_COUNT = 5000;
constexpr int EVENTS_PER_TASK = 10;
constexpr int ATTEMPTS_PER_TASK = 4;


// Turns a running second count into a UTC timestamp. Fixed-width, zero-padded fields make string
// order match time order, which the stream query's ORDER BY occurred_at relies on. Seeding uses at
// most 49 999 seconds, under one day, so the day field stays 11 and the hour at most 13. For
// example, second 3 725 gives hour 01, minute 02, second 05.
std::string bench_time(int second) {
    return fmt::format("2026-07-{:02}T{:02}:{:02}:{:02}Z", 11 + second / 86400, second / 3600 % 24,
                       second / 60 % 60, second % 60);
}

// Rows shaped like the pipeline's own, written in one transaction.
void seed(const OpenedProject& project) {
    // The event loop indexes this array directly by its counter, so it must hold at least
    // EVENTS_PER_TASK entries. Every task gets these ten types in this same order, including two
    // starts and two completions.
    static constexpr std::string_view EVENT_TYPES[] = {"task.created",   "task.queued",    "agent.started",
                                                       "task.paused",    "task.resumed",   "agent.started",
                                                       "task.completed", "task.retry_created", "artifact.committed",
                                                       "task.completed"};
    const std::string project_id = project.project_id();
    Connection connection = must(open_connection(project.db_path), "open_connection");
    // An immediate transaction takes the write lock at once. All 50 000 event and 20 000 attempt
    // inserts then commit together at the end rather than one by one.
    Transaction transaction = must(Transaction::begin(connection, TransactionBehavior::Immediate), "begin");
    int second = 0;
    for (int index = 0; index < TASK_COUNT; ++index) {
        // Zero-padding to five digits keeps keys unique and in index order. The task id comes from
        // stable_task_id applied to the project id and this key.
        const std::string key = fmt::format("bench-task-{:05}", index);
        const std::string task_id = stable_task_id(project_id, key);
        // Spreads tasks over forty sections: index 0 maps to section-1, index 39 to section-40,
        // and index 40 back to section-1.
        const std::string section_id = fmt::format("section-{}", index % 40 + 1);
        must(connection.execute("INSERT INTO tasks (id, project_id, stage, agent_role, status, idempotency_key, "
                                "charged_points, created_at) VALUES (?1, ?2, 'draft', 'write_agent', 'completed', "
                                "?3, 0, ?4)",
                                {task_id, project_id, key, bench_time(second)}),
             "task");
        must(connection.execute("INSERT INTO scheduled_task_metadata (task_id, section_id, output_contract_json, "
                                "created_at, updated_at) VALUES (?1, ?2, '{\"requiresArtifact\":true}', ?3, ?3)",
                                {task_id, section_id, bench_time(second)}),
             "metadata");
        // A record of the row just inserted, passed by address to each attempt audit insert below.
        // It lives for this loop body, which covers all four uses.
        const ScheduledTaskRecord task{.id = task_id,
                                       .project_id = project_id,
                                       .chapter_id = std::nullopt,
                                       .section_id = section_id,
                                       .stage = "draft",
                                       .agent_role = "write_agent",
                                       .status = "completed",
                                       .idempotency_key = key,
                                       .retry_of_task_id = std::nullopt,
                                       .output_contract = Json::object(),
                                       .estimated_points = std::nullopt,
                                       .authorized_points = std::nullopt,
                                       .charged_points = 0,
                                       .created_at = bench_time(second),
                                       .started_at = std::nullopt,
                                       .completed_at = std::nullopt,
                                       .error_code = std::nullopt,
                                       .input_artifact_ids = {},
                                       .allowed_source_ids = {},
                                       .forbidden_source_ids = {},
                                       .units = {}};
        // `second` advances once per event, so every event across all tasks has a distinct,
        // increasing timestamp. Task 0 uses seconds 0 to 9, task 1 uses 10 to 19.
        for (int event = 0; event < EVENTS_PER_TASK; ++event, ++second) {
            WorkbenchAgentEvent built = scheduler_event({.project_id = project_id,
                                                         .task_id = task_id,
                                                         .agent_id = "write_agent",
                                                         .event_type = std::string(EVENT_TYPES[event]),
                                                         .stage = "draft",
                                                         .message = "任务状态已变更",
                                                         .chapter_id = "chapter-1",
                                                         .section_id = section_id,
                                                         .artifact_id = std::nullopt,
                                                         .payload = {{"from", "queued"},
                                                                     {"to", "running"},
                                                                     {"errorCode", nullptr}}});
            // The event's time comes from the counter, so the stream's order is fixed by insertion
            // order.
            built.occurred_at = bench_time(second);
            must(insert_workbench_event(connection, built), "event");
        }
        // Runs after the event loop, when `second` is already one past the task's last event.
        // Attempts are stamped at that second and the three before it: for task 0 these are 10, 9,
        // 8 and 7. None is negative, since `second` is at least 10 here.
        for (int attempt = 0; attempt < ATTEMPTS_PER_TASK; ++attempt) {
            must(insert_task_attempt_audit(connection, {.task = &task,
                                                        .project_id = project_id,
                                                        .action = "complete_task",
                                                        .status = "succeeded",
                                                        .message = "任务已完成",
                                                        .started_at = bench_time(second - attempt),
                                                        .artifact_id = std::nullopt,
                                                        .artifact_version_id = std::nullopt,
                                                        .error_code = std::nullopt,
                                                        .finished_at = bench_time(second - attempt),
                                                        .payload = {{"from", "running"}, {"to", "completed"}}}),
                 "attempt");
        }
    }
    // The timed reads below see the seeded rows only once this commit succeeds.
    must(transaction.commit(), "commit");
}

}  // namespace

// Builds a fresh project and seeds it once. Each round then runs all reads in the same fixed
// order, and afterwards medians and 90th percentiles are printed.
int main(int argc, char** argv) {
    // Rounds default to 30 and never drop below 5. An argument of 2, or text that atoi reads as 0,
    // gives 5 rounds.
    const int iterations = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const fs::path folder = make_bench_folder(argc, argv);

    CreateProjectRequest request;
    request.name = "基准测试";
    const OpenedProject project = must(
        create_project_with_outline(folder / "project", request, InitialOutline{.chapter_title = "第一章"}),
        "create_project");
    // Seeding is timed once and only reported; no goal applies to it.
    const double seed_ms = time_ms([&] { seed(project); });

    // Times the whole command path: execute_local_command is given the project path and a null
    // payload, and the reply is written out as text. The byte count is returned but never used.
    const auto command = [&](std::string name) {
        LocalCommandResponse response = must(execute_local_command({.command = std::move(name),
                                                                    .project_path = project.root.string(),
                                                                    .search_root = std::nullopt,
                                                                    .payload = nullptr}),
                                             "command");
        return write_local_command_response(std::move(response)).size();
    };
    // These hold the last round's results for the printed labels; each round overwrites them.
    std::size_t written_bytes = 0;
    std::size_t generic_bytes = 0;
    std::size_t event_count = 0;
    std::int64_t attempt_count = 0;
    std::vector<double> events_step_only, events_operation, events_written, events_one_pass, events_generic,
        events_visit, events_command, cards_operation, cards_one_pass, stages_operation, stages_fold, stages_one_pass,
        overview_operation, audit_operation, audit_command;
    // A min_events threshold at the largest int64 value. The one-pass timings hand it to the folds
    // in place of the default partitioning.
    const EventStreamPartitioning one_pass{.min_events = std::numeric_limits<std::int64_t>::max()};
    for (int round = 0; round < iterations; ++round) {
        // The floor: a fresh connection steps every row of the same ordered query without reading
        // any column, so only SQLite's own work is timed.
        events_step_only.push_back(time_ms([&] {
            Connection connection = must(open_connection(project.db_path), "open_connection");
            Statement statement = must(connection.prepare("SELECT * FROM workbench_events WHERE project_id = ?1 "
                                                          "ORDER BY occurred_at, id"),
                                       "prepare");
            must(statement.bind({project.project_id()}), "bind");
            while (must(statement.step(), "step")) {
            }
        }));
        // Records only, with no reply text. The size taken here becomes the event count in the
        // header line.
        events_operation.push_back(
            time_ms([&] { event_count = must(list_agent_events(project), "list_agent_events").size(); }));
        events_written.push_back(time_ms([&] {
            written_bytes = must(list_agent_events_json(project), "list_agent_events_json").text.size();
        }));
        // The one-pass writer called directly on a fresh connection. Its text is discarded; only
        // the time counts.
        events_one_pass.push_back(time_ms([&] {
            Connection connection = must(open_connection(project.db_path), "open_connection");
            must(write_workbench_events_json(connection, project.project_id()), "write_workbench_events_json");
        }));
        // The generic path: records are held in a Json value and dumped compactly. Invalid UTF-8
        // is replaced rather than raising an exception, as nlohmann's error_handler_t::replace
        // does.
        events_generic.push_back(time_ms([&] {
            const Json value = must(list_agent_events(project), "list_agent_events");
            generic_bytes = value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
        }));
        // Summing the positive issue deltas makes the callback read a field of every view. The
        // total itself is never printed.
        events_visit.push_back(time_ms([&] {
            Connection connection = must(open_connection(project.db_path), "open_connection");
            std::int64_t issues = 0;
            must(visit_workbench_events(connection, project.project_id(),
                                        [&issues](const WorkbenchEventView& event) {
                                            add_positive_delta(issues, event.issue_delta);
                                        }),
                 "visit_workbench_events");
        }));
        events_command.push_back(time_ms([&] { command("list_agent_events"); }));
        // The cards operation as the page issues it, paired below with fold_agent_cards run with
        // the one-pass threshold on a fresh connection.
        cards_operation.push_back(time_ms([&] { must(get_agent_cards(project), "get_agent_cards"); }));
        cards_one_pass.push_back(time_ms([&] {
            Connection connection = must(open_connection(project.db_path), "open_connection");
            must(fold_agent_cards(connection, project.db_path, project.project_id(), one_pass), "fold_agent_cards");
        }));
        stages_operation.push_back(time_ms([&] { must(get_workflow_stages(project), "get_workflow_stages"); }));
        // Shared by the default and one-pass stage folds so both do the same connection setup.
        // Passing `{}` gives a default-constructed partitioning.
        const auto fold_stages = [&](const EventStreamPartitioning& partitioning) {
            Connection connection = must(open_connection(project.db_path), "open_connection");
            must(fold_workflow_stages(connection, project.db_path, project.project_id(), partitioning),
                 "fold_workflow_stages");
        };
        stages_fold.push_back(time_ms([&] { fold_stages({}); }));
        stages_one_pass.push_back(time_ms([&] { fold_stages(one_pass); }));
        overview_operation.push_back(time_ms([&] { must(get_project_overview(project), "get_project_overview"); }));
        // The item count printed in the audit label is taken from the workspace this operation
        // returns.
        audit_operation.push_back(time_ms([&] {
            attempt_count = must(get_task_attempt_audit_workspace(project), "audit").attempt_count;
        }));
        audit_command.push_back(time_ms([&] { command("get_task_attempt_audit_workspace"); }));
    }

    // The goal verdict looks at the median only; p90 is printed beside it for reference.
    const auto line = [](std::string_view name, const Figures& figures) {
        fmt::print("  {:<44} median {:8.2f} ms   p90 {:8.2f} ms   goal 50 ms: {}\n", name, figures.median_ms,
                   figures.p90_ms, figures.median_ms < 50 ? "met" : "missed");
    };
    // Task and attempt totals come from the constants, while the event count is what
    // list_agent_events returned in the last round.
    fmt::print("task pipeline reads: {} tasks, {} events, {} attempt rows (seeded in {:.0f} ms), {} rounds\n",
               TASK_COUNT, event_count, TASK_COUNT * ATTEMPTS_PER_TASK, seed_ms, iterations);
    line("stream rows stepped, no records (floor)", summarise(events_step_only));
    line("list_agent_events (operation, records)", summarise(events_operation));
    line("stream visited as views (fold)", summarise(events_visit));
    // A read in partitions beside the same read in one pass, with the ratio.
    const auto compared = [&line](std::string_view name, std::string_view single_name,
                                  const std::vector<double>& partitioned, const std::vector<double>& single) {
        const Figures parts = summarise(partitioned);
        const Figures whole = summarise(single);
        line(name, parts);
        line(single_name, whole);
        // A ratio above 1 means the partitioned read was faster. A one-pass median of 40 ms
        // against 20 ms partitioned prints 2.00.
        fmt::print("  {:<44} one pass / partitioned: {:.2f}\n", "", whole.median_ms / parts.median_ms);
    };
    // The byte count here is from the last round's direct write. Two lines down, the count from
    // the generic dump appears, so the two texts' sizes can be compared.
    compared(fmt::format("reply text from the rows ({} bytes)", written_bytes), "reply text from the rows, one pass",
             events_written, events_one_pass);
    line(fmt::format("reply text through records ({} bytes)", generic_bytes), summarise(events_generic));
    line("list_agent_events (command, reply text)", summarise(events_command));
    compared("get_agent_cards (operation)", "agent cards fold, one pass", cards_operation, cards_one_pass);
    line("get_workflow_stages (operation)", summarise(stages_operation));
    compared("workflow stages fold (no artifacts)", "workflow stages fold, one pass", stages_fold, stages_one_pass);
    line("get_project_overview (operation)", summarise(overview_operation));
    line(fmt::format("attempt audit workspace ({} items, operation)", attempt_count), summarise(audit_operation));
    line("get_task_attempt_audit_workspace (command)", summarise(audit_command));

    // The error_code overload makes a failed cleanup non-throwing, so the run still exits with 0.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
