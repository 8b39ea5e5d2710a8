#pragma once

// The steps every command is built from, and the shapes that chain them.
// Each step either yields its value or ends the command with its error;
// nothing an earlier step did is undone (opening a project may already have
// migrated its database).

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "command/local_command.h"
#include "command/payloads.h"
#include "store/project.h"
#include "tasks/simulation.h"

namespace folioxen {

// The pseudo paths of the dispatcher's JSON failures.
std::filesystem::path command_payload_path(std::string_view command);  // "<local-command-payload:{}>"
inline constexpr std::string_view COMMAND_RESPONSE_PATH = "<local-command-response>";

// `open_project` of `projectPath` as given (a relative path is relative to the
// process's current folder). Absent: InvalidLocalCommandRequest
// "{command} requires projectPath".
Result<OpenedProject> open_command_project(const LocalCommandRequest& request);

// `searchRoot`, or InvalidLocalCommandRequest "{command} requires searchRoot".
Result<std::filesystem::path> required_search_root(const LocalCommandRequest& request);

// The task id with Unicode White_Space removed at both ends; nothing left is
// InvalidLocalCommandRequest "{command} requires taskId".
Result<std::string> required_task_id(std::string_view task_id, std::string_view command);

// An absolute path unchanged; a relative one joined to the project's root.
// Existence is not checked.
std::filesystem::path resolve_command_path(const std::filesystem::path& project_root,
                                           const std::filesystem::path& path);

// Exact, case-sensitive, untrimmed: "normal"/"normal_complete",
// "gate_failed"/"gate_failure", "stale"/"stale_propagation". Anything else is
// InvalidLocalCommandRequest "unknown demo scenario: {}" with the name as given.
Result<DemoScenario> parse_demo_scenario(std::string_view name);

// Limits the dispatcher fills in when a payload has none.
inline constexpr std::int64_t DEFAULT_SEARCH_LIMIT = 20;
inline constexpr std::int64_t DEFAULT_ACTIVITY_LIMIT = 100;

// What retry_stale_section settles before the project is opened: the section
// id and the reason, both trimmed of Unicode White_Space, the reason
// defaulting to "stale remediation rerun" when absent or blank, and the
// idempotency key "retry-stale-section:{section id}".
struct StaleSectionRetry {
    std::string section_id;
    std::string idempotency_key;
    std::string reason;
};

// A blank section id is InvalidLocalCommandRequest
// "retry_stale_section requires sectionId".
Result<StaleSectionRetry> prepare_stale_section_retry(const RetryStaleSectionCommandPayload& payload);

// Reads the request's payload into the command's payload record. Failure:
// JsonAtPath at "<local-command-payload:{command}>" with the reader's message.
template <DescribedRecord Payload>
Result<Payload> command_payload(const LocalCommandRequest& request) {
    auto payload = read_json_record<Payload>(request.payload);
    if (!payload) return fail(LocalCoreError::json_at_path(command_payload_path(request.command), payload.error()));
    return std::move(*payload);
}

// Checks a converted value before it is answered. Record texts come from JSON
// and the database, which hold UTF-8; only file-system paths can carry other
// bytes, so a failure reads "path contains invalid UTF-8 characters".
Result<Json> checked_command_value(Json value);

// Converts a result record (through its `to_json`) into the response's `data`.
// Failure: JsonAtPath at "<local-command-response>" with the writer's message.
template <typename Record>
Result<Json> command_value(const Record& record) {
    Json value;
    try {
        value = record;
    } catch (const nlohmann::json::exception& error) {
        return fail(LocalCoreError::json_at_path(COMMAND_RESPONSE_PATH, error.what()));
    }
    return checked_command_value(std::move(value));
}

// Takes the text a reader wrote itself as the response's `data`. Failure: the
// JsonAtPath of checked_command_value when a string in it held invalid UTF-8.
Result<CommandData> command_value(CompactJsonText written);

// The reply of the commands that answer a status word: {"status": "<status>"}.
Json status_reply(std::string_view status);

// Shapes. Each is a complete handler for a command-table row, generic over
// the operation it calls (a free function or member taking the project first).

// read: open the project, call the operation, convert its record. `payload`
// is never looked at.
template <auto Operation>
Result<CommandData> read_command(const LocalCommandRequest& request) {
    OpenedProject project = TRY(open_command_project(request));
    return command_value(TRY(std::invoke(Operation, std::as_const(project))));
}

// payload: read the payload first (a bad payload is reported even without
// `projectPath`), then open the project and call the operation with it.
template <typename Payload, auto Operation>
Result<CommandData> payload_command(const LocalCommandRequest& request) {
    Payload payload = TRY(command_payload<Payload>(request));
    OpenedProject project = TRY(open_command_project(request));
    return command_value(TRY(std::invoke(Operation, std::as_const(project), std::as_const(payload))));
}

// task control: the TaskIdCommandPayload, then the project, and only then the
// blank-id check, so a blank `taskId` is refused after opening (and migrating)
// the project. The operation gets the trimmed id.
template <auto Operation>
Result<CommandData> task_control_command(const LocalCommandRequest& request) {
    TaskIdCommandPayload payload = TRY(command_payload<TaskIdCommandPayload>(request));
    OpenedProject project = TRY(open_command_project(request));
    std::string task_id = TRY(required_task_id(payload.task_id, request.command));
    return command_value(TRY(std::invoke(Operation, std::as_const(project), std::as_const(task_id))));
}

// status: open the project, call the operation, release the project, and only
// after the operation succeeded answer {"status": Status}.
template <auto Operation, const std::string_view& Status>
Result<CommandData> status_command(const LocalCommandRequest& request) {
    {
        OpenedProject project = TRY(open_command_project(request));
        TRY(std::invoke(Operation, std::as_const(project)));
    }
    return status_reply(Status);
}

}  // namespace folioxen
