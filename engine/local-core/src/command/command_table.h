#pragma once

#include <span>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen {

// The order of steps a command follows (each shape's template in
// command_steps.h spells them out).
enum class CommandShape {
    Read,         // open the project; call; payload ignored
    Payload,      // read the payload record; open the project; call
    TaskControl,  // read the task id payload; open the project; trim and check the id; call
    Status,       // open the project; call; answer {"status": ...}
    Own,          // steps of its own, in its handler
};

std::string_view to_string(CommandShape shape);

// Runs one command's steps for a request whose name has already matched, and
// returns the response's `data`.
using CommandHandler = Result<CommandData> (*)(const LocalCommandRequest& request);

// One row of the command table.
struct CommandRow {
    std::string_view name;  // matched byte for byte
    int subsystem;          // the subsystem owning the operation (1, 4, 5, 6, 7 or 8)
    CommandShape shape;
    CommandHandler handler;
};

// Every routed command, in the order of the page's command list.
std::span<const CommandRow> command_table();

// Runs the handler; an exception escaping it becomes CommandAborted naming
// the command, so none crosses the engine's boundary.
Result<CommandData> run_command_handler(CommandHandler handler, const LocalCommandRequest& request);

// The row named exactly `name` (no trimming, no case folding), or null.
const CommandRow* find_command(std::string_view name);

}  // namespace folioxen
