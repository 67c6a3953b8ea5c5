// Runs the lumenoctl binary as a child in a given folder, standard input empty, and collects its
// exit status, standard output and standard error. Optionally sends SIGINT once a given text has
// appeared on standard error, so that an interruption lands at a known point of the run.
// Standard output may go to a given file instead.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

struct Tctl_result {
    int status = -1; // exit status, or -1 when the child did not exit normally / timed out
    std::string out, err;
    bool interrupted = false; // SIGINT was sent
};

// A signal sent once standard error so far satisfies `when`, after `before` has run.
struct Tctl_signal {
    std::function<bool(const std::string& err)> when;
    int signal = SIGINT;
    std::function<void()> before = [] {};
};

// Runs lumenoctl, sending the signals given in their order, each once its condition holds.
inline Tctl_result run_lumenoctl_signalled(const std::string& folder,
                                           const std::vector<std::string>& args,
                                           const std::vector<Tctl_signal>& signals,
                                           std::chrono::seconds limit = std::chrono::seconds(30),
                                           const std::string& stdout_path = "") {
    Tctl_result result;
    std::size_t signals_sent = 0;
    const std::string program = std::string(LUMENO_BIN_DIR) + "/lumenoctl";
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output to a file (/dev/full, say) instead: out stays empty.
    if (stdout_path.empty())
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    bool killed = false;
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
        while (signals_sent < signals.size() && signals[signals_sent].when(result.err)) {
            signals[signals_sent].before();
            kill(pid, signals[signals_sent].signal);
            if (signals[signals_sent].signal != SIGHUP) result.interrupted = true;
            ++signals_sent;
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (!killed && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    return result;
}

inline Tctl_result run_lumenoctl(const std::string& folder, const std::vector<std::string>& args,
                                 const std::string& interrupt_after = "",
                                 std::chrono::seconds limit = std::chrono::seconds(30),
                                 const std::string& stdout_path = "") {
    std::vector<Tctl_signal> signals;
    if (!interrupt_after.empty())
        signals.push_back({[interrupt_after](const std::string& err) {
                               return err.find(interrupt_after) != std::string::npos;
                           },
                           SIGINT});
    return run_lumenoctl_signalled(folder, args, signals, limit, stdout_path);
}
