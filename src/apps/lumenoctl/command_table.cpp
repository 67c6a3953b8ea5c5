// The command table of lumenoctl: every command's name, synopsis, help text and handler. The
// dispatch in main() and the --help text both come from it.
#include "commands.h"

#include "link/station_variables.h"

#include <cstdio>

namespace {

// The help column of --help.
constexpr std::size_t HELP_COLUMN = 37;
// The VAR names line is wrapped before this width.
constexpr std::size_t NAMES_WIDTH = 95;

// The list is built once, on the first call. Offline tools have run set and no prepare. The last
// field is the json flag, and the list order is the order --help shows.
const std::vector<Tcommand>& offline_commands() {
    static const std::vector<Tcommand> commands{
        {"decode", "FILE [--out DIR] [--json]", "decode a download_*.bin into measures_*.xml",
         run_decode, nullptr, true},
        {"table",
         "MEASURES [--display TYPE] [--extension NAME]... [--filter FILTER.xml] [--zone "
         "local|gmt]\n[--csv]",
         "print a measurement file as a table", run_table},
        {"ppb", "MEASURES --calibration FILE [--sensitivity S] [--zone local|gmt]",
         "print the ppb conversion of a measurement file", run_ppb},
        {"plot",
         "MEASURES (--column NAME... | --tab TAB) [--zone local|gmt] [--size WxH]\n--out FILE.png",
         "chart columns or a pressure-logger tab as PNG", run_plot},
        {"compile", "SETUP --station ID", "print a station's compiled EEPROM image", run_compile},
        {"archive",
         "import FILE... | stations | export --station ID [--from T] [--to T]\n"
         "[--out FILE] | values --station ID --column NAME... [--from T]\n"
         "[--to T] | check [--gap N]; with [--archive PATH|postgresql://...]\n"
         "[--setup FILE] [--csv|--json]",
         "the station archive: import measures_*.xml,\ndownload_*.bin and getstatus_*.xml "
         "files; list\nthe stations; export a station as a measurement\nfile; column values; "
         "counts, gaps, conflicts\nand overlapping downloads",
         run_archive},
        {"ports", "[--json]",
         "list the serial ports: number (as in the station\ndialog), device, access, USB ids, "
         "by-id name",
         run_ports, nullptr, true},
        {"fleet", "[--archive PATH|postgresql://...] [--setup FILE] [--csv|--json]",
         "the state of every station: last contact and\nresult, battery, flash, clock drift, next "
         "modem\nwindow and collection, time elements, open alerts",
         run_fleet, nullptr, true},
        {"discover", "[--port DEVICE]... [--baud N]... [--json]",
         "find stations on the serial ports (or those\ngiven) at 38400, 19200, 9600 and 115200 "
         "baud\n(or those given): port, by-id name, baud,\nstation ID, firmware",
         run_discover, nullptr, true},
    };
    return commands;
}

// The collection run's single entry; it is printed under a heading of its own.
const std::vector<Tcommand>& collection_commands() {
    static const std::vector<Tcommand> commands{
        {"collect",
         "--setup FILE [--station ID]... [--jobs N] [--data-dir DIR]\n"
         "[--protocol P] [--block-size N] [--verbose V] [--quiet] [--json]\n"
         "[--archive PATH|postgresql://... | --no-archive] [--every DURATION]",
         "incremental download and decode of every\nstation of FILE that names a comport (or "
         "those\ngiven), N at a time (default 4), never two on\none port; a summary at the end; "
         "--every:\non schedule until stopped",
         run_collect, nullptr, true},
    };
    return commands;
}

// Station commands use prepare. firmware is the only one with run set as well
// (run_firmware_offline), for use when no line is given.
const std::vector<Tcommand>& station_commands() {
    static const std::vector<Tcommand> commands{
        {"status", "", "read the status; prints the summary and the file", nullptr, status_command,
         true},
        {"download", "[--start A] [--count N] [--incremental]",
         "download the flash and decode it; no option:\neverything; --start alone: up to the end",
         nullptr, download_command, true},
        {"health", "", "health acquisition; prints the probe values", nullptr, health_command,
         true},
        {"eeprom-download", "MASK", "read EEPROM pages (bit n = page n); prints them", nullptr,
         eeprom_download_command},
        {"eeprom-upload", "[--apply]",
         "write the station's configuration (--setup,\n--station); --apply activates it", nullptr,
         eeprom_upload_command},
        {"snr", "NUMBER", "program the station identity (page 7)", nullptr, snr_command},
        {"gsm-settings",
         "[--gsm-interval S] [--pin-code PIN] [--http-host HOST] [--http-port N]\n"
         "[--http-url URL] [--apn-username USER] [--apn-password PASSWORD] [--apn APN]",
         "change the GSM settings given (page 6);\nthe station keeps the others", nullptr,
         gsm_settings_command},
        {"radio-settings", "[--acq-interval S] [--snr NUMBER] [--timeout 32|60|134]",
         "write the radio module settings (pages 0,1,4,6)", nullptr, radio_settings_command},
        {"gsm", "\"AT...\" [--wait SECONDS]", "a line to the station's modem; prints replies",
         nullptr, gsm_command},
        {"set-time", "", "set the station clock to the PC clock", nullptr, set_time_command},
        {"quick-sync", "", "repair the clock and the schedules", nullptr, quick_sync_command},
        {"control", "CODE", "send a control code (6: clear the flash)", nullptr, control_command},
        {"set", "VAR VALUE [--relative]", "set a station variable (name or number)", nullptr,
         set_command},
        {"add", "VAR INCREMENT", "add to a station variable", nullptr, add_command},
        {"outputs", "KEEP SET", "digital outputs: keep mask, set mask", nullptr, outputs_command},
        {"ping", "[--wait SECONDS]", "ping the station", nullptr, ping_command},
        {"clock", "", "read the station clock; prints it, the PC clock\nand the drift in seconds",
         nullptr, clock_command, true},
        {"firmware", "FILE [--check]",
         "update the station's firmware from FILE;\n--check only checks FILE (no line needed)",
         run_firmware_offline, firmware_command},
    };
    return commands;
}

// "  NAME SYNOPSIS", help from HELP_COLUMN on (on a line of its own when the synopsis reaches
// it); the synopsis continues under its first word, the help under its first line.
void append_entry(std::string& text, const Tcommand& command) {
    // With "ping" and "[--wait SECONDS]", the line "  ping [--wait SECONDS]" is 22 characters,
    // shorter than HELP_COLUMN, so it is padded to 37 and the help follows on the same line. A
    // line of 37 or more goes out alone, and the help starts on the next line.
    std::string line = "  " + std::string(command.name);
    // One column past "  NAME", which puts continuation lines under the synopsis's first
    // character.
    const std::string indent(line.size() + 1, ' ');
    std::string_view synopsis = command.synopsis;
    // An empty synopsis, as for status, adds no space after the name.
    if (!synopsis.empty()) line += ' ';
    // Each piece ending in '\n' is written as a line of its own; the last piece stays in line so
    // the help can share it.
    for (auto cut = synopsis.find('\n'); cut != std::string_view::npos; cut = synopsis.find('\n')) {
        text += line + std::string(synopsis.substr(0, cut)) + '\n';
        line = indent;
        synopsis.remove_prefix(cut + 1);
    }
    line += synopsis;
    std::string_view help = command.help;
    // The loop runs at least once, so a command with empty help still prints its name line.
    for (bool first = true; first || !help.empty(); first = false) {
        const auto cut = help.find('\n');
        // After the first help line, line is cleared, so every later help line starts with nothing
        // but padding.
        if (!first || line.size() >= HELP_COLUMN) {
            if (first) text += line + '\n';
            line.clear();
        }
        // Any line that reached the column was cleared above, so this only pads and never cuts the
        // line short.
        line.resize(HELP_COLUMN, ' ');
        text += line + std::string(help.substr(0, cut)) + '\n';
        // With no '\n' left, substr(0, npos) takes the rest of the help and help becomes empty,
        // which ends the loop.
        help = cut == std::string_view::npos ? std::string_view() : help.substr(cut + 1);
    }
}

// Only variables marked operator_settable are listed.
std::string variable_names() {
    std::string text = "VAR names:";
    std::size_t line_start = 0;
    for (const auto& variable : station_variables::TABLE) {
        if (!variable.operator_settable) continue;
        // The +1 counts the blank before the name. A name that would push the current line past
        // NAMES_WIDTH starts a new line.
        if (text.size() - line_start + 1 + variable.name.size() > NAMES_WIDTH) {
            text += "\n ";
            // The new line's length is measured from its newline. The extra blank plus the blank
            // before each name puts names two columns in.
            line_start = text.size() - 2;
        }
        text += ' ';
        text += variable.name;
    }
    return text + '\n';
}

} // namespace

// Built once as offline tools, then the collection run, then station commands, the same order
// --help uses; find_command and json_command search this list.
const std::vector<Tcommand>& command_table() {
    static const std::vector<Tcommand> all = [] {
        std::vector<Tcommand> commands = offline_commands();
        const auto& collection = collection_commands();
        commands.insert(commands.end(), collection.begin(), collection.end());
        const auto& online = station_commands();
        commands.insert(commands.end(), online.begin(), online.end());
        return commands;
    }();
    return all;
}

// A linear search by exact name; the first match wins, and nullptr means no such command.
const Tcommand* find_command(std::string_view name) {
    for (const Tcommand& command : command_table())
        if (command.name == name) return &command;
    return nullptr;
}

bool json_command(std::string_view name) {
    const Tcommand* command = find_command(name);
    return command != nullptr && command->json;
}

// This order is not the table's order. Names are joined with ", " and " and " before the last, so
// three names give "A, B and C"; with no json command the text ends after "for ".
std::string json_commands_text() {
    // The station commands first, then the collection run, then the offline tools.
    std::vector<std::string_view> names;
    for (const auto* group : {&station_commands(), &collection_commands(), &offline_commands()})
        for (const Tcommand& command : *group)
            if (command.json) names.push_back(command.name);
    std::string text = "--json is for ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

namespace {

// Each '\n' in the synopsis becomes a space, so the synopsis fits on one line.
std::string joined_synopsis(const Tcommand& command) {
    std::string line(command.name);
    if (!command.synopsis.empty()) line += ' ';
    for (char c : command.synopsis)
        line += c == '\n' ? ' ' : c;
    return line;
}

} // namespace

std::string command_synopsis(std::string_view name) {
    // The result of find_command is dereferenced without a check, so the name has to be in the
    // table.
    return joined_synopsis(*find_command(name));
}

std::string usage_line(const Tcommand& command) {
    return "usage: lumenoctl " + joined_synopsis(command);
}

// Offline tools, then the collection run, then the fixed description of the station command line,
// then the station commands, then the variable names and the exit statuses.
std::string usage_text() {
    std::string text = "usage: lumenoctl COMMAND [ARGS]\n"
                       "\n"
                       "Offline tools:\n";
    for (const Tcommand& command : offline_commands())
        append_entry(text, command);
    text += "\nCollection run:\n";
    for (const Tcommand& command : collection_commands())
        append_entry(text, command);
    text += "  Each station's download runs in a lumenoctl of its own, logging to log_ID.txt.\n"
            "\n"
            "Station commands:\n"
            "  lumenoctl [--setup FILE] [--station ID] LINE [--pin PIN] [--data-dir DIR]\n"
            "            [--verbose V] [--protocol P] [--block-size N] [--quiet]\n"
            "            [--archive PATH|postgresql://... | --no-archive] COMMAND [ARGS]\n"
            "  LINE is one of\n"
            "    --port DEVICE [--baud N]         direct serial line (default 38400 baud)\n"
            "    --modem DEVICE --phone NUMBER [--baud N]   modem call (PIN authentication)\n"
            "    --lan HOST:PORT                  TCP, no authentication\n"
            "    --tcp HOST:PORT                  TCP with PIN authentication\n"
            "  --setup FILE     the setup file (stations, data folders)\n"
            "  --station ID     the station of the setup file (its PIN, phone number, "
            "configuration)\n"
            "  --pin PIN        the PIN for --tcp and --modem (instead of the station's)\n"
            "  --data-dir DIR   where download_*.bin, measures_*.xml and getstatus_*.xml go\n"
            "                   (default: the setup's folders, else the current directory)\n"
            "  --verbose V      trace word: 1 connection notes, +256 values and sequences,\n"
            "                   +512 commands and status summary, +1024 line frames\n"
            "  --protocol P     flash download protocol: fast_btp (default), btp or slow_btp\n"
            "  --block-size N   longest range of one fast_btp request (default: no limit)\n"
            "  --quiet          do not echo the log on standard error\n"
            "  --log FILE       the log file (default: log.txt in the current directory)\n"
            "  --json           status, download, health: one JSON document on standard output\n"
            "  --archive PATH|postgresql://...   the station archive the saved files go into\n"
            "                   (default: the setup's ARCHIVE, else archive.db beside its\n"
            "                   PATH_DATA_XML folder; without a setup, none)\n"
            "  --no-archive     save the files only\n"
            "\n";
    for (const Tcommand& command : station_commands())
        append_entry(text, command);
    text += "\n" + variable_names() +
            "Numbers are decimal or 0x hexadecimal. log.txt is written in the current directory.\n"
            "Exit status: 0 success, 1 the operation ended in error, 2 usage error, 3 cancelled.\n";
    return text;
}

int usage_error(std::string_view command, std::string_view problem) {
    // An empty problem prints only the usage line.
    if (!problem.empty())
        std::fprintf(stderr, "lumenoctl: %.*s\n", static_cast<int>(problem.size()), problem.data());
    // command has to name a command in the table, because the result of find_command is
    // dereferenced here.
    const std::string line = usage_line(*find_command(command));
    std::fprintf(stderr, "%s\n", line.c_str());
    return EXIT_USAGE;
}

void print_usage() {
    // This goes to standard output, unlike usage_error, which writes to standard error.
    const std::string text = usage_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
}
