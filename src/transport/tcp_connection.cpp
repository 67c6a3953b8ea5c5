/*
 * Runs a TCP byte link on two worker threads: run_tx carries out connect, send, stop and terminate
 * requests posted as bits on tx_events, and run_rx reads one block at a time from the connected
 * socket. The threads share the connection state in in_use, the descriptor in socket_fd (guarded
 * by socket_lock) and the rx_using_socket flag, through which close_socket waits for the receiver
 * to let go before closing. A connection goes CONNECTING, then CONNECTED, which enables the first
 * read; each LINK_DATA_ARRIVAL must be answered by dataHasBeenRead before the next read starts.
 * Ttcp_connection is the front: it forwards calls to the back end and re-posts its events as its
 * own.
 */
#include "transport/tcp_connection.h"

#include "framework/log.h"
#include "framework/my_string.h"
#include "framework/number_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "transport/line_configuration.h"
#include "transport/link_failures.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Requests to run_tx.
constexpr std::uint32_t TX_TERMINATE = 1u << 0;
// Bits can arrive together; one pass of run_tx handles them in the order terminate, connect, send,
// stop.
constexpr std::uint32_t TX_CONNECT = 1u << 1;
constexpr std::uint32_t TX_SEND = 1u << 2;
constexpr std::uint32_t TX_STOP = 1u << 3;
// Requests to run_rx.
constexpr std::uint32_t RX_TERMINATE = 1u << 0;
// RX_WAKE only ends the receiver's poll; without RX_READ_ENABLE the loop just waits again.
constexpr std::uint32_t RX_WAKE = 1u << 1;
constexpr std::uint32_t RX_READ_ENABLE = 1u << 2;

// How long the receiver waits for readability before it looks again.
constexpr int RX_POLL_MS = 10000;
// Upper bound for the receiver to let go of the socket when it is closed.
constexpr auto SOCKET_RELEASE_WAIT = std::chrono::milliseconds(2000);

} // namespace

Ttcp_connection_win32::Ttcp_connection_win32() {
    start_thread();
}

// The threads are joined first, so neither can be using the descriptor while it is closed here.
Ttcp_connection_win32::~Ttcp_connection_win32() {
    stop();
    std::lock_guard lock(socket_lock);
    if (socket_fd >= 0) ::close(socket_fd);
    socket_fd = -1;
}

void Ttcp_connection_win32::start_thread() {
    if (verbose & TCP_VERBOSE_TRACE) {
        log_printf("start_thread()");
        log_printf("_beginthreadex(%u)",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
    }
    // Without both event objects no thread starts and both running flags stay false, so connect
    // and sendData refuse.
    if (!tx_events.valid() || !rx_events.valid()) return; // connect will be refused
    tx_thread_running.store(true);
    rx_thread_running.store(true);
    tx_thread = std::thread([this] { run_tx(); });
    rx_thread = std::thread([this] { run_rx(); });
}

void Ttcp_connection_win32::stop() {
    // A terminate with a socket still open closes it and posts LINK_DISCONNECTED before the sender
    // ends.
    tx_events.signal(TX_STOP | TX_TERMINATE);
    rx_events.signal(RX_TERMINATE);
    if (tx_thread.joinable()) tx_thread.join();
    if (rx_thread.joinable()) rx_thread.join();
}

void Ttcp_connection_win32::set_verbose(std::uint32_t bits) {
    verbose = bits;
    trace_bits.store(bits);
}

void Ttcp_connection_win32::connect(const char* host_name, int tcp_port) {
    if (verbose & TCP_VERBOSE_TRACE) log_printf("connect(%s, %d)", host_name, tcp_port);
    // A second connect while connecting, connected or disconnecting is refused, as is any connect
    // once a worker has ended; the refusal arrives as LINK_FAILED with a reason
    // take_connect_failure hands out.
    if (in_use.load() != TCP_NOT_CONNECTED || !tx_thread_running.load() ||
        !rx_thread_running.load()) {
        connect_failed({Tfailure_kind::other,
                        in_use.load() != TCP_NOT_CONNECTED
                            ? "a TCP connection is already open or being made"
                            : "the TCP threads are not running",
                        {}});
        return;
    }
    // The state changes before the request is signalled, so a repeated connect from the caller is
    // refused at once.
    in_use.store(TCP_CONNECTING, std::memory_order_release);
    copy_text(host.data(), host_name, host.size());
    port = tcp_port;
    // A disconnect request left from before (nothing was connected) must not end this
    // connection as soon as it is made.
    tx_events.clear(TX_STOP);
    tx_events.signal(TX_CONNECT);
}

void Ttcp_connection_win32::disconnect() {
    tx_events.signal(TX_STOP);
}

bool Ttcp_connection_win32::sendData(const std::uint8_t* data, int len) {
    // Only one block can be in flight: tx_busy is set here and cleared by run_tx after the send. A
    // rejection posts LINK_FAILED as well as returning true.
    if (data == nullptr || len <= 0 || len > TCP_TX_BUFFER_SIZE || tx_busy.load() ||
        !tx_thread_running.load()) {
        if (verbose & TCP_VERBOSE_REFUSED)
            log_printf("Ttcp_connection_win32::sendData %x %d %d",
                       static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data)), len,
                       tx_busy.load() ? 1 : 0);
        post_notification(this, LINK_FAILED);
        return true;
    }
    // When not connected, run_tx ignores the request and tx_busy stays set until the next
    // connection clears it.
    tx_busy.store(true);
    // The block is copied, so the caller may reuse its buffer as soon as this returns.
    std::memcpy(tx_block.data(), data, static_cast<std::size_t>(len));
    tx_len = len;
    tx_events.signal(TX_SEND);
    return false;
}

void Ttcp_connection_win32::dataHasBeenRead() {
    if (verbose & TCP_VERBOSE_TRACE) log_printf("Ttcp_connection_win32::dataHasBeenRead");
    // Zeroing first makes received() empty until the next block is stored.
    rx_count.store(0, std::memory_order_release);
    rx_events.signal(RX_READ_ENABLE);
}

void Ttcp_connection_win32::OnNotification(TeventResource* source, int code) {
    // Only the back end's own events are passed on; Ttcp_connection receives them as the listener
    // set in its constructor.
    if (source == this && listener != nullptr) listener->OnNotification(this, code);
}

void Ttcp_connection_win32::trace_block(const char* direction, const std::uint8_t* data, int n) {
    Tmy_string stamp;
    format_now_stamp(stamp);
    log_printf(" ");
    log_printf("********* TCP %s  **** %d @%s ", direction, n, stamp.c_str());
    log_hex_dump(data, n, 16);
}

// A failure posted before the previous one was taken replaces it.
void Ttcp_connection_win32::connect_failed(Tfailure why) {
    {
        std::lock_guard lock(failure_lock);
        connect_failure = std::move(why);
        connect_failure_new = true;
    }
    post_notification(this, LINK_FAILED);
}

// Hands out each stored failure once; false when none has been stored since the last take.
bool Ttcp_connection_win32::take_connect_failure(Tfailure& why) {
    std::lock_guard lock(failure_lock);
    if (!connect_failure_new) return false;
    connect_failure_new = false;
    why = connect_failure;
    return true;
}

// Tries every address getaddrinfo returns, in order, with a non-blocking socket, until one
// connects or a stop or terminate request arrives. For example, if the IPv6 address refuses,
// last_error becomes ECONNREFUSED and the IPv4 address is tried next.
bool Ttcp_connection_win32::open_socket(bool& aborted, Tfailure& why) {
    aborted = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo* list = nullptr;
    // An unparsed port reaches here as 0, which gives "no TCP port 0".
    if (port <= 0 || port > 65535) {
        why = {Tfailure_kind::other, "no TCP port " + std::to_string(port),
               "give HOST:PORT with a port from 1 to 65535"};
        return false;
    }
    if (const int gai = getaddrinfo(host.data(), service, &hints, &list); gai != 0) {
        why = host_lookup_failure(host.data(), gai);
        return false;
    }

    bool connected = false;
    // Holds the error of the latest failed attempt; it is what tcp_connect_failure reports.
    int last_error = ECONNREFUSED;
    for (addrinfo* ai = list; ai != nullptr && !connected && !aborted; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno != EINPROGRESS) last_error = errno;
        if (r != 0 && errno == EINPROGRESS) {
            // Wait for the connect, watching for a stop or terminate request meanwhile.
            for (;;) {
                pollfd pfd[2] = {{fd, POLLOUT, 0}, {tx_events.descriptor(), POLLIN, 0}};
                // No timeout: only the connect finishing or a request ends this wait.
                const int p = ::poll(pfd, 2, -1);
                if (p < 0 && errno == EINTR) continue;
                if (p > 0 && (pfd[1].revents & POLLIN)) {
                    // A stop or terminate request stays for the loop of run_tx; a send request
                    // while not connected is ignored (taking it keeps this wait from spinning).
                    const std::uint32_t ev = tx_events.take();
                    if (ev & (TX_STOP | TX_TERMINATE)) {
                        // The stop and terminate bits are put back for run_tx's next pass; any
                        // other bits taken here are dropped.
                        tx_events.signal(ev & (TX_STOP | TX_TERMINATE));
                        aborted = true;
                        break;
                    }
                }
                if (p > 0 && pfd[0].revents != 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    // SO_ERROR gives the outcome of the non-blocking connect; 0 means it
                    // succeeded.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    r = error == 0 ? 0 : -1;
                    if (error != 0) last_error = error;
                    break;
                }
            }
        }
        if (r == 0 && !aborted) {
            // Stored under the lock because close_socket and run_rx read the descriptor from other
            // threads.
            std::lock_guard lock(socket_lock);
            socket_fd = fd;
            connected = true;
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    // An aborted connect leaves why unset; run_tx reports it as LINK_DISCONNECTED instead.
    if (!connected && !aborted) why = tcp_connect_failure(host.data(), port, last_error);
    return connected;
}

// Sends all tx_len bytes, looping over partial sends; false with no socket, on a send error, or
// when a stop or terminate request is pending. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
bool Ttcp_connection_win32::send_block() {
    int fd;
    {
        std::lock_guard lock(socket_lock);
        fd = socket_fd;
    }
    if (fd < 0) return false;
    int sent = 0;
    while (sent < tx_len) {
        const ssize_t k = ::send(fd, tx_block.data() + sent,
                                 static_cast<std::size_t>(tx_len - sent), MSG_NOSIGNAL);
        if (k > 0) {
            sent += static_cast<int>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Only a stop or terminate request can be waiting here (no second block, no
            // connect while connected): a peer that reads nothing never outlasts a close.
            pollfd pfd[2] = {{fd, POLLOUT, 0}, {tx_events.descriptor(), POLLIN, 0}};
            ::poll(pfd, 2, 1000);
            // peek leaves the bits pending, so run_tx closes the socket on its next pass.
            if (tx_events.peek() & (TX_STOP | TX_TERMINATE)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Closes the socket only after the receiver has released it (rx_using_socket false) or after
// SOCKET_RELEASE_WAIT, whichever comes first.
void Ttcp_connection_win32::close_socket(bool shut_down) {
    std::unique_lock lock(socket_lock);
    if (socket_fd < 0) return;
    // Shutting down wakes a receiver waiting on the socket; it then lets go of it.
    if (shut_down || rx_using_socket) ::shutdown(socket_fd, SHUT_RDWR);
    // The wake-up makes the receiver's poll return through its event descriptor.
    rx_events.signal(RX_WAKE);
    // wait_for releases socket_lock, so run_rx can clear rx_using_socket and notify.
    socket_cv.wait_for(lock, SOCKET_RELEASE_WAIT, [&] { return !rx_using_socket; });
    ::close(socket_fd);
    socket_fd = -1;
}

void Ttcp_connection_win32::run_tx() {
    tx_busy.store(false);
    bool ending = false;
    while (!ending) {
        // The wait result is used only in the trace.
        const bool woke = tx_events.wait(-1);
        const std::uint32_t ev = tx_events.take();
        if (traced(TCP_VERBOSE_TRACE))
            log_printf("Ttcp_connection_win32::run_tx - wait_status=%u", woke ? ev : 0u);

        if (ev & TX_TERMINATE) {
            bool had_socket;
            {
                std::lock_guard lock(socket_lock);
                had_socket = socket_fd >= 0;
            }
            if (had_socket) {
                in_use.store(TCP_DISCONNECTING);
                close_socket(true);
                in_use.store(TCP_NOT_CONNECTED);
                // Traced before it is posted, so the line precedes what the event causes.
                if (traced(TCP_VERBOSE_TRACE))
                    log_printf("Ttcp_connection_win32::run_tx(1) - TCP_CONNECTION_DISCONNECTED");
                post_notification(this, LINK_DISCONNECTED);
            }
            ending = true;
        }
        // A connect is carried out only while the state is still TCP_CONNECTING; a socket already
        // open counts as success.
        if ((ev & TX_CONNECT) && !ending && in_use.load() == TCP_CONNECTING) {
            bool exists;
            {
                std::lock_guard lock(socket_lock);
                exists = socket_fd >= 0;
            }
            bool aborted = false;
            Tfailure why;
            if (exists || open_socket(aborted, why)) {
                // The state changes before the event, so a listener that sends at once is
                // served.
                in_use.store(TCP_CONNECTED);
                tx_busy.store(false);
                post_notification(this, LINK_CONNECTED);
                // Reading starts only once the connection is made and announced.
                rx_events.signal(RX_READ_ENABLE);
            } else if (aborted) {
                // Closed while the connect was under way: the close is reported like any other.
                in_use.store(TCP_NOT_CONNECTED);
                post_notification(this, LINK_DISCONNECTED);
            } else {
                in_use.store(TCP_NOT_CONNECTED);
                connect_failed(std::move(why));
            }
        }
        // A send request is dropped unless connected.
        if ((ev & TX_SEND) && !ending && in_use.load() == TCP_CONNECTED) {
            if (traced(TCP_VERBOSE_TRACE)) trace_block("TX", tx_block.data(), tx_len);
            const bool ok = send_block();
            tx_busy.store(false);
            if (ok) {
                post_notification(this, LINK_DATA_SENT);
            } else {
                // The stop bit is taken on the next pass, so a failed send gives LINK_FAILED first
                // and LINK_DISCONNECTED after it.
                tx_events.signal(TX_STOP);
                post_notification(this, LINK_FAILED);
            }
        }
        // A stop request while not connected does nothing; connect clears a stale one before it
        // starts.
        if ((ev & TX_STOP) && in_use.load() == TCP_CONNECTED) {
            // Wakes a receiver blocked in poll before the state leaves TCP_CONNECTED, so it drops
            // what it was doing.
            rx_events.signal(RX_WAKE);
            in_use.store(TCP_DISCONNECTING);
            if (traced(TCP_VERBOSE_TRACE))
                log_printf("Ttcp_connection_win32::run_tx - hStopTxEvent");
            close_socket(true);
            in_use.store(TCP_NOT_CONNECTED);
            if (traced(TCP_VERBOSE_TRACE))
                log_printf("tcp_connection_win32::run_tx(3) - TCP_CONNECTION_DISCONNECTED");
            post_notification(this, LINK_DISCONNECTED);
        }
    }
    if (traced(TCP_VERBOSE_TRACE)) log_printf("Ttcp_connection_win32::run_tx - terminated");
    tx_thread_running.store(false);
}

// Each RX_READ_ENABLE gives one read attempt; a timeout or a wake-up re-signals it, while a
// received block waits for dataHasBeenRead to signal the next one.
void Ttcp_connection_win32::run_rx() {
    bool ending = false;
    while (!ending) {
        const bool woke = rx_events.wait(-1);
        const std::uint32_t ev = rx_events.take();
        if (traced(TCP_VERBOSE_TRACE))
            log_printf("Ttcp_connection_win32::run_rx - wait_status=%u", woke ? ev : 0u);
        if (ev & RX_TERMINATE) ending = true;
        // A terminate ends the loop even when it arrives together with a read request.
        if (!(ev & RX_READ_ENABLE) || ending || in_use.load() != TCP_CONNECTED) continue;

        rx_count.store(0, std::memory_order_release);
        int fd;
        {
            std::lock_guard lock(socket_lock);
            fd = socket_fd;
            // Marks the descriptor as in use, so close_socket waits before closing it.
            if (fd >= 0) rx_using_socket = true;
        }
        bool end_of_reception = fd < 0;
        bool retry = false;
        int n = 0;
        if (fd >= 0) {
            pollfd pfd[2] = {{fd, POLLIN, 0}, {rx_events.descriptor(), POLLIN, 0}};
            int p;
            do {
                // After RX_POLL_MS without data the attempt is retried, so the state is looked at
                // again every 10 s.
                p = ::poll(pfd, 2, RX_POLL_MS);
            } while (p < 0 && errno == EINTR);
            // The state is checked after the poll, so a close begun meanwhile discards whatever
            // the poll returned.
            if (in_use.load() != TCP_CONNECTED) {
                // Closed from our side meanwhile: nothing more to receive, nothing to report.
            } else if (p == 0) {
                retry = true;
            } else if (p < 0) {
                end_of_reception = true;
            } else if (pfd[0].revents != 0) {
                // recv returning 0 means the peer closed its side, which ends reception.
                const ssize_t k = ::recv(fd, rx_buffer.data(), rx_buffer.size(), 0);
                if (k > 0)
                    n = static_cast<int>(k);
                else if (k < 0 && (errno == EAGAIN || errno == EINTR))
                    retry = true;
                else if (in_use.load() == TCP_CONNECTED)
                    end_of_reception = true;
            } else {
                // The request bits stay pending in rx_events and are taken on the next pass
                // together with the re-signalled read.
                retry = true; // woken by a request: handle it, then receive again
            }
            {
                std::lock_guard lock(socket_lock);
                rx_using_socket = false;
            }
            // Notifying after the lock is released lets close_socket's wait see the cleared flag.
            socket_cv.notify_all();
        }
        if (retry) {
            // The read is re-requested instead of looping here, so a terminate arriving meanwhile
            // is taken first.
            rx_events.signal(RX_READ_ENABLE);
            continue;
        }
        if (n > 0) {
            // rx_count is published before the event, so a listener calling received() sees the
            // whole block.
            rx_count.store(n, std::memory_order_release);
            if (traced(TCP_VERBOSE_TRACE)) trace_block("RX", rx_buffer.data(), n);
            post_notification(this, LINK_DATA_ARRIVAL);
        } else if (end_of_reception) {
            post_notification(this, LINK_RX_END);
            // The sender then closes the socket, and LINK_DISCONNECTED follows LINK_RX_END.
            tx_events.signal(TX_STOP);
        }
    }
    if (traced(TCP_VERBOSE_TRACE)) log_printf("Ttcp_connection_win32::run_rx - terminated");
    rx_thread_running.store(false);
}

// ---------------------------------------------------------------------------------------------

Ttcp_connection::Ttcp_connection() : backend(std::make_unique<Ttcp_connection_win32>()) {
    backend->set_listener(this, false);
}

Ttcp_connection::~Ttcp_connection() {
    stop();
}

// An unparsable port leaves 0 and a missing address gives an empty host; both fail inside the back
// end. The result always comes later as an event, never from the return value.
bool Ttcp_connection::open(const Tline_configuration& line) {
    std::int32_t tcp_port = 0;
    parse_int(line.port.c_str(), tcp_port);
    connect(line.ip_address ? line.ip_address->c_str() : "", tcp_port);
    return false;
}

// A close while still connecting abandons the connect: open_socket aborts and LINK_DISCONNECTED
// follows.
Tbyte_link::Tclosing Ttcp_connection::close() {
    const std::uint8_t use = is_in_use();
    if (use == TCP_NOT_CONNECTED) return Tclosing::already_closed;
    disconnect();
    return use == TCP_CONNECTING ? Tclosing::abandoning_open : Tclosing::closing;
}

void Ttcp_connection::connect(const char* host, int port) {
    // Cleared, so a failure stored by an earlier open is not reported for this one.
    open_failure.clear();
    if (!backend) {
        open_failure = {Tfailure_kind::other, "no TCP back end", {}};
        post_notification(this, LINK_FAILED);
        return;
    }
    // verbose is passed on at each call, since it may have changed since the last one.
    backend->set_verbose(verbose);
    backend->connect(host, port);
}

void Ttcp_connection::disconnect() {
    if (backend) backend->disconnect();
}

bool Ttcp_connection::sendData(const std::uint8_t* data, int len) {
    if (!backend) {
        post_notification(this, LINK_FAILED);
        return true;
    }
    backend->set_verbose(verbose);
    return backend->sendData(data, len);
}

std::span<const std::uint8_t> Ttcp_connection::received() const {
    if (!backend) return {};
    return backend->received();
}

void Ttcp_connection::dataHasBeenRead() {
    if (!backend) return;
    backend->set_verbose(verbose);
    backend->dataHasBeenRead();
}

std::uint8_t Ttcp_connection::is_in_use() const {
    return backend ? backend->is_in_use() : TCP_NOT_CONNECTED;
}

void Ttcp_connection::stop() {
    if (backend) backend->stop();
}

const char* Ttcp_connection::event_name(int code) {
    switch (code) {
    case LINK_CONNECTED:
        return "TCP_CONNECTION_CONNECTED";
    case LINK_FAILED:
        return "TCP_CONNECTION_ERROR";
    case LINK_DATA_SENT:
        return "TCP_CONNECTION_DATA_SENT";
    case LINK_DATA_ARRIVAL:
        return "TCP_CONNECTION_DATA_ARRIVAL";
    case LINK_RX_END:
        return "TCP_CONNECTION_RX_END";
    case LINK_DISCONNECTED:
        return "TCP_CONNECTION_DISCONNECTED";
    default:
        return TeventResource::event_name(code);
    }
}

void Ttcp_connection::OnNotification(TeventResource* source, int code) {
    // The reason is copied into open_failure before the listener sees LINK_FAILED; when none is
    // stored, as for a refused send, open_failure keeps its previous value.
    if (code == LINK_FAILED && backend && source == backend.get())
        backend->take_connect_failure(open_failure);
    // Events from the back end are re-posted with this object as their source.
    if ((source == this || source == backend.get()) && listener != nullptr)
        listener->OnNotification(this, code);
}
