#pragma once

// What a task owes, read from its output contract (any JSON value; only these
// keys of an object are read): `requiresArtifact` (boolean),
// `requiredArtifactTypes` (list), `artifactType`, `relativePath`,
// `artifactPath`, `outputPath` (texts). A key of another JSON type, or a text
// blank after trimming, counts as absent.

#include <string>
#include <string_view>

#include "base/error.h"
#include "store/db.h"
#include "tasks/task_store.h"

namespace folioxen {

// Whether the contract requires an artifact: `requiresArtifact` true, or a
// non-empty `requiredArtifactTypes` list.
bool output_contract_requires_artifact(const Json& contract);

// Reads the task's stored contract on the caller's connection. No metadata
// row: false. A stored text that is not JSON: InvalidTaskRequest with the
// parser's message.
Result<bool> task_requires_artifact(Connection& connection, std::string_view task_id);

// `artifactType`, else the first element of `requiredArtifactTypes` when it
// is a text, else `review_report` for the stage `review`, else the stage.
std::string task_submission_artifact_type(const ScheduledTaskRecord& task);

// `relativePath`, `artifactPath` or `outputPath` (trimmed, first present),
// else "artifacts/tasks/{task id}.md". Not normalised here.
std::string task_submission_relative_path(const ScheduledTaskRecord& task);

}  // namespace folioxen
