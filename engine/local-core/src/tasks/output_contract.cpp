/*
 * Reads a task's output contract to decide whether it owes an artifact and, when it does, which
 * type and path a submission should take. Every reader goes through present_text, so a key holding
 * a non-text or a blank text falls through to the next key or to a default instead of failing.
 * task_requires_artifact loads the stored contract by task id and applies the same predicate as
 * output_contract_requires_artifact, so both answer alike for the same JSON.
 */
#include "tasks/output_contract.h"

#include <optional>

#include <fmt/format.h>

#include "base/unicode.h"

namespace folioxen {

namespace {

// The trimmed text of `value` when it is a text non-empty after trimming.
std::optional<std::string> present_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    // The result is the trimmed text, not the stored one: "  notes.md " yields "notes.md".
    std::string_view trimmed = trim_unicode_white_space(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> contract_text(const Json& contract, std::string_view key) {
    if (!contract.is_object()) return std::nullopt;
    auto found = contract.find(key);
    if (found == contract.end()) return std::nullopt;
    return present_text(*found);
}

const Json* required_types(const Json& contract) {
    if (!contract.is_object()) return nullptr;
    auto found = contract.find("requiredArtifactTypes");
    // An empty list counts as missing, so `"requiredArtifactTypes": []` neither requires an
    // artifact nor supplies a type.
    if (found == contract.end() || !found->is_array() || found->empty()) return nullptr;
    return &*found;
}

}  // namespace

bool output_contract_requires_artifact(const Json& contract) {
    if (!contract.is_object()) return false;
    auto flag = contract.find("requiresArtifact");
    // A false or non-boolean flag does not settle the answer; a non-empty types list still makes
    // it true.
    if (flag != contract.end() && flag->is_boolean() && flag->get<bool>()) return true;
    return required_types(contract) != nullptr;
}

Result<bool> task_requires_artifact(Connection& connection, std::string_view task_id) {
    const std::optional<std::string> text = TRY(query_single_text(
        connection, "SELECT output_contract_json FROM scheduled_task_metadata WHERE task_id = ?1", {task_id}));
    // An absent text means there is no contract to read, so no artifact is owed.
    if (!text) return false;
    const std::expected<Json, std::string> contract = parse_json_text(*text);
    if (!contract) return fail(LocalCoreError::invalid_task_request(contract.error()));
    return output_contract_requires_artifact(*contract);
}

std::string task_submission_artifact_type(const ScheduledTaskRecord& task) {
    if (auto type = contract_text(task.output_contract, "artifactType")) return std::move(*type);
    if (const Json* types = required_types(task.output_contract)) {
        // Only the first element is tried: for ["", "chapter"] the blank first entry is not
        // skipped, and the stage default applies.
        if (auto first = present_text(types->front())) return std::move(*first);
    }
    if (task.stage == "review") return "review_report";
    return task.stage;
}

std::string task_submission_relative_path(const ScheduledTaskRecord& task) {
    // Keys are tried in this order, so a contract with both artifactPath and outputPath yields
    // artifactPath.
    for (std::string_view key : {"relativePath", "artifactPath", "outputPath"}) {
        if (auto path = contract_text(task.output_contract, key)) return std::move(*path);
    }
    return fmt::format("artifacts/tasks/{}.md", task.id);
}

}  // namespace folioxen
