#pragma once

#include <sys/resource.h>

#include <csignal>

namespace folioxen::testing {

// Limits the size of the files this process writes for one scope, so that
// write(2) fails part way with EFBIG (the signal it would raise is ignored
// meanwhile). Restores the limit and the signal's handling afterwards.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
        rlimit limited = previous_limit_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    void (*previous_handler_)(int);
    rlimit previous_limit_{};
};

}  // namespace folioxen::testing
