#pragma once

// Runs an outside tool from a test: the arguments go to the program as they
// are (no shell, so nothing needs quoting), standard input is the given text,
// and standard output and error are read back whole.

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

extern char** environ;

namespace folioxen::testing {

struct ToolRun {
    int exit_status = -1;  // -1 when the tool did not start or was ended by a signal
    std::string output;
    std::string errors;
};

// Runs `arguments` (the program, found on PATH, then its arguments).
inline ToolRun run_tool(const std::vector<std::string>& arguments, std::string_view input = {}) {
    TempFolder folder;
    const std::filesystem::path in = folder / "stdin", out = folder / "stdout", err = folder / "stderr";
    write_text(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = arguments.empty() ? EINVAL : posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {.exit_status = -1, .output = {}, .errors = std::strerror(spawned)};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {.exit_status = -1, .output = {}, .errors = std::strerror(errno)};
    }
    return {.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1, .output = read_text(out), .errors = read_text(err)};
}

// The standard output of a tool that must succeed: a tool that does not
// start or exits non-zero fails the calling test, naming the command and
// what it wrote to standard error.
inline std::string tool_output(const std::vector<std::string>& arguments, std::string_view input = {}) {
    ToolRun run = run_tool(arguments, input);
    if (run.exit_status != 0) {
        std::string command;
        for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + argument;
        ADD_FAILURE() << command << " exited with " << run.exit_status << ": " << run.errors;
    }
    return std::move(run.output);
}

}  // namespace folioxen::testing
