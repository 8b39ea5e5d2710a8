#pragma once

// Routes the page's calls to the eight native commands: exact, case-sensitive
// names; arguments read from the call's argument object before the command
// runs, each refusal in the framework's own words.

#include <string>
#include <string_view>

#include "commands.h"

namespace folioxen::host {

// What a command may use besides its arguments: the managed state, where the
// dialogs open, and the window that modal dialogs belong to (null in tests
// without a display).
struct CommandContext {
    RecentProjectsState& recent_projects;
    DialogFolders& dialog_folders;
    GtkWindow* parent_window = nullptr;
};

// Answers one call: the command's value as compact JSON text, or the text the
// call is refused with ("Command {} not found" for a name that is not one of
// the eight; "invalid args `{}` for command `{}`: {}" for unreadable
// arguments, in which case the command does not run).
CommandResult<std::string> answer_host_command(std::string_view name, const Json& arguments,
                                               CommandContext& context);

}  // namespace folioxen::host
