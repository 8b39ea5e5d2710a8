#pragma once

#include <cstdlib>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/project.h"

namespace folioxen::testing {

// A connection to the project's database; a failure to open it ends the test
// program, since no test can go on without one.
inline Connection connect_to_project(const OpenedProject& project) {
    auto connection = open_connection(project.db_path);
    if (!connection) {
        ADD_FAILURE() << connection.error().message();
        std::abort();
    }
    return std::move(*connection);
}

// Runs one statement with bound values on a connection of its own; fails the
// test on error.
inline void execute_in_project(const OpenedProject& project, std::string_view sql, const SqlValues& values = {}) {
    Connection connection = connect_to_project(project);
    auto changed = connection.execute(sql, values);
    ASSERT_TRUE(changed.has_value()) << changed.error().message();
}

}  // namespace folioxen::testing
