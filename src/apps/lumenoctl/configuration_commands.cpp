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

constexpr const char* usage_text =
    "usage: lumenoctl compile SETUP --station ID\n"
    "Prints the station's compiled EEPROM image, page by page, on standard output; the setup\n"
    "reading and the compiler's messages go to standard error.\n"
    "Exit status: 0 compiled cleanly, 1 compiled with errors (image printed as compiled),\n"
    "2 station not in the setup, setup unreadable or wrong usage.\n";

int usage(const char* problem) {
    std::cerr << "lumenoctl compile: " << problem << '\n' << usage_text;
    return 2;
}

} // namespace

int run_compile(int argc, char** argv) {
    const char* setup_file = nullptr;
    const char* station_text = nullptr;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage_text;
            return 0;
        }
        if (arg == "--station") {
            if (i + 1 >= argc) return usage("--station needs an id");
            station_text = argv[++i];
        } else if (arg.starts_with("--station=")) {
            station_text = argv[i] + std::string_view("--station=").size();
        } else if (arg.starts_with("-")) {
            return usage(("unknown option " + std::string(arg)).c_str());
        } else if (setup_file == nullptr) {
            setup_file = argv[i];
        } else {
            return usage("one setup file only");
        }
    }
    if (setup_file == nullptr) return usage("no setup file given");
    if (station_text == nullptr) return usage("no station given");
    std::uint32_t id = 0;
    if (*station_text == '\0' || parse_uint(station_text, id))
        return usage("the station id is a decimal number");

    Tlog_to_stderr log_view;
    Tsetup setup;
    // Exit 1 means "compiled with errors, image printed": a setup that cannot be read has no
    // station to print, like a station missing from it.
    if (read_setup(setup, setup_file) && setup.stations().empty()) {
        std::cerr << "lumenoctl compile: cannot read the setup file " << setup_file << '\n';
        return 2;
    }
    const auto station = setup.find_station(id);
    if (!station) {
        std::cerr << "lumenoctl compile: station " << id << " is not in " << setup_file << '\n';
        return 2;
    }
    // The operator asked for the image: the real bytes, secrets included, on standard output.
    station->configuration.dump_to([](std::string_view line) { std::cout << line << '\n'; }, false);
    std::cout.flush();
    return station->compile_result == 0 ? 0 : 1;
}
