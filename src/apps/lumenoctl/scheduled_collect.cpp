// lumenoctl collect --every: the unattended collector. Each turn of a station runs lumenoctl
// children one after another on its port: the status (clock, modem window, flash pointer), the
// clock set when it drifted beyond the tolerance, the health report when a battery threshold is
// set, and the incremental download. What each turn gave goes to the archive; alerts also to
// events.jsonl beside it and to standard error.
#include "collect_jobs.h"
#include "collect_loop.h"
#include "commands.h"

#include "application/setup.h"
#include "archive/sql_connection.h"
#include "archive/station_archive.h"
#include "framework/json_text.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/time_helpers.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Set by the SIGINT/SIGTERM handler and polled by the loop, the job runner and fail_turn;
// sig_atomic_t makes the handler's write well defined.
volatile std::sig_atomic_t stop_schedule = 0;
// Set by SIGHUP; the reload callback clears it before reading the setup, so a SIGHUP that arrives
// during the read asks for another reload.
volatile std::sig_atomic_t reload_setup = 0;

extern "C" void on_schedule_stop(int) {
    stop_schedule = 1;
}

extern "C" void on_schedule_reload(int) {
    reload_setup = 1;
}

constexpr double MAX_TIME_SCALE = 100000;

std::string utc_text(std::int64_t t) {
    // Gives t as ISO 8601 UTC text, for example 0 gives 1970-01-01T00:00:00Z.
    const time_fields f = fields_from_seconds(static_cast<std::uint32_t>(t), time_mode::utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

// The stations' plans from a setup; Tusage_error names the first setting that cannot be used.
std::vector<Tstation_plan> plans_of(const Tsetup& setup, const std::string& setup_file,
                                    const Targuments& args) {
    // --every is checked before any station, so a bad value fails even when every station has its
    // own collect_every.
    std::optional<std::int64_t> every;
    if (const std::string* text = args.value("--every")) {
        every = parse_duration(*text);
        if (!every)
            throw Tusage_error{"--every is a duration such as 6h, 90m or 30s, not \"" + *text +
                               "\""};
    }
    std::vector<Tstation_plan> plans;
    // Each chosen station must end up with an interval, or the whole read fails with a usage error
    // naming it.
    for (const auto& station : chosen_stations(setup, setup_file, args)) {
        const std::string name = "station " + std::to_string(station->id) + ": ";
        Tstation_plan plan;
        plan.station = station->id;
        if (!station->collect_every.empty()) {
            const auto own = parse_duration(station->collect_every);
            if (!own)
                throw Tusage_error{name + "collect_every is a duration such as 6h, not \"" +
                                   station->collect_every + "\""};
            plan.interval = *own;
        } else if (every) {
            plan.interval = *every;
        } else {
            throw Tusage_error{name + "no collect_every in the setup and no --every given"};
        }
        if (!station->clock_tolerance.empty()) {
            const auto tolerance = parse_duration(station->clock_tolerance);
            if (!tolerance)
                throw Tusage_error{name + "clock_tolerance is a duration such as 30s, not \"" +
                                   station->clock_tolerance + "\""};
            plan.clock_tolerance = *tolerance;
        }
        if (!station->battery_min.empty()) {
            double volts = 0;
            // A nonzero return from parse_double is taken as a failure; zero or negative volts are
            // refused too, so a battery_min that is set is always positive.
            if (parse_double(station->battery_min, volts) || volts <= 0)
                throw Tusage_error{name + "battery_min is a voltage such as 10.5, not \"" +
                                   station->battery_min + "\""};
            plan.battery_min = volts;
        }
        if (!station->flash_size.empty()) {
            const auto bytes = parse_whole_number(station->flash_size);
            if (!bytes || *bytes == 0)
                throw Tusage_error{name + "flash_size is a number of bytes, not \"" +
                                   station->flash_size + "\""};
            plan.flash_size = *bytes;
        }
        const auto port = setup.find_port(station->comport);
        // Only modem and TCP ports count as windowed; a comport that names no port of the setup
        // does not.
        plan.windowed = port && (port->type == COMPORT_MODEM || port->type == COMPORT_TCP);
        // What reaching and judging the station depends on: a change makes a refused station
        // worth another try.
        plan.fingerprint = station->pin + "\n" + station->phone_nbr + "\n" + station->comport +
                           "\n" + station->collect_every + "\n" + station->clock_tolerance + "\n" +
                           station->battery_min + "\n" + station->flash_size;
        // The port's type, address and rate are added, so editing the port entry alone also
        // changes the fingerprint.
        if (port)
            plan.fingerprint += "\n" + std::to_string(port->type) + " " + port->port + " " +
                                std::to_string(port->rate);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// A number of a status or health report's values by name (nullopt when absent or null).
std::optional<double> report_value(const Tjson_value& document, std::string_view name,
                                   bool prefix = false) {
    const Tjson_value* values = document.find("values");
    if (!values) return std::nullopt;
    for (const auto& v : values->items) {
        const std::string n = v.text_of("name");
        // With prefix, any name that begins with name matches; a match whose value is not a JSON
        // number is passed over and the search goes on.
        if (prefix ? !n.starts_with(name) : n != name) continue;
        const Tjson_value* number = v.find("value");
        if (number && number->kind == Tjson_value::Tkind::number) return number->number;
    }
    return std::nullopt;
}

// One station's turn while its children run.
struct Tturn {
    Tturn_result result;
    // Points into the schedule's plans, which must outlive the turn.
    const Tstation_plan* plan = nullptr;
    std::vector<std::string> line_args; // the child's arguments before the command
    // The step whose output the job's child gives now: status, set-time, health or download.
    std::string step;
    bool finished = false; // its last step was read
};

// Marks the turn failed with the job's failure kind and text, falling back to the result word when
// there is no text; a stop request or a cancelled result makes it cancelled.
void fail_turn(Tturn& turn, const Tcollect_job& job) {
    const Tstation_result r = result_of(job);
    turn.result.ok = false;
    turn.result.cancelled = stop_schedule != 0 || r.result == "cancelled";
    turn.result.reason = failure_name(r.failure.kind);
    turn.result.text = r.failure.text.empty() ? r.result : r.failure.text;
}

// Reads the step that ended and gives the job its next one; false when the turn is over.
bool continue_turn(Tturn& turn, Tcollect_job& job) {
    // out_text is what the child printed; output that is not JSON gives no document.
    const auto document = parse_json(job.out_text);
    const bool ok = document && document->text_of("result") == "ok";
    if (document) {
        const Tjson_value* archived = document->find("archived");
        // Only an explicit archived: false marks an import failure; a missing key or a value of
        // another kind does not.
        if (archived && archived->kind == Tjson_value::Tkind::boolean && !archived->boolean) {
            turn.result.import_failed = true;
            turn.result.text = job.last_complaint;
        }
    }
    Tturn_result& r = turn.result;
    std::string next;
    if (turn.step == "status") {
        // A status without values means the station was not reached, and the turn ends with no
        // further step.
        if (!document || !document->find("values")) {
            fail_turn(turn, job);
            return false;
        }
        r.reached = true;
        // The drift is taken only with a numeric TIME value, so without one clock_drift stays
        // empty and set-time is never chosen.
        if (report_value(*document, "TIME"))
            r.clock_drift = static_cast<std::int64_t>(document->number_of("clock_offset_s"));
        if (const auto pointer = report_value(*document, "MMS_PT"))
            r.mms_pt = static_cast<std::int64_t>(*pointer);
        const auto on = report_value(*document, "GSM_NEXT");
        const auto duration = report_value(*document, "GSM_DURATION");
        // A window needs both a next opening and a positive duration; a missing GSM_INTERVAL gives
        // 0.
        if (on && duration && *duration > 0)
            r.window = Tmodem_window{
                static_cast<std::int64_t>(*on), static_cast<std::int64_t>(*duration),
                static_cast<std::int64_t>(report_value(*document, "GSM_INTERVAL").value_or(0))};
    } else if (turn.step == "set-time") {
        // A command without a JSON report: its exit status tells.
        r.clock_corrected = WIFEXITED(job.wait_status) && WEXITSTATUS(job.wait_status) == EXIT_OK;
        if (!r.clock_corrected)
            log_printf("WARNING : station %u: the clock was not set (see log_%u.txt)", r.station,
                       r.station);
    } else if (turn.step == "health") {
        // A missing health document leaves vbat empty rather than failing the turn.
        if (document) r.vbat = report_value(*document, "Vbat", true);
    } else {
        // Any other step is the download: it alone decides ok and always ends the turn.
        r.ok = ok && !r.import_failed;
        if (!ok) fail_turn(turn, job);
        if (r.import_failed && r.text.empty()) r.text = "the files are saved, not archived";
        if (document) r.elements_added = static_cast<std::int64_t>(document->number_of("records"));
        return false;
    }
    // Order is status, set-time when the drift exceeds the tolerance, health when battery_min is
    // set, then download. Drift 45 s with tolerance 30 s gives set-time; after it comes health if
    // battery_min is set, else download.
    if (turn.step == "status" && r.clock_drift &&
        std::llabs(*r.clock_drift) > turn.plan->clock_tolerance)
        next = "set-time";
    else if (turn.step != "health" && turn.plan->battery_min)
        next = "health";
    else
        next = "download";
    turn.step = next;
    // Each step starts again from the station's base arguments, so the previous command word is
    // not carried over.
    job.args = turn.line_args;
    if (next == "set-time") std::erase(job.args, std::string("--json"));
    job.args.push_back(next);
    // Only the download step gets --incremental, after its command word.
    if (next == "download") job.args.push_back("--incremental");
    return true;
}

bool next_step(Tturn& turn, Tcollect_job& job) {
    // finished tells run_turns whether the turn ended through its own last step; a job that never
    // reaches here keeps false.
    turn.finished = !continue_turn(turn, job);
    return !turn.finished;
}

class Tscheduled_collector {
public:
    // args is held by reference, so the Targuments must outlive the collector.
    Tscheduled_collector(const Targuments& a, const std::string& file, unsigned j)
        : args(a), setup_file(file), jobs(j) {}

    // Reads the setup; Tusage_error when it cannot be used.
    std::vector<Tstation_plan> read() {
        // The setup is read into a fresh object that replaces the current one only after plans_of
        // succeeds, so a refused reload keeps the previous setup and archive in use.
        auto fresh = std::make_unique<Tsetup>();
        // A nonzero return from read_setup is reported but does not stop the read; plans_of
        // decides whether the setup can be used.
        if (read_setup(*fresh, setup_file.c_str()))
            std::fprintf(stderr, "lumenoctl: the setup file has errors (see log.txt)\n");
        auto plans = plans_of(*fresh, setup_file, args);
        setup = std::move(fresh);
        archive_location =
            chosen_archive(args.value("--archive"), args.flag("--no-archive"), setup.get());
        std::filesystem::path folder = ".";
        // Events go beside a file archive, and in the current folder for a PostgreSQL archive or
        // none. A bare file name has an empty parent, hence the fallback: /data/a.db gives
        // /data/events.jsonl, a.db gives ./events.jsonl.
        if (!archive_location.empty() && !archive_location.starts_with("postgresql:"))
            folder = std::filesystem::path(archive_location).parent_path();
        events_file = (folder.empty() ? std::filesystem::path(".") : folder) / "events.jsonl";
        return plans;
    }

    std::map<std::uint32_t, Tcollection_record>
    last_records(const std::vector<Tstation_plan>& plans) {
        std::map<std::uint32_t, Tcollection_record> last;
        // Without an archive no earlier collections are known, and the schedule gets an empty map.
        if (archive_location.empty()) return last;
        try {
            Tstation_archive archive(archive_location);
            for (const auto& p : plans)
                if (auto r = archive.last_collection(p.station)) last.emplace(p.station, *r);
        } catch (const Tarchive_error& error) {
            std::fprintf(stderr, "lumenoctl: the archive cannot be read: %s\n", error.what());
        }
        return last;
    }

    std::vector<Tturn_result> run_turns(const std::vector<std::uint32_t>& ids,
                                        const Tcollect_schedule& schedule, Tschedule_clock& clock) {
        std::vector<Tcollect_job> batch;
        std::map<std::uint32_t, Tturn> turns;
        // Shared by every collect_job call of this batch.
        std::map<std::string, std::string> endpoint_keys;
        for (const std::uint32_t id : ids) {
            const auto station = setup->find_station(id);
            Tturn& turn = turns[id];
            turn.result.station = id;
            turn.result.started = clock.now();
            turn.plan = schedule.plan(id);
            Tcollect_job job = collect_job(*setup, setup_file, *station, args, endpoint_keys);
            // The base arguments, before any command word, are kept so every later step can
            // rebuild its command line from them.
            turn.line_args = job.args;
            turn.step = "status";
            // A job with no arguments gets no command word and is left unfinished.
            if (!job.args.empty()) job.args.push_back("status");
            batch.push_back(std::move(job));
        }
        Tcollect_options options;
        options.jobs = jobs;
        // The job runner asks this whether SIGINT or SIGTERM arrived.
        options.stop_requested = [] { return stop_schedule != 0; };
        // Each line the runner hands over goes to standard error prefixed by its station, as in
        // [12] followed by the line.
        options.on_line = [](const Tcollect_job& job, std::string_view line) {
            std::fprintf(stderr, "[%u] %.*s\n", job.station, static_cast<int>(line.size()),
                         line.data());
        };
        // Called by run_collect_jobs as a job's step ends; true hands the job back with the
        // arguments continue_turn set.
        options.next_step = [&](Tcollect_job& job) { return next_step(turns[job.station], job); };
        run_collect_jobs(batch, options);
        std::vector<Tturn_result> results;
        // Results follow the batch order, which is the order of ids.
        for (const auto& job : batch) {
            Tturn& turn = turns[job.station];
            // A job that could not start, or one the stop ended or left waiting.
            if (!turn.finished) {
                // Only an unfinished download has partial bytes worth archiving.
                if (turn.step == "download") archive_what_arrived(job);
                fail_turn(turn, job);
                turn.result.cancelled = turn.result.cancelled || stop_schedule != 0;
            }
            results.push_back(turn.result);
        }
        return results;
    }

    // A download the stop ended keeps its bytes in its file; the child archives only a finished
    // one, and the next turn goes on after them: they go into the archive here.
    void archive_what_arrived(const Tcollect_job& job) {
        // The child's JSON names the file it was writing; with no such name, or no archive,
        // nothing is done.
        const auto document = parse_json(job.out_text);
        const std::string file = document ? document->text_of("download_file") : "";
        if (file.empty() || archive_location.empty()) return;
        archive_files(archive_location, {file}, {}, stderr);
    }

    void keep(const Tcollection_record& record, const std::vector<Talert_record>& alerts) {
        // One summary line per turn, written to standard error and the log.
        std::string line =
            "station " + std::to_string(record.station) + ": " +
            (record.ok ? "collected" : "failed (" + record.failure_kind + "): " + record.reason);
        if (record.clock_drift)
            line += "; clock " + std::to_string(*record.clock_drift) + " s off" +
                    (record.clock_corrected ? ", set" : "");
        // An empty next_due means the station is not tried again until its setup changes.
        line += record.next_due ? "; next " + utc_text(*record.next_due)
                                : "; not tried again until its setup changes";
        std::fprintf(stderr, "lumenoctl: %s\n", line.c_str());
        log_printf("INFO    : %s", line.c_str());
        for (const auto& alert : alerts) {
            const std::string json = alert_json_line(alert);
            std::fprintf(stderr, "%s\n", json.c_str());
            log_printf("ALERT   : %s", json.c_str());
            // The events file is opened for appending for each alert, so earlier runs' lines stay
            // and each line is flushed before the next.
            std::ofstream events(events_file, std::ios::app);
            if (!(events << json << "\n" << std::flush))
                std::fprintf(stderr,
                             "lumenoctl: cannot write %s: the alert is on standard error "
                             "and in the log only\n",
                             events_file.c_str());
        }
        // Archive writes come last, so a failing archive still leaves the alerts on standard
        // error, in the log and in events.jsonl.
        if (archive_location.empty()) return;
        // A connection per record: a failure loses only this record and the collector goes on.
        try {
            Tstation_archive archive(archive_location);
            archive.record_collection(record);
            for (const auto& alert : alerts)
                archive.record_alert(alert);
        } catch (const Tarchive_error& error) {
            std::fprintf(stderr,
                         "lumenoctl: station %u: the collection record was not archived: %s\n",
                         record.station, error.what());
        }
    }

private:
    const Targuments& args;
    std::string setup_file;
    unsigned jobs;
    // Replaced whole by each successful read; run_turns takes its stations from the current one.
    std::unique_ptr<Tsetup> setup;
    std::string archive_location;
    std::filesystem::path events_file;
};

} // namespace

int run_scheduled_collect(const Targuments& args, const std::string& setup_file, unsigned jobs) {
    double scale = 1;
    if (const std::string* text = args.value("--time-scale")) {
        // A nonzero return from parse_double rejects the text, as does a scale outside 1 to
        // MAX_TIME_SCALE.
        if (parse_double(*text, scale) || scale < 1 || scale > MAX_TIME_SCALE)
            throw Tusage_error{"--time-scale is a number from 1 to 100000, not \"" + *text + "\""};
    }
    if (args.flag("--json")) throw Tusage_error{"--every runs until stopped: it takes no --json"};
    open_log_file(nullptr);
    Tscheduled_collector collector(args, setup_file, jobs);
    Tsystem_schedule_clock clock(scale);
    Tcollect_schedule schedule;
    const auto plans = collector.read();
    // plans_of throws on unusable settings, so an empty list here means chosen_stations gave no
    // station.
    if (plans.empty()) {
        std::fprintf(stderr, "lumenoctl: no station of %s names a comport\n", setup_file.c_str());
        log_close();
        return EXIT_ERROR;
    }
    // The schedule starts from the current time and from each station's last archived collection.
    schedule.set_plans(plans, clock.now(), collector.last_records(plans));

    // Handlers are installed only after the first read succeeded, so an earlier usage error leaves
    // the default signal behaviour.
    on_stop_signals(on_schedule_stop);
    // Without SA_RESETHAND, unlike the stop handler, so every SIGHUP asks for another reload.
    struct sigaction on_reload {};
    on_reload.sa_handler = on_schedule_reload;
    sigemptyset(&on_reload.sa_mask);
    sigaction(SIGHUP, &on_reload, nullptr);

    log_printf("START   : scheduled collection of %zu station(s), %u at a time", plans.size(),
               jobs);
    std::fprintf(stderr, "lumenoctl: collecting %zu station(s) on schedule until stopped\n",
                 plans.size());
    Tcollect_loop loop{clock};
    loop.stop = [] { return stop_schedule != 0; };
    loop.reload_pending = [] { return reload_setup != 0; };
    // A refused setup returns nullopt; since plans_of throws before the swap, the collector's
    // setup and archive stay as they were.
    loop.reload = [&]() -> std::optional<std::vector<Tstation_plan>> {
        reload_setup = 0;
        try {
            auto fresh = collector.read();
            std::fprintf(stderr, "lumenoctl: the setup was read again: %zu station(s)\n",
                         fresh.size());
            log_printf("INFO    : setup read again, %zu station(s)", fresh.size());
            return fresh;
        } catch (const Tusage_error& error) {
            std::fprintf(stderr, "lumenoctl: the setup was not taken: %s\n", error.message.c_str());
            log_printf("ERROR   : setup not taken: %s", error.message.c_str());
            return std::nullopt;
        }
    };
    loop.run_turns = [&](const std::vector<std::uint32_t>& ids) {
        return collector.run_turns(ids, schedule, clock);
    };
    loop.keep = [&](const Tcollection_record& record, const std::vector<Talert_record>& alerts) {
        collector.keep(record, alerts);
    };
    run_collect_loop(schedule, loop);
    std::fprintf(stderr, "lumenoctl: stopped\n");
    log_printf("END     : scheduled collection stopped");
    log_close();
    // Default handlers again, so a signal after the loop ends the process at once.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    return EXIT_OK;
}
