/*
 * Drives one end of a CCP channel over the MLP dispatcher. As client, sendRequest stamps and
 * stores a request, sending an INIT first when the socket is CLOSED. OnNotification routes each
 * arriving frame by its type byte to OnAnsRx, which advances seq on every accepted answer or part
 * and reports to the listener. OnTimer, called once per tick by the owner, retransmits, times out
 * and closes an idle READY socket. As server, OnReqRx answers the station's SEQ_INIT and passes on
 * each next-in-sequence request. After an ANSWER_ARRIVAL report the owner must call
 * answer_consumed, since BUSY refuses new requests.
 */
#include "link/ccp_socket.h"

#include "framework/log.h"
#include "link/ccp_codes.h"
#include "link/message_catalogue.h"
#include "link/mlp_resource_interface.h"

#include <algorithm>

namespace {

// Frame offsets of the CCP fields after the header; a frame of CCP_MIN_LEN bytes carries no data,
// so its data count is len minus 7.
constexpr std::size_t CCP_TYPE = 4;
constexpr std::size_t CCP_SEQ = 5;
constexpr std::size_t CCP_DATA = 6;
constexpr std::uint16_t CCP_MIN_LEN = 7; // header, type, sequence, checksum

} // namespace

Tmscp_ccpSocket::~Tmscp_ccpSocket() {
    remote = 255;
    protocol = 0;
    server_state = 0;
}

// Most names are padded to the same width so traced states line up; an unknown state gives an
// empty string.
const char* Tmscp_ccpSocket::state_name(std::uint8_t state) {
    switch (state) {
    case CLOSED:
        return "CLOSED       ";
    case WAIT_INIT_ACK:
        return "WAIT_INIT_ACK";
    case WAIT_REQ_ACK:
        return "WAIT_REQ_ACK ";
    case READY:
        return "READY        ";
    case BUSY:
        return "BUSY         ";
    case REQUEST_MODE_WAIT_LATE:
        return "REQUEST_MODE_WAIT_LATE";
    default:
        return "";
    }
}

const char* Tmscp_ccpSocket::event_name(int code) {
    switch (code) {
    case CCPSOCKET_ACK_TIMEOUT:
        return "CCPSOCKET_ACK_TIMEOUT";
    case CCPSOCKET_ANSWER_ARRIVAL:
        return "CCPSOCKET_ANSWER_ARRIVAL";
    case CCPSOCKET_REQUEST_ARRIVAL:
        return "CCPSOCKET_REQUEST_ARRIVAL";
    case CCPSOCKET_PENDING_ARRIVAL:
        return "CCPSOCKET_PENDING_ARRIVAL";
    default:
        return "";
    }
}

// Leaves the socket CLOSED, so the first request after binding starts with an INIT. With
// MLP_ANY_ADDRESS the remote stays 255 until OnReqRx learns it from the station's SEQ_INIT.
void Tmscp_ccpSocket::bind_socket(Tmlp_dispatcher_interface* new_dispatcher,
                                  std::uint8_t new_protocol, std::int16_t address) {
    // Unregister with the address the registration was made for (any station: -1).
    if (dispatcher)
        dispatcher->unregister_listener(this, protocol,
                                        accept_any ? MLP_ANY_ADDRESS : std::int16_t{remote});
    dispatcher = new_dispatcher;
    protocol = new_protocol;
    if (address == MLP_ANY_ADDRESS) {
        remote = 255;
        accept_any = true;
    } else {
        remote = static_cast<std::uint8_t>(address);
        accept_any = false;
    }
    if (dispatcher) dispatcher->register_listener(this, protocol, address);
    close_socket();
}

void Tmscp_ccpSocket::sendRequest(Tmlp_message* message, int data_len) {
    // Cleared before any check, so the previous answer's parts are gone even when this request is
    // refused.
    parts_length = 0;
    if (!message) return;
    if (ccp_state != READY && ccp_state != CLOSED) {
        if (verbose & CCP_VERBOSE_REQUESTS)
            log_printf("ERROR : Tmscp_ccpSocket::sendRequest Rejected (%d)", ccp_state);
        return;
    }
    late_ack_due = false;
    pending_countdown = 0;

    // The size byte counts type and sequence plus the data: data_len 10 gives size 12, and a
    // negative data_len gives size 2.
    const int n = std::clamp(data_len, 0, static_cast<int>(MLP_MAX_PAYLOAD) - 2);
    message->frame[MLP_DST] = remote;
    message->frame[MLP_SRC] = own_address;
    message->frame[MLP_SIZE] = static_cast<std::uint8_t>(n + 2);
    message->frame[MLP_PROTOCOL] = protocol;
    // When CLOSED this sequence is provisional: send_waiting_request restamps it after the INIT
    // ack has advanced seq.
    message->frame[CCP_SEQ] = seq;
    seal_message(*message);

    // request_copy keeps the request as sent for request_record, while waiting_request is what
    // retransmissions send and may later be replaced by a NEXT control.
    request_copy = *message;
    waiting_request = *message;
    req_ret_tim = retry_timer;
    req_ret_cnt = retry_count;

    if (verbose & CCP_VERBOSE_REQUESTS) {
        log_printf("[%s] sendRequest(%d)", state_name(), n);
        log_hex_dump(message->frame.data(), message->len, 16);
    }

    // From CLOSED the request waits for the INIT's acknowledgement in OnAnsRx; with seq 20, the
    // INIT and its ack carry 20 and the request then goes out with 21.
    if (ccp_state == CLOSED) {
        ccp_state = WAIT_INIT_ACK;
        init_then_request = true;
        send_init();
    } else {
        ccp_state = WAIT_REQ_ACK;
        send_waiting_request();
    }
}

// Releases the answer reported with ANSWER_ARRIVAL; READY then lasts about init_timer ticks before
// OnTimer closes the socket and the next request needs a new INIT.
void Tmscp_ccpSocket::answer_consumed() {
    if (ccp_state != BUSY) return;
    request_init_timer = init_timer;
    ccp_state = READY;
}

// Unlike close_socket, this also drops the retry counters and a request still waiting for its INIT
// ack.
void Tmscp_ccpSocket::reset_socket() {
    ccp_state = CLOSED;
    request_init_timer = 0;
    req_ret_tim = 0;
    req_ret_cnt = 0;
    init_then_request = false;
    late_ack_due = false;
    pending_countdown = 0;
}

void Tmscp_ccpSocket::close_socket() {
    ccp_state = CLOSED;
    request_init_timer = 0;
    late_ack_due = false;
    pending_countdown = 0;
}

void Tmscp_ccpSocket::request_handled() {
    if (server_state == 2) server_state = 1;
}

// The whole message is reset first, so a reused waiting_request loses the old request's data; size
// 2 covers type and sequence only.
void Tmscp_ccpSocket::build_control(Tmlp_message& message, std::uint8_t type,
                                    std::uint8_t sequence) const {
    message = Tmlp_message{};
    message.frame[MLP_DST] = remote;
    message.frame[MLP_SRC] = own_address;
    message.frame[MLP_SIZE] = 2;
    message.frame[MLP_PROTOCOL] = protocol;
    message.frame[CCP_TYPE] = type;
    message.frame[CCP_SEQ] = sequence;
    seal_message(message);
}

void Tmscp_ccpSocket::send(const Tmlp_message& message, const char* trace) {
    if (verbose & CCP_VERBOSE_PACKETS) {
        log_printf("%s", trace);
        log_hex_dump(message.frame.data(), message.len, 16);
    }
    if (dispatcher) dispatcher->sendMessage(this, &message);
}

void Tmscp_ccpSocket::send_init() {
    Tmlp_message init;
    build_control(init, ccp::SEQ_INIT, seq);
    send(init, "--->Send INIT");
}

// Restamped and resealed on each send, because seq may have moved since sendRequest built the
// frame.
void Tmscp_ccpSocket::send_waiting_request() {
    waiting_request.frame[CCP_SEQ] = seq;
    seal_message(waiting_request);
    send(waiting_request, "--->Send waiting request");
}

// Replaces waiting_request with a NEXT control and restarts the retry budget, so OnTimer from now
// on retransmits the NEXT, not the original request.
void Tmscp_ccpSocket::send_next_part() {
    build_control(waiting_request, ccp::NEXT, seq);
    req_ret_tim = retry_timer;
    req_ret_cnt = retry_count;
    send(waiting_request, "--->Send next");
}

// Uses the sequence the late answer came with, not the current seq, which has moved on by then.
void Tmscp_ccpSocket::send_late_ack() {
    Tmlp_message ack;
    build_control(ack, ccp::LATE_ACKNOWLEDGE, late_seq);
    send(ack, "--->Send late ack");
}

// Copies the data between the sequence byte and the final checksum byte: a 17-byte frame adds 10.
// The >= test means the buffer is never filled to its last byte.
void Tmscp_ccpSocket::append_data(const Tmlp_message& message) {
    const std::size_t len = std::min<std::size_t>(message.len, MLP_FRAME_SIZE);
    if (len < CCP_MIN_LEN) return;
    const std::size_t count = len - CCP_MIN_LEN;
    // More than the buffer holds in total is dropped; the parts go on being acknowledged.
    if (parts_length + count >= CCP_PARTS_BUFFER_SIZE) return;
    std::copy_n(message.frame.data() + CCP_DATA, count, parts_buffer.begin() + parts_length);
    parts_length = static_cast<std::uint16_t>(parts_length + count);
}

void Tmscp_ccpSocket::OnNotification(TeventResource* source, int code) {
    if (!dispatcher || source != dispatcher || code != MLP_EVENT_MSG_ARRIVAL) return;
    if (const Tmlp_message* message = dispatcher->received_message()) {
        // Types below STATUS_OK, SEQ_INIT among them, are requests from the station; all others
        // are answers.
        if (message->frame[CCP_TYPE] < ccp::STATUS_OK)
            OnReqRx(*message);
        else
            OnAnsRx(*message);
    }
    // Released however handling went, and also when the dispatcher had no message.
    dispatcher->release_received();
}

void Tmscp_ccpSocket::OnAnsRx(const Tmlp_message& message) {
    if (verbose & (CCP_VERBOSE_REQUESTS | CCP_VERBOSE_PACKETS)) {
        log_printf("%s [%s] OnAnsRx", own_name(), state_name());
        log_hex_dump(message.frame.data(), std::min<int>(message.len, MLP_FRAME_SIZE), 16);
    }
    if (message.src() != remote || message.len < CCP_MIN_LEN) return;

    const std::uint8_t type = message.frame[CCP_TYPE];
    const std::uint8_t packet_seq = message.frame[CCP_SEQ];
    // Only an answer with the current seq changes state; other sequences reach only the
    // late-acknowledgement check below.
    if (packet_seq == seq) {
        switch (ccp_state) {
        // Any answer type carrying the INIT's sequence counts as its acknowledgement.
        case WAIT_INIT_ACK:
            ++seq;
            if (init_then_request) {
                init_then_request = false;
                req_ret_tim = retry_timer;
                req_ret_cnt = retry_count;
                ccp_state = WAIT_REQ_ACK;
                send_waiting_request();
            } else {
                request_init_timer = init_timer;
                ccp_state = READY;
            }
            break;
        case WAIT_REQ_ACK:
            // Pending leaves seq unchanged, because the late answer comes back with this same
            // sequence; OnTimer runs the countdown down.
            if (type == ccp::STATUS_PENDING) {
                ccp_state = REQUEST_MODE_WAIT_LATE;
                pending_countdown = pending_timeout;
                report(CCPSOCKET_PENDING_ARRIVAL);
            } else if (type == ccp::PART_FIRST || type == ccp::PART) {
                if (type == ccp::PART_FIRST) parts_length = 0;
                append_data(message);
                ++seq;
                send_next_part();
            } else {
                append_data(message);
                ++seq;
                ccp_state = BUSY;
                answer = message;
                report(CCPSOCKET_ANSWER_ARRIVAL);
            }
            break;
        case REQUEST_MODE_WAIT_LATE:
            if (type == ccp::STATUS_OK || type == ccp::STATUS_FAIL) {
                append_data(message);
                late_ack_due = true;
                late_seq = seq;
                ++seq;
                ccp_state = BUSY;
                answer = message;
                report(CCPSOCKET_ANSWER_ARRIVAL);
            } else if (type == ccp::PART_FIRST || type == ccp::PART) {
                if (type == ccp::PART_FIRST) parts_length = 0;
                append_data(message);
                send_next_part();
                ++seq;
            }
            break;
        default:
            break;
        }
    }
    // A late answer is acknowledged on every copy of it.
    if (late_ack_due && packet_seq == late_seq) send_late_ack();
}

void Tmscp_ccpSocket::OnReqRx(const Tmlp_message& message) {
    if (verbose & (CCP_VERBOSE_REQUESTS | CCP_VERBOSE_PACKETS)) {
        log_printf("%s [%s] OnReqRx", own_name(), state_name());
        log_hex_dump(message.frame.data(), std::min<int>(message.len, MLP_FRAME_SIZE), 16);
    }
    if (message.len < CCP_MIN_LEN) return;
    const std::uint8_t type = message.frame[CCP_TYPE];
    const std::uint8_t packet_seq = message.frame[CCP_SEQ];

    // A SEQ_INIT restarts the server side with the station's sequence, and its STATUS_OK answer is
    // kept in server_answer for retransmission. With accept_any the sender becomes remote, which
    // is also where this socket's own requests then go.
    if (type == ccp::SEQ_INIT) {
        if (!accept_any && message.src() != remote) return;
        if (accept_any) remote = message.src();
        server_state = 1;
        server_seq = packet_seq;
        build_control(server_answer, ccp::STATUS_OK, server_seq);
        if (dispatcher) send(server_answer, "--->Seq INIT");
        return;
    }
    // Further requests need a completed SEQ_INIT and must come from remote.
    if (message.src() != remote || server_state != 1) return;
    // A repeat of the current sequence gets server_answer again; only the next sequence (255 wraps
    // to 0) is taken as new and reported, and anything else is ignored.
    if (packet_seq == server_seq) {
        send(server_answer, "--->retransmit answer");
    } else if (packet_seq == static_cast<std::uint8_t>(server_seq + 1)) {
        ++server_seq;
        received_request = message;
        report(CCPSOCKET_REQUEST_ARRIVAL);
    }
}

void Tmscp_ccpSocket::OnTimer() {
    if ((verbose & CCP_VERBOSE_TIMER) && ccp_state != CLOSED)
        log_printf("%s [%s] OnTimer req_ret_tim=%d, req_ret_cnt=%d, request_init_timer = %d",
                   own_name(), state_name(), req_ret_tim, req_ret_cnt, request_init_timer);
    switch (ccp_state) {
    // Each expiry takes retry_timer + 1 ticks: with the defaults 2 and 4 the frame is resent on
    // ticks 3, 6, 9 and 12, and the socket closes with ACK_TIMEOUT on tick 15.
    case WAIT_INIT_ACK:
    case WAIT_REQ_ACK:
        if (req_ret_tim > 0) {
            --req_ret_tim;
            break;
        }
        req_ret_tim = retry_timer;
        if (req_ret_cnt > 0) {
            if (verbose & CCP_VERBOSE_RETRANSMIT) log_printf("Re-Transmit");
            --req_ret_cnt;
            if (ccp_state == WAIT_INIT_ACK)
                send_init();
            else
                send_waiting_request();
        } else {
            ccp_state = CLOSED;
            report(CCPSOCKET_ACK_TIMEOUT);
        }
        break;
    // An idle READY socket closes after init_timer + 1 ticks (11 by default), so the next request
    // begins with a fresh INIT.
    case READY:
        if (request_init_timer > 0) {
            --request_init_timer;
        } else {
            ccp_state = CLOSED;
            request_init_timer = 0;
            late_ack_due = false;
        }
        break;
    // Times out on the pending_timeout-th tick (the 20th by default); a countdown of 0 never
    // expires. BUSY and CLOSED have no timer work.
    case REQUEST_MODE_WAIT_LATE:
        if (pending_countdown != 0 && --pending_countdown == 0) {
            ccp_state = CLOSED;
            late_ack_due = false;
            report(CCPSOCKET_ACK_TIMEOUT);
        }
        break;
    default:
        break;
    }
}
