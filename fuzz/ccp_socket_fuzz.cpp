// The station's CCP answers, requests, late answers and answers in parts into the socket, mixed
// with the PC's own requests and the one-second tick, in any order: the socket must stay in one of
// its states, keep the collected parts inside their buffer and never read outside a frame. The
// first input byte picks the binding, the listener's habits and the traces; then each step is one
// byte: a request, a tick, a socket call, or a frame (type, the socket's own sequence number or
// any, data).
#include "framework/event_loop.h"
#include "link/ccp_codes.h"
#include "link/ccp_socket.h"
#include "link/mlp_dispatcher.h"
#include "link/recording_dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint8_t STATION = 1;

struct Tlistener : TeventResource {
    void OnNotification(TeventResource*, int code) override {
        if (code == CCPSOCKET_ANSWER_ARRIVAL && consume) socket->answer_consumed();
        if (code == CCPSOCKET_REQUEST_ARRIVAL) {
            const Tmlp_message& r = socket->request_received();
            if (r.len > MLP_FRAME_SIZE) __builtin_trap();
            socket->request_handled();
        }
    }
    Tmscp_ccpSocket* socket = nullptr;
    bool consume = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    std::size_t at = 1;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

    Tevent_loop loop;
    Trecording_dispatcher dispatcher;
    Tmscp_ccpSocket socket;
    Tlistener listener;
    listener.socket = &socket;
    listener.consume = (mode & 2) == 0;
    socket.set_listener(&listener, false);
    socket.set_option("name", "fuzz socket");
    socket.bind_socket(&dispatcher, MLP_PROTOCOL_GTP, (mode & 1) ? -1 : STATION);
    socket.set_pending_timeout(3);
    if (mode & 4) socket.verbose = 0xFFFFFFFFu; // every trace over arbitrary frames

    while (at < size) {
        const std::uint8_t step = next();
        if (step < 0x20) {
            Tmlp_message m;
            m.frame[4] = 0x54;
            m.frame[6] = step;
            socket.sendRequest(&m, 1 + step % 8);
        } else if (step < 0x30) {
            socket.OnTimer();
        } else if (step < 0x34) {
            switch (step & 3) {
            case 0:
                socket.answer_consumed();
                break;
            case 1:
                socket.request_handled();
                break;
            case 2:
                socket.reset_socket();
                break;
            default:
                socket.close_socket();
                break;
            }
        } else { // a frame: type, then the sequence number unless the socket's own is taken
            std::vector<std::uint8_t> payload;
            payload.push_back(next());
            payload.push_back((step & 1) ? socket.get_seq() : next());
            for (int n = next() % (MLP_MAX_PAYLOAD - 1); n > 0; --n)
                payload.push_back(next());
            const std::uint8_t source =
                (step & 2) ? static_cast<std::uint8_t>(STATION + 1) : STATION;
            Tmlp_message m;
            build_message(m, MLP_ADDRESS_PC, source,
                          (step & 4) ? MLP_PROTOCOL_BTP : MLP_PROTOCOL_GTP, payload.data(),
                          payload.size());
            if (step & 8) m.len = static_cast<std::uint16_t>(m.len - 1); // cut short
            dispatcher.deliver(&socket, m);
        }
        if (socket.get_state() > Tmscp_ccpSocket::REQUEST_MODE_WAIT_LATE) __builtin_trap();
        if (socket.parts_size() > CCP_PARTS_BUFFER_SIZE) __builtin_trap();
        loop.process_pending();
        if (dispatcher.sent.size() > 1024) dispatcher.sent.clear();
    }
    return 0;
}
