// lumenoctl: the command table, the one argument parser and the exit statuses shared by every
// command. Parsing and --help both come from the table (command_table.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class Tdownload_protocol : std::uint8_t;

// The process exit statuses of every command.
inline constexpr int EXIT_OK = 0;        // success
inline constexpr int EXIT_ERROR = 1;     // the operation ended in error
inline constexpr int EXIT_USAGE = 2;     // usage error
inline constexpr int EXIT_CANCELLED = 3; // cancelled (Ctrl-C)

// A wrong command line; the message says what is wrong.
struct Tusage_error {
    std::string message;
};

// An input file a station command cannot use, found before the line is opened: exit 1 with the
// message.
struct Tinput_error {
    std::string message;
};

// The one argument parser: options with a value, options without one (flags) and plain words.
// An option given twice keeps every value, in order; value() gives the last.
class Targuments {
public:
    // Throws Tusage_error for an unknown option or a missing value. With options_first the
    // options end at the first plain word, which with everything after it goes to rest.
    Targuments(const std::vector<std::string>& words, std::vector<std::string_view> flags,
               std::vector<std::string_view> valued, bool options_first = false);

    bool flag(std::string_view name) const;
    const std::string* value(std::string_view name) const;
    // The valued options in the order given.
    const std::vector<std::pair<std::string, std::string>>& options() const { return given; }
    // Throws "usage: SYNOPSIS" unless there are exactly n plain words.
    void expect_positional(std::size_t n, std::string_view synopsis) const;

    std::vector<std::string> positional;
    std::vector<std::string> rest;

private:
    std::vector<std::string> flags_seen;
    std::vector<std::pair<std::string, std::string>> given;
};

// A whole number (decimal, or hexadecimal with 0x) from 0 to max, else Tusage_error naming
// what.
std::uint32_t number_arg(std::string_view what, std::string_view text, std::uint32_t max);
// A station variable by name (any case, see station_variables) or number.
std::uint8_t variable_arg(std::string_view text);
// A download protocol exactly as the help writes it, else Tusage_error.
Tdownload_protocol protocol_arg(std::string_view text);

std::vector<std::string> words_of(int argc, char** argv);
// SIGINT and SIGTERM call handler; a second one ends the process at once.
void on_stop_signals(void (*handler)(int));

// Opens the log (log.txt in the current directory for null); says on standard error why when it
// cannot be written (the command runs on without it).
void open_log_file(const char* path);

// Rows as columns two spaces apart, each as wide as its widest cell (right-aligned where
// right_aligned says so), without trailing blanks; a '\n' after each row.
std::string aligned_columns(const std::vector<std::vector<std::string>>& rows,
                            const std::vector<bool>& right_aligned);

class Tmaster;
class Tmodule_view;
class Tjson_writer;
struct Thealth_value;

// The commands that write one JSON document with --json.
bool json_command(std::string_view name);
// "--json is for A, B and C".
std::string json_commands_text();
// "ok", "failed", "usage" or "cancelled" for an exit status.
const char* result_name(int exit_status);
// "values": the status view's values with names, units and texts, and "clock_offset_s".
void status_values_json(const Tmodule_view& view, Tjson_writer& json);
// "values": the health panel's values by group and name.
void health_values_json(const std::vector<Thealth_value>& values, Tjson_writer& json);
// The bytes of flash content a download_*.bin holds (0 when unreadable or "").
std::uint64_t download_file_bytes(const std::string& path);

// What a station command kept in a file of its own may use of the connected run.
class Tctl_session {
public:
    virtual ~Tctl_session() = default;
    virtual Tmaster& master() = 0;
    // Pumps the loop and the one-second tick until done() holds; false when cancelled or after
    // limit.
    virtual bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
    // Ctrl-C was pressed.
    virtual bool cancel_requested() const = 0;
};

// A station command once its arguments are checked: runs it on the connected session.
using Taction = std::function<int()>;
class Tsession;

struct Tcommand {
    std::string_view name;
    // What follows the name; a '\n' marks where --help wraps it, the usage line joins it.
    std::string_view synopsis;
    // The help text; a '\n' between lines.
    std::string_view help;
    // Offline tools: the argument list after their name.
    int (*run)(const std::vector<std::string>& args) = nullptr;
    // Station commands: checks the arguments after the command, before anything is opened.
    Taction (*prepare)(Tsession& session, const std::vector<std::string>& args) = nullptr;
    // Takes --json: writes one JSON document.
    bool json = false;
};

const std::vector<Tcommand>& command_table();
const Tcommand* find_command(std::string_view name);
// "NAME SYNOPSIS" on one line, for the command of that name (which must exist).
std::string command_synopsis(std::string_view name);
// "usage: lumenoctl NAME SYNOPSIS" on one line.
std::string usage_line(const Tcommand& command);
// A usage error of an offline tool: the problem, then its usage line; returns EXIT_USAGE.
int usage_error(std::string_view command, std::string_view problem);
// The whole --help text.
std::string usage_text();
void print_usage();

// The offline tools.
int run_decode(const std::vector<std::string>& args);
int run_table(const std::vector<std::string>& args);
int run_ppb(const std::vector<std::string>& args);
int run_compile(const std::vector<std::string>& args);
int run_plot(const std::vector<std::string>& args);
int run_ports(const std::vector<std::string>& args);
int run_collect(const std::vector<std::string>& args);
int run_archive(const std::vector<std::string>& args);
int run_fleet(const std::vector<std::string>& args);
int run_discover(const std::vector<std::string>& args);
class Tsetup;
// The archive of a run: the one given, else the setup's; "" when off or there is none.
std::string chosen_archive(const std::string* given, bool off, const Tsetup* setup);
// Something that happened while talking to a station, kept in its archive.
struct Tarchive_event {
    std::uint32_t station;
    std::int64_t time;
    std::string kind, detail;
};
// Imports the files a station command saved and records its events; for each file that fails,
// "saved to FILE but not archived: REASON" on standard error. A line for each archived file
// goes to out. False when one failed.
bool archive_files(const std::string& location, const std::vector<std::string>& files,
                   const std::vector<Tarchive_event>& events, std::FILE* out);
struct Tserial_port_info;
// The table that lumenoctl ports prints, then a note for each port this user may not open.
std::string ports_table(const std::vector<Tserial_port_info>& ports);
// The same as one JSON document.
std::string ports_json(const std::vector<Tserial_port_info>& ports);
// The station commands: [--setup FILE] [--station ID] LINE ... COMMAND [ARGS].
int run_online(const std::vector<std::string>& args);
Taction status_command(Tsession& session, const std::vector<std::string>& args);
Taction download_command(Tsession& session, const std::vector<std::string>& args);
Taction health_command(Tsession& session, const std::vector<std::string>& args);
Taction eeprom_download_command(Tsession& session, const std::vector<std::string>& args);
Taction eeprom_upload_command(Tsession& session, const std::vector<std::string>& args);
Taction snr_command(Tsession& session, const std::vector<std::string>& args);
Taction gsm_settings_command(Tsession& session, const std::vector<std::string>& args);
Taction radio_settings_command(Tsession& session, const std::vector<std::string>& args);
Taction gsm_command(Tsession& session, const std::vector<std::string>& args);
Taction set_time_command(Tsession& session, const std::vector<std::string>& args);
Taction quick_sync_command(Tsession& session, const std::vector<std::string>& args);
Taction control_command(Tsession& session, const std::vector<std::string>& args);
Taction set_command(Tsession& session, const std::vector<std::string>& args);
Taction add_command(Tsession& session, const std::vector<std::string>& args);
Taction outputs_command(Tsession& session, const std::vector<std::string>& args);
Taction ping_command(Tsession& session, const std::vector<std::string>& args);
Taction clock_command(Tsession& session, const std::vector<std::string>& args);
Taction firmware_command(Tsession& session, const std::vector<std::string>& args);
// firmware FILE [--check]; without a session (no line given) only --check runs.
int run_firmware(const std::vector<std::string>& args, Tctl_session* session);
// Reads and checks the firmware file of firmware's arguments before the line is opened: throws
// Tusage_error for wrong arguments, Tinput_error for a file that cannot be used.
void check_firmware_arguments(const std::vector<std::string>& args);
int run_firmware_offline(const std::vector<std::string>& args);
