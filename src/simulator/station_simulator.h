// The simulated station's protocol engine, free of any I/O: bytes from the line go in through
// receive(), encoded frames for the line come out of output(). Timed work (late answers, the
// block-transfer stream) runs in poll(); the block-transfer stream is produced only while the
// output backlog is short, so a paced or slow line paces the stream and a stop takes effect at
// once. The I/O loop (Tstation_server) and the tests drive it.
#pragma once

#include "link/line_format.h"
#include "link/mlp_message.h"
#include "simulator/ccp_server.h"
#include "simulator/fault_injector.h"
#include "simulator/simulator_options.h"
#include "simulator/station_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Data bytes per block-transfer message: the frame's 60 payload bytes less the 4-byte address.
inline constexpr std::size_t BTP_DATA_PER_MESSAGE = MLP_MAX_PAYLOAD - 4;

class Tstation_simulator {
public:
    Tstation_simulator(Tstation_state& state, const Tsimulator_options& options);

    // A new session (connection): decoder, CCP sequences and any stream start afresh.
    void reset_session();

    void receive(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ms);
    // Handles one decoded message as if it had arrived (faults on the way in already applied).
    void handle_message(const Tmlp_message& message, std::uint64_t now_ms);
    void poll(std::uint64_t now_ms);
    std::optional<std::uint64_t> next_deadline() const;

    // Encoded bytes waiting for the line.
    const std::uint8_t* output() const { return out.data() + out_head; }
    std::size_t output_size() const { return out.size() - out_head; }
    void consume_output(std::size_t n);

    bool streaming() const { return stream_active; }

    // Called with every frame the station sends (before faults), for tests and traces.
    std::function<void(const Tmlp_message&)> on_frame_sent;
    // Called with every frame that passed the checks on the way in.
    std::function<void(const Tmlp_message&)> on_frame_received;

    struct Tstats {
        std::uint64_t frames_in = 0, frames_rejected = 0, frames_out = 0;
        std::uint64_t btp_bytes_sent = 0;
    };
    const Tstats& stats() const { return counters; }
    const Tfault_injector& faults_in() const { return inbound; }
    const Tfault_injector& faults_out() const { return outbound; }

    Tccp_server& gtp_server() { return gtp; }
    Tccp_server& redp_server() { return redp; }

private:
    // --silence, or --silent-after reached in this session.
    bool silent() const;
    // Outside the modem window of --modem-window-in: the station cannot be reached.
    bool modem_off() const;
    void send_payload(std::uint8_t dst, std::uint8_t protocol, const std::uint8_t* payload,
                      std::size_t n);
    void send_ccp(std::uint8_t protocol, const Tccp_packet& packet);
    void handle_btp(const Tmlp_message& message);
    void handle_basicio(const Tmlp_message& message);
    void stream_more();
    Tccp_reply answer_redp(std::uint8_t type, const std::uint8_t* data, std::size_t n);
    // True for a REDP packet the station's faults leave unanswered.
    bool redp_unanswered(const Tccp_packet& packet);

    Tstation_state& state;
    const Tsimulator_options& options;
    Tline_decoder decoder;
    Tfault_injector inbound;
    Tfault_injector outbound;
    Tccp_server gtp;
    Tccp_server redp;
    std::optional<std::uint8_t> swallowed_start; // sequence of an unanswered start request
    std::uint8_t peer = MLP_ADDRESS_PC;          // source of the last accepted request

    std::vector<std::uint8_t> out;
    std::size_t out_head = 0;

    bool stream_active = false;
    std::uint32_t stream_next = 0;
    std::uint32_t stream_end = 0; // one past the last address (wraps only at 2^32)
    std::uint64_t stream_left = 0;

    Tstats counters;
    std::uint64_t frames_in_session = 0;
};
