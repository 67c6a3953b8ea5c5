// The online commands of lumenoctl: one operator command per run, through the same controller
// as the desktop application. Connect, run the command, disconnect; results on standard output,
// the log and progress lines on standard error, log.txt in the current directory.
#include "commands.h"

#include "application/application.h"
#include "application/console_ui.h"
#include "application/gsm_line.h"
#include "application/snr_programming.h"
#include "archive/sql_connection.h"
#include "configuration/eeprom_configurer.h"
#include "framework/event_loop.h"
#include "framework/host_port.h"
#include "framework/json_text.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/os_helpers.h"
#include "framework/time_helpers.h"
#include "link/gtp_codes.h"
#include "link/station_variables.h"
#include "station/clock_read_command.h"
#include "station/download_manager.h"
#include "station/module_files.h"
#include "station/module_view.h"
#include "transport/modem_resource.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void open_log_file(const char* path) {
    // Both calls return true on success. A log that cannot be opened is only reported: the command
    // still runs.
    if (path == nullptr ? log_open() : log_open(path)) return;
    // errno is read at once, before any other call can change it.
    const std::string why = open_failure_text(errno);
    std::fprintf(stderr, "lumenoctl: cannot write the log %s: %s\n", path ? path : "log.txt",
                 why.c_str());
}

namespace {

// The system's limit for a path (PATH_MAX without the terminator), and the room the longest
// dated file name takes in a data folder ("/.measures_<8>_<14>_<3>.xml.XXXXXX" and some).
constexpr std::size_t PATH_TEXT_MAX = 4095;
// DATED_NAME_ROOM is added to the --data-dir length in prepare to bound the longest file path
// before anything is sent.
constexpr std::size_t DATED_NAME_ROOM = 64;

// A line's port text: a device path of at most 255 characters.
constexpr std::size_t PORT_TEXT_MAX = LINE_PORT_TEXT_MAX;
// BASICIO carries at most 40 bytes after its type.
// The text of a GSM line; its carriage return takes the 40th byte.
constexpr std::size_t GSM_LINE_MAX = GSM_LINE_BYTES - 1;

// The handler only sets this flag. The pump loops and operation read it between slices of the
// event loop.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) {
    interrupted = 1;
}

// Toptions is filled once by parse_options. Tsession keeps it by reference, so it must outlive the
// session, as it does in run_online.
struct Toptions {
    std::string setup_file;
    std::optional<std::uint32_t> station_id;
    std::string line_kind; // "port", "modem", "lan", "tcp"
    std::string endpoint;  // device or HOST:PORT
    std::optional<std::uint32_t> baud;
    std::optional<std::string> phone;
    std::optional<std::string> pin;
    std::string data_dir;
    std::uint32_t verbose = 1;
    Tdownload_protocol protocol = Tdownload_protocol::fast_btp;
    std::optional<std::uint32_t> block_size;
    bool quiet = false;
    // One JSON document on standard output instead of the human lines.
    bool json = false;
    std::string log_file; // "" : log.txt in the current directory
    std::optional<std::string> archive;
    bool no_archive = false;
    std::string command;
    std::vector<std::string> args;
};

// The line options, each with its kind.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> LINE_OPTIONS{
    {{"--port", "port"}, {"--modem", "modem"}, {"--lan", "lan"}, {"--tcp", "tcp"}}};

Toptions parse_options(const std::vector<std::string>& words) {
    const Targuments global(words, {"--quiet", "--json", "--no-archive"},
                            {"--setup", "--station", "--port", "--modem", "--lan", "--tcp",
                             "--baud", "--phone", "--pin", "--data-dir", "--verbose", "--protocol",
                             "--block-size", "--log", "--archive"},
                            true);
    Toptions o;
    // Any second line option, of any kind, is refused, so exactly one kind and endpoint is chosen.
    for (const auto& [name, value] : global.options()) {
        for (const auto& [option, kind] : LINE_OPTIONS) {
            if (name != option) continue;
            if (!o.line_kind.empty())
                throw Tusage_error{"give one line: --port, --modem, --lan or --tcp"};
            o.line_kind = kind;
            o.endpoint = value;
        }
    }
    if (const std::string* v = global.value("--setup")) o.setup_file = *v;
    if (const std::string* v = global.value("--station"))
        o.station_id = number_arg("--station", *v, 0xFFFFFFFFu);
    if (const std::string* v = global.value("--baud")) o.baud = number_arg("--baud", *v, 4000000);
    if (const std::string* v = global.value("--phone")) o.phone = *v;
    if (const std::string* v = global.value("--pin")) o.pin = *v;
    if (const std::string* v = global.value("--data-dir")) o.data_dir = *v;
    if (const std::string* v = global.value("--verbose"))
        o.verbose = number_arg("--verbose", *v, 0xFFFFFFFFu);
    if (const std::string* v = global.value("--protocol")) o.protocol = protocol_arg(*v);
    if (const std::string* v = global.value("--block-size"))
        o.block_size = number_arg("--block-size", *v, 0xFFFFFFFFu);
    o.quiet = global.flag("--quiet");
    o.json = global.flag("--json");
    if (const std::string* v = global.value("--log")) o.log_file = *v;
    if (const std::string* v = global.value("--archive")) o.archive = *v;
    o.no_archive = global.flag("--no-archive");
    if (o.archive && o.no_archive) throw Tusage_error{"give --archive or --no-archive"};

    // global.rest holds the command word followed by its own arguments.
    if (global.rest.empty()) throw Tusage_error{"no command given"};
    o.command = global.rest.front();
    o.args.assign(global.rest.begin() + 1, global.rest.end());
    // --json may also follow the command.
    if (const auto json = std::find(o.args.begin(), o.args.end(), "--json"); json != o.args.end()) {
        o.json = true;
        o.args.erase(json);
    }
    // --json is refused for any command json_command does not accept.
    if (o.json && !json_command(o.command)) throw Tusage_error{json_commands_text()};

    const Tcommand* command = find_command(o.command);
    // A command without a prepare function cannot run online and is reported as unknown.
    if (!command || !command->prepare) throw Tusage_error{"unknown command \"" + o.command + "\""};
    if (o.line_kind.empty())
        throw Tusage_error{"no line given: --port DEVICE, --modem DEVICE, --lan HOST:PORT or "
                           "--tcp HOST:PORT"};
    // Serial and modem lines take a device path. The other kinds need a non-empty host and a
    // whole-number port, and have no use for --baud.
    if (o.line_kind == "port" || o.line_kind == "modem") {
        if (o.endpoint.size() > PORT_TEXT_MAX)
            throw Tusage_error{"device path longer than " + std::to_string(PORT_TEXT_MAX) +
                               " characters: " + o.endpoint};
    } else {
        Thost_port endpoint;
        if (!split_host_port(o.endpoint, endpoint) || endpoint.host.empty() ||
            !parse_whole_number(endpoint.port))
            throw Tusage_error{"--" + o.line_kind + " needs HOST:PORT, not \"" + o.endpoint + "\""};
        if (o.baud) throw Tusage_error{"--baud is for serial lines"};
    }
    if (o.phone && o.line_kind != "modem") throw Tusage_error{"--phone is for --modem"};
    return o;
}

} // namespace

// One run: the controller, its console and the loop that drives them. The command handlers
// below use its public members.
class Tsession final : public Tctl_session {
public:
    // With --json the human lines go to standard error: standard output holds the document only.
    explicit Tsession(const Toptions& options)
        : opts(options), out(options.json ? stderr : stdout), console(out, stderr) {
        // The console becomes the log's view, the application's UI and both of the controller's
        // displays. The destructor detaches the displays and the log view again.
        console.set_quiet(options.quiet);
        log_attach_view(&console);
        app.set_ui(&console);
        app.master.set_displays(&console, &console);
    }
    ~Tsession() {
        app.master.set_displays(nullptr, nullptr);
        log_attach_view(nullptr);
    }
    Tsession(const Tsession&) = delete;
    Tsession& operator=(const Tsession&) = delete;

    // Checks the command's arguments (usage errors before anything is opened), then runs it.
    int run();

    // Starts an operation and waits for its end; Ctrl-C aborts it, and so does the line
    // dropping while a command runs. Returns an exit status.
    int operation(const std::function<bool()>& start, const char* what);
    // Pumps the loop (and the one-second tick) until done() holds; false when interrupted or
    // after limit.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override;
    Tmaster& master() override { return app.master; }
    bool cancel_requested() const override { return interrupted != 0; }

    // "lumenoctl: TEXT" on standard error; the last one is the failure text of the JSON
    // document when the controller gives none, the first one when it gives only its general
    // "the station command failed".
    void complain(const char* format, ...) LUMENO_PRINTF_FORMAT(2, 3);

    // opts refers to the caller's Toptions; the session never copies it.
    const Toptions& opts;
    // Where the human results go.
    std::FILE* out;
    // console is declared before app, so it is built first and destroyed after app.
    Tconsole_ui console;
    Tapplication app;
    // The JSON document, open while the command runs: commands add their members.
    Tjson_writer report;

private:
    void prepare();
    int connect();
    // The file that remembers, for this line, acquisitions a dropped line left switched off.
    std::string paused_marker() const;
    // Says so after a dropped line, and remembers it for the next session.
    void note_paused_acquisitions();
    // The first thing after connecting: switches on acquisitions an earlier session left off.
    int restore_paused_acquisitions();
    // The files the command saved and what happened go into the archive; a failure makes the
    // run fail.
    int archive_saved_files(int status, bool connected);
    void pump_tick();
    int status_of(int step) const;
    // The reason of the run's failure: the controller's, else the last complaint.
    Tfailure failure_of_run() const;
    void print_report(int status, const Tfailure& failure);

    Tevent_loop loop;
    std::shared_ptr<Tstation> station;
    std::shared_ptr<Tcomport> port;
    std::chrono::steady_clock::time_point next_tick = std::chrono::steady_clock::now();
    bool line_dropped = false;
    // The line is down while a command runs: the time-outs are counted quickly.
    bool line_down = false;
    std::string last_complaint;
    std::string first_complaint;
    std::string bin_folder;
};

void Tsession::complain(const char* format, ...) {
    // The message is truncated to 1023 characters by vsnprintf before it is stored and printed.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    last_complaint = text;
    // Only the first complaint of the run is kept here; last_complaint is overwritten each time.
    if (first_complaint.empty()) first_complaint = text;
    std::fprintf(stderr, "lumenoctl: %s\n", text);
}

Tfailure Tsession::failure_of_run() const {
    const Tfailure& why = app.master.last_failure_reason();
    // The command's own complaint says more than the controller's general reason.
    // The command's first complaint is the cause; later ones tell what followed from it.
    if (why.failed() && why.text == Tmaster::COMMAND_FAILED && !first_complaint.empty())
        return {why.kind, first_complaint, why.advice};
    // Any other failure the controller reports is returned unchanged.
    if (why.failed()) return why;
    // With no controller failure, the last complaint becomes the reason, or a general text when
    // there was none.
    return {Tfailure_kind::other,
            last_complaint.empty() ? "the operation ended in error" : last_complaint, ""};
}

void Tsession::print_report(int status, const Tfailure& failure) {
    // This closes the object begun in run(). The failure member holds a value only for EXIT_ERROR
    // and is null for success and cancellation.
    report.member("result", result_name(status)).member("exit_status", status);
    report.key("failure");
    if (status == EXIT_ERROR)
        report.raw(failure_json(failure));
    else
        report.null();
    report.end_object();
    std::printf("%s\n", report.text().c_str());
    std::fflush(stdout);
}

// Every step result other than success or cancellation counts as an error.
int Tsession::status_of(int step) const {
    if (step == STEP_SUCCESS) return EXIT_OK;
    if (step == STEP_CANCELLED) return EXIT_CANCELLED;
    return EXIT_ERROR;
}

void Tsession::pump_tick() {
    const auto now = std::chrono::steady_clock::now();
    // The controller ticks at most once a second. Once line_down is set it ticks every 10 ms.
    if (now >= next_tick) {
        // Once the line is down nothing can answer any more: the CCP sockets' time-outs are
        // only counted down, so they are counted quickly.
        next_tick = now + (line_down ? std::chrono::milliseconds(10) : std::chrono::seconds(1));
        app.master.tick();
    }
}

// The deadline is fixed on entry. done() is tested before the interrupt and the deadline, so a
// condition already met returns true even after Ctrl-C.
bool Tsession::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (interrupted) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Each slice of the loop lasts at most 100 ms, then the tick runs.
        loop.run_until([&] { return done() || interrupted != 0; }, std::chrono::milliseconds(100));
        pump_tick();
    }
    return true;
}

int Tsession::operation(const std::function<bool()>& start, const char* what) {
    Tmaster& master = app.master;
    // An operation has ended when the controller's ended-operations counter moves past the value
    // taken before start().
    const unsigned before = master.operations_ended();
    // start() returns true when the controller refuses the operation; the connection state is
    // named in the complaint.
    if (start()) {
        complain("%s was refused (%s)", what, Tmaster::connection_text(master.connection_state()));
        return EXIT_ERROR;
    }
    auto ended = [&] { return master.operations_ended() != before; };
    bool abort_sent = false;
    while (!ended()) {
        const auto slice =
            line_down ? std::chrono::milliseconds(10) : std::chrono::milliseconds(100);
        // After the abort is sent the interrupt no longer ends the slice early. Without that check
        // the loop would spin, since interrupted stays 1.
        loop.run_until([&] { return ended() || (interrupted != 0 && !abort_sent); }, slice);
        pump_tick();
        if (ended()) break;
        const bool dropped =
            master.connection_state() == Tmaster::DISCONNECTED && master.command_running();
        // Also when Ctrl-C came first, or with it: the abort must not wait out the time-outs.
        line_down = line_down || dropped;
        if ((interrupted || dropped) && !abort_sent) {
            abort_sent = true;
            // A Ctrl-C takes precedence: an interrupted run is not counted as a dropped line even
            // when the line also went down.
            line_dropped = dropped && !interrupted;
            if (line_dropped) complain("the line dropped");
            master.abort();
        }
    }
    // The controller ends a command at once when its line drops, often before the poll above
    // sees it.
    if (!line_dropped && !interrupted && master.last_result() == STEP_ERROR &&
        master.last_failure_reason().kind == Tfailure_kind::line_dropped) {
        line_dropped = true;
        complain("%s", master.last_failure().c_str());
    }
    // A dropped line always fails the command, whatever last_result says.
    if (line_dropped) {
        note_paused_acquisitions();
        return EXIT_ERROR;
    }
    return status_of(master.last_result());
}

std::string Tsession::paused_marker() const {
    std::string name = ".acq_paused_" + opts.line_kind + "_" + opts.endpoint;
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == ' ') c = '_';
    return (std::filesystem::path(bin_folder) / name).string();
}

void Tsession::note_paused_acquisitions() {
    if (!app.master.acquisitions_left_paused()) return;
    const unsigned value = app.master.acquisitions_restore_value();
    // The restore value is stored as decimal text on one line. restore_paused_acquisitions reads
    // it back in the same form.
    std::ofstream(paused_marker()) << value << "\n";
    complain("the station's acquisitions stay switched off (ACQ_ENABLE 0): the next lumenoctl "
             "command over this line switches them on first, or now: lumenoctl --%s %s set "
             "ACQ_ENABLE %u",
             opts.line_kind.c_str(), opts.endpoint.c_str(), value);
}

int Tsession::restore_paused_acquisitions() {
    const std::string marker = paused_marker();
    std::ifstream in(marker);
    unsigned value = 0;
    // A missing marker, an unreadable value or one above 255 means there is nothing to restore.
    if (!(in >> value) || value > 255) return EXIT_OK;
    log_printf("NOTE  : the last session over this line dropped with the station's acquisitions "
               "switched off: ACQ_ENABLE := %u",
               value);
    const int status =
        operation([&] { return app.master.set_variable(station_variables::ACQ_ENABLE, value, 0); },
                  "ACQ_ENABLE");
    // The marker is removed only after ACQ_ENABLE was set. A failed restore leaves it for the next
    // session.
    if (status == EXIT_OK) std::filesystem::remove(marker);
    return status;
}

void Tsession::prepare() {
    Tmaster& master = app.master;
    if (!opts.setup_file.empty()) {
        // An unreadable setup file is a usage error. Errors inside a file that loads only bring a
        // warning.
        if (!std::ifstream(opts.setup_file))
            throw Tusage_error{"cannot read the setup file " + opts.setup_file};
        if (app.load_setup(opts.setup_file.c_str()))
            std::fprintf(stderr, "lumenoctl: the setup file has errors (see log.txt)\n");
    }
    if (opts.station_id) {
        if (!opts.setup_file.empty()) {
            // With a setup file the station must be listed in it. Without one, a bare station
            // carrying only the id is made.
            auto found = app.setup.find_station(*opts.station_id);
            if (!found) {
                throw Tusage_error{"station " + std::to_string(*opts.station_id) + " is not in " +
                                   opts.setup_file};
            }
            station = std::make_shared<Tstation>(*found);
        } else {
            station = std::make_shared<Tstation>();
            station->id = *opts.station_id;
        }
    }
    // The modem and TCP lines authenticate: they need a station record with the PIN (and the
    // modem its phone number).
    const bool authenticates = opts.line_kind == "modem" || opts.line_kind == "tcp";
    // After this line a station exists whenever --pin, --phone or an authenticating line is given,
    // so the next lines always have one to write to.
    if ((authenticates || opts.pin || opts.phone) && !station)
        station = std::make_shared<Tstation>();
    if (opts.pin) station->pin = *opts.pin;
    if (opts.phone) station->phone_nbr = *opts.phone;
    if (authenticates && station->pin.empty())
        throw Tusage_error{"--" + opts.line_kind + " needs --pin PIN or a station with a PIN"};
    if (opts.line_kind == "modem" && station->phone_nbr.empty())
        throw Tusage_error{"--modem needs --phone NUMBER or a station with a phone number"};

    port = std::make_shared<Tcomport>();
    port->port = opts.endpoint;
    // Without --baud the line runs at 38400.
    port->rate = static_cast<std::int32_t>(opts.baud.value_or(38400));
    if (opts.line_kind == "port") port->type = COMPORT_DIRECT;
    if (opts.line_kind == "modem") port->type = COMPORT_MODEM;
    if (opts.line_kind == "lan") port->type = COMPORT_LAN;
    if (opts.line_kind == "tcp") port->type = COMPORT_TCP;
    console.set_choice(station, port);

    // Where the files go: --data-dir, else the setup's folders, else the current directory.
    Tmy_string cwd;
    current_directory(cwd);
    const std::string here = cwd.c_str();
    auto folder = [&](std::string_view from_setup) {
        // The precedence is --data-dir, then the setup's folder, then the current directory.
        if (!opts.data_dir.empty()) return opts.data_dir;
        return from_setup.empty() ? here : std::string(from_setup);
    };
    if (!opts.data_dir.empty()) {
        // Refused before anything is sent: a download that could not be saved would cost the
        // station's time and the operator's call for nothing.
        const std::size_t longest =
            std::max(module_files::temporary_file_path(opts.data_dir, opts.endpoint).size(),
                     opts.data_dir.size() + DATED_NAME_ROOM);
        if (longest > PATH_TEXT_MAX)
            throw Tusage_error{"--data-dir is too long: the paths of its files would exceed the " +
                               std::to_string(PATH_TEXT_MAX) + " characters a path may have"};
        // A directory that cannot be created fails as a usage error, still before connecting.
        if (make_path(opts.data_dir.c_str()) != 0)
            throw Tusage_error{"cannot create the data directory " + opts.data_dir};
    }
    // bin_folder also holds the paused-acquisitions marker.
    bin_folder = folder(app.setup.setup_path("PATH_DATA_BIN"));
    master.set_option("path_bin", bin_folder.c_str());
    master.set_option("path_xml", folder(app.setup.setup_path("PATH_DATA_XML")).c_str());
    master.status_log_path = folder(app.setup.setup_path("PATH_STATUS_LOG"));
    master.set_verbose(opts.verbose);
    app.master.set_download_protocol(opts.protocol);
    if (opts.block_size)
        app.master.set_option("download_block_size", std::to_string(*opts.block_size).c_str());
}

int Tsession::connect() {
    std::fprintf(stderr, "lumenoctl: connecting to %s\n", opts.endpoint.c_str());
    const int status = operation([&] { return app.master.start_connect(); }, "connect");
    // A successful connect operation still fails the run unless the controller reports CONNECTED.
    if (status == EXIT_OK && app.master.connection_state() == Tmaster::CONNECTED) return EXIT_OK;
    if (status == EXIT_CANCELLED) return status;
    // Why, and what to do (both also in log.txt).
    const Tfailure& why = app.master.last_failure_reason();
    std::fprintf(stderr, "lumenoctl: not connected%s%s\n", why.text.empty() ? "" : ": ",
                 why.text.c_str());
    if (!why.advice.empty()) std::fprintf(stderr, "lumenoctl: %s\n", why.advice.c_str());
    return EXIT_ERROR;
}

int Tsession::run() {
    // The command's arguments are checked before the log is opened or anything is prepared, so its
    // usage errors leave no log behind.
    const Taction action = find_command(opts.command)->prepare(*this, opts.args);
    open_log_file(opts.log_file.empty() ? nullptr : opts.log_file.c_str());
    prepare();
    app.on_startup();

    // interrupted can only be set from here on; earlier steps do not watch it.
    on_stop_signals(on_interrupt);

    // The report object stays open through the command, which adds its members, and print_report
    // closes it.
    report.begin_object().member("command", opts.command);
    report.key("station");
    if (opts.station_id)
        report.value(*opts.station_id);
    else
        report.null();
    report.member("line", opts.line_kind).member("endpoint", opts.endpoint);

    // Each step runs only while the previous ones returned EXIT_OK. The first step after
    // connecting restores acquisitions left off by an earlier session.
    int status = connect();
    const bool connected = status == EXIT_OK;
    if (status == EXIT_OK) status = restore_paused_acquisitions();
    if (status == EXIT_OK) status = action();
    // A stopped download keeps the bytes that arrived, and the next incremental one goes on after
    // them: they go into the archive now or never. The run stays cancelled.
    if (status == EXIT_CANCELLED)
        archive_saved_files(status, connected);
    else
        status = archive_saved_files(status, connected);
    // A Ctrl-C that came after a successful command still makes the run cancelled.
    if (interrupted && status == EXIT_OK) status = EXIT_CANCELLED;
    // Before the disconnect, which starts afresh.
    const Tfailure failure = failure_of_run();
    // Abort whatever still runs, then disconnect; the log is closed last.
    app.shutdown(loop, std::chrono::seconds(5));
    if (interrupted) std::fprintf(stderr, "lumenoctl: cancelled\n");
    if (opts.json) print_report(status, failure);
    return status;
}

int Tsession::archive_saved_files(int status, bool connected) {
    // An empty location means archiving is off, and the status passes through unchanged.
    const std::string location =
        chosen_archive(opts.archive ? &*opts.archive : nullptr, opts.no_archive,
                       opts.setup_file.empty() ? nullptr : &app.setup);
    if (location.empty()) return status;
    const Tmaster& master = app.master;
    std::vector<std::string> files;
    // A download's raw bytes carry its measurements (and stitch with the other pieces).
    if (opts.command == "download")
        files.push_back(!master.last_download_file().empty() ? master.last_download_file()
                                                             : master.last_measures_file());
    if (opts.command == "health") files.push_back(master.last_measures_file());
    if (opts.command == "status") files.push_back(master.last_status_file());
    // Empty file names, such as a command that saved nothing, are dropped.
    std::erase(files, std::string());

    // What happened, for the station's record (when it is known).
    std::vector<Tarchive_event> events;
    const Tmodule_view& view = master.station_view();
    // The --station id wins. Otherwise the id the station reported is used, when it is known.
    const std::optional<std::uint32_t> station =
        opts.station_id
            ? opts.station_id
            : (view.station_id.known ? std::optional(view.station_id.value) : std::nullopt);
    if (station) {
        const std::int64_t now = now_utc_seconds();
        events.push_back({*station, now, "connect",
                          connected ? "ok" : failure_text(master.last_failure_reason())});
        // A failure event is recorded only after a successful connection; the connect event
        // already carries a connect failure.
        if (connected && status == EXIT_ERROR)
            events.push_back({*station, now, "failure", failure_text(failure_of_run())});
        if (opts.command == "download")
            events.push_back({*station, now, "bytes",
                              std::to_string(download_file_bytes(master.last_download_file()))});
        if (view.time.known)
            events.push_back({*station, now, "clock_drift", std::to_string(view.clock_offset)});
    }
    // With nothing to archive the report gets no archive members at all.
    if (files.empty() && events.empty()) return status;
    report.member("archive", shown_location(location));
    // archive_files prints to out, so with --json its lines go to stderr.
    const bool archived = archive_files(location, files, events, out);
    report.member("archived", archived);
    if (!archived) {
        complain("the files are saved, not archived");
        return EXIT_ERROR;
    }
    return status;
}

Taction status_command(Tsession& session, const std::vector<std::string>& words) {
    // Each prepare function checks its arguments at once and returns the action that run() calls
    // after connecting. The action captures the session by reference.
    Targuments(words, {}, {}).expect_positional(0, command_synopsis("status"));
    return [&session] {
        log_printf("START   : get status");
        const int status =
            session.operation([&] { return session.app.master.get_status(); }, "status");
        const Tfailure& lost = session.app.master.status_file_error();
        // A missing status file is reported only when the operation itself failed.
        if (status == EXIT_ERROR && lost.failed())
            session.complain("the status file was not written: %s", lost.text.c_str());
        if (status != EXIT_OK) return status;
        // Log output is routed to the results only while the summary is printed.
        session.console.set_log_to_output(true);
        session.app.master.station_view().print_summary();
        session.console.set_log_to_output(false);
        const std::string& file = session.app.master.last_status_file();
        if (!file.empty()) std::fprintf(session.out, "status file: %s\n", file.c_str());
        session.report.member("status_file", file);
        status_values_json(session.app.master.station_view(), session.report);
        return EXIT_OK;
    };
}

Taction download_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {"--incremental"}, {"--start", "--count"});
    args.expect_positional(0, command_synopsis("download"));
    const bool incremental = args.flag("--incremental");
    // --incremental chooses its own range, so explicit bounds are refused.
    if (incremental && (args.value("--start") || args.value("--count")))
        throw Tusage_error{"--incremental takes no --start or --count"};
    // No option: everything (start 0, count 0); --start alone: from there to the end.
    std::uint32_t start = 0, count = 0;
    if (const std::string* a = args.value("--start"))
        start = static_cast<std::uint32_t>(number_arg("--start", *a, 0x7FFFFFFF));
    if (const std::string* n = args.value("--count"))
        count = static_cast<std::uint32_t>(number_arg("--count", *n, 0xFFFFFFFF));
    return [&session, start, count, incremental] {
        log_printf("START   : download");
        int status = session.operation(
            [&] { return session.app.master.download(start, count, incremental); }, "download");
        const Tmaster& master = session.app.master;
        const std::string& file = master.last_download_file();
        Tjson_writer& report = session.report;
        if (!file.empty()) std::fprintf(session.out, "download file: %s\n", file.c_str());
        report.member("download_file", file).member("bytes", download_file_bytes(file));
        if (const Tfailure& unsaved = master.download_file_error(); unsaved.failed()) {
            session.complain("not every byte was saved: %s", unsaved.text.c_str());
            std::error_code none;
            const std::uintmax_t held =
                std::filesystem::file_size(master.download_tmp_file(), none);
            // The temporary file is named only when no final file exists and the size query
            // succeeded with bytes in it.
            if (file.empty() && held > 0 && !none) {
                // Exactly what the temporary file holds, for whoever recovers it.
                session.complain("the downloaded bytes stay in %s: it holds the %ju bytes from "
                                 "flash address %u on, of the %u asked for",
                                 master.download_tmp_file().c_str(), held,
                                 master.last_download_start(), master.last_download_size());
                report.member("kept_in", master.download_tmp_file());
            }
        }
        const std::string& measures = master.last_measures_file();
        const Tdecode_summary* decoded = master.last_decode();
        if (!measures.empty()) std::fprintf(session.out, "measures file: %s\n", measures.c_str());
        if (status == EXIT_OK && measures.empty() && !decoded)
            std::fprintf(stderr, "lumenoctl: the download could not be decoded\n");
        if (decoded && decoded->cut_short) {
            // The record the transfer ended in: fetched again by the next download.
            const auto at =
                master.last_download_start() + static_cast<std::uint32_t>(decoded->decoded);
            session.complain(
                "the last %llu bytes were not decoded (a record cut short): %s",
                static_cast<unsigned long long>(decoded->undecoded),
                incremental
                    ? "the next incremental download fetches them again"
                    : ("download --start " + std::to_string(at) + " fetches them again").c_str());
        }
        if (const Tfailure problem = master.decode_problem(); problem.failed()) {
            session.complain("%s", problem.text.c_str());
            // Also after a stop: measurements that were not written are a failure.
            status = EXIT_ERROR;
        }
        report.member("measures_file", measures)
            .member("records", decoded ? decoded->records : 0)
            .member("undecoded_bytes", decoded ? decoded->undecoded : 0);
        return status;
    };
}

Taction health_command(Tsession& session, const std::vector<std::string>& words) {
    Targuments(words, {}, {}).expect_positional(0, command_synopsis("health"));
    return [&session] {
        log_printf("START   : get Health");
        const int status =
            session.operation([&] { return session.app.master.get_health(); }, "health");
        // A decode problem is complained of here, but unlike download it does not change the
        // status.
        if (const Tfailure problem = session.app.master.decode_problem(); problem.failed())
            session.complain("%s", problem.text.c_str());
        if (status != EXIT_OK) return status;
        const std::string& measures = session.app.master.last_measures_file();
        session.report.member("measures_file", measures);
        health_values_json(session.console.health_values(), session.report);
        // A health run without a measures file still succeeds; only a warning goes to stderr.
        if (measures.empty()) {
            std::fprintf(stderr, "lumenoctl: the health acquisition could not be decoded\n");
            return EXIT_OK;
        }
        std::fprintf(session.out, "measures file: %s\n", measures.c_str());
        return EXIT_OK;
    };
}

Taction eeprom_download_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {});
    args.expect_positional(1, command_synopsis("eeprom-download"));
    // The mask must fit in one byte; it selects the pages to read.
    const auto mask = static_cast<std::uint8_t>(number_arg("MASK", args.positional[0], 255));
    return [&session, mask] {
        log_printf("START   : EEPROM download");
        const int status = session.operation(
            [&] { return session.app.master.download_pages(mask); }, "eeprom-download");
        if (status != EXIT_OK) return status;
        // The operator asked for the image: the real bytes, in the compile format, on standard
        // output only.
        session.app.master.station_image().dump_to(
            [](std::string_view line) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
            },
            false);
        return EXIT_OK;
    };
}

Taction eeprom_upload_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {"--apply"}, {});
    args.expect_positional(0, command_synopsis("eeprom-upload"));
    // These are usage errors, raised before any connection is made.
    if (session.opts.setup_file.empty() || !session.opts.station_id)
        throw Tusage_error{"eeprom-upload sends the chosen station's configuration: give --setup "
                           "FILE and --station ID"};
    const bool apply = args.flag("--apply");
    return [&session, apply] {
        const auto& station = session.app.master.chosen_station();
        // The compile check happens only when the controller has a chosen station. With none, the
        // upload is attempted directly.
        if (station && station->compile_result != 0) {
            std::fprintf(stderr,
                         "lumenoctl: the configuration of station %u has compile errors, "
                         "nothing uploaded:\n",
                         station->id);
            for (const std::string& error : station->configuration.errors())
                std::fprintf(stderr, "  %s\n", error.c_str());
            return EXIT_ERROR;
        }
        log_printf("START   : EEPROM upload");
        return session.operation(
            [&] { return session.app.master.upload_configuration(apply, nullptr); },
            "eeprom-upload");
    };
}

Taction snr_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {});
    args.expect_positional(1, command_synopsis("snr"));
    const auto n =
        static_cast<std::uint32_t>(number_arg("NUMBER", args.positional[0], 0xFFFFFFFFu));
    // Zero is refused; number_arg bounds the rest to 32 bits.
    if (n == 0) throw Tusage_error{"snr needs a serial number other than 0"};
    return [&session, n] {
        Teeprom_configurer configuration;
        // The configuration is compiled inside the action, after connecting, so a failure here
        // comes with a connected line.
        if (build_snr_configuration(n, configuration) != 0) {
            std::fprintf(stderr, "lumenoctl: the serial number could not be compiled\n");
            return EXIT_ERROR;
        }
        return session.operation(
            [&] {
                const bool refused = session.app.master.upload_configuration(false, &configuration);
                // The programming line is logged only once the controller has accepted the upload.
                if (!refused) log_printf("INFO  : Programming SNR %u", n);
                return refused;
            },
            "snr");
    };
}

Taction gsm_settings_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {},
                          {"--gsm-interval", "--pin-code", "--http-host", "--http-port",
                           "--http-url", "--apn-username", "--apn-password", "--apn"});
    args.expect_positional(0, command_synopsis("gsm-settings"));
    auto text = [&](const char* option) {
        const std::string* v = args.value(option);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    // Only the settings given change; the station keeps the others.
    Tgsm_settings settings;
    if (const std::string* v = args.value("--gsm-interval"))
        settings.gsm_interval = number_arg("--gsm-interval", *v, 0xFFFFFFFFu);
    if (const std::string* v = args.value("--http-port")) {
        const auto port = parse_whole_number(*v);
        // A parsable port above 255 gets this specific message before number_arg bounds the value.
        if (port && *port > 255)
            throw Tusage_error{"--http-port " + *v +
                               ": the station keeps its HTTP port in one byte (0 to 255)"};
        settings.http_port = static_cast<std::uint8_t>(number_arg("--http-port", *v, 255));
    }
    // Options that are absent stay as nullopt and leave the station's setting as it is.
    settings.pin_code = text("--pin-code");
    settings.http_host = text("--http-host");
    settings.http_url = text("--http-url");
    settings.apn_username = text("--apn-username");
    settings.apn_password = text("--apn-password");
    settings.apn = text("--apn");
    return [&session, settings] {
        log_printf("START   : EEPROM change & upload (COM)");
        return session.operation([&] { return session.app.master.upload_gsm_settings(settings); },
                                 "gsm-settings");
    };
}

Taction radio_settings_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {"--acq-interval", "--snr", "--timeout"});
    args.expect_positional(0, command_synopsis("radio-settings"));
    Tradio_settings settings;
    // The GSM interval is always 16 in this command, and 3 is the timeout code when --timeout is
    // absent.
    settings.gsm_interval = 16;
    // The radio module's time-outs, in seconds, and the station's codes for them.
    settings.timeout = 3;
    if (const std::string* t = args.value("--timeout")) {
        // Only the three listed texts are accepted, each mapped to its code exactly as written.
        if (*t == "32")
            settings.timeout = 8;
        else if (*t == "60")
            settings.timeout = 15;
        else if (*t == "134")
            settings.timeout = 14;
        else
            throw Tusage_error{"--timeout is 32, 60 or 134 (seconds)"};
    }
    if (const std::string* v = args.value("--acq-interval"))
        settings.acq_interval = number_arg("--acq-interval", *v, 0xFFFFFFFFu);
    if (const std::string* v = args.value("--snr"))
        settings.snr_filter = number_arg("--snr", *v, 99999999);
    return [&session, settings] {
        log_printf("START   : EEPROM change & upload (WVD)");
        return session.operation([&] { return session.app.master.upload_radio_settings(settings); },
                                 "radio-settings");
    };
}

Taction gsm_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {"--wait"});
    args.expect_positional(1, command_synopsis("gsm"));
    const std::string line = args.positional[0];
    // The GSM line must hold 1 to GSM_LINE_MAX characters. --wait defaults to 5 seconds and allows
    // up to 3600.
    if (line.empty() || line.size() > GSM_LINE_MAX)
        throw Tusage_error{"the GSM line has 1 to " + std::to_string(GSM_LINE_MAX) + " characters"};
    const auto wait_s =
        args.value("--wait") ? number_arg("--wait", *args.value("--wait"), 3600) : 5;
    return [&session, line, wait_s] {
        // The line may carry a SIM PIN: it is sent, not logged.
        // A modem runs a command only once its carriage return arrives.
        const std::string sent = gsm_command_line(line);
        session.app.master.send_gsm_line(sent.data(), sent.size());
        const unsigned before = session.console.gsm_replies();
        session.pump_until([&] { return session.console.gsm_replies() != before; },
                           std::chrono::seconds(wait_s));
        if (interrupted) return EXIT_CANCELLED;
        // No reply counter change within the wait means the modem did not answer.
        if (session.console.gsm_replies() == before) {
            std::fprintf(stderr, "lumenoctl: no reply from the station's modem\n");
            return EXIT_ERROR;
        }
        // Later lines of the same reply.
        unsigned seen = session.console.gsm_replies();
        // Each further reply line must arrive within 500 ms of the previous one; the first silent
        // half second ends the wait.
        while (session.pump_until([&] { return session.console.gsm_replies() != seen; },
                                  std::chrono::milliseconds(500)))
            seen = session.console.gsm_replies();
        return interrupted ? EXIT_CANCELLED : EXIT_OK;
    };
}

Taction set_time_command(Tsession& session, const std::vector<std::string>& words) {
    Targuments(words, {}, {}).expect_positional(0, command_synopsis("set-time"));
    return [&session] {
        log_printf("START   : set Time");
        return session.operation(
            [&] {
                // The time is read when the operation starts, after connecting, not when the
                // arguments were parsed.
                return session.app.master.set_variable(station_variables::TIME, now_utc_seconds(),
                                                       gtp::VARSET_ABSOLUTE);
            },
            "set-time");
    };
}

Taction quick_sync_command(Tsession& session, const std::vector<std::string>& words) {
    Targuments(words, {}, {}).expect_positional(0, command_synopsis("quick-sync"));
    return [&session] {
        return session.operation([&] { return session.app.master.quick_sync(); }, "quick-sync");
    };
}

Taction control_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {});
    args.expect_positional(1, command_synopsis("control"));
    // The control code must fit in one byte.
    const auto code = static_cast<std::uint8_t>(number_arg("CODE", args.positional[0], 255));
    return [&session, code] {
        log_printf("START   : control %d", code);
        return session.operation([&] { return session.app.master.control(code); }, "control");
    };
}

Taction set_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {"--relative"}, {});
    args.expect_positional(2, command_synopsis("set"));
    const std::uint8_t var = variable_arg(args.positional[0]);
    const auto value =
        static_cast<std::uint32_t>(number_arg("VALUE", args.positional[1], 0xFFFFFFFFu));
    // --relative sends flag 1; otherwise the value is set with flag 0.
    const std::uint8_t flag = args.flag("--relative") ? 1 : 0;
    return [&session, var, value, flag] {
        log_printf("START   : set variable %d : %u", var, value);
        return session.operation([&] { return session.app.master.set_variable(var, value, flag); },
                                 "set");
    };
}

Taction add_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {});
    args.expect_positional(2, command_synopsis("add"));
    const std::uint8_t var = variable_arg(args.positional[0]);
    std::string_view text = args.positional[1];
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    auto increment = static_cast<std::uint32_t>(number_arg("INCREMENT", text, 0xFFFFFFFFu));
    // For example, "-5" is parsed as 5 and sent as 0xFFFFFFFB. The log shows the text as typed.
    if (negative) increment = 0u - increment; // 32-bit wrap, as the station adds
    const std::string shown = args.positional[1];
    return [&session, var, increment, shown] {
        log_printf("START   : add to variable %d : %s", var, shown.c_str());
        return session.operation([&] { return session.app.master.add_to_variable(var, increment); },
                                 "add");
    };
}

Taction outputs_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {});
    args.expect_positional(2, command_synopsis("outputs"));
    // KEEP and SET are each one byte, sent in operator mode.
    const auto keep = static_cast<std::uint8_t>(number_arg("KEEP", args.positional[0], 255));
    const auto set = static_cast<std::uint8_t>(number_arg("SET", args.positional[1], 255));
    return [&session, keep, set] {
        log_printf("START   : set digital outputs");
        return session.operation(
            [&] { return session.app.master.set_outputs(gtp::OUTPUT_MODE_OPERATOR, keep, set); },
            "outputs");
    };
}

Taction clock_command(Tsession& session, const std::vector<std::string>& words) {
    Targuments(words, {}, {}).expect_positional(0, command_synopsis("clock"));
    return [&session] {
        log_printf("START   : clock read");
        const auto clock = std::make_shared<Tclock_read>();
        const int status = session.operation(
            [&] { return session.app.master.run_station_command(clock); }, "clock");
        if (status != EXIT_OK) return status;
        Tmy_string station_time, pc_time;
        // Both times are formatted with zone offset 0, and the raw seconds follow in parentheses.
        format_time_with_zone(station_time, clock->station_time, 0, false);
        format_time_with_zone(pc_time, clock->pc_time, 0, false);
        const auto drift = static_cast<long long>(clock->drift());
        std::fprintf(session.out, "station time: %s (%u)\nPC time: %s (%u)\ndrift: %+lld s\n",
                     station_time.c_str(), clock->station_time, pc_time.c_str(), clock->pc_time,
                     drift);
        session.report.member("station_time", clock->station_time)
            .member("pc_time", clock->pc_time)
            .member("drift_s", clock->drift());
        return EXIT_OK;
    };
}

Taction ping_command(Tsession& session, const std::vector<std::string>& words) {
    const Targuments args(words, {}, {"--wait"});
    args.expect_positional(0, command_synopsis("ping"));
    const auto wait_s =
        args.value("--wait") ? number_arg("--wait", *args.value("--wait"), 3600) : 3;
    return [&session, wait_s] {
        // The station answers with a text message; a line that echoes the ping is not one.
        Tmaster& master = session.app.master;
        std::string reply;
        // seen starts at the current count, so only texts arriving after the ping are considered.
        unsigned seen = master.station_texts();
        auto answered = [&] {
            for (; seen != master.station_texts(); seen = master.station_texts())
                if (reply.empty() && master.last_station_text() != "PING")
                    reply = master.last_station_text();
            return !reply.empty();
        };
        master.ping();
        session.pump_until(answered, std::chrono::seconds(wait_s));
        if (interrupted) return EXIT_CANCELLED;
        if (reply.empty()) {
            std::fprintf(stderr, "lumenoctl: no answer to the ping\n");
            return EXIT_ERROR;
        }
        // The reply goes straight to stdout, not to session.out.
        std::printf("%s\n", reply.c_str());
        return EXIT_OK;
    };
}

int run_online(const std::vector<std::string>& args) {
    // --help or -h anywhere in the words prints the usage before any parsing.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            print_usage();
            return EXIT_OK;
        }
    }
    // The session is destroyed during unwinding before either handler runs. log_close covers a log
    // that run() had already opened.
    try {
        const Toptions options = parse_options(args);
        Tsession session(options);
        return session.run();
    } catch (const Tusage_error& error) {
        log_close();
        std::fprintf(stderr, "lumenoctl: %s\nTry 'lumenoctl --help'.\n", error.message.c_str());
        // Usage errors exit with EXIT_USAGE and a hint; input errors exit with EXIT_ERROR.
        return EXIT_USAGE;
    } catch (const Tinput_error& error) {
        log_close();
        std::fprintf(stderr, "lumenoctl: %s\n", error.message.c_str());
        return EXIT_ERROR;
    }
}

Taction firmware_command(Tsession& session, const std::vector<std::string>& words) {
    // The firmware arguments are checked at prepare time. The words are copied into the action,
    // which hands them with the session to run_firmware.
    check_firmware_arguments(words);
    return [&session, words] { return run_firmware(words, &session); };
}
