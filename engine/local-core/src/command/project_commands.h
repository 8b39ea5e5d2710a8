#pragma once

// Handlers of the project-store commands that follow steps of their own.

#include "base/error.h"
#include "base/json.h"
#include "command/local_command.h"

namespace folioxen {

// `searchRoot` required; `projectPath` and `payload` ignored. The projects
// directly inside the search folder, newest first.
Result<CommandData> run_list_projects(const LocalCommandRequest& request);

// Opens `projectPath` and answers its manifest alone (`timeBoundary` and
// `targetWords` left out when absent).
Result<CommandData> run_open_project(const LocalCommandRequest& request);

// Reads CreateTestProjectCommandPayload, fills in the name "Folioxen 本地测试项目",
// type professional_book and 12000 target words when absent, and creates the
// project at the payload's `rootPath` (`projectPath` and `searchRoot` ignored).
Result<CommandData> run_create_test_project(const LocalCommandRequest& request);

}  // namespace folioxen
