#pragma once

// The report of a test program that drives the running program: one line a
// check, "PASS <what>" or "FAIL <what>" with its detail, printed at once so a
// run that hangs still shows how far it got, and the count of failures the
// program's exit status is made from.

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace folioxen::host::testing {

struct CheckLog {
    int failures = 0;

    void record(bool passed, const std::string& what, const nlohmann::json& detail = nullptr) {
        std::printf("%s %s%s\n", passed ? "PASS" : "FAIL", what.c_str(),
                    detail.is_null() ? "" : (" -- " + detail.dump()).c_str());
        std::fflush(stdout);
        if (!passed) ++failures;
    }
};

}  // namespace folioxen::host::testing
