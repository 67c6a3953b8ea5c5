/*
 * Builds the harness used by the station tests. The loopback station records each frame the PC
 * sends and passes a copy through the optional to_station filter into the in-process simulator. It
 * then pumps the simulator's output bytes through a line decoder and the from_station filter to
 * the dispatcher as arrivals. The harness wires dispatcher, module, result recorder and ticker
 * together, and run and settle drive the current event loop. Tprocess_link instead starts a
 * separate station process and opens the real modem resource, waiting on the loop for the line's
 * first result.
 */
#include "module_harness.h"

#include "simulator/simulator_options.h"
#include "simulator/station_setup.h"
#include "simulator/station_simulator.h"
#include "simulator/station_state.h"
#include "station/download_manager.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

using namespace std::chrono_literals;

void Tresult_recorder::OnNotification(TeventResource* source, int code) {
    // Codes from any other source are dropped, and nothing is kept while watched is still null.
    if (source == watched) results.push_back(code);
}

Tticker::Tticker(Tmodule_resource& m, std::chrono::milliseconds p) : module(m), period(p) {
    // The timer is one-shot: it is armed here and re-armed after each tick, so ticks start as soon
    // as the ticker exists.
    timer.set_listener(this, false);
    timer.start(static_cast<std::int32_t>(period.count()));
}

void Tticker::OnNotification(TeventResource* source, int code) {
    // A failed or foreign notification is ignored without re-arming, which ends the ticking.
    if (source != &timer || code != SEQUENCE_SUCCESS) return;
    ++ticks;
    module.tick();
    timer.start(static_cast<std::int32_t>(period.count()));
}

// ---- Loopback station ----

namespace {
// PUMP is a code the station posts to itself; OnNotification tells it apart from MLP events by
// checking that the source is this station.
constexpr int PUMP = 50;
constexpr int PUMP_PERIOD_MS = 2;
} // namespace

Tloopback_station::Tloopback_station()
    : simulator_options(std::make_unique<Tsimulator_options>()),
      station_state(std::make_unique<Tstation_state>([this] {
          // The clock reads fixed_time on every call, so a test can freeze or move the station's
          // time after construction.
          if (fixed_time != 0) return fixed_time;
          return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
      })) {
    // The simulator takes references to the state and options, so it is made only after both
    // exist.
    simulator = std::make_unique<Tstation_simulator>(*station_state, *simulator_options);
    pump_timer.set_listener(this, false);
    set_option("name", "loopback station");
}

Tloopback_station::~Tloopback_station() {
    // Stopping the pump timer first keeps a pending tick from reaching a station whose members are
    // being destroyed.
    pump_timer.stop();
}

std::uint64_t Tloopback_station::now_ms() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

bool Tloopback_station::send_message(const Tmlp_message* message) {
    // A null message is answered with true and recorded nowhere; false means the frame was taken.
    if (message == nullptr) return true;
    sent.push_back(*message);
    Tmlp_message copy = *message;
    // The filter works on a copy, so the frame in sent stays as the PC wrote it; a missing filter
    // passes everything, and a false result drops the frame.
    if (!to_station || to_station(copy)) simulator->handle_message(copy, now_ms());
    // Both events are posted rather than handled here, so the dispatcher hears of the send, and
    // the pump runs, only after send_message has returned.
    post_notification(this, MLP_EVENT_MSG_SENT);
    post_notification(this, PUMP);
    return false;
}

void Tloopback_station::OnNotification(TeventResource* source, int code) {
    if (source == this && code == MLP_EVENT_MSG_SENT) {
        // The dispatcher pointer is cleared when the harness is destroyed, so a late event is
        // dropped.
        if (dispatcher != nullptr) dispatcher->OnNotification(this, MLP_EVENT_MSG_SENT);
    } else if ((source == this && code == PUMP) || source == &pump_timer) {
        pump();
    }
}

// Each round takes all pending output, decodes it, and polls again, because handling an arrival
// can make the simulator produce more output. The loop stops only when the output is empty.
void Tloopback_station::pump() {
    simulator->poll(now_ms());
    while (simulator->output_size() > 0) {
        const std::size_t n = simulator->output_size();
        // The bytes are copied and consumed before decoding, so output produced while the
        // dispatcher handles a frame waits for the next round.
        std::vector<std::uint8_t> bytes(simulator->output(), simulator->output() + n);
        simulator->consume_output(n);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!decoder.feed(bytes[i], i + 1 == bytes.size())) continue;
            Tmlp_message m = *decoder.get_received();
            decoder.release();
            if (from_station && !from_station(m)) continue;
            received.push_back(m);
            // The frame is visible through get_received only while the dispatcher handles the
            // arrival; it is hidden again right after.
            current = m;
            have_current = true;
            if (dispatcher != nullptr) dispatcher->OnNotification(this, MLP_EVENT_MSG_ARRIVAL);
            have_current = false;
        }
        simulator->poll(now_ms());
    }
    // The 2 ms timer is re-armed only while the simulator streams or has a deadline; otherwise the
    // next pump comes from the next send.
    if (simulator->streaming() || simulator->next_deadline()) pump_timer.start(PUMP_PERIOD_MS);
}

bool station_variable_of(const Tloopback_station& station, std::uint8_t number,
                         std::uint32_t& value) {
    return station.state().get_variable(number, value);
}

void set_station_variable(Tloopback_station& station, std::uint8_t number, std::uint32_t value) {
    station.state().set_variable(number, value, false);
}

void set_station_pin(Tloopback_station& station, std::string_view pin) {
    station.state().pin = pin;
}

std::vector<std::uint8_t> station_eeprom(const Tloopback_station& station) {
    return {station.state().eeprom.begin(), station.state().eeprom.end()};
}

void set_station_eeprom(Tloopback_station& station, std::size_t address,
                        const std::vector<std::uint8_t>& bytes) {
    auto& e = station.state().eeprom;
    // Writes are clipped at the end of the EEPROM: with 2048 bytes, four bytes at address 2046
    // write only two.
    for (std::size_t i = 0; i < bytes.size() && address + i < e.size(); ++i)
        e[address + i] = bytes[i];
}

std::vector<std::uint8_t> generated_flash(std::uint32_t records, std::uint64_t seed,
                                          std::uint32_t station_id) {
    return station_flash_content(records, seed, station_id);
}

// ---- Harness ----

Tmodule_harness::Tmodule_harness(Tmlp_resource_interface& transport, std::chrono::milliseconds tick)
    : line(transport) {
    dispatcher.set_option("name", "dispatcher");
    dispatcher.attach_transport(&transport);
    module.set_listener(&recorder, false);
    module.set_option("name", "module resource");
    module.set_dispatcher(&dispatcher, 1);
    recorder.watched = &module;
    ticker = std::make_unique<Tticker>(module, tick);
}

Tmodule_harness::~Tmodule_harness() {
    // The ticker goes first so no tick reaches the module during teardown.
    ticker.reset();
    line.dispatcher = nullptr; // the transport outlives this dispatcher
}

int Tmodule_harness::run(const std::function<bool(Tmodule_resource&)>& start,
                         std::chrono::milliseconds timeout) {
    // Clearing the results keeps a code left over from an earlier command from being returned;
    // only the first code reported after the start counts.
    recorder.results.clear();
    if (start(module)) return -2;
    Tevent_loop* loop = Tevent_loop::current();
    if (loop == nullptr) return -1;
    if (!loop->run_until([&] { return !recorder.results.empty(); }, timeout)) return -1;
    return recorder.results.front();
}

void Tmodule_harness::settle(std::chrono::milliseconds time) {
    // The predicate never holds, so the loop runs for the whole time.
    if (Tevent_loop* loop = Tevent_loop::current()) loop->run_until([] { return false; }, time);
}

// ---- Process link ----

Tprocess_link::~Tprocess_link() {
    // The line is closed and given up to a second to reach state 0 before the station process is
    // stopped.
    line.close_line();
    if (Tevent_loop* loop = Tevent_loop::current())
        loop->run_until([&] { return line.get_state() == 0; }, 1000ms);
    station.stop();
    if (!pty_link.empty()) {
        std::error_code ec;
        // A failed removal of the link path is ignored.
        std::filesystem::remove(pty_link, ec);
    }
}

bool Tprocess_link::open(std::string& why) {
    // The recorder is attached before open_line so the line's first result is caught.
    line.set_listener(&line_results, false);
    line_results.watched = &line;
    line.set_option("name", "modem");
    if (line.open_line()) {
        why = "line refused to open";
        return false;
    }
    Tevent_loop* loop = Tevent_loop::current();
    if (loop == nullptr ||
        !loop->run_until([&] { return !line_results.results.empty(); }, 5000ms)) {
        why = "line did not open";
        return false;
    }
    // Only SEQUENCE_SUCCESS as the first result counts as open; results are then cleared for later
    // use.
    if (line_results.results.front() != SEQUENCE_SUCCESS) {
        why = "line failed: " + std::to_string(line_results.results.front());
        return false;
    }
    line_results.results.clear();
    return true;
}

bool Tprocess_link::start_tcp(const std::vector<std::string>& args, std::string& why) {
    if (!station.start_tcp(LUMENO_BIN_DIR, args)) {
        why = station.error();
        return false;
    }
    // The line is reset before the TCP options are set, then gets the host and port the station
    // process reports.
    line.reset();
    line.set_option("modem", "tcp");
    line.set_option("ip_address", station.host().c_str());
    line.set_option("port", std::to_string(station.port()).c_str());
    return open(why);
}

bool Tprocess_link::start_pty(const std::vector<std::string>& args, std::string& why) {
    // The process id plus a per-process counter makes each link name unique; for example, the
    // second call in process 4100 uses lumeno_station_pty_4100_1.
    static std::atomic<int> counter{0};
    pty_link =
        (std::filesystem::temp_directory_path() /
         ("lumeno_station_pty_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
            .string();
    if (!station.start_pty(LUMENO_BIN_DIR, pty_link, args)) {
        why = station.error();
        return false;
    }
    line.reset();
    line.set_option("modem", "false");
    line.set_option("port", station.pty_path().c_str());
    line.set_option("baudrate", "38400");
    return open(why);
}

void set_station_options(Tmodule_resource& module, const std::filesystem::path& dir,
                         std::uint32_t station_id, const char* pin) {
    module.set_option("path_bin", (dir / "bin").string().c_str());
    module.set_option("log_path", (dir / "log").string().c_str());
    module.set_option("station_id", std::to_string(station_id).c_str());
    module.set_option("com_port", "/dev/ttyS0");
    module.set_option("pin", pin);
    module.download_manager().set_wait_times(150, 20);
}
