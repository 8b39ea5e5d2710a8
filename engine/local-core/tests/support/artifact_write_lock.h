#pragma once

#include <filesystem>
#include <functional>

#include "support/scoped_observer.h"

// The test build's look at the versioned write as it is about to take the
// write lock: while an observer is set, the Environment of test programs
// calls it with the write's current file, outside any transaction, on the
// writing thread, before the write asks for the lock.
namespace folioxen::testing {

using ArtifactWriteLockObserver = std::function<void(const std::filesystem::path& current_file)>;

// An empty function stops the calls.
void set_artifact_write_lock_observer(ArtifactWriteLockObserver observer);

// Sets the observer for one scope and clears it afterwards.
using ScopedArtifactWriteLockObserver = ScopedObserver<ArtifactWriteLockObserver, set_artifact_write_lock_observer>;

}  // namespace folioxen::testing
