/*
 * Runs one line to the station as a step sequence driven by events. OnNotification feeds each
 * event from the serial device, the TCP link, the timer and the resource itself into a state
 * machine. That machine opens the chosen link; on a modem line it also checks carrier, dials or
 * answers, and waits for carrier detect. On closing a modem line it sends the guarded +++ and ATH0
 * before the link closes. In data mode, received bytes go through line_decoder, and each completed
 * frame is announced to the dispatcher. Each accepted outgoing frame is acknowledged once through
 * frame_outstanding. Settings come either all at once from a Tline_configuration or one by one as
 * option texts.
 */
#include "transport/modem_resource.h"

#include "framework/log.h"
#include "framework/option_helpers.h"
#include "framework/text_helpers.h"
#include "link/mlp_dispatcher.h"

#include <cstdio>
#include <cstring>

Tmodem_resource::Tmodem_resource() {
    reset();
    timer.set_listener(this, false);
    tcp.set_listener(this, false);
    serial.set_listener(this, false);
    serial.set_read_size(1);
    serial.set_option("name", "modem com resource");
    timer.set_option("name", "delay modem");
    tcp.set_option("name", "TCP/IP connection");
}

Tmodem_resource::~Tmodem_resource() {
    tcp.disconnect();
    timer.stop();
}

// reset leaves ip_address and the three timings alone, so configure keeps an earlier IP address
// when the new configuration has none.
void Tmodem_resource::reset() {
    copy_text(port.data(), "Com1", port.size());
    baudrate = 9600;
    modem = MODEM_LINE_DIRECT;
    answer = false;
    copy_text(tel_nbr.data(), "1", tel_nbr.size());
}

// Everything starts from reset, so an unset tel_nbr falls back to "1" and answer to false. The
// baud rate reaches the serial device at once.
void Tmodem_resource::configure(const Tline_configuration& configuration) {
    reset();
    // A port text that does not fit would name another device: leave it empty instead.
    if (configuration.port.size() > LINE_PORT_TEXT_MAX) {
        log_printf("ERROR : Tmodem_resource : port text longer than %zu characters",
                   LINE_PORT_TEXT_MAX);
        port[0] = '\0';
    } else {
        copy_text(port.data(), configuration.port.c_str(), port.size());
    }
    baudrate = configuration.baudrate;
    serial.set_baud_rate(baudrate);
    modem = configuration.type;
    if (configuration.tel_nbr)
        copy_text(tel_nbr.data(), configuration.tel_nbr->c_str(), tel_nbr.size());
    if (configuration.ip_address)
        copy_text(ip_address.data(), configuration.ip_address->c_str(), ip_address.size());
}

void Tmodem_resource::set_option(const char* name, const char* value) {
    if (option_text("port", name, value, port.data(), port.size())) return;
    if (option_bool("answer", name, value, answer)) return;
    if (option_text("ip_address", name, value, ip_address.data(), ip_address.size())) return;
    if (option_uint("baudrate", name, value, baudrate)) {
        serial.set_baud_rate(baudrate);
        return;
    }
    if (option_text("tel_nbr", name, value, tel_nbr.data(), tel_nbr.size())) return;
    if (option_uint("dial_timeout", name, value, dial_timeout)) return;
    if (option_uint("guard_time", name, value, guard_time)) return;
    if (option_uint("hangup_time", name, value, hangup_time)) return;
    // modem and encapsulation do not return, so the base class also sees them. An unknown modem
    // value leaves the line type unchanged, and an unparsable encapsulation leaves the format as
    // it was.
    if (equals_nocase(name, "modem") && value != nullptr) {
        if (equals_nocase(value, "true"))
            modem = MODEM_LINE_MODEM;
        else if (equals_nocase(value, "false"))
            modem = MODEM_LINE_DIRECT;
        else if (equals_nocase(value, "tcp"))
            modem = MODEM_LINE_TCP;
    } else if (equals_nocase(name, "encapsulation") && value != nullptr) {
        Tline_format format{};
        if (parse_line_format(value, format)) {
            // encapsulation_none chooses the send format and what get_option reports; the decoder
            // takes the parsed format itself.
            encapsulation_none = format == Tline_format::none;
            line_decoder.set_format(format);
        }
    }
    Tmlp_resource_interface::set_option(name, value);
}

const char* Tmodem_resource::get_option(const char* name) {
    // Numbers are formatted into the member option_text_value, so the pointer returned stays valid
    // only until the next numeric get_option.
    auto number = [&](std::uint32_t v) {
        option_text_value = std::to_string(v);
        return option_text_value.c_str();
    };
    if (equals_nocase(name, "port")) return port.data();
    if (equals_nocase(name, "ip_address")) return ip_address.data();
    if (equals_nocase(name, "tel_nbr")) return tel_nbr.data();
    if (equals_nocase(name, "answer")) return answer ? "true" : "false";
    if (equals_nocase(name, "baudrate")) return number(baudrate);
    if (equals_nocase(name, "dial_timeout")) return number(dial_timeout);
    if (equals_nocase(name, "guard_time")) return number(guard_time);
    if (equals_nocase(name, "hangup_time")) return number(hangup_time);
    if (equals_nocase(name, "modem"))
        return modem == MODEM_LINE_MODEM ? "true" : modem == MODEM_LINE_TCP ? "tcp" : "false";
    if (equals_nocase(name, "encapsulation")) return encapsulation_none ? "none" : "mscp";
    return Tmlp_resource_interface::get_option(name);
}

// Accepted only while idle (state 0) and then returns false; true means refused. The open itself
// runs when the posted CODE_OPEN reaches the state machine.
bool Tmodem_resource::open_line() {
    if (state != 0) return true;
    post_notification(this, CODE_OPEN);
    return false;
}

// Likewise accepted only from state 0, where CODE_CLOSE leads through the hang-up steps at 500.
bool Tmodem_resource::close_line() {
    if (state != 0) return true;
    post_notification(this, CODE_CLOSE);
    return false;
}

// Refused (true) for a null or empty message or outside data mode. An accepted block sets
// frame_outstanding, so the next LINK_DATA_SENT or LINK_FAILED raises exactly one
// MLP_EVENT_MSG_SENT.
bool Tmodem_resource::send_message(const Tmlp_message* message) {
    if (message == nullptr || message->len == 0 || !data_mode) return true;
    const std::size_t n = encode_message(
        encapsulation_none ? Tline_format::none : Tline_format::mscp, *message, send_buffer.data());
    if (verbose & MODEM_VERBOSE_BYTES) {
        log_printf("modem : sending COM");
        log_hex_dump(send_buffer.data(), static_cast<int>(n), 16);
    }
    const bool refused = link == nullptr || link->send(send_buffer.data(), static_cast<int>(n));
    if (!refused) frame_outstanding = true;
    return refused;
}

const Tmlp_message* Tmodem_resource::get_received() {
    return line_decoder.get_received();
}

void Tmodem_resource::release_received() {
    line_decoder.release();
}

void Tmodem_resource::OnComRX(std::uint8_t byte, bool last) {
    if (verbose & MODEM_VERBOSE_BYTES)
        log_printf("OnComRX(0x%02X==%c)   [%d],%d", byte, byte, line_decoder.get_rx_state(),
                   line_decoder.get_len());
    // The limit is set before every byte, so a changed rx_limit takes effect in the middle of a
    // stream. feed returns true when a frame is complete.
    line_decoder.set_rx_limit(rx_limit);
    if (line_decoder.feed(byte, last) && dispatcher != nullptr)
        dispatcher->OnNotification(this, MLP_EVENT_MSG_ARRIVAL);
}

// Feeds the link's bytes one at a time and marks the last byte of the block.
void Tmodem_resource::OnRxData() {
    if (link == nullptr) return;
    const auto bytes = link->received();
    if (bytes.empty()) return;
    const int n = static_cast<int>(bytes.size());
    if (verbose & MODEM_VERBOSE_BYTES) {
        log_printf("Tmodem_resource::OnRxData");
        log_hex_dump(bytes.data(), n, 16);
    }
    for (int i = 0; i < n; ++i)
        OnComRX(bytes[i], i == n - 1);
}

// link is not null here, because OnNotification calls this only for an event from the current
// link. Each arrival is released, including bytes dropped on a TCP line outside data mode, because
// the link sends no further LINK_DATA_ARRIVAL until release.
void Tmodem_resource::link_data() {
    if (data_mode) {
        OnRxData();
    } else if (link == &serial) {
        // Outside data mode a serial line carries the modem's replies; TCP has no such talk.
        const auto bytes = link->received();
        command_mode_bytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    link->release();
}

// Collects a modem reply up to CR into command_line_done: "OK\r\n" gives "OK". LF is dropped, and
// characters past command_line's size are discarded until the next CR.
void Tmodem_resource::command_mode_bytes(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r') {
            command_line_done.assign(command_line.data(), command_count);
            command_count = 0;
        } else if (c != '\n' && command_count < command_line.size()) {
            command_line[command_count++] = c;
        }
    }
}

// Writes straight to the serial device, whichever link is current.
void Tmodem_resource::send_text(const char* text) {
    serial.sendData(reinterpret_cast<const std::uint8_t*>(text),
                    static_cast<int>(std::strlen(text)));
}

void Tmodem_resource::open_the_line() {
    failure.clear();
    // A frame half received, or received and never released, when the last line went down
    // would hold up every frame of this one.
    line_decoder.clear();
    frame_outstanding = false;
    // Any line type other than TCP uses the serial device.
    link = modem == MODEM_LINE_TCP ? static_cast<Tbyte_link*>(&tcp) : &serial;
    Tline_configuration line;
    line.type = modem;
    line.port = port.data();
    line.baudrate = baudrate;
    line.ip_address = ip_address.data();
    // A refusal at once is turned into CODE_FAILED, so step 100 handles it like a later
    // LINK_FAILED.
    if (link->open(line)) post_notification(this, CODE_FAILED);
}

// A link that gives no reason still leaves a failure, so an open that ends in STEP_ERROR always
// carries one.
void Tmodem_resource::open_failed(Tfailure why) {
    if (!why.failed()) why = {Tfailure_kind::other, "the line could not be opened", {}};
    failure = std::move(why);
}

void Tmodem_resource::close_the_line() {
    closing_while_connecting = false;
    const Tbyte_link::Tclosing closing =
        link != nullptr ? link->close() : Tbyte_link::Tclosing::already_closed;
    // An already closed link raises nothing, so CODE_CLOSED is posted to move step 900 on.
    if (closing == Tbyte_link::Tclosing::already_closed) post_notification(this, CODE_CLOSED);
    // An open under way is abandoned; the link reports the close, or the open's failure.
    closing_while_connecting = closing == Tbyte_link::Tclosing::abandoning_open;
}

void Tmodem_resource::release_operation() {
    timer.stop();
}

// Does nothing when no frame is outstanding, so a LINK_FAILED or LINK_DISCONNECTED after the
// acknowledgement raises no second MLP_EVENT_MSG_SENT.
void Tmodem_resource::frame_done() {
    if (!frame_outstanding) return;
    frame_outstanding = false;
    if (dispatcher != nullptr) dispatcher->OnNotification(this, MLP_EVENT_MSG_SENT);
}

// Returns to idle without terminate: the listener hears MLP_SEQUENCE_DISCONNECTED instead of a
// sequence result.
void Tmodem_resource::finish_disconnected() {
    if (verbose & 2) log_printf("%s : terminated MLP_SEQUENCE_DISCONNECTED", own_name());
    release_operation();
    state = 0;
    notify_listener(MLP_SEQUENCE_DISCONNECTED);
}

// Link events are handled first, in any state; then the step machine runs, and last the base class
// sees the event. link is taken at entry, so events from the link not in use, such as the serial
// device after a TCP open, skip the link switch.
void Tmodem_resource::OnNotification(TeventResource* source, int code) {
    TeventResource* const com = &serial;
    TeventResource* const line = link;
    TeventResource* const delay = &timer;
    const bool data_arrival = line != nullptr && source == line && code == LINK_DATA_ARRIVAL;
    // Data arrivals are left out of the trace; every other event is traced.
    if (!data_arrival) trace_notification(source, code);

    if (line != nullptr && source == line) {
        switch (code) {
        case LINK_CONNECTED:
            // A new connection starts with an empty reply collector.
            command_count = 0;
            break;
        case LINK_FAILED:
        case LINK_DATA_SENT:
            frame_done();
            break;
        case LINK_DATA_ARRIVAL:
            link_data();
            break;
        case LINK_DISCONNECTED:
            // Nothing more goes out on this line: a frame sent now would wait forever for its
            // "sent" and hold up the dispatcher on the next line.
            data_mode = false;
            frame_done();
            notify_listener(MLP_SEQUENCE_DISCONNECTED);
            break;
        default:
            break;
        }
    }
    // The modem's status lines.
    if (source == com && code == SERIAL_CD_ON) carrier = true;
    if (source == com && code == SERIAL_CD_OFF) carrier = false;

    // On each pass the current step checks the event. Work under entered runs on the first pass
    // after a step change, and advance repeats the loop after a change, so a new step's entry runs
    // within the same notification.
    begin_event(source, code);
    do {
        switch (state) {
        // Idle: CODE_OPEN starts the open at 100. A close request, or a carrier loss, goes on to
        // end as disconnected.
        case 0:
            on_event(this, CODE_OPEN, 100);
            // A close goes through 500, so a modem line is hung up before its link closes.
            if (on_event(this, CODE_CLOSE, 500)) final_step = STEP_DISCONNECTED;
            if (on_event(com, SERIAL_CD_OFF, 900)) final_step = STEP_DISCONNECTED;
            break;
        case 100:
            if (entered) {
                data_mode = false;
                open_the_line();
            }
            // 110 follows a successful open on either link; the log line is only for a serial
            // link.
            if (on_event(link, LINK_CONNECTED, 110) && link == &serial &&
                (verbose & MODEM_VERBOSE_STEPS))
                log_printf("%s : try COM port \"%s\"@%d opened", own_name(), port.data(),
                           static_cast<int>(baudrate));
            // A failure reported later by the link and a refusal at once both end in STEP_ERROR,
            // with the link's reason.
            if (on_event(link, LINK_FAILED, STEP_ERROR)) open_failed(link->failure());
            if (on_event(this, CODE_FAILED, STEP_ERROR)) {
                open_failed(link->failure());
                if (verbose & MODEM_VERBOSE_STEPS)
                    log_printf("ERROR : %s : failed to open COM port \"%s\"@%d", own_name(),
                               port.data(), static_cast<int>(baudrate));
            }
            // A stop during the open goes to 900, which closes the link and ends as cancelled.
            if (on_event(this, SEQUENCE_EVENT_STOP, 900)) final_step = STEP_CANCELLED;
            break;
        case 110:
            // Direct serial and TCP lines enter data mode at once; a modem line first dials or
            // answers from 300.
            if (entered)
                post_notification(this,
                                  modem == MODEM_LINE_MODEM ? CODE_MODEM_PATH : CODE_CONTINUE);
            on_event(this, CODE_MODEM_PATH, 300);
            if (on_event(this, CODE_CONTINUE, STEP_SUCCESS)) data_mode = true;
            if (on_event(this, SEQUENCE_EVENT_STOP, 900)) final_step = STEP_CANCELLED;
            break;
        case 300:
            if (entered) {
                // A carrier already present before dialling fails the open, and the failure passes
                // through the hang-up at 500.
                if (carrier) {
                    if (verbose & MODEM_VERBOSE_STEPS)
                        log_printf("ERROR : %s : CD already active", own_name());
                    post_notification(this, CODE_FAILED);
                } else {
                    post_notification(this, CODE_CONTINUE);
                }
            }
            on_event(this, CODE_CONTINUE, 310);
            if (on_event(this, SEQUENCE_EVENT_STOP, 900)) final_step = STEP_CANCELLED;
            // final_step is set here, and 500 then runs the hang-up and 900 closes the link before
            // STEP_ERROR is reached.
            if (on_event(this, CODE_FAILED, 500)) {
                final_step = STEP_ERROR;
                failure = {Tfailure_kind::other, "the modem already has a carrier before dialling",
                           "hang the modem up (or switch it off and on) and try again"};
            }
            break;
        case 310:
            if (entered) {
                char text[48];
                if (answer) {
                    if (verbose & MODEM_VERBOSE_STEPS)
                        log_printf("%s : starting ANSWER", own_name());
                    std::snprintf(text, sizeof text, "ATA%c%c", '\r', '\n');
                } else {
                    if (verbose & MODEM_VERBOSE_STEPS)
                        log_printf("%s : starting DIAL %s", own_name(), tel_nbr.data());
                    // Only the first 31 characters of the number are sent, so "ATDT", the number
                    // and CR LF always fit text.
                    std::snprintf(text, sizeof text, "ATDT%.31s%c%c", tel_nbr.data(), '\r', '\n');
                }
                // Decoder state from before the dial is dropped.
                line_decoder.clear();
                send_text(text);
                post_notification(this, CODE_CONTINUE);
            }
            on_event(this, CODE_CONTINUE, 320);
            if (on_event(this, SEQUENCE_EVENT_STOP, 500)) final_step = STEP_CANCELLED;
            if (on_event(this, CODE_FAILED, 500)) final_step = STEP_ERROR;
            break;
        case 320:
            // The timer is restarted for dial_timeout, in milliseconds. For example, 60000 gives
            // the message "no carrier within 60 s", and 45500 gives 45 s, because the division is
            // integer.
            if (entered) {
                timer.stop();
                timer.start(static_cast<std::int32_t>(dial_timeout));
            }
            // An expired timer here means no carrier arrived in time; the hang-up at 500 follows.
            if (on_event(delay, SEQUENCE_SUCCESS, 500)) {
                final_step = STEP_ERROR;
                failure = {Tfailure_kind::timed_out,
                           "no answer: no carrier within " + std::to_string(dial_timeout / 1000) +
                               " s of " + (answer ? "answering" : "dialling"),
                           "check the phone number and that the station's modem is on"};
                if (verbose & MODEM_VERBOSE_STEPS)
                    log_printf("ERROR : %s : Timeout (no answer)", own_name());
            }
            // Carrier detect completes the connection: the timer stops and frames may go out.
            if (on_event(com, SERIAL_CD_ON, STEP_SUCCESS)) {
                timer.stop();
                data_mode = true;
                if (verbose & MODEM_VERBOSE_STEPS) log_printf("%s : CONNECTED !", own_name());
            }
            if (on_event(this, SEQUENCE_EVENT_STOP, 500)) final_step = STEP_CANCELLED;
            break;
        // Leaving data mode first stops new frames. A modem line goes through the escape and
        // hang-up steps; other lines go straight to closing. At any hang-up step, a carrier loss
        // skips the remaining steps, because the modem has already dropped the call.
        case 500:
            if (entered) {
                timer.stop();
                data_mode = false;
                post_notification(this,
                                  modem == MODEM_LINE_MODEM ? CODE_MODEM_PATH : CODE_CONTINUE);
            }
            on_event(this, CODE_MODEM_PATH, 520);
            on_event(this, CODE_CONTINUE, 900);
            on_event(com, SERIAL_CD_OFF, 900);
            break;
        case 520:
            // The Hayes escape needs guard_time of silence before and after +++ for the modem to
            // return to command mode.
            if (entered) timer.start(static_cast<std::int32_t>(guard_time));
            on_event(delay, SEQUENCE_SUCCESS, 530);
            on_event(com, SERIAL_CD_OFF, 900);
            break;
        case 530:
            if (entered) {
                send_text("+++");
                timer.start(static_cast<std::int32_t>(guard_time));
            }
            on_event(delay, SEQUENCE_SUCCESS, 540);
            on_event(com, SERIAL_CD_OFF, 900);
            break;
        case 540:
            if (entered) {
                char text[16];
                // After ATH0 the modem gets hangup_time to drop the call; expiry or a carrier loss
                // moves on to closing.
                std::snprintf(text, sizeof text, "AT%s%c%c", "H0", '\r', '\n');
                send_text(text);
                timer.start(static_cast<std::int32_t>(hangup_time));
            }
            on_event(delay, SEQUENCE_SUCCESS, 900);
            on_event(com, SERIAL_CD_OFF, 900);
            break;
        // Waits for the close report that fits the link's state: CODE_CLOSED from an already
        // closed link, LINK_DISCONNECTED, or LINK_FAILED when an open was abandoned. It then ends
        // at final_step.
        case 900:
            if (entered) {
                timer.stop();
                close_the_line();
            }
            on_event(this, CODE_CLOSED, final_step);
            on_event(link, LINK_DISCONNECTED, final_step);
            if (closing_while_connecting) on_event(link, LINK_FAILED, final_step);
            break;
        // Each end step terminates the sequence with its result, once, on entry.
        case STEP_SUCCESS:
            if (entered) terminate(SEQUENCE_SUCCESS);
            break;
        case STEP_CANCELLED:
            if (entered) terminate(SEQUENCE_CANCELLED);
            break;
        case STEP_ERROR:
            if (entered) terminate(SEQUENCE_ERROR);
            break;
        case STEP_DISCONNECTED:
            if (entered) finish_disconnected();
            break;
        default:
            break;
        }
    } while (advance());

    // The base class sees every event after the local handling.
    Tmlp_resource_interface::OnNotification(source, code);
}
