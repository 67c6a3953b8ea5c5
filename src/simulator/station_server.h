// The I/O side of lumeno-station: a loopback TCP listener serving one session at a time, or a
// pseudo-terminal whose slave the PC opens; output paced to a line rate, and a disconnect after
// a given number of bytes. A poll() loop drives the protocol engine.
#pragma once

#include "simulator/simulator_options.h"
#include "simulator/station_simulator.h"
#include "transport/pseudo_terminal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class Tstation_server {
public:
    Tstation_server(Tstation_simulator& simulator, const Tsimulator_options& options);
    ~Tstation_server();
    Tstation_server(const Tstation_server&) = delete;
    Tstation_server& operator=(const Tstation_server&) = delete;

    // Listens on HOST:PORT (port 0: a free one); endpoint receives "HOST:PORT" as bound.
    bool listen_tcp(const std::string& host_port, std::string& endpoint, std::string& error);
    // Creates the pseudo-terminal pair; link becomes a symlink to the slave, whose path is
    // returned in slave_path.
    bool open_pty(const std::string& link, std::string& slave_path, std::string& error);

    // Serves until stop becomes true (checked at least every 100 ms).
    void run(const std::atomic<bool>& stop);

    std::uint64_t sessions() const { return session_count; }

private:
    void close_session();
    bool create_pty(std::string& error);
    void serve_output(std::uint64_t now_ms);
    int pace_wait_ms(std::uint64_t now_ms);
    // The pseudo-terminal is set to the rate the station hears (always true without one).
    bool hears_line_rate() const;
    // Bytes the line may still take now: unlimited over TCP; over the pseudo-terminal what keeps
    // the slave's input queue short.
    std::size_t line_room(std::uint64_t now_ms) const;
    void close_probe();
    // --latency: bytes on their way, in each direction, with the time they arrive.
    struct Tin_flight {
        std::uint64_t due_ms = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Hands paced output to the PC: at once, or through the delay line.
    ssize_t emit(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ms);
    // Writes the delayed output that is due; false when the session ended.
    bool flush_to_pc(std::uint64_t now_ms);
    void deliver_from_pc(std::uint64_t now_ms);
    // Milliseconds until the next delayed byte is due either way (-1: none).
    int latency_wait_ms(std::uint64_t now_ms) const;

    Tstation_simulator& simulator;
    const Tsimulator_options& options;
    int listen_fd = -1;
    int session_fd = -1; // the accepted socket, or the pty master
    // The pseudo-terminal; its slave is held open so the line stays up between clients.
    std::unique_ptr<Tpseudo_terminal> pty;
    std::string pty_link, pty_slave;
    // A second slave descriptor, never read, to ask how many bytes wait for the PC: the kernel
    // buffers many kilobytes behind a pseudo-terminal, which a real line does not, so a reply
    // or a new stream would otherwise queue behind seconds of an old one.
    int slave_probe = -1;
    // The probe sees a write only once the kernel has passed it on: the next write waits a tick.
    std::uint64_t pty_hold_until_ms = 0;
    std::uint64_t session_count = 0;
    std::uint64_t sent_in_session = 0;

    // Pacing: a byte budget refilled at baud_pace / 10 bytes per second.
    double credit = 0.0;
    std::uint64_t credit_time_ms = 0;

    std::deque<Tin_flight> to_pc, from_pc;
    std::size_t to_pc_bytes = 0;
};
