// The line to a station and the MLP transport: a direct serial line, a modem call on a serial
// port, or a TCP connection. Its steps open and close the line; once up, it encodes outgoing
// messages in the line format and decodes the received byte stream for the dispatcher.
#pragma once

#include "framework/delay_resource.h"
#include "link/line_format.h"
#include "link/mlp_resource_interface.h"
#include "transport/line_configuration.h"
#include "transport/serial_resource.h"
#include "transport/tcp_connection.h"

#include <array>
#include <cstdint>
#include <string>

// verbose bits: 8 line steps, 9 bytes on the line.
inline constexpr std::uint32_t MODEM_VERBOSE_STEPS = 1u << 8;
inline constexpr std::uint32_t MODEM_VERBOSE_BYTES = 1u << 9;

// Terminal step that ends with MLP_SEQUENCE_DISCONNECTED.
inline constexpr int STEP_DISCONNECTED = 1005;

class Tmodem_resource : public Tmlp_resource_interface {
public:
    // Private codes posted to itself.
    static constexpr int CODE_OPEN = 21;
    static constexpr int CODE_CLOSE = 22;
    static constexpr int CODE_MODEM_PATH = 23;
    static constexpr int CODE_CONTINUE = 24;
    static constexpr int CODE_FAILED = 25;
    static constexpr int CODE_CLOSED = 26;

    // Waits of the modem path, in milliseconds (options "dial_timeout", "guard_time",
    // "hangup_time"; tests shorten them).
    static constexpr std::uint32_t DEFAULT_DIAL_TIMEOUT = 40000;
    static constexpr std::uint32_t DEFAULT_GUARD_TIME = 2500;
    static constexpr std::uint32_t DEFAULT_HANGUP_TIME = 7000;

    Tmodem_resource();
    ~Tmodem_resource() override;

    void reset() override;
    void set_option(const char* name, const char* value) override;
    const char* get_option(const char* name) override;
    // Resets the options and sets the line from a typed configuration.
    void configure(const Tline_configuration& configuration);
    void OnNotification(TeventResource* source, int code) override;

    bool open_line() override;
    bool close_line() override;
    bool send_message(const Tmlp_message* message) override;
    const Tmlp_message* get_received() override;
    void release_received() override;

    // One received byte through the line decoder; last marks the end of its chunk.
    void OnComRX(std::uint8_t byte, bool last);
    // Decodes the chunk that the link has just delivered.
    void OnRxData();

    // Why the last open ended in SEQUENCE_ERROR (kind none after a success or a cancel).
    const Tfailure& last_failure() const { return failure; }

    bool in_data_mode() const { return data_mode; }
    bool carrier_present() const { return carrier; }
    // The last complete line received from the modem outside data mode.
    const std::string& last_command_line() const { return command_line_done; }

    // The members, for the owner's wiring and for tests. The serial line is also the modem's:
    // AT commands and carrier detect exist only there.
    Tserial_resource& serial_line() { return serial; }
    Ttcp_connection& tcp_line() { return tcp; }
    Tdelay_resource& delay() { return timer; }
    const Tline_decoder& decoder() const { return line_decoder; }

protected:
    void release_operation() override;

private:
    void open_the_line();
    void close_the_line();
    void open_failed(Tfailure why);
    // The chunk of a LINK_DATA_ARRIVAL from the link in use.
    void link_data();
    void send_text(const char* text);
    void command_mode_bytes(const std::uint8_t* bytes, int n);
    void finish_disconnected();
    // The frame handed to the line is done with (sent, failed, or the line closed under it):
    // the dispatcher hears of it once, so it is never left waiting.
    void frame_done();
    const char* own_name() { return Tsequence::get_option("name"); }

    Tline_decoder line_decoder{Tline_format::mscp, 32};
    Tserial_resource serial;
    Tdelay_resource timer;
    Ttcp_connection tcp;
    // The link of the line type chosen when the line last opened (null before the first open).
    Tbyte_link* link = nullptr;
    Tfailure failure;
    bool data_mode = false;
    bool carrier = false;
    std::array<char, LINE_PORT_TEXT_MAX + 1> port{};
    std::array<char, 256> ip_address{};
    std::uint32_t baudrate = 9600;
    std::uint8_t modem = MODEM_LINE_DIRECT;
    bool encapsulation_none = false;
    bool answer = false;
    std::array<char, 32> tel_nbr{};
    std::array<std::uint8_t, MLP_MAX_ENCODED> send_buffer{};
    int final_step = STEP_DISCONNECTED;
    std::array<char, 64> command_line{};
    std::uint32_t command_count = 0;
    std::string command_line_done;

    std::uint32_t dial_timeout = DEFAULT_DIAL_TIMEOUT;
    std::uint32_t guard_time = DEFAULT_GUARD_TIME;
    std::uint32_t hangup_time = DEFAULT_HANGUP_TIME;

    // A frame handed to the link whose completion the dispatcher awaits; only its
    // completion is reported as MLP_EVENT_MSG_SENT (not the AT texts, not refusals), also when
    // the line closes before the write completed.
    bool frame_outstanding = false;
    // The close step began while the link was still opening: its failure also ends the close.
    bool closing_while_connecting = false;
    std::string option_text_value;
};
