// lumenoctl compile SETUP --station ID: the station's compiled EEPROM image, as the dump writes
// it, on standard output. The log (setup reading, compiler messages) goes to standard error.
#include "commands.h"

#include "application/setup.h"
#include "framework/log.h"
#include "framework/number_helpers.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

class Tstderr_log : public Tlog_view {
public:
    void append_line(std::string_view line) override { std::cerr << line << '\n'; }
};

// Keeps the log on standard error for the life of the command.
class Tlog_to_stderr {
public:
    Tlog_to_stderr() { log_attach_view(&view); }
    ~Tlog_to_stderr() { log_attach_view(nullptr); }
    Tlog_to_stderr(const Tlog_to_stderr&) = delete;
    Tlog_to_stderr& operator=(const Tlog_to_stderr&) = delete;

private:
    Tstderr_log view;
};

// What follows the usage line of the command table.
constexpr const char* more_usage =
    "Prints the station's compiled EEPROM image, page by page, on standard output; the setup\n"
    "reading and the compiler's messages go to standard error.\n"
    "Exit status: 0 compiled cleanly, 1 compiled with errors (image printed as compiled),\n"
    "2 station not in the setup, setup unreadable or wrong usage.\n";

std::string compile_usage() {
    return usage_line(*find_command("compile")) + "\n" + more_usage;
}

int usage(const std::string& problem) {
    std::cerr << "lumenoctl compile: " << problem << '\n' << compile_usage();
    return EXIT_USAGE;
}

} // namespace

int run_compile(const std::vector<std::string>& words) {
    for (const std::string& arg : words) {
        if (arg == "--help" || arg == "-h") {
            std::cout << compile_usage();
            return EXIT_OK;
        }
    }
    // --station=ID is the same as --station ID.
    std::vector<std::string> split;
    for (const std::string& arg : words) {
        if (arg.starts_with("--station=")) {
            split.emplace_back("--station");
            split.push_back(arg.substr(std::string_view("--station=").size()));
        } else {
            split.push_back(arg);
        }
    }
    std::string setup_file, station_text;
    try {
        const Targuments args(split, {}, {"--station"});
        for (const std::string& word : args.positional)
            if (word.starts_with("-")) return usage("unknown option " + word);
        if (args.positional.size() > 1) return usage("one setup file only");
        if (args.positional.empty()) return usage("no setup file given");
        if (!args.value("--station")) return usage("no station given");
        setup_file = args.positional[0];
        station_text = *args.value("--station");
    } catch (const Tusage_error& error) {
        return usage(error.message == "--station needs a value" ? "--station needs an id"
                                                                : error.message);
    }
    std::uint32_t id = 0;
    if (station_text.empty() || parse_uint(station_text.c_str(), id))
        return usage("the station id is a decimal number");

    Tlog_to_stderr log_view;
    Tsetup setup;
    // Exit 1 means "compiled with errors, image printed": a setup that cannot be read has no
    // station to print, like a station missing from it.
    if (read_setup(setup, setup_file.c_str()) && setup.stations().empty()) {
        std::cerr << "lumenoctl compile: cannot read the setup file " << setup_file << '\n';
        return EXIT_USAGE;
    }
    const auto station = setup.find_station(id);
    if (!station) {
        std::cerr << "lumenoctl compile: station " << id << " is not in " << setup_file << '\n';
        return EXIT_USAGE;
    }
    // The operator asked for the image: the real bytes, secrets included, on standard output.
    station->configuration.dump_to([](std::string_view line) { std::cout << line << '\n'; }, false);
    std::cout.flush();
    return station->compile_result == 0 ? EXIT_OK : EXIT_ERROR;
}
