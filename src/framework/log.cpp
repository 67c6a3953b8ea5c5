/*
 * Sends each log line to an optional capture hook, an optional file and an optional view, all kept
 * in one process-wide Sink. Lines logged on the loop thread, or with no loop, reach the view
 * directly under view_mutex. Lines from other threads are queued in pending, and a notification to
 * the forwarder drains them on the loop thread. Either way the view gets lines in logging order,
 * one call at a time.
 */
#include "framework/log.h"

#include "framework/event_loop.h"
#include "framework/event_resource.h"
#include "framework/os_helpers.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace {

// Carries lines logged off the loop thread to the view, in order.
class Tlog_forwarder : public TeventResource {
public:
    // Runs on the loop thread after post_notification; both arguments are unused.
    void OnNotification(TeventResource*, int) override;
};

struct Sink {
    std::mutex mutex;
    std::FILE* file = nullptr;
    Tlog_view* view = nullptr;
    std::function<void(std::string_view)> capture;
    std::deque<std::string> pending; // lines waiting for the loop thread
    // Serialises direct view calls (without a loop they may come from any thread); recursive so
    // that a view may itself log.
    std::recursive_mutex view_mutex;
    Tlog_forwarder forwarder;
};

Sink& sink() {
    static Sink* instance = new Sink; // never destroyed: threads may log during exit
    return *instance;
}

void Tlog_forwarder::OnNotification(TeventResource*, int) {
    // Takes one line per pass and drops the sink lock before the view call, so other threads can
    // keep queueing and the view may log without blocking on the sink lock.
    for (;;) {
        std::unique_lock lock(sink().mutex);
        if (sink().pending.empty()) return;
        std::string line = std::move(sink().pending.front());
        sink().pending.pop_front();
        // The view is read again for each line, so a detach between lines stops delivery of the
        // rest.
        Tlog_view* view = sink().view;
        lock.unlock();
        std::lock_guard view_lock(sink().view_mutex);
        if (view) view->append_line(line);
    }
}

} // namespace

void log_line(std::string_view text) {
    Sink& s = sink();
    std::unique_lock lock(s.mutex);
    // Capture and file get the line at once, on the caller's thread and under the sink lock,
    // before any view work.
    if (s.capture) s.capture(text);
    if (s.file) {
        std::fwrite(text.data(), 1, text.size(), s.file);
        std::fputc('\n', s.file);
        // Flushed on every line, so the file holds everything logged up to an abrupt exit.
        std::fflush(s.file);
    }
    if (!s.view) return;
    Tevent_loop* loop = Tevent_loop::current();
    // Off the loop thread the view is never called directly; the line waits for the forwarder.
    if (loop && !loop->is_loop_thread()) {
        s.pending.emplace_back(text);
        lock.unlock();
        post_notification(&s.forwarder, 0);
        return;
    }
    // On the loop thread (or without a loop): earlier lines still queued go first.
    std::deque<std::string> earlier;
    // Taking the queued lines here shows lines from other threads, not yet forwarded, before this
    // one; the forwarder then finds the queue empty.
    earlier.swap(s.pending);
    Tlog_view* view = s.view;
    lock.unlock();
    std::lock_guard view_lock(s.view_mutex);
    for (const auto& line : earlier)
        view->append_line(line);
    view->append_line(text);
}

void log_vprintf(const char* format, va_list args) {
    Tmy_string line;
    line.vappend_printf(format, args);
    log_line(line.view());
}

void log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void log_hex_dump(const void* data, int n, int per_line) {
    if (!data || n <= 0 || per_line <= 0) return;
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int start = 0; start < n; start += per_line) {
        // With per_line 16 a line is 68 wide: pairs at columns 0, 3 and so on up to 45, blanks
        // through 51, characters at 52 to 67; a short last line keeps the padding.
        std::string line(static_cast<std::size_t>(per_line) * 4 + 4, ' ');
        for (int i = 0; i < per_line && start + i < n; ++i) {
            const unsigned char b = bytes[start + i];
            line[static_cast<std::size_t>(i) * 3] = digits[b >> 4];
            line[static_cast<std::size_t>(i) * 3 + 1] = digits[b & 15];
            line[static_cast<std::size_t>(per_line) * 3 + 4 + static_cast<std::size_t>(i)] =
                (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
        }
        // Passed through "%s" so that a "%" among the characters is not read as a conversion.
        log_printf("%s", line.c_str());
    }
}

bool log_open() {
    return log_open("log.txt");
}

bool log_open(const char* path) {
    if (!path) return false;
    std::FILE* file = open_for_writing(path); // not inherited by the programs started
    // errno is saved before the lock and fclose, which could change it.
    const int open_error = errno;
    std::lock_guard lock(sink().mutex);
    // Any file already open is replaced and closed under the lock, so no writer uses it while it
    // closes.
    if (sink().file) std::fclose(sink().file);
    sink().file = file;
    errno = open_error; // the caller says why
    return file != nullptr;
}

void log_close() {
    std::lock_guard lock(sink().mutex);
    if (sink().file) std::fclose(sink().file);
    sink().file = nullptr;
}

void log_attach_view(Tlog_view* view) {
    std::lock_guard lock(sink().mutex);
    sink().view = view;
    // Detaching drops queued lines, so none reach a view attached later.
    if (!view) sink().pending.clear();
}

void log_set_capture(std::function<void(std::string_view)> capture) {
    std::lock_guard lock(sink().mutex);
    sink().capture = std::move(capture);
}
