// folioxen-task-seed: seeds and moves tasks of a project from a shell, for
// scripts and end-to-end checks. No engine command creates a task from
// scratch or moves one without running it, so this developer tool calls the
// engine's C++ entry points directly. Not part of the program.
//
//   folioxen-task-seed create <project folder> <idempotency key> <section id> <stage> <agent role> [<contract JSON>]
//   folioxen-task-seed transition <project folder> <task id> <status> <event type> <message>
//   folioxen-task-seed mark-source-stale <project folder> <source id>
//
// mark-source-stale runs the staleness propagation of a changed source in a
// committed transaction of its own, as the source import would, and prints
// {"staleArtifactCount": N}.
//
// Prints the task as one compact JSON line and exits 0; on an engine error
// prints the error's message on standard error and exits 1; bad arguments
// exit 2.

#include <iostream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "store/project.h"
#include "store/db.h"
#include "tasks/staleness.h"
#include "tasks/state_machine.h"
#include "tasks/task_creation.h"
#include "tasks/task_status.h"

namespace {

using namespace folioxen;

constexpr int EXIT_ENGINE_ERROR = 1;
constexpr int EXIT_USAGE = 2;

int usage() {
    std::cerr << "usage: folioxen-task-seed create <project> <key> <section id> <stage> <agent role> [<contract>]\n"
                 "       folioxen-task-seed transition <project> <task id> <status> <event type> <message>\n"
                 "       folioxen-task-seed mark-source-stale <project> <source id>\n";
    return EXIT_USAGE;
}

int print_task(const Result<ScheduledTaskRecord>& task) {
    if (!task) {
        std::cerr << task.error().message() << '\n';
        return EXIT_ENGINE_ERROR;
    }
    const Json line = {{"taskId", task->id},
                       {"idempotencyKey", task->idempotency_key},
                       {"sectionId", task->section_id ? Json(*task->section_id) : Json(nullptr)},
                       {"stage", task->stage},
                       {"agentRole", task->agent_role},
                       {"status", task->status},
                       {"retryOfTaskId", task->retry_of_task_id ? Json(*task->retry_of_task_id) : Json(nullptr)}};
    std::cout << line.dump() << '\n';
    return 0;
}

int create(const OpenedProject& project, char** argv, int argc) {
    auto stage = parse_workflow_stage(argv[4]);
    auto role = parse_agent_role(argv[5]);
    if (!stage || !role) {
        std::cerr << (stage ? role.error().message() : stage.error().message()) << '\n';
        return EXIT_USAGE;
    }
    CreateScheduledTaskInput input;
    input.idempotency_key = argv[2];
    input.section_id = argv[3];
    input.stage = *stage;
    input.agent_role = *role;
    if (argc == 7) {
        auto contract = parse_json(argv[6], "<contract>");
        if (!contract) {
            std::cerr << contract.error().message() << '\n';
            return EXIT_USAGE;
        }
        input.output_contract = std::move(*contract);
    }
    return print_task(create_scheduled_task(project, input));
}

int transition(const OpenedProject& project, char** argv) {
    auto status = parse_task_status(argv[3]);
    if (!status) {
        std::cerr << status.error().message() << '\n';
        return EXIT_USAGE;
    }
    return print_task(transition_scheduled_task(project, argv[2], *status, std::nullopt, argv[4], argv[5]));
}

Result<std::int64_t> mark_source_stale(const OpenedProject& project, std::string_view source_id) {
    Connection connection = TRY(open_connection(project.db_path));
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    const std::int64_t count = TRY(mark_source_dependents_stale(connection, source_id));
    TRY(transaction.commit());
    return count;
}

bool arguments_fit(std::string_view action, int argc) {
    if (action == "create") return argc == 7 || argc == 8;
    if (action == "transition") return argc == 7;
    if (action == "mark-source-stale") return argc == 4;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !arguments_fit(argv[1], argc)) return usage();
    const std::string_view action = argv[1];
    auto project = open_project(argv[2]);
    if (!project) {
        std::cerr << project.error().message() << '\n';
        return EXIT_ENGINE_ERROR;
    }
    // The remaining arguments follow the project folder.
    if (action == "create") return create(*project, argv + 1, argc - 1);
    if (action == "transition") return transition(*project, argv + 1);
    auto count = mark_source_stale(*project, argv[3]);
    if (!count) {
        std::cerr << count.error().message() << '\n';
        return EXIT_ENGINE_ERROR;
    }
    std::cout << Json({{"staleArtifactCount", *count}}).dump() << '\n';
    return 0;
}
