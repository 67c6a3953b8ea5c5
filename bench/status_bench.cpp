// Duration of the status command (every status variable requested: all VARGET requests, the
// acquisition-mode CONTROL and the NVFLAGS EEPROM read, with their answers) against lumeno-station
// over loopback TCP, unpaced and with the station's output paced to 38400 bit/s (10 bits per
// byte). The encoded bytes of every frame each way are counted, giving the line's lower bound:
//   bound_ms = station bytes x 10 / 38400 x 1000   (only the station's output is paced)
// and, for a link paced both ways, (PC bytes + station bytes) x 10 / 38400. The requests and
// answers alternate, so nothing of them overlaps on the line.
#include "framework/event_loop.h"
#include "link/line_format.h"
#include "link/mlp_dispatcher.h"
#include "simulator/station_process.h"
#include "station/module_resource.h"
#include "transport/modem_resource.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The line with a count of the encoded bytes of every frame sent and received.
class Tcounting_line : public Tmodem_resource {
public:
    bool send_message(const Tmlp_message* message) override {
        if (message != nullptr) sent += encoded_size(*message);
        return Tmodem_resource::send_message(message);
    }
    void release_received() override {
        if (const Tmlp_message* m = get_received()) received += encoded_size(*m);
        Tmodem_resource::release_received();
    }
    std::uint64_t sent = 0;
    std::uint64_t received = 0;

private:
    static std::size_t encoded_size(const Tmlp_message& m) {
        std::array<std::uint8_t, MLP_MAX_ENCODED> out{};
        return encode_mscp(m, out.data());
    }
};

class Tresults : public TeventResource {
public:
    void OnNotification(TeventResource* source, int code) override {
        if (source == watched) results.push_back(code);
    }
    TeventResource* watched = nullptr;
    std::vector<int> results;
};

std::string bin_dir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

void status_command(benchmark::State& state, std::uint32_t baud) {
    Tevent_loop loop;
    Tstation_process station;
    std::vector<std::string> args;
    if (baud != 0) args = {"--baud-pace", std::to_string(baud)};
    if (!station.start_tcp(bin_dir(), args)) {
        state.SkipWithError(station.error().c_str());
        return;
    }

    Tcounting_line line;
    Tresults line_results;
    line.set_listener(&line_results, false);
    line_results.watched = &line;
    line.set_option("name", "modem");
    line.set_option("modem", "tcp");
    line.set_option("ip_address", station.host().c_str());
    line.set_option("port", std::to_string(station.port()).c_str());
    if (line.open_line() ||
        !loop.run_until([&] { return !line_results.results.empty(); }, 5000ms) ||
        line_results.results.front() != SEQUENCE_SUCCESS) {
        state.SkipWithError("the line did not open");
        return;
    }

    Tmlp_dispatcher_resource dispatcher;
    dispatcher.set_option("name", "dispatcher");
    dispatcher.attach_transport(&line);
    Tmodule_resource module;
    Tresults done;
    done.watched = &module;
    module.set_listener(&done, false);
    module.set_option("name", "module resource");
    module.set_dispatcher(&dispatcher, 1);

    std::uint64_t runs = 0, sent = 0, received = 0;
    double seconds = 0;
    for (auto _ : state) {
        module.view.clear_known();
        module.view.set_requested(true);
        done.results.clear();
        const std::uint64_t sent_before = line.sent, received_before = line.received;
        const auto t0 = std::chrono::steady_clock::now();
        if (module.start_get_status() ||
            !loop.run_until([&] { return !done.results.empty(); }, 10000ms) ||
            done.results.front() != SEQUENCE_SUCCESS) {
            state.SkipWithError("the status command failed");
            break;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        ++runs;
        sent += line.sent - sent_before;
        received += line.received - received_before;
    }

    line.dispatcher = nullptr;
    line.close_line();
    loop.run_until([&] { return line.get_state() == 0; }, 1000ms);
    station.stop();
    if (runs == 0) return;
    const double pc_bytes = static_cast<double>(sent) / static_cast<double>(runs);
    const double station_bytes = static_cast<double>(received) / static_cast<double>(runs);
    state.counters["pc_bytes"] = pc_bytes;
    state.counters["station_bytes"] = station_bytes;
    const double bound_ms = station_bytes * 10.0 / 38400.0 * 1000.0;
    state.counters["bound_38400_ms"] = bound_ms;
    state.counters["over_bound"] = seconds * 1000.0 / static_cast<double>(runs) / bound_ms;
    state.counters["bound_both_ways_38400_ms"] =
        (pc_bytes + station_bytes) * 10.0 / 38400.0 * 1000.0;
}

void BM_StatusUnpaced(benchmark::State& state) {
    status_command(state, 0);
}
void BM_StatusPaced38400(benchmark::State& state) {
    status_command(state, 38400);
}

} // namespace

BENCHMARK(BM_StatusUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StatusPaced38400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
