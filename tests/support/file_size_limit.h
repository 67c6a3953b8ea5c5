// Simulates a full disk for the current process: writes beyond a size fail with EFBIG instead
// of raising SIGXFSZ, until the guard is destroyed.
#pragma once

#include <csignal>
#include <sys/resource.h>

class Tfile_size_limit {
public:
    explicit Tfile_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Tfile_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    Tfile_size_limit(const Tfile_size_limit&) = delete;
    Tfile_size_limit& operator=(const Tfile_size_limit&) = delete;

private:
    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};
