// Questions the controller's tests ask of the captured log.
#pragma once

#include "framework/test_log_capture.h"

#include <string>
#include <string_view>

// Substring search over Ttest_log_capture's lines, plus its last line, which is an empty string
// when nothing has been logged.
inline bool log_mentions(const Ttest_log_capture& log, std::string_view text) {
    for (const auto& line : log.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

inline std::string last_log_line(const Ttest_log_capture& log) {
    const auto all = log.lines();
    return all.empty() ? std::string() : all.back();
}
