// Collects every log line while it lives.
#pragma once

#include "framework/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Routes every log line into a vector through log_set_capture while the object lives, and clears
// the hook in the destructor. Copying is deleted because the hook holds this. The mutex serialises
// the hook's appends with the queries and with clear. has, contains_text and last work on the
// lines copied out under that lock.
class Tlog_capture {
public:
    Tlog_capture() {
        log_set_capture([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex);
            captured.emplace_back(line);
        });
    }
    // An empty function clears the hook, so no line reaches this object after it is destroyed.
    ~Tlog_capture() { log_set_capture({}); }
    Tlog_capture(const Tlog_capture&) = delete;
    Tlog_capture& operator=(const Tlog_capture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }
    bool has(std::string_view line) const {
        // has needs a whole line to match exactly, while contains_text accepts any substring.
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool contains_text(std::string_view text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string last() const {
        const auto all = lines();
        return all.empty() ? std::string() : all.back();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        captured.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};
