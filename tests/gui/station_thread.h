// The simulated station inside the test process, served on its own thread over loopback TCP or
// a pseudo-terminal (the real line code of lumeno-station), so that a test can look at the
// station's state after a command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tstation_thread {
public:
    Tstation_thread();
    ~Tstation_thread();
    // args as for lumeno-station (without --tcp / --pty).
    bool start_tcp(const std::vector<std::string>& args, std::string& error);
    bool start_pty(const std::string& link, const std::vector<std::string>& args,
                   std::string& error);
    void stop();
    const std::string& endpoint() const { return where; }

    // The station's state (read while no exchange runs).
    bool variable(std::uint8_t number, std::uint32_t& value) const;
    std::vector<std::uint8_t> controls() const;
    std::array<std::uint8_t, 3> outputs() const;
    unsigned modem_commands() const;
    unsigned eeprom_applied() const;
    unsigned flash_clears() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string where;
};
