/*
 * Runs the jobs of a collection as child processes of this program, at most options.jobs at once
 * and never two with the same port_key. One loop starts what it may, then polls every running
 * child's stdout and stderr pipes. Stdout is kept whole in out_text for the caller to parse, and
 * stderr is passed on line by line. A child is reaped once both its pipes have closed, and finish
 * may queue its job again through next_step. A stop request sends each running child SIGINT once
 * and starts nothing more.
 */
#include "collect_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

enum class Tspawn : std::uint8_t { started, failed, no_resources };

std::string own_program() {
    char path[PATH_MAX];
    // readlink does not end the text with a null, so the string is made from the count it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "lumenoctl";
    return std::string(path, static_cast<std::size_t>(n));
}

// Out of descriptors or processes: a limit of the system, not a fault of the station.
bool out_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// Why a child could not be started, with the cure when it is a limit.
std::string spawn_problem(const char* what, int error) {
    std::string text = std::string(what) + ": " + std::strerror(error);
    if (error == EMFILE || error == ENFILE)
        text += " (too many files open at once: a lower --jobs, or a higher limit of open files "
                "with ulimit -n)";
    else if (out_of_resources(error))
        text += " (too many processes at once: a lower --jobs)";
    return text;
}

Tspawn spawn(Tcollect_job& job, const std::string& program) {
    int out[2], err[2];
    // O_CLOEXEC keeps these ends out of the other children that exec. The dup2 copies in the child
    // lack the flag and so survive its exec.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        job.problem = spawn_problem("cannot create a pipe", error);
        return out_of_resources(error) ? Tspawn::no_resources : Tspawn::failed;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        job.problem = spawn_problem("cannot create a pipe", error);
        return out_of_resources(error) ? Tspawn::no_resources : Tspawn::failed;
    }
    // argv is built before fork, since the child may only make async-signal-safe calls. Its
    // pointers refer into job.args.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : job.args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. Its own process group: a Ctrl-C on the
        // terminal reaches the run, which stops each child once; a child whose run died stops.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the run died before prctl took effect, no death signal would ever come. This check
        // ends such a child at once.
        if (::getppid() != parent) ::_exit(127);
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // errno is saved before the closes below can change it.
    const int fork_error = errno;
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        job.problem = spawn_problem("cannot start a process", fork_error);
        return out_of_resources(fork_error) ? Tspawn::no_resources : Tspawn::failed;
    }
    job.pid = pid;
    job.out_fd = out[0];
    job.err_fd = err[0];
    return Tspawn::started;
}

void take_lines(Tcollect_job& job, const Tcollect_options& options, bool flush) {
    std::size_t from = 0;
    for (auto cut = job.err_partial.find('\n'); cut != std::string::npos;
         cut = job.err_partial.find('\n', from)) {
        const std::string_view line(job.err_partial.data() + from, cut - from);
        // Example: lumenoctl: no answer sets last_complaint to no answer. 11 is the prefix's
        // length.
        if (line.starts_with("lumenoctl: ")) job.last_complaint = line.substr(11);
        if (options.on_line) options.on_line(job, line);
        from = cut + 1;
    }
    // A piece without a newline waits for the next read. flush passes it on when the pipe has
    // ended.
    job.err_partial.erase(0, from);
    if (flush && !job.err_partial.empty()) {
        if (options.on_line) options.on_line(job, job.err_partial);
        job.err_partial.clear();
    }
}

} // namespace

void run_collect_jobs(std::vector<Tcollect_job>& jobs, const Tcollect_options& options) {
    const std::string program = options.program.empty() ? own_program() : options.program;
    // A limit of 0 is raised to 1, so there is always room for a child.
    const unsigned limit = std::max(1u, options.jobs);
    std::set<std::string> busy;
    unsigned running = 0;
    bool stopping = false;
    const auto finish = [&](Tcollect_job& job) {
        job.state = Tcollect_job::Tstate::done;
        job.duration = std::chrono::steady_clock::now() - job.start;
        if (options.on_end) options.on_end(job);
        // When next_step accepts, the job goes back to waiting with its per-run fields cleared,
        // keeping its args and port_key.
        if (stopping || !job.problem.empty() || !options.next_step || !options.next_step(job))
            return;
        job.state = Tcollect_job::Tstate::waiting;
        job.started = false;
        job.pid = -1;
        job.out_text.clear();
        job.err_partial.clear();
        job.last_complaint.clear();
        job.wait_status = 0;
    };
    for (;;) {
        if (!stopping && options.stop_requested && options.stop_requested()) {
            stopping = true;
            // stopping is set only once, so each running child gets one SIGINT and the loop then
            // only waits for them.
            for (auto& job : jobs) {
                if (job.state == Tcollect_job::Tstate::running) ::kill(job.pid, SIGINT);
            }
        }
        for (auto& job : jobs) {
            if (stopping || running >= limit) break;
            // A job whose port_key is in use waits, so two stations on one line or endpoint never
            // run at once.
            if (job.state != Tcollect_job::Tstate::waiting || busy.count(job.port_key)) continue;
            job.start = std::chrono::steady_clock::now();
            job.started = true;
            const Tspawn spawned = job.args.empty() ? Tspawn::failed : spawn(job, program);
            // Out of descriptors or processes while others run: this station waits for them
            // (fewer at a time) instead of failing untried.
            if (spawned == Tspawn::no_resources && running > 0) {
                // Example: with 3 children running, EMFILE leaves this job waiting until one ends.
                // With none running, the job is finished as failed with the spawn_problem text.
                job.started = false;
                job.problem.clear();
                break;
            }
            if (spawned != Tspawn::started) {
                finish(job);
                continue;
            }
            job.state = Tcollect_job::Tstate::running;
            busy.insert(job.port_key);
            ++running;
            if (options.on_start) options.on_start(job);
        }
        // Without a stop, nothing running means every job was tried in the pass above. After a
        // stop, the jobs still waiting become done with started false, which result_of reports as
        // not started.
        if (running == 0) {
            // Stopped: the jobs never started stay waiting, and say so.
            for (auto& job : jobs)
                if (job.state == Tcollect_job::Tstate::waiting)
                    job.state = Tcollect_job::Tstate::done;
            return;
        }

        std::vector<pollfd> fds;
        std::vector<std::pair<Tcollect_job*, bool>> owners; // job, standard error
        for (auto& job : jobs) {
            if (job.state != Tcollect_job::Tstate::running) continue;
            if (job.out_fd >= 0) {
                fds.push_back({job.out_fd, POLLIN, 0});
                owners.emplace_back(&job, false);
            }
            if (job.err_fd >= 0) {
                fds.push_back({job.err_fd, POLLIN, 0});
                owners.emplace_back(&job, true);
            }
        }
        // A bounded wait, so that a stop request is seen even while no child writes.
        if (::poll(fds.data(), fds.size(), 200) < 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto& [job, is_err] = owners[i];
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // An interrupted read is retried after the next poll. End of file or an error closes
            // that pipe for good.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                (is_err ? job->err_fd : job->out_fd) = -1;
                // At the end of standard error, a last line without a newline is still passed on.
                if (is_err) take_lines(*job, options, true);
                continue;
            }
            if (is_err) {
                job->err_partial.append(buffer, static_cast<std::size_t>(n));
                take_lines(*job, options, false);
            } else {
                job->out_text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        for (auto& job : jobs) {
            if (job.state != Tcollect_job::Tstate::running || job.out_fd >= 0 || job.err_fd >= 0)
                continue;
            // Both pipes are closed: the child has ended or is about to.
            while (::waitpid(job.pid, &job.wait_status, 0) < 0 && errno == EINTR) {
            }
            // The slot and the port key are given back only after waitpid, so the next child on
            // that line starts after this one is gone.
            busy.erase(job.port_key);
            --running;
            finish(job);
        }
    }
}
