// lumenoctl discover: finds stations on serial ports whose station and baud rate are unknown.
// Each (port, rate) is tried by a child lumenoctl pinging over a direct line; where a station
// answers, a second child reads its status for the identity. Ports run side by side, the rates
// of one port one after another; a port another program holds is skipped, never opened.
#include "commands.h"
#include "row_output.h"

#include "collect_runner.h"

#include "framework/json_text.h"
#include "transport/link_failures.h"
#include "transport/port_probe.h"
#include "transport/serial_enum.h"
#include "transport/serial_port_info.h"
#include "transport/serial_resource.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Used only when no --baud is given; a port's rates are tried in this order and the first one that
// answers is kept, so 38400 wins over any later rate that would also answer.
constexpr std::uint32_t DEFAULT_RATES[] = {38400, 19200, 9600, 115200};
// How long a child waits for the answer to its ping, in seconds: a station answers within a
// fraction of it, and a port's sweep stays within about 2 s a rate.
constexpr const char* PING_WAIT_S = "1";
// Ports probed at once.
constexpr unsigned PARALLEL_PORTS = 8;

// Set by the signal handler and read both by the job runner's stop check and when choosing
// EXIT_CANCELLED; volatile sig_atomic_t keeps the handler's write visible to the main flow.
volatile std::sig_atomic_t stop_discover = 0;

// Only raises the flag; the running jobs and the exit status pick it up later.
void on_discover_interrupt(int) {
    stop_discover = 1;
}

// A device path and its by-id name; by_id may be empty, which the text table shows as "-".
struct Tport {
    std::string device, by_id;
};

// One entry per port where a ping succeeded; station_id and system_info stay empty when the status
// read failed or its JSON lacked them.
struct Tfound {
    Tport port;
    std::uint32_t baud = 0;
    std::optional<std::uint32_t> station_id, system_info;
};

// The value of a status variable in a status --json document.
std::optional<std::uint32_t> status_value(const Tjson_value& doc, std::string_view name) {
    // Scans the "values" array; the first item with the wanted name and a numeric value wins, and
    // items whose value is not a number are passed over.
    const Tjson_value* values = doc.find("values");
    if (!values) return std::nullopt;
    for (const Tjson_value& v : values->items) {
        const Tjson_value* value = v.find("value");
        if (v.text_of("name") == name && value && value->kind == Tjson_value::Tkind::number)
            return static_cast<std::uint32_t>(value->number);
    }
    return std::nullopt;
}

// The firmware's version, as SYSTEM_INFO carries it in bits 15-8.
std::optional<std::uint32_t> firmware_of(const Tfound& f) {
    // Example: SYSTEM_INFO 0x1234 gives (0x1234 >> 8) & 0xFF = 0x12, firmware 18.
    if (!f.system_info) return std::nullopt;
    return (*f.system_info >> 8) & 0xFFu;
}

// A job that never started, was killed by a signal or exited with any status other than EXIT_OK
// counts as no answer.
bool succeeded(const Tcollect_job& job) {
    return job.started && WIFEXITED(job.wait_status) && WEXITSTATUS(job.wait_status) == EXIT_OK;
}

// n numbers the log file so that each child's log is distinct: pings use 0 to pings.size()-1 and
// reads continue after them; all files go into the temporary folder removed at the end.
Tcollect_job probe_job(const Tport& port, std::uint32_t baud, const fs::path& folder, std::size_t n,
                       std::vector<std::string> command) {
    Tcollect_job job;
    job.line = "direct";
    job.endpoint = port.device;
    // The key is the device, so every rate of one port shares it.
    job.port_key = port.device;
    job.log_file = (folder / ("log_" + std::to_string(n) + ".txt")).string();
    // The common options come first and the command words are appended after them.
    job.args = {"--port",       port.device, "--baud",     std::to_string(baud), "--quiet",
                "--no-archive", "--log",     job.log_file, "--data-dir",         folder.string()};
    job.args.insert(job.args.end(), command.begin(), command.end());
    return job;
}

// Up to PARALLEL_PORTS jobs at once; the stop check lets the runner end early once a signal has
// arrived.
void run_jobs(std::vector<Tcollect_job>& jobs) {
    Tcollect_options options;
    options.jobs = PARALLEL_PORTS;
    options.stop_requested = [] { return stop_discover != 0; };
    run_collect_jobs(jobs, options);
}

std::string number_text(const std::optional<std::uint32_t>& v) {
    return v ? std::to_string(*v) : "-";
}

} // namespace

int run_discover(const std::vector<std::string>& words) try {
    // --json is a flag while --port and --baud take values and may be repeated, since every option
    // occurrence is visited below.
    const Targuments args(words, {"--json"}, {"--port", "--baud"});
    args.expect_positional(0, command_synopsis("discover"));
    std::vector<std::uint32_t> rates;
    std::vector<Tport> ports;
    for (const auto& [name, value] : args.options()) {
        if (name == "--baud") {
            // number_arg caps the rate at 4000000; speed_for rejects any rate without a serial
            // speed, and a rate given twice is kept once, in first-given order.
            const std::uint32_t baud = number_arg("--baud", value, 4000000);
            speed_t speed{};
            if (!speed_for(baud, speed))
                throw Tusage_error{"--baud " + value + " is not a serial baud rate"};
            if (std::find(rates.begin(), rates.end(), baud) == rates.end()) rates.push_back(baud);
        } else if (name == "--port") {
            if (value.empty()) throw Tusage_error{"--port needs a device"};
            ports.push_back({value, serial_by_id_name(value)});
        }
    }
    if (rates.empty()) rates.assign(std::begin(DEFAULT_RATES), std::end(DEFAULT_RATES));
    // Ports given with --port skip the enumeration and its access check; all ports, given or
    // found, still pass the "taken" check below.
    const bool all_ports = ports.empty();
    std::vector<std::pair<std::string, std::string>> skipped; // device, why
    if (all_ports) {
        Tserial_enum scan;
        scan.refresh();
        for (const auto& p : serial_port_details(scan)) {
            // An inaccessible port is not probed but reported as skipped, with advice about the
            // group that owns it.
            if (p.accessible)
                ports.push_back({p.device, p.by_id});
            else
                skipped.emplace_back(p.device, "no access: " + group_join_advice(p.group));
        }
    }
    std::vector<Tport> free;
    for (const Tport& port : ports) {
        // A port another program holds is recorded with the reason returned and never opened.
        if (const auto taken = serial_port_taken(port.device))
            skipped.emplace_back(port.device, taken->text);
        else
            free.push_back(port);
    }

    // Installed before the children start; default handling is restored once they are done.
    on_stop_signals(on_discover_interrupt);

    // The children's logs and status files, removed at the end.
    std::string pattern = (fs::temp_directory_path() / "lumenoctl_discover_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer itself, hence pattern.data(); a failure ends
    // the command with EXIT_ERROR through the Tinput_error handler.
    if (!::mkdtemp(pattern.data())) throw Tinput_error{"cannot create a temporary folder"};
    const fs::path folder = pattern;

    // Ping at every rate; a port's rates run in the order given.
    std::vector<Tcollect_job> pings;
    // Port-major order: the ping of port p at rate r sits at p * rates.size() + r, which the
    // search below relies on.
    for (const Tport& port : free)
        for (const std::uint32_t baud : rates)
            pings.push_back(
                probe_job(port, baud, folder, pings.size(), {"ping", "--wait", PING_WAIT_S}));
    run_jobs(pings);
    std::vector<Tfound> found;
    // Example with four rates: port 1 at rate index 2 is pings[1 * 4 + 2] = pings[6]; only the
    // first answering rate of each port is kept.
    for (std::size_t p = 0; p < free.size(); ++p)
        for (std::size_t r = 0; r < rates.size(); ++r)
            if (succeeded(pings[p * rates.size() + r])) {
                found.push_back({free[p], rates[r], {}, {}});
                break;
            }
    // The identity of each station that answered.
    std::vector<Tcollect_job> reads;
    // reads[i] belongs to found[i], which lets the parsing loop pair them by index.
    for (const Tfound& f : found)
        reads.push_back(
            probe_job(f.port, f.baud, folder, pings.size() + reads.size(), {"--json", "status"}));
    run_jobs(reads);
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Output that does not parse leaves both values empty, printed as null or "-".
        if (const auto doc = parse_json(reads[i].out_text)) {
            found[i].station_id = status_value(*doc, "STATION_ID");
            found[i].system_info = status_value(*doc, "SYSTEM_INFO");
        }
    }
    // The error_code overload keeps a failed removal from throwing; the folder is then left
    // behind.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // From here on an interrupt ends the process normally again, while the results are printed.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // A signal at any point up to here makes the result "cancelled", yet whatever was found is
    // still printed.
    const int status = stop_discover ? EXIT_CANCELLED : EXIT_OK;

    if (args.flag("--json")) {
        Tjson_writer json;
        json.begin_object().member("command", "discover").key("stations").begin_array();
        for (const Tfound& f : found) {
            json.begin_object()
                .member("port", f.port.device)
                .member("by_id", f.port.by_id)
                .member("baud", f.baud);
            json.key("station_id");
            f.station_id ? json.value(*f.station_id) : json.null();
            json.key("firmware");
            const auto firmware = firmware_of(f);
            firmware ? json.value(*firmware) : json.null();
            json.end_object();
        }
        json.end_array().key("skipped").begin_array();
        for (const auto& [device, why] : skipped)
            json.begin_object().member("port", device).member("reason", why).end_object();
        json.end_array().member("result", result_name(status)).end_object();
        print(json.text() + "\n");
        return status;
    }
    // Distinguishes a computer with no serial port at all from ports on which no station answered.
    if (found.empty()) {
        print(free.empty() && skipped.empty() ? "no serial port found on this computer\n"
                                              : "no station found\n");
    } else {
        std::vector<std::vector<std::string>> rows{
            {"PORT", "BY-ID", "BAUD", "STATION", "FIRMWARE"}};
        for (const Tfound& f : found)
            rows.push_back({f.port.device, f.port.by_id.empty() ? "-" : f.port.by_id,
                            std::to_string(f.baud), number_text(f.station_id),
                            number_text(firmware_of(f))});
        // The flags mark BAUD, STATION and FIRMWARE as the numeric columns.
        print(aligned_columns(rows, {false, false, true, true, true}));
    }
    for (const auto& [device, why] : skipped)
        print("skipped " + device + ": " + why + "\n");
    // Goes to standard error so that standard output carries only the result.
    if (stop_discover) std::fprintf(stderr, "lumenoctl: cancelled\n");
    return status;
} catch (const Tusage_error& error) {
    return usage_error("discover", error.message);
} catch (const Tinput_error& error) {
    std::fprintf(stderr, "lumenoctl: %s\n", error.message.c_str());
    return EXIT_ERROR;
}
