// Collects every log line while alive, for tests that assert log output.
#pragma once

#include "framework/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Installs a capture sink for its lifetime. The destructor hands log_set_capture an empty
// function, so the lambda that captures this is replaced before the object is gone.
class Ttest_log_capture {
public:
    Ttest_log_capture() {
        // Each append takes the same mutex that lines() and clear() take.
        log_set_capture([this](std::string_view line) {
            std::lock_guard lock(mutex);
            captured.emplace_back(line);
        });
    }
    ~Ttest_log_capture() { log_set_capture({}); }
    Ttest_log_capture(const Ttest_log_capture&) = delete;
    Ttest_log_capture& operator=(const Ttest_log_capture&) = delete;

    // Returns a copy taken under the lock, so the query helpers below scan a snapshot and never
    // hold the mutex while they search.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex);
        return captured;
    }
    // Whether a captured line is exactly this one.
    bool contains(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // How many captured lines hold the text.
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    bool mentions(std::string_view text) const { return count(text) > 0; }
    std::string last_line() const {
        const auto all = lines();
        // Gives an empty string when nothing was captured, so that case cannot be told apart from
        // a captured empty line.
        return all.empty() ? std::string() : all.back();
    }
    void clear() {
        std::lock_guard lock(mutex);
        captured.clear();
    }

private:
    // It is mutable so the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};
