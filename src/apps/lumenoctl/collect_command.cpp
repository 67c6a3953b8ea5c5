// lumenoctl collect: the nightly collection run. Every chosen station of the setup that names a
// COMPORT is connected, authenticated as its line requires, downloaded incrementally, decoded
// and disconnected by a lumenoctl child of its own (collect_runner.h); a summary ends the run.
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

volatile std::sig_atomic_t stop_collect = 0;

extern "C" void on_collect_interrupt(int) {
    stop_collect = 1;
}

constexpr unsigned MAX_JOBS = 64;
constexpr unsigned DEFAULT_JOBS = 4;

// What one station's run gave.
struct Tstation_result {
    std::string result = "failed"; // ok, failed, cancelled, not started
    std::uint64_t bytes = 0, records = 0;
    std::string download_file, measures_file;
    Tfailure failure;
};

std::string line_option(std::uint8_t type) {
    switch (type) {
    case COMPORT_MODEM:
        return "--modem";
    case COMPORT_LAN:
        return "--lan";
    case COMPORT_TCP:
        return "--tcp";
    default:
        return "--port";
    }
}

// Serial lines are one port however their device is named (a by-id link, a relative path), and
// a TCP station one endpoint however its address is written (a name, an IPv4-mapped address):
// known maps each resolved address and port to the key of the first port that reached it.
std::string port_key(const Tcomport& port, std::map<std::string, std::string>& known) {
    if (port.type == COMPORT_LAN || port.type == COMPORT_TCP) {
        const auto endpoints = resolved_endpoints(port.port);
        std::string key = "tcp " + port.port;
        for (const auto& endpoint : endpoints) {
            if (const auto found = known.find(endpoint); found != known.end()) {
                key = found->second;
                break;
            }
        }
        for (const auto& endpoint : endpoints)
            known.emplace(endpoint, key);
        return key;
    }
    std::error_code error;
    const auto real = std::filesystem::weakly_canonical(port.port, error);
    return "serial " + (error ? port.port : real.string());
}

Tstation_result result_of(const Tcollect_job& job) {
    Tstation_result r;
    if (!job.started) {
        r.result = "not started";
        return r;
    }
    if (!job.problem.empty()) {
        r.failure = {Tfailure_kind::other, job.problem, ""};
        return r;
    }
    std::string why;
    const auto document = parse_json(job.out_text, &why);
    if (!document) {
        // No document: the child ended before it could write one (a usage error, a crash).
        std::string text = job.last_complaint;
        if (text.empty() && WIFSIGNALED(job.wait_status))
            text = "lumenoctl ended by signal " + std::to_string(WTERMSIG(job.wait_status));
        if (text.empty())
            text = "lumenoctl ended with status " + std::to_string(WEXITSTATUS(job.wait_status)) +
                   " and no result";
        r.failure = {Tfailure_kind::other, text, ""};
        return r;
    }
    r.result = document->text_of("result", "failed");
    r.bytes = static_cast<std::uint64_t>(document->number_of("bytes"));
    r.records = static_cast<std::uint64_t>(document->number_of("records"));
    r.download_file = document->text_of("download_file");
    r.measures_file = document->text_of("measures_file");
    if (const Tjson_value* failure = document->find("failure");
        failure && failure->kind == Tjson_value::Tkind::object) {
        // The kind by its stable name.
        const std::string reason = failure->text_of("reason", "other");
        r.failure.kind = Tfailure_kind::other;
        for (int k = 0; k <= static_cast<int>(Tfailure_kind::other); ++k)
            if (reason == failure_name(static_cast<Tfailure_kind>(k)))
                r.failure.kind = static_cast<Tfailure_kind>(k);
        r.failure.text = failure->text_of("text");
        r.failure.advice = failure->text_of("advice");
    }
    if (r.result == "usage") r.result = "failed";
    return r;
}

std::string duration_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string result_text(const Tstation_result& r) {
    if (r.result != "failed" || !r.failure.failed()) return r.result;
    return "failed: " + r.failure.text;
}

void print_summary(const std::vector<Tcollect_job>& jobs,
                   const std::vector<Tstation_result>& results) {
    std::vector<std::vector<std::string>> rows{
        {"STATION", "LINE", "BYTES", "RECORDS", "DURATION", "RESULT"}};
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
    const Targuments args(words, {"--json", "--quiet", "--no-archive"},
                          {"--setup", "--station", "--jobs", "--data-dir", "--protocol",
                           "--block-size", "--verbose", "--archive"});
    args.expect_positional(0, command_synopsis("collect"));
    const std::string* setup_file = args.value("--setup");
    if (!setup_file) throw Tusage_error{"collect needs --setup FILE"};
    unsigned jobs_limit = DEFAULT_JOBS;
    if (const std::string* jobs = args.value("--jobs")) {
        // One wording for every value refused.
        const auto value = parse_whole_number(*jobs);
        if (!value || *value < 1 || *value > MAX_JOBS)
            throw Tusage_error{"--jobs is a number from 1 to " + std::to_string(MAX_JOBS) +
                               ", not \"" + *jobs + "\""};
        jobs_limit = *value;
    }
    if (const std::string* p = args.value("--protocol");
        p && *p != "btp" && *p != "slow_btp" && *p != "fast_btp")
        throw Tusage_error{"--protocol is btp, slow_btp or fast_btp"};
    const bool json = args.flag("--json");
    const bool quiet = args.flag("--quiet");
    if (!std::ifstream(*setup_file))
        throw Tusage_error{"cannot read the setup file " + *setup_file};

    open_log_file(nullptr);
    Tsetup setup;
    if (read_setup(setup, setup_file->c_str()))
        std::fprintf(stderr, "lumenoctl: the setup file has errors (see log.txt)\n");

    // The chosen stations: those named, in the order named, else every one with a comport.
    std::vector<std::shared_ptr<Tstation>> chosen;
    for (const auto& [name, value] : args.options()) {
        if (name != "--station") continue;
        const auto id = number_arg("--station", value, 0xFFFFFFFFu);
        auto station = setup.find_station(id);
        if (!station)
            throw Tusage_error{"station " + std::to_string(id) + " is not in " + *setup_file};
        if (station->comport.empty())
            throw Tusage_error{"station " + std::to_string(id) + " names no comport in " +
                               *setup_file};
        if (std::find(chosen.begin(), chosen.end(), station) == chosen.end())
            chosen.push_back(station);
    }
    if (chosen.empty()) {
        for (const auto& station : setup.stations()) {
            if (!station->comport.empty())
                chosen.push_back(station);
            else if (!quiet)
                std::fprintf(stderr, "lumenoctl: station %u names no comport: not collected\n",
                             station->id);
        }
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "lumenoctl: no station of %s names a comport\n", setup_file->c_str());
        log_close();
        return EXIT_ERROR;
    }

    std::vector<Tcollect_job> jobs;
    std::map<std::string, std::string> endpoint_keys;
    for (const auto& station : chosen) {
        Tcollect_job job;
        job.station = station->id;
        job.endpoint = station->comport;
        const auto port = setup.find_port(station->comport);
        if (!port) {
            job.port_key = "missing " + station->comport;
            job.problem = "no COMPORT with port \"" + station->comport + "\" in the setup";
            jobs.push_back(std::move(job));
            continue;
        }
        job.line = port->type_name();
        job.log_file = "log_" + std::to_string(station->id) + ".txt";
        job.port_key = port_key(*port, endpoint_keys);
        job.args = {"--setup",
                    *setup_file,
                    "--station",
                    std::to_string(station->id),
                    line_option(port->type),
                    port->port};
        const bool serial = port->type == COMPORT_DIRECT || port->type == COMPORT_MODEM;
        if (serial && port->rate > 0) {
            job.args.push_back("--baud");
            job.args.push_back(std::to_string(port->rate));
        }
        for (const char* passed :
             {"--data-dir", "--protocol", "--block-size", "--verbose", "--archive"}) {
            if (const std::string* v = args.value(passed)) {
                job.args.push_back(passed);
                job.args.push_back(*v);
            }
        }
        job.args.insert(job.args.end(), {"--log", job.log_file, "--json"});
        if (quiet) job.args.push_back("--quiet");
        if (args.flag("--no-archive")) job.args.push_back("--no-archive");
        job.args.insert(job.args.end(), {"download", "--incremental"});
        jobs.push_back(std::move(job));
    }

    struct sigaction on_signal {};
    on_signal.sa_handler = on_collect_interrupt;
    // A second Ctrl-C ends the run at once; its children then stop as after a first one.
    on_signal.sa_flags = SA_RESETHAND;
    sigemptyset(&on_signal.sa_mask);
    sigaction(SIGINT, &on_signal, nullptr);
    sigaction(SIGTERM, &on_signal, nullptr);

    log_printf("START   : collect %zu station(s), %u at a time", jobs.size(), jobs_limit);
    const auto started = std::chrono::steady_clock::now();
    Tcollect_options options;
    options.jobs = jobs_limit;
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
    run_collect_jobs(jobs, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<Tstation_result> results;
    bool failed = false;
    for (const auto& job : jobs) {
        results.push_back(result_of(job));
        failed = failed || results.back().result == "failed";
    }
    const int status = stop_collect ? EXIT_CANCELLED : failed ? EXIT_ERROR : EXIT_OK;
    if (stop_collect) std::fprintf(stderr, "lumenoctl: cancelled\n");
    if (json)
        print_json(jobs, results, status, seconds);
    else
        print_summary(jobs, results);
    std::fflush(stdout);
    log_printf("END     : collect %s in %.1f s", result_name(status), seconds);
    log_close();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return status;
} catch (const Tusage_error& error) {
    log_close();
    return usage_error("collect", error.message);
}
