// The one log: log.txt in the working directory and the operator's log view. Safe from any
// thread; every line is written whole. The view receives its lines on the loop thread (lines
// from other threads are handed to the current loop); without a loop it is called directly,
// under the view lock, so that lines from two threads never interleave in it.
#pragma once

#include "framework/my_string.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>

class Tlog_view {
public:
    virtual ~Tlog_view() = default;
    virtual void append_line(std::string_view line) = 0;
};

// Formats one line with the Tmy_string engine and hands it to the sink.
void log_printf(const char* format, ...) LUMENO_PRINTF_FORMAT(1, 2);
void log_vprintf(const char* format, va_list args);
void log_line(std::string_view text);
// n bytes as lines of per_line bytes: hex pairs, four spaces, printable characters.
void log_hex_dump(const void* data, int n, int per_line);

// Opens (creates or truncates) log.txt in the current directory, or the given path; returns
// false when it cannot be opened.
bool log_open();
bool log_open(const char* path);
void log_close();

// Attaches the view (null detaches). Detach before destroying the view.
void log_attach_view(Tlog_view* view);
// Test hook: called synchronously, on the logging thread, with every line (under the sink lock,
// so it must not log itself). An empty function removes it.
void log_set_capture(std::function<void(std::string_view)> capture);
