// The serial transport: raw bytes to and from a serial device (a direct cable, a modem, a
// pseudo-terminal). One worker thread per open port waits with poll() and reports every
// completion through the notification queue; the transport knows nothing of frames.
#pragma once

#include "transport/byte_link.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <termios.h>
#include <vector>

// Events: those of every link (byte_link.h; the trace names them SERIAL_*), then the modem
// status lines.
inline constexpr std::uint8_t SERIAL_RING = 7;
inline constexpr std::uint8_t SERIAL_CD_ON = 8;
inline constexpr std::uint8_t SERIAL_CD_OFF = 9;

// Largest block of sendData and largest read.
inline constexpr int SERIAL_MAX_SIZE = 256;

// Error bits of open_port.
inline constexpr std::uint32_t SERIAL_ERROR_NO_BACKEND = 0x01;
inline constexpr std::uint32_t SERIAL_ERROR_NO_PORT_NAME = 0x02;
inline constexpr std::uint32_t SERIAL_ERROR_LINE_EVENTS = 0x04; // modem lines cannot be read
inline constexpr std::uint32_t SERIAL_ERROR_EVENT_MASK = 0x08;
inline constexpr std::uint32_t SERIAL_ERROR_TIMEOUTS = 0x10;      // settings cannot be read
inline constexpr std::uint32_t SERIAL_ERROR_LINE_SETTINGS = 0x20; // baud/bits/parity refused
inline constexpr std::uint32_t SERIAL_ERROR_OPEN = 0x40; // missing, busy, not a tty, forbidden
inline constexpr std::uint32_t SERIAL_ERROR_EVENT_OBJECT = 0x100; // no wake-up descriptor

// Flow-control kinds of open_port.
inline constexpr int SERIAL_FLOW_NONE = 0;        // RTS and DTR on
inline constexpr int SERIAL_FLOW_RTS_CTS = 1;     // hardware handshake
inline constexpr int SERIAL_FLOW_XON_XOFF = 2;    // software handshake, RTS and DTR on
inline constexpr int SERIAL_FLOW_RTS_OFF = 3;     // RTS off, DTR on
inline constexpr int SERIAL_FLOW_RTS_DTR_OFF = 4; // RTS and DTR off

// The termios speed of a baud rate; false when termios has none.
bool speed_for(std::uint32_t baud, speed_t& speed);

// The termios form of the line settings of open_port (raw bytes, receiver on, modem lines not
// controlling the line): baud 50..921600, parity 0 none / 1 odd / 2 even / other none, 5..8 data
// bits, 1 or 2 stop bits, flow 1 RTS/CTS, 2 XON/XOFF. False when a value has no termios form.
bool build_line_settings(termios& tio, std::uint32_t baud, int parity, int data_bits, int flow,
                         int stop_bits);

// Where the worker reads the modem status lines. The default reads TIOCMGET from the port; a
// test puts a scripted modem here and calls Tserial_resource::line_status_changed().
class Tline_status_source {
public:
    virtual ~Tline_status_source() = default;
    // Sets bits to the TIOCM_RNG / TIOCM_CAR state of the port; false when they cannot be read.
    virtual bool read_status(int fd, int& bits) = 0;
};

class Tserial_resource;

// The termios back end (keeps the historical name of the platform back end). Owns the port and
// one worker per open port.
class Tserial_resource_win32 : public TeventResource {
public:
    explicit Tserial_resource_win32(Tserial_resource& owner);
    ~Tserial_resource_win32() override;

    // why is set when the result is not 0.
    std::uint32_t open_port(const char* port_name, std::uint32_t baud, int parity, int data_bits,
                            bool line_events, int flow, int stop_bits, Tfailure& why);
    void close_port();
    bool is_running() const { return running.load(std::memory_order_acquire); }
    bool set_baud_rate(std::uint32_t baud);
    void set_read_size(int n);
    // Both rejection reasons are returned through the flags; true when rejected.
    bool sendData(const std::uint8_t* data, int len, bool& busy, bool& too_long);
    std::span<const std::uint8_t> received() const {
        const int n = rx_count.load(std::memory_order_acquire);
        if (n <= 0) return {};
        return {rx_buffer.data(), static_cast<std::size_t>(n)};
    }
    void rx_restart();

    void set_line_status_source(Tline_status_source* source);
    void line_status_changed();

    void OnNotification(TeventResource* source, int code) override;

private:
    struct Tworker;
    void run_io(Tworker& worker);
    void join_finished_workers(bool wait);
    bool read_lines(int fd, int& bits);

    Tserial_resource& owner;
    std::atomic<bool> running{false};
    std::atomic<bool> tx_in_progress{false};
    std::atomic<int> rx_size{1};
    std::atomic<int> rx_count{0};
    std::array<std::uint8_t, SERIAL_MAX_SIZE> rx_buffer{};
    std::array<std::uint8_t, SERIAL_MAX_SIZE> tx_buffer{};
    int tx_len = 0;

    // The open port; guarded so that set_baud_rate never uses a descriptor the worker closed.
    std::mutex port_lock;
    int port_fd = -1;

    std::atomic<Tline_status_source*> status_source{nullptr};

    // The worker of the open port, and earlier workers that did not end within close_port's
    // wait (joined later, never abandoned).
    std::unique_ptr<Tworker> current;
    std::vector<std::unique_ptr<Tworker>> ending;
};

class Tserial_resource : public Tbyte_link {
public:
    Tserial_resource();
    ~Tserial_resource() override;

    // The link: 8 data bits, no parity, 1 stop bit, no flow control; the modem status lines are
    // watched on a modem line.
    bool open(const Tline_configuration& line) override;
    bool send(const std::uint8_t* data, int len) override { return sendData(data, len); }
    void release() override { rx_restart(); }
    Tclosing close() override;

    // Returns the error bits, 0 on success; LINK_CONNECTED follows. port_name is the device
    // path, opened for this resource alone (a second opener is refused as busy). parity 0 none,
    // 1 odd, 2 even; flow 0..4 (others as 0). On failure, failure() says why.
    std::uint32_t open_port(const char* port_name, std::uint32_t baud, int parity, int data_bits,
                            bool line_events, int flow, int stop_bits);
    // Stops the worker, waiting at most 500 ms; LINK_DISCONNECTED follows.
    void close_port();
    bool is_running() const;
    // True when the open port took the new rate; false with the port closed.
    bool set_baud_rate(std::uint32_t baud);
    void set_read_size(int n);
    // True when rejected (busy, longer than SERIAL_MAX_SIZE, no data, port closed).
    bool sendData(const std::uint8_t* data, int len);
    std::span<const std::uint8_t> received() const override;
    // The listener has consumed the bytes of LINK_DATA_ARRIVAL; the next read starts.
    void rx_restart();

    // Test seam: the source of the modem status lines (null = the port's own).
    void set_line_status_source(Tline_status_source* source);
    // Makes the worker read the status lines now.
    void line_status_changed();

    const char* event_name(int code) override;
    void OnNotification(TeventResource* source, int code) override;

private:
    std::unique_ptr<Tserial_resource_win32> backend;
};
