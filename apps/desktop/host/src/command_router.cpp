#include "command_router.h"

#include <fmt/format.h>

#include "base/json.h"

namespace folioxen::host {

namespace {

std::string invalid_arguments(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The value of one required key of the call's argument object.
CommandResult<const Json*> required_argument(const Json& arguments, std::string_view key, std::string_view command) {
    if (arguments.is_object()) {
        if (const auto found = arguments.find(key); found != arguments.end()) return &*found;
    }
    return std::unexpected(
        invalid_arguments(key, command, fmt::format("command {} missing required key {}", command, key)));
}

CommandResult<std::string> text_argument(const Json& arguments, std::string_view key, std::string_view command) {
    const Json* value = TRY(required_argument(arguments, key, command));
    if (!value->is_string()) {
        return std::unexpected(invalid_arguments(
            key, command, fmt::format("invalid type: {}, expected a string", describe_json_value(*value))));
    }
    return value->get<std::string>();
}

// `request` of folioxen_reveal_path: an object whose `path` is text; other
// keys are ignored.
CommandResult<std::string> reveal_request_argument(const Json& arguments, std::string_view command) {
    const Json& request = *TRY(required_argument(arguments, "request", command));
    if (!request.is_object()) {
        return std::unexpected(invalid_arguments(
            "request", command,
            fmt::format("invalid type: {}, expected struct RevealPathRequest", describe_json_value(request))));
    }
    const auto path = request.find("path");
    if (path == request.end()) return std::unexpected(invalid_arguments("request", command, "missing field `path`"));
    if (!path->is_string()) {
        return std::unexpected(invalid_arguments(
            "request", command, fmt::format("invalid type: {}, expected a string", describe_json_value(*path))));
    }
    return path->get<std::string>();
}

// The optional `startFolder` of folioxen_pick_project_directory. The dialog
// never fails, so anything but a text (absent, null, another type) counts as
// no start folder.
std::optional<std::string> start_folder_argument(const Json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const auto found = arguments.find("startFolder");
    if (found == arguments.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Compact JSON text of an answer. Paths reach here through path_to_string and
// report values come from the JSON reader, so every text is valid UTF-8; the
// replacing handler only keeps a stray byte from ever refusing an answer.
std::string to_answer_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

template <typename T>
CommandResult<std::string> answered(CommandResult<T> result) {
    if constexpr (std::is_void_v<T>) {
        TRY(std::move(result));
        return std::string("null");
    } else {
        return to_answer_text(Json(TRY(std::move(result))));
    }
}

}  // namespace

CommandResult<std::string> answer_host_command(std::string_view name, const Json& arguments,
                                               CommandContext& context) {
    if (name == "folioxen_pick_project_directory") {
        const std::optional<std::string> chosen = folioxen_pick_project_directory(
            context.parent_window, context.dialog_folders, start_folder_argument(arguments));
        return chosen ? to_answer_text(Json(*chosen)) : std::string("null");
    }
    if (name == "folioxen_pick_source_files") {
        return to_answer_text(Json(folioxen_pick_source_files(context.parent_window, context.dialog_folders)));
    }
    if (name == "folioxen_reveal_path") {
        return answered(folioxen_reveal_path(TRY(reveal_request_argument(arguments, name))));
    }
    if (name == "folioxen_record_recent_project") {
        const std::string path = TRY(text_argument(arguments, "path", name));
        return answered(folioxen_record_recent_project(path, context.recent_projects));
    }
    if (name == "folioxen_list_recent_projects") return answered(folioxen_list_recent_projects(context.recent_projects));
    if (name == "folioxen_read_release_readiness") return answered(folioxen_read_release_readiness());
    if (name == "folioxen_read_launch_handoff") return answered(folioxen_read_launch_handoff());
    if (name == "folioxen_local_command") {
        const Json* value = TRY(required_argument(arguments, "request", name));
        auto request = read_local_command_request(*value);
        if (!request) return std::unexpected(invalid_arguments("request", name, request.error()));
        return folioxen_local_command(*std::move(request));
    }
    return std::unexpected(fmt::format("Command {} not found", name));
}

}  // namespace folioxen::host
