// folioxen-task-seed: seeds and moves tasks of a project from a shell, for
// scripts and end-to-end checks. No engine command creates a task from
// scratch or moves one without running it, so this developer tool calls the
// engine's C++ entry points directly. Not part of the program.
//
//   folioxen-task-seed create <project folder> <idempotency key> <section id> <stage> <agent role>
//   folioxen-task-seed transition <project folder> <task id> <status> <event type> <message>
//
// Prints the task as one compact JSON line and exits 0; on an engine error
// prints the error's message on standard error and exits 1; bad arguments
// exit 2.

#include <iostream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "store/project.h"
#include "tasks/state_machine.h"
#include "tasks/task_creation.h"
#include "tasks/task_status.h"

namespace {

using namespace folioxen;

constexpr int EXIT_ENGINE_ERROR = 1;
constexpr int EXIT_USAGE = 2;

int usage() {
    std::cerr << "usage: folioxen-task-seed create <project> <key> <section id> <stage> <agent role>\n"
                 "       folioxen-task-seed transition <project> <task id> <status> <event type> <message>\n";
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

int create(const OpenedProject& project, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return usage();
    const std::string_view action = argv[1];
    if (action != "create" && action != "transition") return usage();
    auto project = open_project(argv[2]);
    if (!project) {
        std::cerr << project.error().message() << '\n';
        return EXIT_ENGINE_ERROR;
    }
    // The remaining arguments follow the project folder.
    return action == "create" ? create(*project, argv + 1) : transition(*project, argv + 1);
}
