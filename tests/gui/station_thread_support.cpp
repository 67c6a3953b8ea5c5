/*
 * Runs the station simulator inside the test process on a worker thread. start_tcp or start_pty
 * puts the transport option in front of the caller's arguments, then builds options, state,
 * simulator and server in that order. Only after the endpoint opens does it launch the thread on
 * the server's run loop. stop sets the atomic flag handed to run, joins the thread and destroys
 * the server, and the destructor calls stop. The accessors read the station state without locking
 * while the thread may be running.
 */
#include "station_thread.h"

#include "simulator/simulator_options.h"
#include "simulator/station_server.h"
#include "simulator/station_setup.h"
#include "simulator/station_simulator.h"
#include "simulator/station_state.h"

#include <atomic>
#include <string_view>
#include <thread>

// server and simulator are declared after options and state, so on destruction they go first; both
// are built from those members.
struct Tstation_thread::Impl {
    Tsimulator_options options;
    Tstation_state state;
    std::unique_ptr<Tstation_simulator> simulator;
    std::unique_ptr<Tstation_server> server;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Stops at the first stage that fails, leaving the later members unset, with the reason in
    // error.
    bool prepare(const std::vector<std::string>& args, std::string& error) {
        std::vector<std::string_view> views(args.begin(), args.end());
        if (!parse_simulator_options(views, options, error)) return false;
        if (!setup_station_state(options, state, error)) return false;
        simulator = std::make_unique<Tstation_simulator>(state, options);
        server = std::make_unique<Tstation_server>(*simulator, options);
        return true;
    }
    void run() {
        // The lambda captures this, so the Impl must outlive the thread; stop joins before the
        // Impl can be destroyed.
        thread = std::thread([this] { server->run(stop); });
    }
};

Tstation_thread::Tstation_thread() : impl(std::make_unique<Impl>()) {}
Tstation_thread::~Tstation_thread() {
    stop();
}

bool Tstation_thread::start_tcp(const std::vector<std::string>& args, std::string& error) {
    // Port 0 lets the system choose a free port; listen_tcp writes the address it actually bound
    // into where.
    std::vector<std::string> all{"--tcp", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    if (!impl->prepare(all, error)) return false;
    if (!impl->server->listen_tcp(impl->options.tcp, where, error)) return false;
    impl->run();
    return true;
}

bool Tstation_thread::start_pty(const std::string& link, const std::vector<std::string>& args,
                                std::string& error) {
    std::vector<std::string> all{"--pty", link};
    all.insert(all.end(), args.begin(), args.end());
    if (!impl->prepare(all, error)) return false;
    // The pty's other end is written to slave but not kept: the endpoint is the link path.
    std::string slave;
    if (!impl->server->open_pty(link, slave, error)) return false;
    where = link;
    impl->run();
    return true;
}

// A second call, such as the destructor's after an explicit stop, finds the thread no longer
// joinable and the server already reset.
void Tstation_thread::stop() {
    impl->stop = true;
    if (impl->thread.joinable()) impl->thread.join();
    impl->server.reset();
}

bool Tstation_thread::variable(std::uint8_t number, std::uint32_t& value) const {
    return impl->state.get_variable(number, value);
}
std::vector<std::uint8_t> Tstation_thread::controls() const {
    return impl->state.controls_performed;
}
std::array<std::uint8_t, 3> Tstation_thread::outputs() const {
    return impl->state.outputs;
}
unsigned Tstation_thread::modem_commands() const {
    return impl->state.modem_commands;
}
unsigned Tstation_thread::eeprom_applied() const {
    return impl->state.eeprom_applied;
}
unsigned Tstation_thread::flash_clears() const {
    return impl->state.flash_clears;
}
