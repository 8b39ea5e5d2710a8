#pragma once

// Handlers of the project-care commands that follow steps of their own.

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen {

// Reads RestoreProjectBackupCommandPayload, opens `projectPath` only to
// resolve a relative `packagePath` against its root (`targetRoot` is used as
// given), restores and answers the restored project's creation record.
Result<CommandData> run_restore_project_backup(const LocalCommandRequest& request);

}  // namespace folioxen
