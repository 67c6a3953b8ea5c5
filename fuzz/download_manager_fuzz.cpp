// BTP frames from the station into the download manager: data at any address, of any length,
// repeated, out of order or malformed, between the manager's own waits, in every protocol. The
// manager must never write past its block, and a transfer must end (success or error) once the
// station falls silent. The first input byte picks the protocol and the range, then each step is
// one byte: a data frame (address offset and length from the next bytes), an arbitrary frame, or
// an expired wait.
#include "framework/event_loop.h"
#include "framework/number_helpers.h"
#include "link/mlp_dispatcher.h"
#include "link/recording_dispatcher.h"
#include "station/download_manager.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Tresult : TeventResource {
    void OnNotification(TeventResource*, int code) override { result = code; }
    int result = -1;
};

// One result file for the process, removed at its end. A plain array: a std::string would be
// destroyed before the exit handler reads it.
const char* result_path() {
    static char path[64] = "";
    if (path[0] == '\0') {
        std::snprintf(path, sizeof path, "/tmp/lumeno_download_fuzz_%d.bin",
                      static_cast<int>(::getpid()));
        std::atexit([] { std::remove(path); });
    }
    return path;
}

// Mostly the flash pattern at that address, so that blocks complete; the input may say otherwise.
std::uint8_t flash_byte(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const std::uint32_t first = 0x1000u * (data[1] & 7);
    const std::uint32_t length = 1 + ((data[1] >> 3) * 397 + data[2] * 13) % 9000;
    std::size_t at = 3;

    Tevent_loop loop;
    Trecording_dispatcher dispatcher;
    Tresult listener;
    Tdownload_manager manager;
    manager.set_listener(&listener, false);
    manager.set_dispatcher(&dispatcher, 1);
    manager.set_wait_times(20, 5);
    const char* protocols[] = {"btp", "slow_btp", "fast_btp", "fast_btp"};
    manager.set_option("download_protocol", protocols[mode & 3]);
    if (mode & 4) manager.set_option("download_block_size", "700");
    if (manager.start_transfer(result_path(), first, length)) __builtin_trap();
    loop.process_pending();

    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    bool altered = false; // a frame that may carry other bytes than the flash holds
    while (at < size) {
        const std::uint8_t step = next();
        Tmlp_message m;
        if ((step & 3) == 0 && manager.get_delay().armed()) {
            manager.get_delay().on_timer();
        } else if ((step & 3) == 3) { // anything at all as a BTP frame
            std::vector<std::uint8_t> payload;
            for (int n = step >> 2; n > 0 && at < size; --n)
                payload.push_back(next());
            build_message(m, 0, (step & 0x80) ? 2 : 1, MLP_PROTOCOL_BTP, payload.data(),
                          payload.size());
            altered = altered || (step & 0x80) == 0;
            dispatcher.deliver(&manager, m);
        } else { // data near the range
            const std::uint32_t offset = static_cast<std::uint32_t>(next()) << 8 | next();
            const std::uint32_t address = first + offset - 0x100;
            const std::uint32_t n = step >> 2;
            std::vector<std::uint8_t> payload(4);
            put_be32(payload.data(), address);
            for (std::uint32_t i = 0; i < n && payload.size() < MLP_MAX_PAYLOAD; ++i) {
                const std::uint8_t change = (step & 2) ? 0 : next();
                altered = altered || change != 0;
                payload.push_back(flash_byte(address + i) ^ change);
            }
            build_message(m, 0, 1, MLP_PROTOCOL_BTP, payload.data(), payload.size());
            dispatcher.deliver(&manager, m);
        }
        loop.process_pending();
        if (dispatcher.sent.size() > 4096) dispatcher.sent.clear();
    }

    // The station falls silent: every wait runs out until the manager gives up or completes.
    // Bounded: "fast_btp" waits on the wall clock, which a fuzz run does not advance much.
    for (int round = 0; round < 2000 && listener.result < 0; ++round) {
        loop.process_pending();
        if (listener.result >= 0) break;
        if (!manager.get_delay().armed()) break;
        manager.get_delay().on_timer();
        dispatcher.sent.clear();
    }
    loop.process_pending();

    // A transfer that reports success from unaltered frames wrote the flash, byte for byte.
    if (listener.result == SEQUENCE_SUCCESS && !altered) {
        std::FILE* file = std::fopen(result_path(), "rb");
        if (file == nullptr) __builtin_trap();
        std::uint32_t count = 0;
        for (int c; (c = std::fgetc(file)) != EOF; ++count)
            if (static_cast<std::uint8_t>(c) != flash_byte(first + count)) __builtin_trap();
        std::fclose(file);
        if (count != length) __builtin_trap();
    }
    return 0;
}
