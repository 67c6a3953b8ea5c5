// The online commands of lumenoctl: one operator command per run, through the same controller
// as the desktop application. Connect, run the command, disconnect; results on standard output,
// the log and progress lines on standard error, log.txt in the current directory.
#include "commands.h"

#include "application/application.h"
#include "application/gsm_line.h"
#include "transport/modem_resource.h"
#include "application/console_ui.h"
#include "application/snr_programming.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "framework/os_helpers.h"
#include "framework/time_helpers.h"
#include "station/download_manager.h"
#include "station/module_resource.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exit statuses.
constexpr int EXIT_OK = 0;
constexpr int EXIT_ERROR = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 3;

// A line's port text: a device path of at most 255 characters.
constexpr std::size_t PORT_TEXT_MAX = LINE_PORT_TEXT_MAX;
// BASICIO carries at most 40 bytes after its type.
// The text of a GSM line; its carriage return takes the 40th byte.
constexpr std::size_t GSM_LINE_MAX = GSM_LINE_BYTES - 1;

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) {
    interrupted = 1;
}

struct Tusage_error {
    std::string message;
};

// A whole decimal number, or hexadecimal with 0x.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return value;
}

std::uint64_t number_arg(std::string_view what, std::string_view text, std::uint64_t max) {
    const auto value = parse_number(text);
    if (!value || *value > max) {
        throw Tusage_error{std::string(what) + " must be a number from 0 to " +
                           std::to_string(max) + ", not \"" + std::string(text) + "\""};
    }
    return *value;
}

// Names of the station variables the operator may set.
const std::map<std::string, std::uint8_t>& variable_names() {
    static const std::map<std::string, std::uint8_t> names{{"TIME", 0},
                                                           {"ACQ_INTERVAL0", 1},
                                                           {"ACQ_NEXT", 2},
                                                           {"ACQ_ENABLE", 3},
                                                           {"ACQ_INTERVAL1", 4},
                                                           {"ACQ_COUNTER", 7},
                                                           {"GSM_COUNTER", 10},
                                                           {"GSM_INTERVAL", 32},
                                                           {"GSM_NEXT", 33},
                                                           {"GSM_DURATION", 34},
                                                           {"GSM_ENABLE", 35},
                                                           {"GSM_NEXT_OFF", 36},
                                                           {"PULSE_COUNTER0", 41},
                                                           {"PULSE_COUNTER1", 42}};
    return names;
}

std::uint8_t variable_arg(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& names = variable_names();
    if (auto it = names.find(upper); it != names.end()) return it->second;
    return static_cast<std::uint8_t>(number_arg("VAR", text, 255));
}

// The arguments after the command: options (with or without a value) and plain words.
class Targs {
public:
    Targs(std::vector<std::string> words, std::vector<std::string> flags,
          std::vector<std::string> valued)
        : flags_known(std::move(flags)), valued_known(std::move(valued)) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w.size() > 2 && w.rfind("--", 0) == 0) {
                if (contains(flags_known, w)) {
                    flags_seen.push_back(w);
                } else if (contains(valued_known, w)) {
                    if (i + 1 >= words.size()) throw Tusage_error{w + " needs a value"};
                    values[w] = words[++i];
                } else {
                    throw Tusage_error{"unknown option " + w};
                }
            } else {
                positional.push_back(w);
            }
        }
    }
    bool flag(const std::string& name) const { return contains(flags_seen, name); }
    const std::string* value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
    void expect_positional(std::size_t n, const char* synopsis) const {
        if (positional.size() != n) throw Tusage_error{std::string("usage: ") + synopsis};
    }
    std::vector<std::string> positional;

private:
    static bool contains(const std::vector<std::string>& list, const std::string& w) {
        for (const auto& item : list)
            if (item == w) return true;
        return false;
    }
    std::vector<std::string> flags_known, valued_known, flags_seen;
    std::map<std::string, std::string> values;
};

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
    bool quiet = false;
    std::string command;
    std::vector<std::string> args;
};

const std::vector<std::string>& online_command_names() {
    static const std::vector<std::string> names{
        "status",        "download", "health",       "eeprom-download",
        "eeprom-upload", "snr",      "gsm-settings", "radio-settings",
        "gsm",           "set-time", "quick-sync",   "control",
        "set",           "add",      "outputs",      "ping"};
    return names;
}

Toptions parse_options(int argc, char** argv) {
    Toptions o;
    int i = 0;
    auto value_of = [&](const std::string& name) -> std::string {
        if (i + 1 >= argc) throw Tusage_error{name + " needs a value"};
        return argv[++i];
    };
    auto set_line = [&](const std::string& kind, const std::string& endpoint) {
        if (!o.line_kind.empty())
            throw Tusage_error{"give one line: --port, --modem, --lan or --tcp"};
        o.line_kind = kind;
        o.endpoint = endpoint;
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) break;
        if (a == "--setup") {
            o.setup_file = value_of(a);
        } else if (a == "--station") {
            o.station_id =
                static_cast<std::uint32_t>(number_arg("--station", value_of(a), 0xFFFFFFFFu));
        } else if (a == "--port") {
            set_line("port", value_of(a));
        } else if (a == "--modem") {
            set_line("modem", value_of(a));
        } else if (a == "--lan") {
            set_line("lan", value_of(a));
        } else if (a == "--tcp") {
            set_line("tcp", value_of(a));
        } else if (a == "--baud") {
            o.baud = static_cast<std::uint32_t>(number_arg("--baud", value_of(a), 4000000));
        } else if (a == "--phone") {
            o.phone = value_of(a);
        } else if (a == "--pin") {
            o.pin = value_of(a);
        } else if (a == "--data-dir") {
            o.data_dir = value_of(a);
        } else if (a == "--verbose") {
            o.verbose =
                static_cast<std::uint32_t>(number_arg("--verbose", value_of(a), 0xFFFFFFFFu));
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            throw Tusage_error{"unknown option " + a};
        }
    }
    if (i >= argc) throw Tusage_error{"no command given"};
    o.command = argv[i++];
    for (; i < argc; ++i)
        o.args.emplace_back(argv[i]);

    bool known = false;
    for (const auto& name : online_command_names())
        known = known || name == o.command;
    if (!known) throw Tusage_error{"unknown command \"" + o.command + "\""};
    if (o.line_kind.empty())
        throw Tusage_error{"no line given: --port DEVICE, --modem DEVICE, --lan HOST:PORT or "
                           "--tcp HOST:PORT"};
    if (o.line_kind == "port" || o.line_kind == "modem") {
        if (o.endpoint.size() > PORT_TEXT_MAX)
            throw Tusage_error{"device path longer than " + std::to_string(PORT_TEXT_MAX) +
                               " characters: " + o.endpoint};
    } else {
        const auto colon = o.endpoint.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= o.endpoint.size() ||
            !parse_number(o.endpoint.substr(colon + 1)))
            throw Tusage_error{"--" + o.line_kind + " needs HOST:PORT, not \"" + o.endpoint + "\""};
        if (o.baud) throw Tusage_error{"--baud is for serial lines"};
    }
    if (o.phone && o.line_kind != "modem") throw Tusage_error{"--phone is for --modem"};
    return o;
}

// One run: the controller, its console and the loop that drives them.
class Tsession {
public:
    Tsession(const Toptions& options) : opts(options), console(stdout, stderr) {
        console.set_quiet(options.quiet);
        log_attach_view(&console);
        app.set_ui(&console);
        app.master.module().set_display(&console);
        app.master.module().download_manager().set_progress_display(&console);
    }
    ~Tsession() {
        app.master.module().download_manager().set_progress_display(nullptr);
        app.master.module().set_display(nullptr);
        log_attach_view(nullptr);
    }

    // Checks the command's arguments (usage errors before anything is opened), then runs it.
    int run();

private:
    using Taction = std::function<int()>;
    Taction parse_command();
    void prepare();
    int connect();
    // Starts an operation and waits for its end; Ctrl-C aborts it, and so does the line
    // dropping while a command runs. Returns an exit status.
    int operation(const std::function<bool()>& start, const char* what);
    // Pumps the loop (and the one-second tick) until done() holds; false when interrupted or
    // after limit.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    void pump_tick();
    int status_of(int step) const;

    Taction cmd_status();
    Taction cmd_download();
    Taction cmd_health();
    Taction cmd_eeprom_download();
    Taction cmd_eeprom_upload();
    Taction cmd_snr();
    Taction cmd_gsm_settings();
    Taction cmd_radio_settings();
    Taction cmd_gsm();
    Taction cmd_set_time();
    Taction cmd_quick_sync();
    Taction cmd_control();
    Taction cmd_set();
    Taction cmd_add();
    Taction cmd_outputs();
    Taction cmd_ping();

    const Toptions& opts;
    Tevent_loop loop;
    Tconsole_ui console;
    Tapplication app;
    std::shared_ptr<Tstation> station;
    std::shared_ptr<Tcomport> port;
    std::chrono::steady_clock::time_point next_tick = std::chrono::steady_clock::now();
    bool line_dropped = false;
};

int Tsession::status_of(int step) const {
    if (step == STEP_SUCCESS) return EXIT_OK;
    if (step == STEP_CANCELLED) return EXIT_CANCELLED;
    return EXIT_ERROR;
}

void Tsession::pump_tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_tick) {
        // Once the line is down nothing can answer any more: the CCP sockets' time-outs are
        // only counted down, so they are counted quickly.
        next_tick = now + (line_dropped ? std::chrono::milliseconds(10) : std::chrono::seconds(1));
        app.master.tick();
    }
}

bool Tsession::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (interrupted) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        loop.run_until([&] { return done() || interrupted != 0; }, std::chrono::milliseconds(100));
        pump_tick();
    }
    return true;
}

int Tsession::operation(const std::function<bool()>& start, const char* what) {
    Tmaster& master = app.master;
    const unsigned before = master.operations_ended();
    if (start()) {
        std::fprintf(stderr, "lumenoctl: %s was refused (%s)\n", what,
                     Tmaster::connection_text(master.connection_state()));
        return EXIT_ERROR;
    }
    auto ended = [&] { return master.operations_ended() != before; };
    bool abort_sent = false;
    while (!ended()) {
        const auto slice =
            line_dropped ? std::chrono::milliseconds(10) : std::chrono::milliseconds(100);
        loop.run_until([&] { return ended() || (interrupted != 0 && !abort_sent); }, slice);
        pump_tick();
        if (ended()) break;
        const bool dropped = master.connection_state() == Tmaster::DISCONNECTED &&
                             master.get_state() >= 200 && master.get_state() < 900;
        if ((interrupted || dropped) && !abort_sent) {
            abort_sent = true;
            line_dropped = dropped && !interrupted;
            if (line_dropped) std::fprintf(stderr, "lumenoctl: the line dropped\n");
            master.abort();
        }
    }
    if (line_dropped) return EXIT_ERROR;
    return status_of(master.last_result());
}

void Tsession::prepare() {
    Tmaster& master = app.master;
    if (!opts.setup_file.empty()) {
        if (!std::ifstream(opts.setup_file))
            throw Tusage_error{"cannot read the setup file " + opts.setup_file};
        if (app.load_setup(opts.setup_file.c_str()))
            std::fprintf(stderr, "lumenoctl: the setup file has errors (see log.txt)\n");
    }
    if (opts.station_id) {
        if (!opts.setup_file.empty()) {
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
        if (!opts.data_dir.empty()) return opts.data_dir;
        return from_setup.empty() ? here : std::string(from_setup);
    };
    if (!opts.data_dir.empty() && make_path(opts.data_dir.c_str()) != 0)
        throw Tusage_error{"cannot create the data directory " + opts.data_dir};
    master.set_option("path_bin", folder(app.setup.setup_path("PATH_DATA_BIN")).c_str());
    master.set_option("path_xml", folder(app.setup.setup_path("PATH_DATA_XML")).c_str());
    master.status_log_path = folder(app.setup.setup_path("PATH_STATUS_LOG"));
    master.set_option("verbose", std::to_string(opts.verbose).c_str());
}

int Tsession::connect() {
    std::fprintf(stderr, "lumenoctl: connecting to %s\n", opts.endpoint.c_str());
    const int status = operation([&] { return app.master.start_connect(); }, "connect");
    if (status != EXIT_OK) return status;
    if (app.master.connection_state() != Tmaster::CONNECTED) {
        std::fprintf(stderr, "lumenoctl: not connected\n");
        return EXIT_ERROR;
    }
    return EXIT_OK;
}

int Tsession::run() {
    const Taction action = parse_command();
    app.open_log();
    prepare();
    app.on_startup();

    struct sigaction on_signal {};
    on_signal.sa_handler = on_interrupt;
    // A second Ctrl-C ends the process at once.
    on_signal.sa_flags = SA_RESETHAND;
    sigemptyset(&on_signal.sa_mask);
    sigaction(SIGINT, &on_signal, nullptr);
    sigaction(SIGTERM, &on_signal, nullptr);

    int status = connect();
    if (status == EXIT_OK) status = action();
    if (interrupted && status == EXIT_OK) status = EXIT_CANCELLED;
    // Abort whatever still runs, then disconnect; the log is closed last.
    app.shutdown(loop, std::chrono::seconds(5));
    if (interrupted) std::fprintf(stderr, "lumenoctl: cancelled\n");
    return status;
}

Tsession::Taction Tsession::parse_command() {
    const std::string& c = opts.command;
    if (c == "status") return cmd_status();
    if (c == "download") return cmd_download();
    if (c == "health") return cmd_health();
    if (c == "eeprom-download") return cmd_eeprom_download();
    if (c == "eeprom-upload") return cmd_eeprom_upload();
    if (c == "snr") return cmd_snr();
    if (c == "gsm-settings") return cmd_gsm_settings();
    if (c == "radio-settings") return cmd_radio_settings();
    if (c == "gsm") return cmd_gsm();
    if (c == "set-time") return cmd_set_time();
    if (c == "quick-sync") return cmd_quick_sync();
    if (c == "control") return cmd_control();
    if (c == "set") return cmd_set();
    if (c == "add") return cmd_add();
    if (c == "outputs") return cmd_outputs();
    if (c == "ping") return cmd_ping();
    throw Tusage_error{"unknown command \"" + c + "\""};
}

Tsession::Taction Tsession::cmd_status() {
    Targs(opts.args, {}, {}).expect_positional(0, "status");
    return [this] {
        log_printf("START   : get status");
        const int status = operation([&] { return app.master.get_status(); }, "status");
        if (status != EXIT_OK) return status;
        console.set_log_to_output(true);
        app.master.module().view.print_summary();
        console.set_log_to_output(false);
        const std::string& file = app.master.module().status_file_name();
        if (!file.empty()) std::printf("status file: %s\n", file.c_str());
        return EXIT_OK;
    };
}

Tsession::Taction Tsession::cmd_download() {
    const Targs args(opts.args, {"--incremental"}, {"--start", "--count"});
    args.expect_positional(0, "download [--start A] [--count N] [--incremental]");
    const bool incremental = args.flag("--incremental");
    if (incremental && (args.value("--start") || args.value("--count")))
        throw Tusage_error{"--incremental takes no --start or --count"};
    // No option: everything (start 0, count 0); --start alone: from there to the end.
    std::uint32_t start = 0, count = 0;
    if (const std::string* a = args.value("--start"))
        start = static_cast<std::uint32_t>(number_arg("--start", *a, 0x7FFFFFFF));
    if (const std::string* n = args.value("--count"))
        count = static_cast<std::uint32_t>(number_arg("--count", *n, 0xFFFFFFFF));
    return [this, start, count, incremental] {
        log_printf("START   : download");
        const int status =
            operation([&] { return app.master.download(start, count, incremental); }, "download");
        const std::string& file = app.master.module().download_file_name();
        if (!file.empty()) std::printf("download file: %s\n", file.c_str());
        if (status != EXIT_OK) return status;
        if (app.master.last_measures_file().empty())
            std::fprintf(stderr, "lumenoctl: the download could not be decoded\n");
        else
            std::printf("measures file: %s\n", app.master.last_measures_file().c_str());
        return EXIT_OK;
    };
}

Tsession::Taction Tsession::cmd_health() {
    Targs(opts.args, {}, {}).expect_positional(0, "health");
    return [this] {
        log_printf("START   : get Health");
        const int status = operation([&] { return app.master.get_health(); }, "health");
        if (status != EXIT_OK) return status;
        if (app.master.last_measures_file().empty()) {
            std::fprintf(stderr, "lumenoctl: the health acquisition could not be decoded\n");
            return EXIT_OK;
        }
        std::printf("measures file: %s\n", app.master.last_measures_file().c_str());
        return EXIT_OK;
    };
}

Tsession::Taction Tsession::cmd_eeprom_download() {
    const Targs args(opts.args, {}, {});
    args.expect_positional(1, "eeprom-download MASK");
    const auto mask = static_cast<std::uint8_t>(number_arg("MASK", args.positional[0], 255));
    return [this, mask] {
        log_printf("START   : EEPROM download");
        const int status =
            operation([&] { return app.master.download_pages(mask); }, "eeprom-download");
        if (status != EXIT_OK) return status;
        // The operator asked for the image: the real bytes, in the compile format, on standard
        // output only.
        app.master.module().eeprom().dump_to(
            [](std::string_view line) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
            },
            false);
        return EXIT_OK;
    };
}

Tsession::Taction Tsession::cmd_eeprom_upload() {
    const Targs args(opts.args, {"--apply"}, {});
    args.expect_positional(0, "eeprom-upload [--apply]");
    if (opts.setup_file.empty() || !opts.station_id)
        throw Tusage_error{"eeprom-upload sends the chosen station's configuration: give --setup "
                           "FILE and --station ID"};
    const bool apply = args.flag("--apply");
    return [this, apply] {
        log_printf("START   : EEPROM upload");
        return operation([&] { return app.master.upload_configuration(apply, nullptr); },
                         "eeprom-upload");
    };
}

Tsession::Taction Tsession::cmd_snr() {
    const Targs args(opts.args, {}, {});
    args.expect_positional(1, "snr NUMBER");
    const auto n =
        static_cast<std::uint32_t>(number_arg("NUMBER", args.positional[0], 0xFFFFFFFFu));
    if (n == 0) throw Tusage_error{"snr needs a serial number other than 0"};
    return [this, n] {
        Teeprom_configurer configuration;
        if (build_snr_configuration(n, configuration) != 0) {
            std::fprintf(stderr, "lumenoctl: the serial number could not be compiled\n");
            return EXIT_ERROR;
        }
        return operation(
            [&] {
                const bool refused = app.master.upload_configuration(false, &configuration);
                if (!refused) log_printf("INFO  : Programming SNR %u", n);
                return refused;
            },
            "snr");
    };
}

Tsession::Taction Tsession::cmd_gsm_settings() {
    const Targs args(opts.args, {},
                     {"--gsm-interval", "--pin-code", "--http-host", "--http-port", "--http-url",
                      "--apn-username", "--apn-password", "--apn"});
    args.expect_positional(0, "gsm-settings [--gsm-interval S] [--pin-code PIN] [--http-host "
                              "HOST] [--http-port N] [--http-url URL] [--apn-username USER] "
                              "[--apn-password PASSWORD] [--apn APN]");
    auto text = [&](const char* option) {
        const std::string* v = args.value(option);
        return v ? *v : std::string();
    };
    if (args.value("--gsm-interval"))
        number_arg("--gsm-interval", text("--gsm-interval"), 0xFFFFFFFFu);
    if (args.value("--http-port")) number_arg("--http-port", text("--http-port"), 65535);
    // The settings as the main window's fields hand them to the controller.
    const std::vector<std::pair<const char*, std::string>> settings{
        {"GSM_INTERVAL", text("--gsm-interval")}, {"PIN_CODE", text("--pin-code")},
        {"HTTP_HOST", text("--http-host")},       {"HTTP_PORT", text("--http-port")},
        {"HTTP_URL", text("--http-url")},         {"APN_USERNAME", text("--apn-username")},
        {"APN_PASSWORD", text("--apn-password")}, {"APN", text("--apn")}};
    return [this, settings] {
        Tmaster& master = app.master;
        log_printf("START   : EEPROM change & upload (COM)");
        for (const auto& [name, value] : settings)
            master.set_option(name, value.c_str());
        return operation([&] { return master.upload_gsm_settings(); }, "gsm-settings");
    };
}

Tsession::Taction Tsession::cmd_radio_settings() {
    const Targs args(opts.args, {}, {"--acq-interval", "--snr", "--timeout"});
    args.expect_positional(0, "radio-settings [--acq-interval S] [--snr NUMBER] [--timeout "
                              "32|60|134]");
    // The radio module's time-outs, in seconds, and the station's codes for them.
    std::string timeout = "3";
    if (const std::string* t = args.value("--timeout")) {
        if (*t == "32")
            timeout = "8";
        else if (*t == "60")
            timeout = "15";
        else if (*t == "134")
            timeout = "14";
        else
            throw Tusage_error{"--timeout is 32, 60 or 134 (seconds)"};
    }
    const std::string* interval = args.value("--acq-interval");
    const std::string* snr = args.value("--snr");
    if (interval) number_arg("--acq-interval", *interval, 0xFFFFFFFFu);
    if (snr) number_arg("--snr", *snr, 99999999);
    const std::string interval_text = interval ? *interval : "0";
    const std::string snr_text = snr ? *snr : "0";
    return [this, timeout, interval_text, snr_text] {
        Tmaster& master = app.master;
        log_printf("START   : EEPROM change & upload (WVD)");
        master.set_option("GSM_INTERVAL", "16");
        master.set_option("ACQ_INTERVAL", interval_text.c_str());
        master.set_option("SNR_FILTER", snr_text.c_str());
        master.set_option("TIMEOUT", timeout.c_str());
        return operation([&] { return master.upload_radio_settings(); }, "radio-settings");
    };
}

Tsession::Taction Tsession::cmd_gsm() {
    const Targs args(opts.args, {}, {"--wait"});
    args.expect_positional(1, "gsm \"AT...\" [--wait SECONDS]");
    const std::string line = args.positional[0];
    if (line.empty() || line.size() > GSM_LINE_MAX)
        throw Tusage_error{"the GSM line has 1 to " + std::to_string(GSM_LINE_MAX) + " characters"};
    const auto wait_s =
        args.value("--wait") ? number_arg("--wait", *args.value("--wait"), 3600) : 5;
    return [this, line, wait_s] {
        // The line may carry a SIM PIN: it is sent, not logged.
        // A modem runs a command only once its carriage return arrives.
        const std::string sent = gsm_command_line(line);
        app.master.send_gsm_line(sent.data(), sent.size());
        const unsigned before = console.gsm_replies();
        pump_until([&] { return console.gsm_replies() != before; }, std::chrono::seconds(wait_s));
        if (interrupted) return EXIT_CANCELLED;
        if (console.gsm_replies() == before) {
            std::fprintf(stderr, "lumenoctl: no reply from the station's modem\n");
            return EXIT_ERROR;
        }
        // Later lines of the same reply.
        unsigned seen = console.gsm_replies();
        while (pump_until([&] { return console.gsm_replies() != seen; },
                          std::chrono::milliseconds(500)))
            seen = console.gsm_replies();
        return interrupted ? EXIT_CANCELLED : EXIT_OK;
    };
}

Tsession::Taction Tsession::cmd_set_time() {
    Targs(opts.args, {}, {}).expect_positional(0, "set-time");
    return [this] {
        log_printf("START   : set Time");
        return operation([&] { return app.master.set_variable(0, now_utc_seconds(), 0); },
                         "set-time");
    };
}

Tsession::Taction Tsession::cmd_quick_sync() {
    Targs(opts.args, {}, {}).expect_positional(0, "quick-sync");
    return [this] { return operation([&] { return app.master.quick_sync(); }, "quick-sync"); };
}

Tsession::Taction Tsession::cmd_control() {
    const Targs args(opts.args, {}, {});
    args.expect_positional(1, "control CODE");
    const auto code = static_cast<std::uint8_t>(number_arg("CODE", args.positional[0], 255));
    return [this, code] {
        log_printf("START   : control %d", code);
        return operation([&] { return app.master.control(code); }, "control");
    };
}

Tsession::Taction Tsession::cmd_set() {
    const Targs args(opts.args, {"--relative"}, {});
    args.expect_positional(2, "set VAR VALUE [--relative]");
    const std::uint8_t var = variable_arg(args.positional[0]);
    const auto value =
        static_cast<std::uint32_t>(number_arg("VALUE", args.positional[1], 0xFFFFFFFFu));
    const std::uint8_t flag = args.flag("--relative") ? 1 : 0;
    return [this, var, value, flag] {
        log_printf("START   : set variable %d : %u", var, value);
        return operation([&] { return app.master.set_variable(var, value, flag); }, "set");
    };
}

Tsession::Taction Tsession::cmd_add() {
    const Targs args(opts.args, {}, {});
    args.expect_positional(2, "add VAR INCREMENT");
    const std::uint8_t var = variable_arg(args.positional[0]);
    std::string_view text = args.positional[1];
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    auto increment = static_cast<std::uint32_t>(number_arg("INCREMENT", text, 0xFFFFFFFFu));
    if (negative) increment = 0u - increment; // 32-bit wrap, as the station adds
    const std::string shown = args.positional[1];
    return [this, var, increment, shown] {
        log_printf("START   : add to variable %d : %s", var, shown.c_str());
        return operation([&] { return app.master.add_to_variable(var, increment); }, "add");
    };
}

Tsession::Taction Tsession::cmd_outputs() {
    const Targs args(opts.args, {}, {});
    args.expect_positional(2, "outputs KEEP SET");
    const auto keep = static_cast<std::uint8_t>(number_arg("KEEP", args.positional[0], 255));
    const auto set = static_cast<std::uint8_t>(number_arg("SET", args.positional[1], 255));
    return [this, keep, set] {
        log_printf("START   : set digital outputs");
        return operation([&] { return app.master.set_outputs(5, keep, set); }, "outputs");
    };
}

Tsession::Taction Tsession::cmd_ping() {
    const Targs args(opts.args, {}, {"--wait"});
    args.expect_positional(0, "ping [--wait SECONDS]");
    const auto wait_s =
        args.value("--wait") ? number_arg("--wait", *args.value("--wait"), 3600) : 3;
    return [this, wait_s] {
        // The station answers with a PIPO text message, which the module resource logs.
        std::string reply;
        console.set_line_watcher([&](std::string_view line) {
            if (reply.empty() && !line.empty() && line[0] == 'P' && line != "PING") reply = line;
        });
        app.master.module().ping();
        pump_until([&] { return !reply.empty(); }, std::chrono::seconds(wait_s));
        console.set_line_watcher({});
        if (interrupted) return EXIT_CANCELLED;
        if (reply.empty()) {
            std::fprintf(stderr, "lumenoctl: no answer to the ping\n");
            return EXIT_ERROR;
        }
        std::printf("%s\n", reply.c_str());
        return EXIT_OK;
    };
}

} // namespace

int run_online(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            print_usage();
            return EXIT_OK;
        }
    }
    try {
        const Toptions options = parse_options(argc, argv);
        Tsession session(options);
        return session.run();
    } catch (const Tusage_error& error) {
        log_close();
        std::fprintf(stderr, "lumenoctl: %s\nTry 'lumenoctl --help'.\n", error.message.c_str());
        return EXIT_USAGE;
    }
}

void print_usage() {
    std::printf(
        "usage: lumenoctl COMMAND [ARGS]\n"
        "\n"
        "Offline tools:\n"
        "  decode FILE [--out DIR]            decode a download_*.bin into measures_*.xml\n"
        "  table MEASURES [--display TYPE] [--extension NAME]... [--filter FILTER.xml]"
        " [--zone local|gmt]\n"
        "                                     print a measurement file as a table\n"
        "  ppb MEASURES --calibration FILE [--sensitivity S] [--zone local|gmt]\n"
        "                                     print the ppb conversion of a measurement file\n"
        "  compile SETUP --station ID         print a station's compiled EEPROM image\n"
        "\n"
        "Station commands:\n"
        "  lumenoctl [--setup FILE] [--station ID] LINE [--pin PIN] [--data-dir DIR]\n"
        "            [--verbose V] [--quiet] COMMAND [ARGS]\n"
        "  LINE is one of\n"
        "    --port DEVICE [--baud N]         direct serial line (default 38400 baud)\n"
        "    --modem DEVICE --phone NUMBER [--baud N]   modem call (PIN authentication)\n"
        "    --lan HOST:PORT                  TCP, no authentication\n"
        "    --tcp HOST:PORT                  TCP with PIN authentication\n"
        "  --setup FILE     the setup file (stations, data folders)\n"
        "  --station ID     the station of the setup file (its PIN, phone number, configuration)\n"
        "  --pin PIN        the PIN for --tcp and --modem (instead of the station's)\n"
        "  --data-dir DIR   where download_*.bin, measures_*.xml and getstatus_*.xml go\n"
        "                   (default: the setup's folders, else the current directory)\n"
        "  --verbose V      trace word: 1 connection notes, +256 values and sequences,\n"
        "                   +512 commands and status summary, +1024 line frames\n"
        "  --quiet          do not echo the log on standard error\n"
        "\n"
        "  status                             read the status; prints the summary and the file\n"
        "  download [--start A] [--count N] [--incremental]\n"
        "                                     download the flash and decode it; no option:\n"
        "                                     everything; --start alone: up to the end\n"
        "  health                             health acquisition; prints the probe values\n"
        "  eeprom-download MASK               read EEPROM pages (bit n = page n); prints them\n"
        "  eeprom-upload [--apply]            write the station's configuration (--setup,\n"
        "                                     --station); --apply activates it\n"
        "  snr NUMBER                         program the station identity (page 7)\n"
        "  gsm-settings [--gsm-interval S] [--pin-code PIN] [--http-host HOST] [--http-port N]\n"
        "               [--http-url URL] [--apn-username USER] [--apn-password PASSWORD]"
        " [--apn APN]\n"
        "                                     write the GSM settings (page 6)\n"
        "  radio-settings [--acq-interval S] [--snr NUMBER] [--timeout 32|60|134]\n"
        "                                     write the radio module settings (pages 0,1,4,6)\n"
        "  gsm \"AT...\" [--wait SECONDS]       a line to the station's modem; prints replies\n"
        "  set-time                           set the station clock to the PC clock\n"
        "  quick-sync                         repair the clock and the schedules\n"
        "  control CODE                       send a control code (6: clear the flash)\n"
        "  set VAR VALUE [--relative]         set a station variable (name or number)\n"
        "  add VAR INCREMENT                  add to a station variable\n"
        "  outputs KEEP SET                   digital outputs: keep mask, set mask\n"
        "  ping [--wait SECONDS]              ping the station\n"
        "\n"
        "VAR names: TIME ACQ_INTERVAL0 ACQ_NEXT ACQ_ENABLE ACQ_INTERVAL1 ACQ_COUNTER GSM_COUNTER\n"
        "  GSM_INTERVAL GSM_NEXT GSM_DURATION GSM_ENABLE GSM_NEXT_OFF PULSE_COUNTER0"
        " PULSE_COUNTER1\n"
        "Numbers are decimal or 0x hexadecimal. log.txt is written in the current directory.\n"
        "Exit status: 0 success, 1 the operation ended in error, 2 usage error, 3 cancelled.\n");
}
