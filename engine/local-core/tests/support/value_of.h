#pragma once

// The value of a result that a test cannot go on without.

#include <source_location>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "base/error.h"

namespace folioxen::testing {

// Thrown by value_of to end the test it fails; GoogleTest catches it as it
// leaves the test (or its set-up, whose test body then does not run).
struct TestCannotGoOn : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value of `result`. An error fails the test at the caller's line with
// the error's message and ends it by throwing TestCannotGoOn, instead of
// handing on a value that is not there. Works where GoogleTest's fatal
// assertions cannot: in functions that return a value, and in set-up.
template <typename T>
T value_of(Result<T> result, std::source_location caller = std::source_location::current()) {
    if (!result) {
        ADD_FAILURE_AT(caller.file_name(), static_cast<int>(caller.line())) << result.error().message();
        throw TestCannotGoOn(result.error().message());
    }
    return std::move(*result);
}

}  // namespace folioxen::testing
