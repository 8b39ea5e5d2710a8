#pragma once

#include <optional>
#include <string>
#include <utility>

// The test build's clock: the Environment of test programs
// (tests/support/test_environment.cpp) answers utc_now() from it. The
// programs link the system environment instead, so nothing here ships.
namespace folioxen::testing {

// While set, utc_now() returns `fixed_time` unchanged; std::nullopt returns
// it to the system clock. Safe to call from any thread.
void set_test_clock(std::optional<std::string> fixed_time);

// Pins the clock for one scope and restores the system clock afterwards.
class ScopedTestClock {
public:
    explicit ScopedTestClock(std::string fixed_time) { set_test_clock(std::move(fixed_time)); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
    ~ScopedTestClock() { set_test_clock(std::nullopt); }
};

}  // namespace folioxen::testing
