// download_rate HOST PORT SIZE [PROTOCOL [PERIOD_MS]]: downloads SIZE bytes of flash from a
// station over TCP through the real line resource, dispatcher and download manager with
// PROTOCOL ("btp", "slow_btp" or "fast_btp"; default "btp"), and prints the elapsed time and the
// payload rate. PERIOD_MS replaces the "btp" 2000 ms completion period.
// bench/download_rate.sh drives it against lumeno-station.
#include "framework/event_loop.h"
#include "framework/log.h"
#include "link/mlp_dispatcher.h"
#include "station/download_manager.h"
#include "transport/modem_resource.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Collects the notification codes that one resource sends to this listener, in arrival order; main
// reads front() as that resource's first outcome.
class Tresults : public TeventResource {
public:
    explicit Tresults(TeventResource* from) : from(from) {}
    void OnNotification(TeventResource* source, int code) override {
        // Only notifications from the resource given at construction are kept, so one instance can
        // listen to exactly one resource.
        if (source == from) codes.push_back(code);
    }
    TeventResource* from;
    std::vector<int> codes;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: download_rate HOST PORT SIZE [PROTOCOL [PERIOD_MS]]\n");
        return 2;
    }
    // A SIZE that is not a number parses as 0, and a value wider than 32 bits is cut down by the
    // cast.
    const std::uint32_t size = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const char* protocol = argc > 4 ? argv[4] : "btp";
    // A PERIOD_MS that is not a number gives 0 through atoi.
    const int period_ms = argc > 5 ? std::atoi(argv[5]) : 2000;
    // The process id in the name keeps parallel runs from writing the same temporary file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("lumeno_download_rate_" + std::to_string(::getpid()) + ".bin");

    Tevent_loop loop;
    Tmodem_resource line;
    Tresults line_results(&line);
    // The listener is set before open_line so that the connect outcome is caught and not missed.
    line.set_listener(&line_results, false);
    line.set_option("name", "modem");
    line.set_option("modem", "tcp");
    line.set_option("ip_address", argv[1]);
    line.set_option("port", argv[2]);
    // Any of three conditions ends the run: open_line returns nonzero, no code arrives within 5 s,
    // or the first code is not SEQUENCE_SUCCESS; front() is only read once the wait has seen a
    // code.
    if (line.open_line() ||
        !loop.run_until([&] { return !line_results.codes.empty(); }, std::chrono::seconds(5)) ||
        line_results.codes.front() != SEQUENCE_SUCCESS) {
        std::fprintf(stderr, "download_rate: cannot connect to %s:%s\n", argv[1], argv[2]);
        return 1;
    }

    Tmlp_dispatcher_resource dispatcher;
    dispatcher.attach_transport(&line);
    Tdownload_manager manager;
    Tresults done(&manager);
    manager.set_option("name", "download manager");
    manager.set_listener(&done, false);
    manager.set_dispatcher(&dispatcher, 1);
    // period_ms is the completion period that PERIOD_MS replaces (2000 ms when not given).
    manager.set_wait_times(period_ms, 200);
    manager.set_option("download_protocol", protocol);
    // LUMENO_TRACE=1 writes the manager's requests and holes with their times on stderr.
    const auto began = std::chrono::steady_clock::now();
    if (std::getenv("LUMENO_TRACE")) {
        manager.verbose = DOWNLOAD_VERBOSE_STEPS;
        log_set_capture([&](std::string_view line) {
            // Lines containing "OnDataArrival" are dropped from the trace; every other log line is
            // printed with its time.
            if (line.find("OnDataArrival") != std::string_view::npos) return;
            // Times count from began, which is set before the capture is installed, so trace times
            // and the measured transfer share the same start.
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::fprintf(stderr, "%8.3f %.*s\n", t, static_cast<int>(line.size()), line.data());
        });
    }

    // The clock starts only after the line is connected and the manager is set up, so the rate
    // covers the transfer alone.
    const auto start = std::chrono::steady_clock::now();
    manager.start_transfer(file.string().c_str(), 0, size);
    const bool finished =
        loop.run_until([&] { return !done.codes.empty(); }, std::chrono::minutes(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    // With the error_code overload a missing file does not throw; file_size then returns -1 as an
    // unsigned value, which never equals a 32-bit size, so the check below fails.
    const auto got = std::filesystem::file_size(file, ec);
    std::filesystem::remove(file, ec);
    line.close_line();
    // Waits up to 1 s for the line to reach state 0 after close_line, so the line can finish
    // closing before main returns.
    loop.run_until([&] { return line.get_state() == 0; }, std::chrono::seconds(1));

    // Success needs all three: the manager finished in time, its first code is SEQUENCE_SUCCESS,
    // and the file holds exactly SIZE bytes.
    if (!finished || done.codes.front() != SEQUENCE_SUCCESS || got != size) {
        std::fprintf(stderr, "download_rate: transfer failed\n");
        return 1;
    }
    // The rate is payload bytes over the transfer time, e.g. 65536 bytes in 2.000 s prints 32768.0
    // B/s.
    std::printf("%u bytes in %.3f s: %.1f B/s\n", size, seconds, size / seconds);
    return 0;
}
