#pragma once

#include <span>
#include <string_view>

#include "base/error.h"
#include "store/db.h"

namespace folioxen {

// One named schema step. Its script is a fixed engine text run as one batch.
struct Migration {
    std::string_view version;
    std::string_view script;
};

// The fourteen migrations in the order they are applied.
std::span<const Migration> local_migrations();

// Brings the database to the current schema: creates `schema_migrations`,
// applies the baseline rule (a database that already has a `projects` table
// records 0001 without running it), then applies every unrecorded migration in
// order. The first failure ends the run; migrations recorded before it stay.
Result<void> migrate_local_db(Connection& connection);

// Runs one migration in its own BEGIN IMMEDIATE transaction and records it.
// Inside the transaction it checks again whether the version is recorded and
// then skips the script, so two processes opening one project at once never
// both run it. All or nothing: a failing script leaves nothing and no record.
Result<void> apply_migration(Connection& connection, std::string_view version, std::string_view script);

// Whether `schema_migrations` holds exactly this version name.
Result<bool> migration_applied(Connection& connection, std::string_view version);

}  // namespace folioxen
