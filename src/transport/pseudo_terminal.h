// A pseudo-terminal pair for the simulated station and the tests: the master side stays here,
// the slave is opened by its path like any serial device.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

class Tpseudo_terminal {
public:
    // Opens a master (posix_openpt, grantpt, unlockpt) in raw mode; check is_open().
    Tpseudo_terminal();
    ~Tpseudo_terminal();
    Tpseudo_terminal(const Tpseudo_terminal&) = delete;
    Tpseudo_terminal& operator=(const Tpseudo_terminal&) = delete;

    bool is_open() const { return master >= 0; }
    int master_fd() const { return master; }
    // The device path a transport opens, e.g. /dev/pts/3.
    const std::string& slave_path() const { return slave_name; }

    // Keeps a slave descriptor open here, so that reading the master does not fail with EIO
    // while no transport has the slave open (a station waiting for its next caller).
    bool hold_slave();
    void release_slave();

    // Writes every byte (waits while the slave side is full); false on error.
    bool write_all(const void* data, std::size_t n);
    // Waits up to timeout_ms for data and reads what is there: > 0 bytes read, 0 on time-out,
    // -1 when the slave side has hung up or on error.
    ssize_t read_some(void* data, std::size_t n, int timeout_ms);
    // Reads until n bytes have arrived or timeout_ms (in total) passed; returns the count.
    std::size_t read_exact(void* data, std::size_t n, int timeout_ms);

    // Closing the master is a hang-up for whoever has the slave open.
    void close_master();

private:
    int master = -1;
    int held_slave = -1;
    std::string slave_name;
};
