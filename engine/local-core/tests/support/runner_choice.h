#pragma once

#include <functional>
#include <string_view>

#include "support/scoped_observer.h"

// The test build's look at the local runner's choice: while an observer is
// set, the Environment of test programs calls it with the id of the task the
// runner has chosen, inside the runner's write transaction and before the
// task is started.
namespace folioxen::testing {

using RunnerChoiceObserver = std::function<void(std::string_view task_id)>;

// An empty function stops the calls.
void set_runner_choice_observer(RunnerChoiceObserver observer);

// Sets the observer for one scope and clears it afterwards.
using ScopedRunnerChoiceObserver = ScopedObserver<RunnerChoiceObserver, set_runner_choice_observer>;

}  // namespace folioxen::testing
