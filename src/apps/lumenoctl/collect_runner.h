// The collection run's jobs as child processes of lumenoctl itself: each runs one station's
// download with its own controller, loop and log, so that one station's crash, hang or global
// state never touches another. At most N run at a time and never two on one port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Tcollect_job {
    std::uint32_t station = 0;
    std::string line;     // "direct", "modem", "lan", "tcp"
    std::string endpoint; // device or HOST:PORT
    // Jobs with the same key share a port and run one after another.
    std::string port_key;
    // The child's arguments after the program; empty: the job fails at once with problem.
    std::vector<std::string> args;
    std::string log_file;

    enum class Tstate : std::uint8_t { waiting, running, done };
    Tstate state = Tstate::waiting;
    bool started = false;
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out_text;    // the child's JSON document
    std::string err_partial; // an unfinished standard-error line
    std::string last_complaint;
    std::string problem;
    int wait_status = 0;
    std::chrono::steady_clock::time_point start{};
    std::chrono::duration<double> duration{};
};

struct Tcollect_options {
    unsigned jobs = 1;
    // The program each job runs ("": this lumenoctl).
    std::string program;
    // Lines of the children's standard error, with the station they come from.
    std::function<void(const Tcollect_job&, std::string_view line)> on_line;
    std::function<void(const Tcollect_job&)> on_start;
    std::function<void(const Tcollect_job&)> on_end;
    // Called after on_end: true when it gave the job the args of a next child (a further step of
    // the same station), which then waits for its port like a new job. Not asked once stopping.
    std::function<bool(Tcollect_job&)> next_step;
    // True once the run is to stop: running children get SIGINT, waiting ones never start.
    std::function<bool()> stop_requested;
};

// Runs every job to its end. Waiting jobs start in the order given.
void run_collect_jobs(std::vector<Tcollect_job>& jobs, const Tcollect_options& options);
