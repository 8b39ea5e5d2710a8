#pragma once

#include <span>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen {

// Runs one command's steps for a request whose name has already matched, and
// returns the response's `data`.
using CommandHandler = Result<CommandData> (*)(const LocalCommandRequest& request);

// One row of the command table.
struct CommandRow {
    std::string_view name;  // matched byte for byte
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
