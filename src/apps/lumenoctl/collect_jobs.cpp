/*
 * Turns each chosen station of a setup into a child job, and each child's JSON report back into a
 * result. chosen_stations picks the stations. collect_job builds a job's command line from its
 * COMPORT and the run's options and gives it a port key. result_of reads what the finished child
 * wrote. One endpoint_keys map serves every collect_job call of a run, so stations reaching the
 * same address or device get one key, and the runner then never runs them at once.
 */
#include "collect_jobs.h"

#include "commands.h"

#include "application/setup.h"
#include "framework/host_port.h"
#include "framework/json_text.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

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
    // weakly_canonical follows links, so a by-id link and the device it names give one key. When
    // it fails, the path is used as written.
    const auto real = std::filesystem::weakly_canonical(port.port, error);
    return "serial " + (error ? port.port : real.string());
}

} // namespace

Tcollect_job collect_job(const Tsetup& setup, const std::string& setup_file,
                         const Tstation& station, const Targuments& args,
                         std::map<std::string, std::string>& endpoint_keys) {
    Tcollect_job job;
    job.station = station.id;
    job.endpoint = station.comport;
    const auto port = setup.find_port(station.comport);
    if (!port) {
        // Such a job gets no args and no line, so the runner finishes it as failed without a
        // child.
        job.port_key = "missing " + station.comport;
        job.problem = "no COMPORT with port \"" + station.comport + "\" in the setup";
        return job;
    }
    job.line = port->type_name();
    job.log_file = "log_" + std::to_string(station.id) + ".txt";
    job.port_key = port_key(*port, endpoint_keys);
    job.args = {
        "--setup", setup_file, "--station", std::to_string(station.id), line_option(port->type),
        port->port};
    // Only direct and modem lines get --baud, and only when the setup gives a rate above 0.
    const bool serial = port->type == COMPORT_DIRECT || port->type == COMPORT_MODEM;
    if (serial && port->rate > 0) {
        job.args.push_back("--baud");
        job.args.push_back(std::to_string(port->rate));
    }
    for (const char* passed : PASSED_OPTIONS) {
        if (const std::string* v = args.value(passed)) {
            job.args.push_back(passed);
            job.args.push_back(*v);
        }
    }
    // --json makes the child write the document that result_of parses from out_text. --log gives
    // each station a log of its own.
    job.args.insert(job.args.end(), {"--log", job.log_file, "--json"});
    if (args.flag("--quiet")) job.args.push_back("--quiet");
    if (args.flag("--no-archive")) job.args.push_back("--no-archive");
    return job;
}

Tstation_result result_of(const Tcollect_job& job) {
    Tstation_result r;
    if (!job.started) {
        r.result = "not started";
        return r;
    }
    // A job with a problem (no port, or a child that could not be started) keeps the default
    // result, failed.
    if (!job.problem.empty()) {
        r.failure = {Tfailure_kind::other, job.problem, ""};
        return r;
    }
    std::string why;
    const auto document = parse_json(job.out_text, &why);
    if (!document) {
        // No document: the child ended before it could write one (a usage error, a crash).
        std::string text = job.last_complaint;
        // The child's last lumenoctl: line on standard error is preferred. Only without one is the
        // wait status described.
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
        // Every kind from 0 up to other is tried by its name. A reason that matches none stays
        // other.
        for (int k = 0; k <= static_cast<int>(Tfailure_kind::other); ++k)
            if (reason == failure_name(static_cast<Tfailure_kind>(k)))
                r.failure.kind = static_cast<Tfailure_kind>(k);
        r.failure.text = failure->text_of("text");
        r.failure.advice = failure->text_of("advice");
    }
    // A child that refused its arguments counts as failed in the summary and the exit status.
    if (r.result == "usage") r.result = "failed";
    return r;
}

std::vector<std::shared_ptr<Tstation>>
chosen_stations(const Tsetup& setup, const std::string& setup_file, const Targuments& args) {
    // Those named, in the order named, else every one with a comport.
    std::vector<std::shared_ptr<Tstation>> chosen;
    for (const auto& [name, value] : args.options()) {
        if (name != "--station") continue;
        const auto id = number_arg("--station", value, 0xFFFFFFFFu);
        auto station = setup.find_station(id);
        if (!station)
            throw Tusage_error{"station " + std::to_string(id) + " is not in " + setup_file};
        if (station->comport.empty())
            throw Tusage_error{"station " + std::to_string(id) + " names no comport in " +
                               setup_file};
        // Pointers to the same station compare equal, so a station named twice is collected once,
        // at its first place.
        if (std::find(chosen.begin(), chosen.end(), station) == chosen.end())
            chosen.push_back(station);
    }
    if (chosen.empty()) {
        for (const auto& station : setup.stations()) {
            if (!station->comport.empty())
                chosen.push_back(station);
            else if (!args.flag("--quiet"))
                std::fprintf(stderr, "lumenoctl: station %u names no comport: not collected\n",
                             station->id);
        }
    }
    return chosen;
}
