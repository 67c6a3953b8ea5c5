// One end of a CCP channel: reliable request/answer exchanges for one protocol and one station
// over the MLP dispatcher, with sequence initialisation, retransmission on the owner's
// one-second tick, pending (late) answers, answers in parts, and the server side that
// acknowledges the station's own sequence initialisation.
#pragma once

#include "framework/event_resource.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_message.h"

#include <array>
#include <cstdint>

// Reports to the listener (direct calls).
inline constexpr std::uint8_t CCPSOCKET_ACK_TIMEOUT = 0;
inline constexpr std::uint8_t CCPSOCKET_ANSWER_ARRIVAL = 1;
inline constexpr std::uint8_t CCPSOCKET_REQUEST_ARRIVAL = 2;
inline constexpr std::uint8_t CCPSOCKET_PENDING_ARRIVAL = 3;

// Trace bits of verbose.
inline constexpr std::uint32_t CCP_VERBOSE_RETRANSMIT = 1u << 3;
inline constexpr std::uint32_t CCP_VERBOSE_REQUESTS = 1u << 8;
inline constexpr std::uint32_t CCP_VERBOSE_TIMER = 1u << 9;
inline constexpr std::uint32_t CCP_VERBOSE_PACKETS = 1u << 10;

inline constexpr std::size_t CCP_PARTS_BUFFER_SIZE = 2000;

class Tmscp_ccpSocket : public TeventResource {
public:
    enum : std::uint8_t {
        CLOSED = 0,
        WAIT_INIT_ACK = 1,
        WAIT_REQ_ACK = 2,
        READY = 3,
        BUSY = 4,
        REQUEST_MODE_WAIT_LATE = 5,
    };

    Tmscp_ccpSocket() = default;
    ~Tmscp_ccpSocket() override;

    // address -1: any station; the remote address is then learnt from its CCP_SEQ_INIT.
    void bind_socket(Tmlp_dispatcher_interface* dispatcher, std::uint8_t protocol,
                     std::int16_t address);
    void set_own_address(std::uint8_t address) { own_address = address; }
    void set_init_timer(std::uint8_t ticks) { init_timer = ticks; }
    void set_retry_timer(std::uint8_t ticks) { retry_timer = ticks; }
    void set_retry_count(std::uint8_t count) { retry_count = count; }
    void set_pending_timeout(std::uint32_t ticks) { pending_timeout = ticks; }

    // The caller has filled frame byte 4 (command code) and the data from byte 6. Refused
    // (logged with verbose bit 8, not queued) unless READY or CLOSED.
    void sendRequest(Tmlp_message* message, int data_len);
    void answer_consumed();
    void reset_socket();
    void close_socket();
    void request_handled();
    const Tmlp_message& request_record() const { return request_copy; }
    const Tmlp_message& answer_record() const { return answer; }
    // The data of every part and of the final answer of the current request.
    const std::uint8_t* parts_data() const { return parts_buffer.data(); }
    std::uint16_t parts_size() const { return parts_length; }
    // The last request received from the station (valid during CCPSOCKET_REQUEST_ARRIVAL).
    const Tmlp_message& request_received() const { return received_request; }

    // One tick of the owner's one-second timer.
    void OnTimer();
    void OnNotification(TeventResource* source, int code) override;
    const char* event_name(int code) override;

    // "CLOSED       ", "WAIT_INIT_ACK", ...
    static const char* state_name(std::uint8_t state);
    const char* state_name() const { return state_name(ccp_state); }

    // Inspection.
    std::uint8_t get_state() const { return ccp_state; }
    std::uint8_t get_seq() const { return seq; }
    std::uint8_t get_remote() const { return remote; }
    bool get_accept_any() const { return accept_any; }
    std::uint8_t get_protocol() const { return protocol; }
    std::uint8_t get_server_state() const { return server_state; }
    std::uint8_t get_server_seq() const { return server_seq; }
    bool get_late_ack_due() const { return late_ack_due; }
    std::uint8_t get_req_ret_cnt() const { return req_ret_cnt; }
    std::uint8_t get_request_init_timer() const { return request_init_timer; }
    std::uint32_t get_pending_countdown() const { return pending_countdown; }

private:
    void OnAnsRx(const Tmlp_message& message);
    void OnReqRx(const Tmlp_message& message);
    void send_init();
    void send_waiting_request();
    void send_next_part();
    void send_late_ack();
    // A control packet without data: type and sequence number.
    void build_control(Tmlp_message& message, std::uint8_t type, std::uint8_t sequence) const;
    void send(const Tmlp_message& message, const char* trace);
    void append_data(const Tmlp_message& message);
    void report(int code) { notify_listener(code); }
    const char* own_name() { return get_option("name"); }

    std::uint8_t remote = 255;
    bool accept_any = true;
    std::uint8_t own_address = 0;
    std::uint8_t protocol = 0;
    std::uint8_t init_timer = 10;
    std::uint8_t retry_timer = 2;
    std::uint8_t retry_count = 4;
    Tmlp_dispatcher_interface* dispatcher = nullptr;
    std::uint8_t ccp_state = CLOSED;
    std::uint8_t seq = 20;
    bool init_then_request = false;
    std::uint8_t request_init_timer = 0;
    std::uint8_t req_ret_tim = 0;
    std::uint8_t req_ret_cnt = 0;
    Tmlp_message request_copy;
    Tmlp_message waiting_request;
    Tmlp_message answer;
    std::array<std::uint8_t, CCP_PARTS_BUFFER_SIZE> parts_buffer{};
    std::uint16_t parts_length = 0;
    std::uint8_t late_seq = 0;
    bool late_ack_due = false;
    std::uint32_t pending_countdown = 0;
    std::uint32_t pending_timeout = 20;
    std::uint8_t server_state = 0;
    std::uint8_t server_seq = 0;
    Tmlp_message server_answer;
    Tmlp_message received_request;
};
