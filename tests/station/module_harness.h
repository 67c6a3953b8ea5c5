// Test harness of the module resource: the dispatcher and the module resource on a transport,
// a fast tick for the CCP sockets, and the results the module reports. Two transports: the
// simulated station inside the test process (frames can be inspected, changed or dropped on the
// way), and the real line to a lumeno-station process over TCP or a pseudo-terminal.
#pragma once

#include "framework/delay_resource.h"
#include "framework/event_loop.h"
#include "link/line_format.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"
#include "simulator/station_process.h"
#include "station/module_resource.h"
#include "transport/modem_resource.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The simulator's records, declared only: the tests that need them include their headers.
struct Tsimulator_options;
class Tstation_state;
class Tstation_simulator;

// Results (codes) a resource reports to its listener.
class Tresult_recorder : public TeventResource {
public:
    void OnNotification(TeventResource* source, int code) override;
    TeventResource* watched = nullptr;
    std::vector<int> results;
};

// Calls tick() of the module every period (the CCP sockets count in ticks).
class Tticker : public TeventResource {
public:
    Tticker(Tmodule_resource& module, std::chrono::milliseconds period);
    void OnNotification(TeventResource* source, int code) override;
    unsigned ticks = 0;

private:
    Tmodule_resource& module;
    Tdelay_resource timer;
    std::chrono::milliseconds period;
};

// The simulated station as the dispatcher's transport, inside the test process.
class Tloopback_station : public Tmlp_resource_interface {
public:
    using Tfilter = std::function<bool(Tmlp_message& message)>; // false: drop the frame

    Tloopback_station();
    ~Tloopback_station() override;

    bool open_line() override { return false; }
    bool close_line() override { return false; }
    bool send_message(const Tmlp_message* message) override;
    const Tmlp_message* get_received() override { return have_current ? &current : nullptr; }
    void release_received() override { have_current = false; }
    void OnNotification(TeventResource* source, int code) override;

    // The station's wall clock (UTC seconds); the system clock while 0.
    std::uint32_t fixed_time = 0;
    Tstation_state& state() { return *station_state; }
    const Tstation_state& state() const { return *station_state; }
    Tsimulator_options& options() { return *simulator_options; }
    Tfilter to_station;                 // frames of the PC before the station sees them
    Tfilter from_station;               // frames of the station before the PC sees them
    std::vector<Tmlp_message> sent;     // every frame the PC sent (before the filter)
    std::vector<Tmlp_message> received; // every frame the PC got (after the filter)

private:
    std::unique_ptr<Tsimulator_options> simulator_options;
    std::unique_ptr<Tstation_state> station_state;
    std::unique_ptr<Tstation_simulator> simulator;
    void pump();
    std::uint64_t now_ms() const;
    Tline_decoder decoder;
    Tmlp_message current;
    bool have_current = false;
    Tdelay_resource pump_timer;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Access to the simulated station for test files that cannot include its state header.
bool station_variable_of(const Tloopback_station& station, std::uint8_t number,
                         std::uint32_t& value);
void set_station_variable(Tloopback_station& station, std::uint8_t number, std::uint32_t value);
void set_station_pin(Tloopback_station& station, std::string_view pin);
std::vector<std::uint8_t> station_eeprom(const Tloopback_station& station); // 2048 bytes
void set_station_eeprom(Tloopback_station& station, std::size_t address,
                        const std::vector<std::uint8_t>& bytes);

// The flash content lumeno-station generates for --flash-records, --seed and --station-id.
std::vector<std::uint8_t> generated_flash(std::uint32_t records, std::uint64_t seed,
                                          std::uint32_t station_id);

// Dispatcher + module resource + recorder + ticker on a given transport.
class Tmodule_harness {
public:
    explicit Tmodule_harness(Tmlp_resource_interface& transport,
                             std::chrono::milliseconds tick = std::chrono::milliseconds(50));
    ~Tmodule_harness();

    // Runs a starter and the loop until the module reports its result; returns the code, -2
    // when the starter refused, -1 on time-out.
    int run(const std::function<bool(Tmodule_resource&)>& start,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the loop for a while (to let late frames arrive).
    void settle(std::chrono::milliseconds time);

    Tmlp_dispatcher_resource dispatcher;
    Tmodule_resource module;
    Tresult_recorder recorder;
    std::unique_ptr<Tticker> ticker;

private:
    Tmlp_resource_interface& line;
};

// The options every test against lumeno-station gives the module resource: data and log folders
// under dir, the station's identity and PIN, and short block waits (the protocol is the same).
void set_station_options(Tmodule_resource& module, const std::filesystem::path& dir,
                         std::uint32_t station_id, const char* pin);

// lumeno-station in its own process, reached through the real line resource.
class Tprocess_link {
public:
    Tprocess_link() = default;
    ~Tprocess_link();
    // Starts the station (over TCP or a pseudo-terminal) and opens the line; false with a reason.
    bool start_tcp(const std::vector<std::string>& station_args, std::string& why);
    bool start_pty(const std::vector<std::string>& station_args, std::string& why);

    Tstation_process station;
    Tmodem_resource line;
    Tresult_recorder line_results;

private:
    bool open(std::string& why);
    std::string pty_link;
};
