/*
 * Turns a parsed JSON request into a reply. read_local_command_request fills the request record.
 * execute_local_command looks up the request's handler and runs it. write_local_command_response
 * then wraps the handler's data in a {"command":…,"data":…} envelope. CommandData carries either a
 * Json value or compact text that a reader has already written, and the writers splice that text
 * in without parsing it. The shared step helpers of command_steps.h live here too: opening the
 * request's project, trimming ids, resolving paths and checking that replies hold valid UTF-8.
 */
#include "command/local_command.h"

#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"
#include "command/command_steps.h"
#include "command/command_table.h"
#include "base/json_record.h"

namespace folioxen {

template <>
struct RecordSchema<LocalCommandRequest> {
    static constexpr std::string_view name = "LocalCommandRequest";
    // The fourth key is payload. read_local_command_request takes index 3 of an array request as
    // its payload, so this key order and that index must agree.
    static constexpr auto keys = std::tuple{
        required_key("command", &LocalCommandRequest::command),
        optional_key("projectPath", &LocalCommandRequest::project_path),
        optional_key("searchRoot", &LocalCommandRequest::search_root),
        defaulted_key("payload", &LocalCommandRequest::payload),
    };
};

// Taking the payload out before reading the record keeps it from being copied. It is moved into
// the request only on success; on failure it is dropped along with the error.
std::expected<LocalCommandRequest, std::string> read_local_command_request(Json value) {
    // The payload leaves a null in its place, which the record reader takes
    // as it would take the payload itself (any value is a payload).
    Json payload;
    if (value.is_object()) {
        if (const auto found = value.find("payload"); found != value.end()) payload = std::move(*found);
    } else if (value.is_array() && value.size() > 3) {
        payload = std::move(value[3]);
    }
    auto request = read_json_record<LocalCommandRequest>(value);
    // A request that had no payload therefore ends with a null payload, whatever default the
    // record reader gave the key.
    if (request) request->payload = std::move(payload);
    return request;
}

// The lookup comes first, so an unknown name fails without opening any project.
Result<LocalCommandResponse> execute_local_command(LocalCommandRequest request) {
    const CommandRow* row = find_command(request.command);
    if (row == nullptr) {
        return fail(LocalCoreError::invalid_local_command_request(fmt::format("unknown command: {}", request.command)));
    }
    // Handler errors pass through unchanged; run_command_handler converts only exceptions.
    CommandData data = TRY(run_command_handler(row->handler, request));
    // The request is taken by value so that its command string can be moved into the response
    // here.
    return LocalCommandResponse{.command = std::move(request.command), .data = std::move(data)};
}

// value_ stays null; the writers below copy this text as is, without parsing it.
CommandData CommandData::written(std::string compact_text) {
    CommandData data;
    data.compact_text_ = std::move(compact_text);
    return data;
}

// Written data is parsed anew on every call, so each call costs a full parse of the text.
Json CommandData::value() const& {
    return compact_text_ ? Json::parse(*compact_text_) : value_;
}

Json CommandData::value() && {
    return compact_text_ ? Json::parse(*compact_text_) : std::move(value_);
}

// dump(-1) writes without indentation, and the replace handler turns invalid UTF-8 into U+FFFD
// instead of throwing.
void CommandData::append_compact(std::string& out) const {
    if (compact_text_) {
        // Room for the text and the envelope's closing brace in one block: a
        // reply of many megabytes is then copied once, not grown by doubling.
        out.reserve(out.size() + compact_text_->size() + 1);
        out += *compact_text_;
    }
    else out += value_.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// This leaves compact_text_ empty, so the data afterwards reads as value_, which is null for
// written data.
std::optional<std::string> CommandData::take_written() && {
    return std::exchange(compact_text_, std::nullopt);
}

namespace {

// The envelope up to its data. Its key order is fixed (`command`, then
// `data`), so it is written by hand around the compact text of `data`. Both
// parts hold valid UTF-8 (the command came from JSON; `data` passed
// command_value, or its writer checked every string), so the replacement
// handler never changes anything here.
std::string envelope_head(const std::string& command) {
    std::string text = R"({"command":)";
    // Dumping through Json escapes the name, so a command a"b is written as "a\"b".
    text += Json(command).dump(-1, ' ', false, Json::error_handler_t::replace);
    text += R"(,"data":)";
    return text;
}

}  // namespace

std::string write_local_command_response(const LocalCommandResponse& response) {
    std::string text = envelope_head(response.command);
    response.data.append_compact(text);
    text += '}';
    return text;
}

// Value-backed data has no written text and goes to the copying writer. Written text is reused as
// the reply's own buffer.
std::string write_local_command_response(LocalCommandResponse&& response) {
    std::optional<std::string> written = std::move(response.data).take_written();
    if (!written) return write_local_command_response(std::as_const(response));
    // Readers of long replies leave room after their text, so the head moves
    // the text along within its own block.
    written->insert(0, envelope_head(response.command));
    written->push_back('}');
    return std::move(*written);
}

// For search_project this gives "<local-command-payload:search_project>", which serves only as the
// path of JsonAtPath errors.
std::filesystem::path command_payload_path(std::string_view command) {
    return fmt::format("<local-command-payload:{}>", command);
}

Result<OpenedProject> open_command_project(const LocalCommandRequest& request) {
    if (!request.project_path) {
        return fail(LocalCoreError::invalid_local_command_request(fmt::format("{} requires projectPath", request.command)));
    }
    // The path is opened as given, not resolved against any root.
    return open_project(*request.project_path);
}

Result<std::filesystem::path> required_search_root(const LocalCommandRequest& request) {
    if (!request.search_root) {
        return fail(LocalCoreError::invalid_local_command_request(fmt::format("{} requires searchRoot", request.command)));
    }
    return std::filesystem::path(*request.search_root);
}

// With "  t-1 " the operation gets "t-1"; an id made only of spaces fails.
Result<std::string> required_task_id(std::string_view task_id, std::string_view command) {
    std::string_view trimmed = trim_unicode_white_space(task_id);
    if (trimmed.empty()) {
        return fail(LocalCoreError::invalid_local_command_request(fmt::format("{} requires taskId", command)));
    }
    return std::string(trimmed);
}

std::filesystem::path resolve_command_path(const std::filesystem::path& project_root,
                                           const std::filesystem::path& path) {
    if (path.is_absolute()) return path;
    return project_root / path;
}

Result<DemoScenario> parse_demo_scenario(std::string_view name) {
    if (name == "normal" || name == "normal_complete") return DemoScenario::Normal;
    if (name == "gate_failed" || name == "gate_failure") return DemoScenario::GateFailure;
    if (name == "stale" || name == "stale_propagation") return DemoScenario::StalePropagation;
    return fail(LocalCoreError::invalid_local_command_request(fmt::format("unknown demo scenario: {}", name)));
}

// Example: sectionId " s1 " with no reason gives section s1, the key "retry-stale-section:s1" and
// the reason "stale remediation rerun".
Result<StaleSectionRetry> prepare_stale_section_retry(const RetryStaleSectionCommandPayload& payload) {
    std::string_view section_id = trim_unicode_white_space(payload.section_id);
    if (section_id.empty()) {
        return fail(LocalCoreError::invalid_local_command_request("retry_stale_section requires sectionId"));
    }
    std::string_view reason = payload.reason ? trim_unicode_white_space(*payload.reason) : std::string_view();
    if (reason.empty()) reason = "stale remediation rerun";
    return StaleSectionRetry{
        .section_id = std::string(section_id),
        .idempotency_key = fmt::format("retry-stale-section:{}", section_id),
        .reason = std::string(reason),
    };
}

namespace {

LocalCoreError invalid_utf8_reply() {
    return LocalCoreError::json_at_path(COMMAND_RESPONSE_PATH, "path contains invalid UTF-8 characters");
}

// Recurses through arrays and objects, checking each string and each object key; numbers, booleans
// and null always pass.
bool holds_valid_utf8(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return is_valid_utf8(value.get_ref<const std::string&>());
    case Json::value_t::array:
        for (const Json& item : value) {
            if (!holds_valid_utf8(item)) return false;
        }
        return true;
    case Json::value_t::object:
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (!is_valid_utf8(item.key()) || !holds_valid_utf8(item.value())) return false;
        }
        return true;
    default: return true;
    }
}

}  // namespace

Result<Json> checked_command_value(Json value) {
    if (!holds_valid_utf8(value)) return fail(invalid_utf8_reply());
    return value;
}

// The writer recorded the outcome in valid_utf8 while writing, so the text is not scanned again
// here.
Result<CommandData> command_value(CompactJsonText written) {
    if (!written.valid_utf8) return fail(invalid_utf8_reply());
    return CommandData::written(std::move(written.text));
}

// Builds a one-key object, for example {"status":"paused"}.
Json status_reply(std::string_view status) {
    return Json{{"status", std::string(status)}};
}

}  // namespace folioxen
