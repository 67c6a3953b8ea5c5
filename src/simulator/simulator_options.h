// Command-line options of lumeno-station, parsed into one record the server and the simulator
// read. The option names and the READY line are relied on by tests, benchmarks and the demo.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Tsimulator_options {
    std::string tcp;      // HOST:PORT to listen on
    std::string pty_link; // symlink to create for the pseudo-terminal slave
    std::uint8_t address = 1;
    std::optional<std::uint32_t> station_id;
    std::string pin = "1234";
    std::string flash_file;
    std::optional<std::uint32_t> flash_records;
    std::uint32_t flash_bytes = 0; // generate at least this many bytes
    std::string eeprom_file;
    std::uint32_t baud_pace = 0; // bits per second, 10 bits per byte; 0 = unpaced
    // On a pseudo-terminal: the only rate the station hears; what the PC sends at another
    // rate is lost, as a UART set to the wrong rate loses it. 0 = any rate.
    std::uint32_t line_baud = 0;
    std::uint32_t latency_ms = 0;   // added to every byte's way, each direction
    std::uint32_t stream_limit = 0; // data bytes after which a block-transfer stream ends; 0 = none
    double drop = 0.0;              // probability per frame, each direction
    double corrupt = 0.0;
    std::uint64_t seed = 1;
    bool silence = false;
    std::uint32_t silent_after = 0;     // frames received per session, then silence; 0 = never
    std::uint64_t disconnect_after = 0; // bytes sent per session; 0 = never
    // GTP command codes answered first with CCP_STATUS_PENDING; final answer after the delay.
    std::map<std::uint8_t, std::uint32_t> pending_ms;
    std::uint32_t late_repeat_ms = 1000;
    std::uint32_t late_repeats = 5; // copies of a late answer sent while unacknowledged
    // GTP command codes whose answer data travels in parts of part_size bytes.
    std::set<std::uint8_t> multipart;
    std::uint32_t part_size = 8;
    // GTP requests answered CCP_STATUS_FAIL without acting: (command code, first data byte or
    // -1 for any).
    std::set<std::pair<std::uint8_t, int>> refused;
    bool empty_acquisitions = false; // CONTROL 3 and 66 store nothing
    std::int64_t clock_offset = 0;   // the station clock minus the PC clock at the start
    std::optional<double> vbat;      // the battery voltage of acquisitions on demand
    // The modem is on from this many seconds after the start for modem_window_for seconds
    // (GSM_NEXT and GSM_DURATION say so); outside it the station answers nothing.
    std::optional<std::uint32_t> modem_window_in;
    std::uint32_t modem_window_for = 900;
    // Firmware-update faults, for tests of the update's failure paths.
    struct Trfu_faults {
        int crc_error_phase = 0;     // 1 or 2: CRC reads of that phase answer a wrong CRC
        unsigned refuse_request = 0; // the Nth REDP request (from 1) is refused
        unsigned silent_after = 0;   // after N REDP requests the station answers no REDP at all
        bool start_silent = false;   // the update program's start request is never answered
    } rfu;
    bool refuses(std::uint8_t code, const std::uint8_t* data, std::size_t n) const {
        return refused.count({code, -1}) != 0 || (n > 0 && refused.count({code, data[0]}) != 0);
    }
    bool verbose = false;
    bool help = false;
};

// Parses argv[1..]; on error returns false with a one-line message.
bool parse_simulator_options(const std::vector<std::string_view>& args, Tsimulator_options& options,
                             std::string& error);

const char* simulator_usage();
