// Arbitrary bytes from the line through the decoder and the dispatcher, as the line resource
// feeds them. The first input byte picks the line format, the scrambling and the chunk sizes;
// the second the traces (every frame through trace_message) and the local address.
#include "link/memory_line.h"
#include "link/mlp_dispatcher.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Ttaker : TeventResource {
    explicit Ttaker(Tmlp_dispatcher_resource& d, bool release) : d(d), release(release) {}
    void OnNotification(TeventResource*, int code) override {
        if (code != MLP_EVENT_MSG_ARRIVAL) return;
        const Tmlp_message* m = d.received_message();
        // Only whole, checked frames reach a listener.
        if (m == nullptr || m->len < 6 || m->len > MLP_FRAME_SIZE || check_message(*m) ||
            m->frame[MLP_SIZE] + MLP_OVERHEAD != m->len)
            __builtin_trap();
        volatile std::uint8_t sink = 0;
        for (std::size_t i = 0; i < m->len; ++i)
            sink = sink ^ m->frame[i];
        (void)sink;
        ++taken;
        if (release || taken % 3 == 0) d.release_received();
    }
    Tmlp_dispatcher_resource& d;
    bool release;
    int taken = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t extra = data[1];
    data += 2;
    size -= 2;

    Tmemory_line line((mode & 1) ? Tline_format::none : Tline_format::mscp);
    Tmlp_dispatcher_resource dispatcher;
    dispatcher.attach_transport(&line);
    if (mode & 2) line.rx_limit = 32; // the limit before a dispatcher attaches
    dispatcher.set_scrambling((mode & 4) != 0);
    dispatcher.set_scrambling_key(0xA5A55A5Au);
    if (extra & 1) dispatcher.verbose = MLP_VERBOSE_FRAMES; // trace lines of arbitrary frames
    if (extra & 2) dispatcher.set_local_address(extra >> 2);
    Ttaker gtp(dispatcher, (mode & 8) == 0);
    Ttaker any(dispatcher, true);
    dispatcher.register_listener(&gtp, 0x81, 1);
    dispatcher.register_listener(&gtp, 0x24, -1);
    if (mode & 16) dispatcher.set_default_listener(&any);

    // Chunks of 1..8 bytes (or the whole input), as reads and receives deliver them.
    const std::size_t chunk = (mode & 32) ? size : 1 + (mode >> 6) * 2;
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        line.feed(data + at, n);
        // Send something back now and then, so the send path runs beside the receive path.
        if (data[at] == 0x55) {
            Tmlp_message m;
            const std::uint8_t payload[] = {0x54, data[at]};
            build_message(m, 1, 0, 0x81, payload, sizeof payload);
            dispatcher.sendMessage(&gtp, &m);
            line.complete_send();
        }
    }
    if (line.output.size() > 1u << 20) line.output.clear();
    return 0;
}
