#pragma once

// Helpers the benchmark programs share.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace folioxen::bench {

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
