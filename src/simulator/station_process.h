// Starts lumeno-station as a child process for tests and benchmarks, waits for its READY line and
// stops and reaps it on destruction.
//
//   Tstation_process station;
//   ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--drop", "0.03"})) << station.error();
//   connect to station.host() : station.port() ...
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Tstation_process {
public:
    Tstation_process() = default;
    ~Tstation_process();
    Tstation_process(const Tstation_process&) = delete;
    Tstation_process& operator=(const Tstation_process&) = delete;

    // Runs bin_dir/lumeno-station with args exactly as given; false with error() when it could
    // not be started or printed no READY line within the time-out (the child is then stopped).
    bool start(const std::string& bin_dir, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The same with "--tcp 127.0.0.1:0" (a free loopback port) or "--pty LINK" added in front.
    bool start_tcp(const std::string& bin_dir, const std::vector<std::string>& extra = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool start_pty(const std::string& bin_dir, const std::string& link,
                   const std::vector<std::string>& extra = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // SIGTERM, up to two seconds' grace, then SIGKILL; always reaps. Idempotent.
    void stop();
    // True while the child has not exited (reaps it if it has).
    bool running();

    pid_t pid() const { return child; }
    const std::string& kind() const { return ready_kind; }         // "tcp" or "pty"
    const std::string& endpoint() const { return ready_endpoint; } // "HOST:PORT" or the pty path
    std::string host() const;
    std::uint16_t port() const;
    const std::string& pty_path() const { return ready_endpoint; }
    const std::string& error() const { return last_error; }
    // Exit status of the reaped child (as from waitpid), or -1.
    int exit_status() const { return status; }

private:
    pid_t child = -1;
    int out_fd = -1; // read end of the child's stdout
    int status = -1;
    std::string ready_kind, ready_endpoint, last_error;
};
