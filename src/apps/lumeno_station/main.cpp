// lumeno-station: the simulated station. Parses the options, builds the station, listens, prints
// the READY line and serves until SIGTERM or SIGINT.
#include "simulator/simulator_options.h"
#include "simulator/station_server.h"
#include "simulator/station_setup.h"
#include "simulator/station_simulator.h"
#include "simulator/station_state.h"

#include "link/message_catalogue.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Set only by on_signal and handed to server.run; it is atomic so the handler's store is seen by
// the serving loop.
std::atomic<bool> stop_requested{false};

// Only raises the flag, which keeps the handler within what a signal handler may do; the serving
// loop decides when to stop.
void on_signal(int) {
    stop_requested.store(true);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Tsimulator_options options;
    std::string error;
    // An option error prints the message followed by the usage text and exits with status 2,
    // before any file or socket is touched.
    if (!parse_simulator_options(args, options, error)) {
        std::fprintf(stderr, "lumeno-station: %s\n%s", error.c_str(), simulator_usage());
        return 2;
    }
    if (options.help) {
        std::fputs(simulator_usage(), stdout);
        return 0;
    }

    Tstation_state state;
    // The files named by the options: one that cannot be used is an option error.
    if (!setup_station_state(options, state, error)) {
        std::fprintf(stderr, "lumeno-station: %s\n", error.c_str());
        return 2;
    }
    Tstation_simulator simulator(state, options);
    // With verbose, every frame the simulator receives or sends is traced to stderr, which keeps
    // stdout for the READY line alone.
    if (options.verbose) {
        simulator.on_frame_received = [](const Tmlp_message& m) {
            std::fprintf(stderr, "station rx %s\n", trace_text(m).c_str());
        };
        simulator.on_frame_sent = [](const Tmlp_message& m) {
            std::fprintf(stderr, "station tx %s\n", trace_text(m).c_str());
        };
    }

    // sa_flags stays zero, so SA_RESTART is not set and a blocking call interrupted by SIGTERM or
    // SIGINT returns early instead of resuming.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignoring SIGPIPE turns a write to a closed client connection into an error return instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Tstation_server server(simulator, options);
    std::string endpoint;
    // TCP when an address is given, otherwise a pseudo-terminal; a failure of either exits with
    // status 1, apart from the option errors' 2.
    if (!options.tcp.empty()) {
        if (!server.listen_tcp(options.tcp, endpoint, error)) {
            std::fprintf(stderr, "lumeno-station: %s\n", error.c_str());
            return 1;
        }
        std::printf("READY tcp %s\n", endpoint.c_str());
    } else {
        if (!server.open_pty(options.pty_link, endpoint, error)) {
            std::fprintf(stderr, "lumeno-station: %s\n", error.c_str());
            return 1;
        }
        std::printf("READY pty %s\n", endpoint.c_str());
    }
    // When stdout is a pipe the READY line would otherwise sit in the buffer while the server
    // blocks in run.
    std::fflush(stdout);

    server.run(stop_requested);
    return 0;
}
