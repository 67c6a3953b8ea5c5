// lumenoctl collect: the nightly collection run. Every chosen station of the setup that names a
// COMPORT is connected, authenticated as its line requires, downloaded incrementally, decoded
// and disconnected by a lumenoctl child of its own (collect_runner.h); a summary ends the run.
#include "collect_jobs.h"
#include "collect_runner.h"
#include "commands.h"

#include "application/setup.h"
#include "framework/failure.h"
#include "framework/host_port.h"
#include "framework/json_text.h"
#include "framework/log.h"
#include "framework/number_helpers.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Set only by on_collect_interrupt and read through options.stop_requested and the exit status.
// sig_atomic_t keeps the handler's single write well defined.
volatile std::sig_atomic_t stop_collect = 0;

extern "C" void on_collect_interrupt(int) {
    stop_collect = 1;
}

constexpr unsigned MAX_JOBS = 64;
constexpr unsigned DEFAULT_JOBS = 4;

std::string duration_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string result_text(const Tstation_result& r) {
    // Only a failed result whose failure reports failed() gains its text. Other results print as
    // they are.
    if (r.result != "failed" || !r.failure.failed()) return r.result;
    return "failed: " + r.failure.text;
}

void print_summary(const std::vector<Tcollect_job>& jobs,
                   const std::vector<Tstation_result>& results) {
    std::vector<std::vector<std::string>> rows{
        {"STATION", "LINE", "BYTES", "RECORDS", "DURATION", "RESULT"}};
    // jobs and results run in step, with result i belonging to job i. A job that never started
    // shows - as its duration.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        const auto& r = results[i];
        rows.push_back({std::to_string(job.station), job.line + " " + job.endpoint,
                        std::to_string(r.bytes), std::to_string(r.records),
                        job.started ? duration_text(job.duration.count()) : "-", result_text(r)});
    }
    // Numbers right-aligned.
    const std::string text = aligned_columns(rows, {false, false, true, true, true});
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_json(const std::vector<Tcollect_job>& jobs, const std::vector<Tstation_result>& results,
                int status, double seconds) {
    Tjson_writer json;
    json.begin_object().member("command", "collect").member("result", result_name(status));
    json.member("exit_status", status).member("duration_s", seconds);
    json.key("stations").begin_array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        const auto& r = results[i];
        json.begin_object()
            .member("station", job.station)
            .member("line", job.line)
            .member("endpoint", job.endpoint)
            .member("result", r.result)
            .member("bytes", r.bytes)
            .member("records", r.records)
            .member("duration_s", job.started ? job.duration.count() : 0.0)
            .member("download_file", r.download_file)
            .member("measures_file", r.measures_file)
            .member("log_file", job.log_file);
        // The failure key is always written: its details for a failed station, null otherwise, so
        // readers need not test for the key.
        json.key("failure");
        if (r.result == "failed")
            json.raw(failure_json(r.failure));
        else
            json.null();
        json.end_object();
    }
    json.end_array().end_object();
    std::printf("%s\n", json.text().c_str());
}

} // namespace

int run_collect(const std::vector<std::string>& words) try {
    // --data-dir, --protocol, --block-size, --verbose and --archive are only handed on to each
    // child through PASSED_OPTIONS. --station may be repeated.
    const Targuments args(words, {"--json", "--quiet", "--no-archive"},
                          {"--setup", "--station", "--jobs", "--data-dir", "--protocol",
                           "--block-size", "--verbose", "--archive", "--every", "--time-scale"});
    args.expect_positional(0, command_synopsis("collect"));
    const std::string* setup_file = args.value("--setup");
    if (!setup_file) throw Tusage_error{"collect needs --setup FILE"};
    unsigned jobs_limit = DEFAULT_JOBS;
    if (const std::string* jobs = args.value("--jobs")) {
        // One wording for every value refused.
        const auto value = parse_whole_number(*jobs);
        // Unlike number_arg, this refuses 0 as well, since the run must be able to start at least
        // one child.
        if (!value || *value < 1 || *value > MAX_JOBS)
            throw Tusage_error{"--jobs is a number from 1 to " + std::to_string(MAX_JOBS) +
                               ", not \"" + *jobs + "\""};
        jobs_limit = *value;
    }
    // Checked here only so that a bad --protocol fails once, before any child starts. The text
    // itself is forwarded unchanged.
    if (const std::string* p = args.value("--protocol")) protocol_arg(*p);
    const bool json = args.flag("--json");
    // Readability is tested before the log is opened, so an unreadable setup ends as a usage
    // error.
    if (!std::ifstream(*setup_file))
        throw Tusage_error{"cannot read the setup file " + *setup_file};

    open_log_file(nullptr);
    Tsetup setup;
    // Errors in the setup are reported, not fatal: the stations that did load are still chosen and
    // collected.
    if (read_setup(setup, setup_file->c_str()))
        std::fprintf(stderr, "lumenoctl: the setup file has errors (see log.txt)\n");

    const auto chosen = chosen_stations(setup, *setup_file, args);
    if (chosen.empty()) {
        std::fprintf(stderr, "lumenoctl: no station of %s names a comport\n", setup_file->c_str());
        log_close();
        return EXIT_ERROR;
    }

    // One interval anywhere, on the command line or on any chosen station, turns the whole run
    // into the scheduled loop. That loop is given the setup file, not this parsed setup.
    const bool scheduled = args.value("--every") != nullptr ||
                           std::any_of(chosen.begin(), chosen.end(),
                                       [](const auto& s) { return !s->collect_every.empty(); });
    if (scheduled) {
        log_close();
        return run_scheduled_collect(args, *setup_file, jobs_limit);
    }

    std::vector<Tcollect_job> jobs;
    std::map<std::string, std::string> endpoint_keys;
    for (const auto& station : chosen) {
        Tcollect_job job = collect_job(setup, *setup_file, *station, args, endpoint_keys);
        // A job whose port is missing keeps empty args, which the runner finishes as failed
        // without starting a child. The other jobs gain the command words after their options.
        if (!job.args.empty()) job.args.insert(job.args.end(), {"download", "--incremental"});
        jobs.push_back(std::move(job));
    }

    // Installed only after the jobs are built, so an interrupt while the setup is read still gets
    // the default handling.
    on_stop_signals(on_collect_interrupt);

    log_printf("START   : collect %zu station(s), %u at a time", jobs.size(), jobs_limit);
    const auto started = std::chrono::steady_clock::now();
    Tcollect_options options;
    options.jobs = jobs_limit;
    // The runner asks this at least every 200 ms. Once it is true, the runner sends SIGINT to each
    // running child and starts no more.
    options.stop_requested = [] { return stop_collect != 0; };
    options.on_line = [](const Tcollect_job& job, std::string_view line) {
        std::fprintf(stderr, "[%u] %.*s\n", job.station, static_cast<int>(line.size()),
                     line.data());
    };
    options.on_start = [](const Tcollect_job& job) {
        log_printf("INFO    : station %u: %s %s started (log %s)", job.station, job.line.c_str(),
                   job.endpoint.c_str(), job.log_file.c_str());
    };
    options.on_end = [](const Tcollect_job& job) {
        const Tstation_result r = result_of(job);
        log_printf("INFO    : station %u: %s, %llu bytes, %llu records, %.1f s", job.station,
                   result_text(r).c_str(), static_cast<unsigned long long>(r.bytes),
                   static_cast<unsigned long long>(r.records), job.duration.count());
    };
    // Returns when every job is done, or, after a stop, once the running children have ended.
    run_collect_jobs(jobs, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<Tstation_result> results;
    bool failed = false;
    for (const auto& job : jobs) {
        results.push_back(result_of(job));
        failed = failed || results.back().result == "failed";
    }
    // A cancel outranks failures: two ok stations and one failed, interrupted at the end, still
    // exit with EXIT_CANCELLED.
    const int status = stop_collect ? EXIT_CANCELLED : failed ? EXIT_ERROR : EXIT_OK;
    if (stop_collect) std::fprintf(stderr, "lumenoctl: cancelled\n");
    if (json)
        print_json(jobs, results, status, seconds);
    else
        print_summary(jobs, results);
    std::fflush(stdout);
    log_printf("END     : collect %s in %.1f s", result_name(status), seconds);
    log_close();
    // Default handling is restored, so a later signal ends the process instead of only setting the
    // flag.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return status;
} catch (const Tusage_error& error) {
    log_close();
    return usage_error("collect", error.message);
}
