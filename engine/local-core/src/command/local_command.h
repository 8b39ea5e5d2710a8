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

// A command's answer: the result record converted to a generic value (object
// keys in ascending byte order), or, for a reply too large to build as one
// first, that value's compact text written directly by its reader. Both forms
// reach the page as the same bytes.
class CommandData {
public:
    CommandData(Json value = nullptr) : value_(std::move(value)) {}  // NOLINT: a value is data

    // Text in the compact form with valid UTF-8 (see CompactJsonText).
    static CommandData written(std::string compact_text);

    // The data as a generic value; written text is parsed.
    Json value() const&;
    Json value() &&;

    // Appends the compact text of the data.
    void append_compact(std::string& out) const;

    // The written text, moved out; none when the data is a value.
    std::optional<std::string> take_written() &&;

private:
    Json value_;
    std::optional<std::string> compact_text_;
};

// The response envelope: `command` echoes the request, `data` is the answer.
struct LocalCommandResponse {
    std::string command;
    CommandData data;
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

// The same text, built in the block of the data's written text when it has
// one: a reply of many megabytes is then neither copied into a second block
// nor held twice.
std::string write_local_command_response(LocalCommandResponse&& response);

}  // namespace folioxen
