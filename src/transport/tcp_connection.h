// The TCP transport: the station's byte stream over a TCP connection. The back end has a sending
// thread (connects, sends, closes) and a receiving thread; both live from construction to stop()
// and report only through the notification queue.
#pragma once

#include "transport/byte_link.h"
#include "transport/wake_signal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// in_use
inline constexpr std::uint8_t TCP_NOT_CONNECTED = 0;
inline constexpr std::uint8_t TCP_CONNECTING = 1;
inline constexpr std::uint8_t TCP_CONNECTED = 2;
inline constexpr std::uint8_t TCP_DISCONNECTING = 3;

// verbose bits: 9 refused blocks, 10 thread and data traces.
inline constexpr std::uint32_t TCP_VERBOSE_REFUSED = 1u << 9;
inline constexpr std::uint32_t TCP_VERBOSE_TRACE = 1u << 10;

inline constexpr int TCP_RX_BUFFER_SIZE = 1024;
inline constexpr int TCP_TX_BUFFER_SIZE = 1024;

// The POSIX-socket back end (keeps the historical name of the platform back end).
class Ttcp_connection_win32 : public TeventResource {
public:
    Ttcp_connection_win32();
    ~Ttcp_connection_win32() override;

    void start_thread();
    void connect(const char* host, int port);
    void disconnect();
    // True when refused (LINK_FAILED is posted).
    bool sendData(const std::uint8_t* data, int len);
    std::span<const std::uint8_t> received() const {
        const int n = rx_count.load(std::memory_order_acquire);
        if (n <= 0) return {};
        return {rx_buffer.data(), static_cast<std::size_t>(n)};
    }
    void dataHasBeenRead();
    std::uint8_t is_in_use() const { return in_use.load(std::memory_order_acquire); }
    // The verbose word, also for the two threads (they never read the plain field).
    void set_verbose(std::uint32_t bits);
    // Disconnects and ends both threads (joined).
    void stop() override;
    // Why the last connect failed, once: true when there was such a failure since the last
    // call (a refused block is no connect failure).
    bool take_connect_failure(Tfailure& why);

    void OnNotification(TeventResource* source, int code) override;

private:
    void run_tx();
    void run_rx();
    // Connects to host:port; false on failure (why set), or when a stop or terminate request
    // came first (aborted set).
    bool open_socket(bool& aborted, Tfailure& why);
    void connect_failed(Tfailure why);
    // Sends the transmit block; false on failure.
    bool send_block();
    // Closes the socket once the receiving thread has let go of it.
    void close_socket(bool shut_down);
    void trace_block(const char* direction, const std::uint8_t* data, int n);
    bool traced(std::uint32_t bit) const { return (trace_bits.load() & bit) != 0; }

    Twake_signal tx_events;
    Twake_signal rx_events;
    std::thread tx_thread;
    std::thread rx_thread;
    std::atomic<bool> tx_thread_running{false};
    std::atomic<bool> rx_thread_running{false};
    std::atomic<std::uint8_t> in_use{TCP_NOT_CONNECTED};
    std::atomic<bool> tx_busy{false};
    std::atomic<std::uint32_t> trace_bits{0};

    // Written by the loop thread before the connect request, read by run_tx after it.
    std::array<char, 512> host{};
    int port = 0;

    // The socket: run_tx opens and closes it; run_rx uses it between acquire and release.
    std::mutex socket_lock;
    std::condition_variable socket_cv;
    int socket_fd = -1;
    bool rx_using_socket = false;

    // Written by run_tx before it posts LINK_FAILED for a failed connect.
    std::mutex failure_lock;
    Tfailure connect_failure;
    bool connect_failure_new = false;

    std::array<std::uint8_t, TCP_TX_BUFFER_SIZE> tx_block{};
    int tx_len = 0;
    std::atomic<int> rx_count{0};
    std::array<std::uint8_t, TCP_RX_BUFFER_SIZE> rx_buffer{};
};

class Ttcp_connection : public Tbyte_link {
public:
    Ttcp_connection();
    ~Ttcp_connection() override;

    // The link: connects to the line's ip_address and the port number in its port text.
    bool open(const Tline_configuration& line) override;
    bool send(const std::uint8_t* data, int len) override { return sendData(data, len); }
    void release() override { dataHasBeenRead(); }
    Tclosing close() override;

    // Connects to host (name, IPv4 or IPv6 address) and port; the result arrives as
    // LINK_CONNECTED or LINK_FAILED (failure() then says why).
    void connect(const char* host, int port);
    // Closes a connection (LINK_DISCONNECTED follows); abandons a connect under way.
    void disconnect();
    // True when refused; the refusal is also reported as LINK_FAILED.
    bool sendData(const std::uint8_t* data, int len);
    std::span<const std::uint8_t> received() const override;
    // The block of LINK_DATA_ARRIVAL has been consumed; the next receive starts.
    void dataHasBeenRead();
    std::uint8_t is_in_use() const;
    void stop() override;

    // The link events under the TCP names the trace has always shown.
    const char* event_name(int code) override;
    void OnNotification(TeventResource* source, int code) override;

private:
    std::unique_ptr<Ttcp_connection_win32> backend;
};
