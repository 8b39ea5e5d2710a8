#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folioxen {

// What the engine asks of the world beyond its files and database: the clock;
// the moment a versioned write is about to take the write lock, where a test
// build can let another writer go on; the moment after a version's snapshot
// is written, where a test build can make a versioned write fail; and the
// moment the local runner has chosen its task, where a test build can act as
// a second runner. Exactly one implementation is linked: the programs get the
// system's (base/system_environment.cpp: the system clock, nothing ever
// fails); test builds link their own from tests/support in its place, and no
// engine library holds it.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    virtual ~Environment() = default;

    // The current UTC time as "YYYY-MM-DDTHH:MM:SSZ". Called from any thread.
    virtual std::string utc_now() = 0;

    // Called by the versioned write of the current file at `current_file`
    // right before it takes the database's write lock (BEGIN IMMEDIATE),
    // outside any transaction; a test build lets another writer go on there.
    virtual void before_artifact_write_lock(const std::filesystem::path& current_file) = 0;

    // Called by the versioned write right after the snapshot at `snapshot`
    // is written and before the current file; a failure ends the write there.
    virtual Result<void> after_artifact_snapshot(const std::filesystem::path& snapshot) = 0;

    // Called by the local runner once it has chosen the next task to start,
    // inside the write transaction that starts it; a test build looks at the
    // database from another connection at that moment.
    virtual void after_next_task_chosen(std::string_view task_id) = 0;
};

// The one environment of the process, defined by the linked implementation.
Environment& environment();

// The system clock as "YYYY-MM-DDTHH:MM:SSZ" (fraction dropped, never
// rounded), for the implementations of Environment::utc_now.
std::string system_utc_now();

}  // namespace folioxen
