// Resident memory of the benchmark process, from /proc/self (Linux).
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

// Kilobytes from a line of /proc/self/status ("VmHWM:", "VmRSS:").
inline long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n));
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later), after giving freed
// memory back to the system so that the peak that follows is the measured work's own.
inline bool reset_peak_rss() {
    malloc_trim(0);
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}
