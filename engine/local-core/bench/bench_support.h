#pragma once

// What every benchmark here shares: timing one step, summarising samples,
// and stopping at the first engine failure.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace folioxen::bench {

struct Figures {
    double median_ms = 0;
    double p90_ms = 0;
};

inline Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

// The value of a result; a failure ends the benchmark with its message.
template <typename T>
T must(Result<T> result, std::string_view what) {
    if (!result) {
        std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
                     result.error().message().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Wall time of one call, in milliseconds.
inline double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace folioxen::bench
