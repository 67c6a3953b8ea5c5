// Arbitrary bytes from a client into the simulated station's receive path, as the server reads
// them: the decoder, the link checks, CCP on GTP and REDP, every command handler, BTP streaming,
// modem lines and the faults. Whatever arrives, every frame the station sends must be a whole
// frame of at most 65 bytes with a valid checksum (unless corruption was asked for), and its
// output must stay bounded. The first input byte picks the options, the second the chunk size.
#include "link/line_format.h"
#include "simulator/simulator_options.h"
#include "simulator/station_setup.h"
#include "simulator/station_simulator.h"
#include "simulator/station_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const std::vector<std::uint8_t>& flash_content() {
    static const std::vector<std::uint8_t> content = station_flash_content(4, 3, 1000, 2048);
    return content;
}

// Decodes what the station wrote and checks every frame.
void check_output(Tstation_simulator& simulator, Tline_decoder& decoder, bool corrupting) {
    const std::uint8_t* bytes = simulator.output();
    const std::size_t n = simulator.output_size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!decoder.feed(bytes[i], i + 1 == n)) continue;
        const Tmlp_message* m = decoder.get_received();
        if (!corrupting && (m == nullptr || m->len < MLP_OVERHEAD || m->len > MLP_FRAME_SIZE ||
                            check_message(*m) || m->size() + MLP_OVERHEAD != m->len))
            __builtin_trap();
        decoder.release();
    }
    simulator.consume_output(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t pace = data[1];
    data += 2;
    size -= 2;

    Tsimulator_options options;
    options.seed = mode;
    if (mode & 1) options.pending_ms[0x54] = 5; // VARGET answered late
    if (mode & 2) options.multipart.insert(0x5A);
    if (mode & 2) options.part_size = 1 + (mode >> 4);
    if (mode & 4) options.drop = 0.2;
    const bool corrupting = (mode & 8) != 0;
    if (corrupting) options.corrupt = 0.2;
    if ((mode & 0xF0) == 0xF0) options.silence = true;

    Tstation_state state;
    state.flash = flash_content();
    Tstation_simulator simulator(state, options);
    Tline_decoder decoder;

    // Chunks of 1..16 bytes, or the whole input; the clock moves on a few milliseconds a chunk.
    const std::size_t chunk = (pace & 0x80) ? size : 1 + (pace & 0x0F);
    std::uint64_t now = 1000;
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        simulator.receive(data + at, n, now);
        now += 1 + ((pace >> 4) & 7) * 3;
        simulator.poll(now);
        // A line that drains now and then, so streams and late answers keep flowing.
        if ((at / chunk) % 2 == 0) check_output(simulator, decoder, corrupting);
        if (simulator.output_size() > (1u << 20)) __builtin_trap(); // unbounded backlog
    }
    for (int i = 0; i < 8; ++i) {
        now += 700;
        simulator.poll(now);
        check_output(simulator, decoder, corrupting);
    }
    return 0;
}
