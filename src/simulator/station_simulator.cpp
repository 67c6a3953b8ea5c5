/*
 * Runs the station's protocol engine. receive() feeds line bytes to the decoder and passes each
 * complete frame through the inbound fault injector, which may drop it. handle_message() checks
 * the frame and routes it by protocol to the GTP or REDP CCP server, the PIN handler, the modem
 * command handler or the block-transfer stream control. Every answer goes through send_payload(),
 * which builds a frame from the station's address, runs the outbound injector and appends the
 * encoded bytes to out. The I/O side reads those bytes with output() and drops them with
 * consume_output(). poll() runs the servers' timers and tops up the stream, and silent() gates
 * both input handling and poll().
 */
#include "simulator/station_simulator.h"

#include "framework/number_helpers.h"
#include "link/basicio_codes.h"
#include "link/btp_codes.h"
#include "link/ccp_codes.h"
#include "link/message_catalogue.h"
#include "link/pipo_codes.h"
#include "simulator/station_commands.h"

#include <algorithm>

namespace {

// The stream is topped up while fewer encoded bytes than this wait for the line.
constexpr std::size_t STREAM_BACKLOG = 256;

// GTP gets the pending, late-repeat and multipart settings. REDP below gets only the late-repeat
// ones, so its other fields keep the Tccp_server_config defaults.
Tccp_server_config gtp_config(const Tsimulator_options& o) {
    Tccp_server_config c;
    c.pending_ms = o.pending_ms;
    c.late_repeat_ms = o.late_repeat_ms;
    c.late_repeats = o.late_repeats;
    c.multipart = o.multipart;
    c.part_size = o.part_size;
    return c;
}

Tccp_server_config redp_config(const Tsimulator_options& o) {
    Tccp_server_config c;
    c.late_repeat_ms = o.late_repeat_ms;
    c.late_repeats = o.late_repeats;
    return c;
}

} // namespace

// The two injectors get different seeds derived from one (2s+1 and 2s+2), so inbound and outbound
// faults fall differently for the same seed. A GTP request refused by the options gets STATUS_FAIL
// without touching the state.
Tstation_simulator::Tstation_simulator(Tstation_state& s, const Tsimulator_options& o)
    : state(s), options(o), inbound(o.drop, o.corrupt, o.seed * 2 + 1),
      outbound(o.drop, o.corrupt, o.seed * 2 + 2),
      gtp(
          [this](std::uint8_t type, const std::uint8_t* data, std::size_t n) {
              if (options.refuses(type, data, n)) return Tccp_reply{ccp::STATUS_FAIL, {}};
              return handle_gtp_request(state, type, data, n);
          },
          [this](const Tccp_packet& p) { send_ccp(MLP_PROTOCOL_GTP, p); }, gtp_config(o)),
      redp([this](std::uint8_t type, const std::uint8_t* data,
                  std::size_t n) { return answer_redp(type, data, n); },
           [this](const Tccp_packet& p) { send_ccp(MLP_PROTOCOL_REDP, p); }, redp_config(o)) {}

Tccp_reply Tstation_simulator::answer_redp(std::uint8_t type, const std::uint8_t* data,
                                           std::size_t n) {
    const auto& faults = options.rfu;
    // redp_requests lives in the state and survives reset_session. The request whose count equals
    // refuse_request is refused; for example, 3 fails the third request. Because the count is
    // incremented first, 0 matches no request.
    if (++state.redp_requests == faults.refuse_request) return Tccp_reply{ccp::STATUS_FAIL, {}};
    // Phase 1 is before the update program runs and 2 is while it runs; crc_error_phase selects
    // one of them.
    const int phase = state.update_program_running ? 2 : 1;
    Tccp_reply reply = handle_redp_request(state, type, data, n);
    // The request has already been carried out on the state, and only the second byte of a
    // two-byte reply is altered on its way out.
    if (type == 0x6E && faults.crc_error_phase == phase && reply.data.size() == 2)
        reply.data[1] ^= 0x5A;
    return reply;
}

bool Tstation_simulator::redp_unanswered(const Tccp_packet& packet) {
    const auto& faults = options.rfu;
    // Once silent_after requests have been counted, every later REDP packet goes unanswered.
    if (faults.silent_after != 0 && state.redp_requests >= faults.silent_after) return true;
    if (!faults.start_silent) return false;
    // The update program's start: done, but the answer never leaves; its retransmissions
    // are swallowed too.
    const bool start = packet.type == 0x90 && packet.data.size() >= 5 && packet.data[4] == 242;
    // A retransmission with the swallowed start's sequence is dropped without running it again.
    // Any other packet clears the memory, so a later start is handled afresh.
    if (swallowed_start && packet.seq == *swallowed_start && start) return true;
    swallowed_start.reset();
    // Once the update program runs, a start request goes to the server as usual.
    if (!start || state.update_program_running) return false;
    // The request is counted and run on the state directly, bypassing the server. So no reply is
    // sent, and the refuse and CRC faults of answer_redp do not apply.
    ++state.redp_requests;
    handle_redp_request(state, packet.type, packet.data.data(), packet.data.size());
    swallowed_start = packet.seq;
    return true;
}

// State and counters, including redp_requests, survive. Only per-connection parts restart, and
// output not yet consumed is discarded.
void Tstation_simulator::reset_session() {
    swallowed_start.reset();
    decoder.clear();
    gtp.reset();
    redp.reset();
    stream_active = false;
    out.clear();
    out_head = 0;
    frames_in_session = 0;
}

// n is clamped to what waits. The consumed front is erased only past 4096 bytes and when it
// exceeds half the buffer. For example, a head at 5000 of 9000 bytes erases; at 5000 of 12000 it
// does not.
void Tstation_simulator::consume_output(std::size_t n) {
    out_head += std::min(n, output_size());
    if (out_head == out.size()) {
        out.clear();
        out_head = 0;
    } else if (out_head > 4096 && out_head * 2 > out.size()) {
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out_head));
        out_head = 0;
    }
}

void Tstation_simulator::receive(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ms) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!decoder.feed(bytes[i], i + 1 == n)) continue;
        // The message is copied before release() so the decoder can take the following bytes.
        Tmlp_message message = *decoder.get_received();
        decoder.release();
        // A true result drops the message as if it were lost on the line.
        if (inbound.apply(message.frame.data(), message.len)) continue;
        handle_message(message, now_ms);
    }
    // Polling after the input lets answers and stream data due now be queued in the same call.
    poll(now_ms);
}

void Tstation_simulator::handle_message(const Tmlp_message& m, std::uint64_t now_ms) {
    // The link checks: complete, checksum right, size consistent.
    if (m.len < MLP_OVERHEAD + 1 || m.len > MLP_FRAME_SIZE || check_message(m) ||
        m.size() + MLP_OVERHEAD != m.len) {
        ++counters.frames_rejected;
        return;
    }
    const std::uint8_t* payload = m.payload();
    const std::size_t n = m.size();
    // The PIN message always goes to address 1, whatever the station's own address.
    const bool pin_message = m.protocol() == MLP_PROTOCOL_PIPO &&
                             payload[0] == pipo::AUTHENTICATE &&
                             m.dst() == MLP_ADDRESS_STATION_DEFAULT;
    // Frames for other addresses are ignored without counting as rejected.
    if (m.dst() != state.address && !pin_message) return;
    ++counters.frames_in;
    ++frames_in_session;
    if (on_frame_received) on_frame_received(m);
    // A silent station still counts the frame, which drives silent_after, but answers nothing and
    // keeps the old peer.
    if (silent()) return;
    // send_ccp and the block-transfer stream send to peer.
    peer = m.src();

    switch (m.protocol()) {
    case MLP_PROTOCOL_GTP:
    case MLP_PROTOCOL_REDP: {
        // Fewer than two bytes cannot hold the type and sequence.
        if (n < 2) return;
        Tccp_packet packet{payload[0], payload[1], {payload + 2, payload + n}};
        if (m.protocol() == MLP_PROTOCOL_REDP && redp_unanswered(packet)) return;
        (m.protocol() == MLP_PROTOCOL_GTP ? gtp : redp).on_packet(packet, now_ms);
        break;
    }
    case MLP_PROTOCOL_PIPO: {
        const auto answer = handle_pipo_message(state, payload, n);
        if (!answer.empty()) send_payload(m.src(), MLP_PROTOCOL_PIPO, answer.data(), answer.size());
        break;
    }
    case MLP_PROTOCOL_BASICIO:
        handle_basicio(m);
        break;
    case MLP_PROTOCOL_BTP:
        handle_btp(m);
        break;
    default:
        break;
    }
}

void Tstation_simulator::handle_btp(const Tmlp_message& m) {
    const std::uint8_t* payload = m.payload();
    const std::size_t n = m.size();
    // START carries a big-endian start address and length, and stream_limit caps the length. For
    // example, start 1000 and length 5000 with limit 2048 streams 1000..3047, with stream_end
    // 3048. A zero length starts nothing, and a START shorter than 9 bytes is ignored.
    if (payload[0] == btp::START && n >= 9) {
        stream_active = true;
        stream_next = be32(payload + 1);
        stream_left = be32(payload + 5);
        if (options.stream_limit != 0)
            stream_left = std::min<std::uint64_t>(stream_left, options.stream_limit);
        stream_end = stream_next + static_cast<std::uint32_t>(stream_left);
        if (stream_left == 0) stream_active = false;
    } else if (payload[0] == btp::STOP) {
        // Only stops new messages; stream bytes already in out still go to the line.
        stream_active = false;
    }
}

void Tstation_simulator::handle_basicio(const Tmlp_message& m) {
    const std::uint8_t* payload = m.payload();
    const std::size_t n = m.size();
    if (payload[0] != basicio::COMMAND) return;
    const std::string reply =
        modem_reply(state, std::string_view(reinterpret_cast<const char*>(payload + 1), n - 1));
    // 'B' and at most 59 reply bytes a message.
    for (std::size_t at = 0; at < reply.size(); at += MLP_MAX_PAYLOAD - 1) {
        std::uint8_t buffer[MLP_MAX_PAYLOAD];
        buffer[0] = 'B';
        const std::size_t k = std::min(reply.size() - at, MLP_MAX_PAYLOAD - 1);
        std::copy_n(reply.data() + at, k, buffer + 1);
        send_payload(m.src(), MLP_PROTOCOL_BASICIO, buffer, k + 1);
    }
}

void Tstation_simulator::send_ccp(std::uint8_t protocol, const Tccp_packet& p) {
    std::uint8_t buffer[MLP_MAX_PAYLOAD];
    buffer[0] = p.type;
    buffer[1] = p.seq;
    // Data beyond MLP_MAX_PAYLOAD - 2 bytes is cut off.
    const std::size_t k = std::min(p.data.size(), MLP_MAX_PAYLOAD - 2);
    std::copy_n(p.data.data(), k, buffer + 2);
    send_payload(peer, protocol, buffer, k + 2);
}

void Tstation_simulator::send_payload(std::uint8_t dst, std::uint8_t protocol,
                                      const std::uint8_t* payload, std::size_t n) {
    Tmlp_message m;
    // on_frame_sent sees the frame and frames_out counts it before the outbound injector may drop
    // it.
    build_message(m, dst, state.address, protocol, payload, std::min(n, MLP_MAX_PAYLOAD));
    ++counters.frames_out;
    if (on_frame_sent) on_frame_sent(m);
    if (outbound.apply(m.frame.data(), m.len)) return;
    std::uint8_t encoded[MLP_MAX_ENCODED];
    const std::size_t k = encode_mscp(m, encoded);
    out.insert(out.end(), encoded, encoded + k);
}

void Tstation_simulator::stream_more() {
    // Messages are added only while fewer than STREAM_BACKLOG encoded bytes wait, so the line's
    // drain rate paces the stream; the last message may pass the limit. With 56 data bytes per
    // message, 100 bytes left go out as 56 and 44.
    while (stream_active && output_size() < STREAM_BACKLOG) {
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::uint64_t>(stream_left, BTP_DATA_PER_MESSAGE));
        std::uint8_t buffer[MLP_MAX_PAYLOAD];
        put_be32(buffer, stream_next);
        for (std::size_t i = 0; i < k; ++i)
            buffer[4 + i] = state.flash_byte(stream_next + static_cast<std::uint32_t>(i));
        send_payload(peer, MLP_PROTOCOL_BTP, buffer, k + 4);
        counters.btp_bytes_sent += k;
        stream_next += static_cast<std::uint32_t>(k);
        stream_left -= k;
        if (stream_left == 0) stream_active = false;
    }
}

// Closed before GSM_NEXT. With interval 0, the window stays open for the duration and then closes
// for good. Otherwise it is open for the first duration of each interval. For example, with next
// 100, duration 30 and interval 600, now 750 gives 650 % 600 = 50 ≥ 30, so the modem is off.
bool Tstation_simulator::modem_off() const {
    if (!options.modem_window_in) return false;
    std::uint32_t next = 0, duration = 0, interval = 0;
    state.get_variable(station_variables::GSM_NEXT, next);
    state.get_variable(station_variables::GSM_DURATION, duration);
    state.get_variable(station_variables::GSM_INTERVAL, interval);
    const std::int64_t now = state.now();
    if (now < next) return true;
    if (interval == 0) return now >= std::int64_t{next} + duration;
    return (now - next) % interval >= duration;
}

bool Tstation_simulator::silent() const {
    // frames_in_session is raised before this check, so with silent_after 5 the sixth frame is the
    // first left unanswered.
    return options.silence || modem_off() ||
           (options.silent_after != 0 && frames_in_session > options.silent_after);
}

void Tstation_simulator::poll(std::uint64_t now_ms) {
    // While silent, the servers' timers and the stream do not advance.
    if (silent()) return;
    gtp.poll(now_ms);
    redp.poll(now_ms);
    stream_more();
}

std::optional<std::uint64_t> Tstation_simulator::next_deadline() const {
    auto a = gtp.next_deadline();
    const auto b = redp.next_deadline();
    // Takes the earlier of the two deadlines, or nullopt when neither server has one.
    if (!a || (b && *b < *a)) a = b;
    return a;
}
