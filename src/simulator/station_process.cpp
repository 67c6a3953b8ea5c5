/*
 * Runs lumeno-station as a child with its stdout on a pipe, and reads that pipe until the child
 * prints a line of the form READY KIND ENDPOINT. The kind and endpoint are kept for kind(),
 * endpoint(), host() and port(). host and port split the endpoint at its last colon and give empty
 * or 0 unless the kind is tcp. start stops any earlier child first, and a failed start stops the
 * new child too, so at most one child is held at a time. stop, running and the destructor share
 * the child, out_fd and status fields.
 */
#include "simulator/station_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

Tstation_process::~Tstation_process() {
    stop();
}

bool Tstation_process::start_tcp(const std::string& bin_dir, const std::vector<std::string>& extra,
                                 std::chrono::milliseconds timeout) {
    // Port 0 lets the system choose a free port; the port actually bound comes back in the READY
    // line.
    std::vector<std::string> args{"--tcp", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(bin_dir, args, timeout);
}

bool Tstation_process::start_pty(const std::string& bin_dir, const std::string& link,
                                 const std::vector<std::string>& extra,
                                 std::chrono::milliseconds timeout) {
    std::vector<std::string> args{"--pty", link};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(bin_dir, args, timeout);
}

bool Tstation_process::start(const std::string& bin_dir, const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout) {
    stop();
    last_error.clear();
    ready_kind.clear();
    ready_endpoint.clear();
    const std::string program = bin_dir + "/lumeno-station";

    int fds[2];
    // Both pipe ends are close-on-exec. The child still gets the write end as its stdout, because
    // the dup2 action places it on STDOUT_FILENO, which does not inherit that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        last_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed at once. Otherwise the pipe would never report
    // end-of-file after the child exits, and an early exit could only end by time-out.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        last_error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    child = pid;
    out_fd = fds[0];
    // status stays -1 until a waitpid call reaps this child.
    status = -1;

    // Read stdout until the READY line, within the time-out.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = text.find('\n');
        if (newline != std::string::npos) {
            const std::string line = text.substr(0, newline);
            text.erase(0, newline + 1);
            if (line.rfind("READY ", 0) == 0) {
                const auto space = line.find(' ', 6);
                if (space != std::string::npos) {
                    ready_kind = line.substr(6, space - 6);
                    ready_endpoint = line.substr(space + 1);
                    return true;
                }
            }
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            last_error =
                program + ": no READY line within " + std::to_string(timeout.count()) + " ms";
            break;
        }
        pollfd p{out_fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // A poll time-out or failure loops back, so the deadline test above decides whether to
        // give up.
        if (n <= 0) continue;
        char buffer[256];
        const ssize_t got = read(out_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means the child closed its stdout, and a read error is treated the same way.
        if (got <= 0) {
            last_error = program + " exited before its READY line";
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // stop reaps the child, which is when its status becomes known. Example: a child that exited
    // with code 2 adds "(exit status 2)" to the saved reason.
    const std::string reason = last_error;
    stop();
    if (status >= 0 && WIFEXITED(status))
        last_error = reason + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    else
        last_error = reason;
    return false;
}

// Uses waitpid with WNOHANG, so it never blocks. Once the child is reaped, its status is kept and
// child becomes -1, so later calls return false without calling waitpid again.
bool Tstation_process::running() {
    if (child <= 0) return false;
    int st = 0;
    const pid_t r = waitpid(child, &st, WNOHANG);
    if (r == child) {
        status = st;
        child = -1;
        return false;
    }
    return true;
}

// After SIGTERM, checks every 5 ms for up to two seconds. A waitpid failure other than EINTR also
// ends the wait, and status takes whatever st holds at that point.
void Tstation_process::stop() {
    if (child > 0) {
        kill(child, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        bool reaped = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            const pid_t r = waitpid(child, &st, WNOHANG);
            if (r == child || (r < 0 && errno != EINTR)) {
                status = st;
                reaped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The blocking waitpid after SIGKILL is retried on EINTR, so the child is always reaped
        // here.
        if (!reaped) {
            kill(child, SIGKILL);
            int st = 0;
            while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
            }
            status = st;
        }
        child = -1;
    }
    // The pipe is closed even when no child is left, so a failed start does not leak it.
    if (out_fd >= 0) {
        close(out_fd);
        out_fd = -1;
    }
}

std::string Tstation_process::host() const {
    const auto colon = ready_endpoint.rfind(':');
    return ready_kind == "tcp" && colon != std::string::npos ? ready_endpoint.substr(0, colon)
                                                             : std::string();
}

// The digits after the last colon are parsed. For "[::1]:5000", port() gives 5000 and host() gives
// "[::1]" with its brackets.
std::uint16_t Tstation_process::port() const {
    const auto colon = ready_endpoint.rfind(':');
    if (ready_kind != "tcp" || colon == std::string::npos) return 0;
    return static_cast<std::uint16_t>(
        std::strtoul(ready_endpoint.c_str() + colon + 1, nullptr, 10));
}
