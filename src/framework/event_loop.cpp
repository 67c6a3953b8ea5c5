/*
 * Implements the process-wide notification pump. A single mutex-guarded queue and the current-loop
 * pointer live in Shared, so any thread can post, and a loop's eventfd is bumped on each post.
 * Each loop keeps its own deadline-ordered timers. process_one delivers one queued entry, or one
 * due timer when the queue is empty, and releases the lock before calling out, so handlers may
 * post, arm timers or run nested loops. run and run_until repeat process_one, clear the wake-up,
 * look once more and then poll until the next deadline.
 */
#include "framework/event_loop.h"

#include "framework/delay_resource.h"
#include "framework/event_resource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// A startup entry has a null resource and makes process_one run the loop's stored start-up
// handler.
struct Entry {
    TeventResource* resource = nullptr;
    std::uint8_t code = 0;
    bool startup = false;
};

// One process-wide queue: posting before any loop exists lands here too and is adopted by the
// next loop. The mutex also guards the current-loop pointer and every loop's timers.
struct Shared {
    std::mutex mutex;
    std::deque<Entry> queue;
    Tevent_loop* current = nullptr;
    int current_fd = -1; // the current loop's wake-up descriptor
};

Shared& shared() {
    static Shared* instance = new Shared; // never destroyed: worker threads may post at exit
    return *instance;
}

// Adds 1 to the eventfd counter so poll sees it readable; a negative descriptor means no loop
// exists and the post only waits in the queue. Writes interrupted by a signal are retried.
void signal_fd(int fd) {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    ssize_t r;
    do {
        r = ::write(fd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

} // namespace

// previous and previous_fd are restored when this loop is destroyed. quit_flag points at the stop
// flag of the innermost run in progress, or is null.
struct Tevent_loop::Impl {
    int fd = -1;
    Tevent_loop* previous = nullptr;
    int previous_fd = -1;
    std::thread::id owner;
    // Timers by deadline; the identity map finds a timer's entry for cancellation.
    std::multimap<clock::time_point, std::pair<std::uintptr_t, Tdelay_resource*>> timers;
    std::map<std::uintptr_t, decltype(timers)::iterator> by_identity;
    std::function<void()> startup;
    std::atomic<bool>* quit_flag = nullptr;
};

Tevent_loop::Tevent_loop() : impl(std::make_unique<Impl>()) {
    impl->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl->owner = std::this_thread::get_id();
    std::lock_guard lock(shared().mutex);
    impl->previous = shared().current;
    impl->previous_fd = shared().current_fd;
    shared().current = this;
    shared().current_fd = impl->fd;
    // Entries posted before this loop existed would otherwise sit unseen until the next post.
    if (!shared().queue.empty()) signal_fd(impl->fd);
}

Tevent_loop::~Tevent_loop() {
    std::unique_lock lock(shared().mutex);
    // Timers are moved out under the lock, but timer_dropped is called only after unlocking, so no
    // resource code runs while the mutex is held.
    auto timers = std::move(impl->timers);
    impl->by_identity.clear();
    if (shared().current == this) {
        shared().current = impl->previous;
        shared().current_fd = impl->previous_fd;
        if (!shared().current) {
            // With no loop left, queued entries would point at resources a later loop cannot
            // trust.
            shared().queue.clear();
        } else {
            // The restored loop is woken to deliver whatever was posted while this one was
            // current.
            signal_fd(shared().current_fd);
        }
    }
    lock.unlock();
    for (auto& [when, timer] : timers)
        timer.second->timer_dropped();
    if (impl->fd >= 0) ::close(impl->fd);
}

Tevent_loop* Tevent_loop::current() {
    std::lock_guard lock(shared().mutex);
    return shared().current;
}

void Tevent_loop::purge(TeventResource* resource) {
    if (!resource) return;
    std::lock_guard lock(shared().mutex);
    auto& q = shared().queue;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [resource](const Entry& e) { return e.resource == resource; }),
            q.end());
}

void Tevent_loop::post(TeventResource* resource, std::uint8_t code) {
    post_notification(resource, code);
}

void post_notification(TeventResource* resource, int code) {
    if (!resource) return;
    std::lock_guard lock(shared().mutex);
    // Only the low byte of code is kept, so 300 arrives as 44.
    shared().queue.push_back({resource, static_cast<std::uint8_t>(code), false});
    signal_fd(shared().current_fd);
}

std::uintptr_t Tevent_loop::arm_timer(Tdelay_resource* timer, std::chrono::milliseconds delay) {
    if (!timer) return 0;
    // The address doubles as the identity, so arming the same timer again replaces its earlier
    // entry instead of adding a second one. A negative delay is treated as zero, which makes the
    // timer due at once.
    const auto identity = reinterpret_cast<std::uintptr_t>(timer);
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    std::lock_guard lock(shared().mutex);
    if (auto found = impl->by_identity.find(identity); found != impl->by_identity.end()) {
        impl->timers.erase(found->second);
        impl->by_identity.erase(found);
    }
    auto it = impl->timers.emplace(clock::now() + delay, std::make_pair(identity, timer));
    impl->by_identity[identity] = it;
    signal_fd(impl->fd); // a host waiting on the old deadline must recompute it
    return identity;
}

void Tevent_loop::cancel_timer(std::uintptr_t identity) {
    std::lock_guard lock(shared().mutex);
    if (auto found = impl->by_identity.find(identity); found != impl->by_identity.end()) {
        impl->timers.erase(found->second);
        impl->by_identity.erase(found);
    }
}

void Tevent_loop::set_startup_handler(std::function<void()> handler) {
    std::lock_guard lock(shared().mutex);
    impl->startup = std::move(handler);
    // Calling this twice queues two entries but keeps one handler. The first entry runs the latest
    // handler and the second finds it already taken and does nothing.
    shared().queue.push_back({nullptr, 0, true});
    signal_fd(impl->fd);
}

bool Tevent_loop::process_one() {
    std::unique_lock lock(shared().mutex);
    if (shared().current != this) return false; // an outer loop is not the one delivering
    if (!shared().queue.empty()) {
        // Copied out before pop_front, because the entry must outlive its queue slot once the lock
        // is dropped.
        const Entry entry = shared().queue.front();
        shared().queue.pop_front();
        if (entry.startup) {
            auto handler = std::move(impl->startup);
            impl->startup = nullptr;
            lock.unlock();
            if (handler) handler();
            return true;
        }
        lock.unlock();
        // Notifications always win over timers: a due timer is delivered only when the queue is
        // empty. The resource receives itself as the source.
        entry.resource->OnNotification(entry.resource, entry.code);
        return true;
    }
    if (impl->timers.empty()) return false;
    auto first = impl->timers.begin();
    if (first->first > clock::now()) return false;
    Tdelay_resource* timer = first->second.second;
    // Both maps are cleared before unlocking, so the stop inside on_timer finds nothing to cancel
    // and a handler may re-arm the same timer.
    impl->by_identity.erase(first->second.first);
    impl->timers.erase(first);
    lock.unlock();
    timer->on_timer();
    return true;
}

int Tevent_loop::process_pending() {
    int count = 0;
    while (process_one())
        ++count;
    return count;
}

namespace {
// Waits until the wake-up descriptor is readable or the deadline passes.
void wait_for(int fd, std::optional<Tevent_loop::clock::time_point> until) {
    // Without a deadline, -1 makes poll wait until the descriptor becomes readable.
    int timeout_ms = -1;
    if (until) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - Tevent_loop::clock::now());
        // Rounding up keeps poll from waking just before the deadline and spinning. For example,
        // 2.3 ms left becomes 3, a passed deadline becomes 0, and anything longer than an hour is
        // cut to an hour and recomputed.
        timeout_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
}
} // namespace

void Tevent_loop::run() {
    // Each run has its own flag, and the outer run's flag is restored on exit. A quit() therefore
    // ends only the innermost run, and a later quit() reaches the outer one.
    std::atomic<bool> stop_flag{false};
    std::atomic<bool>* outer = nullptr;
    {
        // quit() reads the pointer from any thread under this lock.
        std::lock_guard lock(shared().mutex);
        outer = impl->quit_flag;
        impl->quit_flag = &stop_flag;
    }
    while (!stop_flag.load()) {
        if (process_one()) continue;
        // Clear the wake-up before the last look, so that a post after it wakes the wait.
        read_wakeup();
        if (process_one()) continue;
        // quit() may have set the flag while the last look delivered nothing.
        if (stop_flag.load()) break;
        wait_for(impl->fd, next_deadline());
    }
    std::lock_guard lock(shared().mutex);
    impl->quit_flag = outer;
}

void Tevent_loop::quit() {
    std::lock_guard lock(shared().mutex);
    // Without a run in progress this only wakes the descriptor.
    if (impl->quit_flag) impl->quit_flag->store(true);
    signal_fd(impl->fd);
}

bool Tevent_loop::run_until(const std::function<bool()>& predicate,
                            std::chrono::milliseconds timeout) {
    const auto end = clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (process_one()) continue;
        read_wakeup();
        if (process_one()) continue;
        if (predicate()) return true;
        const auto now = clock::now();
        if (now >= end) return false;
        auto until = next_deadline();
        // The wait never extends past the caller's timeout, even when no timer is armed.
        if (!until || *until > end) until = end;
        wait_for(impl->fd, until);
    }
}

int Tevent_loop::wakeup_fd() const {
    return impl->fd;
}

void Tevent_loop::read_wakeup() {
    std::uint64_t value = 0;
    // The descriptor is non-blocking: one read resets the counter to zero, and the loop ends when
    // read fails because nothing is left.
    while (::read(impl->fd, &value, sizeof value) > 0) {
    }
}

std::optional<Tevent_loop::clock::time_point> Tevent_loop::next_deadline() const {
    std::lock_guard lock(shared().mutex);
    if (impl->timers.empty()) return std::nullopt;
    // The multimap is ordered by deadline, so its first entry is the earliest.
    return impl->timers.begin()->first;
}

bool Tevent_loop::is_loop_thread() const {
    return std::this_thread::get_id() == impl->owner;
}
