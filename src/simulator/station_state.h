// What the simulated station knows: its variables with a running clock, flash content, EEPROM
// pages, outputs, access state and the image written by the firmware-update requests. Tests
// preload and inspect it directly; the command handlers are its only other users.
#pragma once

#include "link/eeprom_geometry.h"
#include "link/station_variables.h"
#include "simulator/firmware_image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>



class Tstation_state {
public:
    // Seconds since 1970 (UTC); replaceable so that tests control the station's clock.
    using Tclock = std::function<std::uint32_t()>;

    explicit Tstation_state(Tclock wall_clock = {});

    std::uint8_t address = 1;
    std::string pin = "1234";

    // Flash content; MMS_PT is its size (the address just past the last stored byte). Reads
    // beyond it give the erased value 0xFF.
    std::vector<std::uint8_t> flash;
    std::uint8_t flash_byte(std::uint32_t address) const {
        return address < flash.size() ? flash[address] : 0xFF;
    }

    std::array<std::uint8_t, EEPROM_SIZE> eeprom{};
    std::array<std::uint8_t, 3> outputs{};
    bool fast_mode = false;
    bool authenticated = false;
    std::uint8_t acq_number = 1; // acquisition and modem schedule numbers of SYSTEM_INFO
    std::uint8_t gsm_number = 1;

    // What the station was asked to do, for tests.
    std::vector<std::uint8_t> controls_performed;
    unsigned flash_clears = 0;
    unsigned acquisitions_made = 0;
    unsigned eeprom_applied = 0;
    unsigned refused_pins = 0;
    unsigned modem_commands = 0;
    // The modem's command line so far: it runs once its carriage return arrives.
    std::string modem_line;
    static constexpr std::size_t MODEM_LINE_MAX = 256;

    // Firmware update: the image written by the REDP requests, kept after the start request.
    // The first start runs the update program; a start while it runs starts the new firmware,
    // whose version SYSTEM_INFO shows in bits 15-8.
    Tfirmware_image firmware;
    bool firmware_initialised = false; // 0x90 with code 240 and G1 seen
    bool update_program_running = false;
    unsigned firmware_version = 0;
    unsigned firmware_resets = 0; // 0x91 requests
    unsigned firmware_starts = 0; // 0x90 with code 242 and G3
    unsigned redp_requests = 0;   // new REDP requests handled

    // Variable access; false for a number the station does not have (or, on write, one that
    // only the station itself changes).
    bool get_variable(std::uint8_t number, std::uint32_t& value) const;
    bool set_variable(std::uint8_t number, std::uint32_t value, bool relative);
    std::uint32_t now() const;

    // One acquisition appended to the flash (CONTROL 3 and 66); content from the hook, or a
    // small time element when none is set.
    std::function<std::vector<std::uint8_t>(std::uint32_t time)> acquisition_record;
    void make_acquisition();

private:
    Tclock wall_clock;
    std::int64_t clock_offset = 0; // station TIME minus the wall clock
    std::map<std::uint8_t, std::uint32_t> values;
};
