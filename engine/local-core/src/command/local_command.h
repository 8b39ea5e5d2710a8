#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace folioxen {

// The request envelope the page sends through the host.
struct LocalCommandRequest {
    std::string command;
    std::optional<std::string> project_path;  // `projectPath`; absent and null both mean none
    std::optional<std::string> search_root;   // `searchRoot`
    Json payload;                             // null when absent
};

// The response envelope: `command` echoes the request, `data` is the result
// record converted to a generic value (object keys in ascending byte order).
struct LocalCommandResponse {
    std::string command;
    Json data;
};

// Reads a request from a generic JSON value (object, or array by position).
// Failure: the JSON reader's message alone, e.g. "missing field `command`" or
// "invalid length 1, expected struct LocalCommandRequest with 4 elements"; the
// host wraps it in its own invalid-args text. The payload is moved out of
// `value`, never copied: most commands do not read it.
std::expected<LocalCommandRequest, std::string> read_local_command_request(Json value);

// The engine's one entry: runs one command on the calling thread. Never
// throws: an exception inside a command is answered as CommandAborted.
Result<LocalCommandResponse> execute_local_command(LocalCommandRequest request);

// Compact JSON text of a response: `command` first, then `data`.
std::string write_local_command_response(const LocalCommandResponse& response);

}  // namespace folioxen
