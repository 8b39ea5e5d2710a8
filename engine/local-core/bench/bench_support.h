#pragma once

// Helpers the benchmark programs share.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace folioxen::bench {

// The median and 90th percentile of a set of timings, in milliseconds.
struct Figures {
    double median_ms = 0;
    double p90_ms = 0;
};

inline Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

// Wall time of one call, in milliseconds.
inline double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The value of a set-up step; a failing step ends the benchmark with its
// message, since no figure would mean anything after it.
template <typename T>
T must(Result<T> result, std::string_view what) {
    if (!result) {
        std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
                     result.error().message().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A new folder "folioxen-bench-XXXXXX" in `parent` (the benchmark's second
// argument when given, else the system temporary folder); ends the benchmark
// when it cannot be made.
inline std::filesystem::path make_bench_folder(int argc, char** argv) {
    const std::filesystem::path parent = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "folioxen-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

}  // namespace folioxen::bench
