/*
 * Drives a serial device through one worker thread per open port. open_port opens and locks the
 * terminal, applies the line settings and starts run_io, which polls the device and a wake-up
 * descriptor and posts connect, data arrival, data sent, ring, carrier and disconnect
 * notifications. The caller's thread reaches the worker only through request bits and atomics
 * (tx_in_progress, rx_count, rx_size, running), and reaches the port descriptor only under
 * port_lock. close_port stops the worker and parks it in ending until it can be joined.
 * Tserial_resource wraps the back end, keeps the failure of the last open and passes the back
 * end's events to its own listener.
 */
#include "transport/serial_resource.h"

#include "framework/log.h"
#include "transport/line_configuration.h"
#include "transport/link_failures.h"
#include "transport/wake_signal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Requests to the worker.
constexpr std::uint32_t REQ_STOP = 1u << 0;
constexpr std::uint32_t REQ_RX_START = 1u << 1;
constexpr std::uint32_t REQ_TX_START = 1u << 2;
constexpr std::uint32_t REQ_LINE_CHECK = 1u << 3;

// Idle wait of the worker; with line events on, the status lines are read this often.
constexpr int IDLE_WAIT_MS = 5000;
constexpr int LINE_POLL_MS = 100;
// How long close_port waits for the worker to finish before parking it unjoined.
constexpr auto CLOSE_WAIT = std::chrono::milliseconds(500);

} // namespace

// Only the listed rates are accepted. For example, 14400 is not in the table and makes the open
// fail with a line settings error.
bool speed_for(std::uint32_t baud, speed_t& speed) {
    static constexpr struct {
        std::uint32_t baud;
        speed_t speed;
    } table[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& e : table)
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    return false;
}

// parity 1 is odd, 2 is even, anything else is none. Data bits must be 5 to 8 and stop bits 1 or
// 2; anything else returns false, with tio already partly changed.
bool build_line_settings(termios& tio, std::uint32_t baud, int parity, int data_bits, int flow,
                         int stop_bits) {
    speed_t speed{};
    if (!speed_for(baud, speed)) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD; // carrier is watched by the worker, it never hangs us up
    // Clearing these first means only the bits chosen below stay set, whatever the port had
    // before.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    switch (data_bits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    case 8:
        tio.c_cflag |= CS8;
        break;
    default:
        return false;
    }
    if (stop_bits == 2)
        tio.c_cflag |= CSTOPB;
    else if (stop_bits != 1)
        return false;
    if (parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        tio.c_cflag |= PARENB;
    // Software flow control is off unless chosen, so flow-control characters pass through as data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow == SERIAL_FLOW_RTS_CTS) tio.c_cflag |= CRTSCTS;
    if (flow == SERIAL_FLOW_XON_XOFF) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return true;
}

namespace {

// RTS and DTR by flow kind. A pseudo-terminal has no such lines: failures are ignored.
void apply_lines(int fd, int flow) {
    int on = 0;
    int off = 0;
    switch (flow) {
    case SERIAL_FLOW_RTS_CTS:
        on = TIOCM_DTR; // RTS is driven by the handshake
        break;
    case SERIAL_FLOW_RTS_OFF:
        on = TIOCM_DTR;
        off = TIOCM_RTS;
        break;
    case SERIAL_FLOW_RTS_DTR_OFF:
        off = TIOCM_RTS | TIOCM_DTR;
        break;
    default:
        // Every other flow kind, SERIAL_FLOW_NONE and XON/XOFF among them, raises both RTS and
        // DTR.
        on = TIOCM_RTS | TIOCM_DTR;
        break;
    }
    // TIOCMBIS raises the given lines and TIOCMBIC lowers them; their results are ignored.
    if (on != 0) ioctl(fd, TIOCMBIS, &on);
    if (off != 0) ioctl(fd, TIOCMBIC, &off);
}

} // namespace

// Holds the thread of one open port, the descriptor it owns and the done flag that close_port
// waits on. It lives on the heap, so the reference the thread captured stays valid while the
// unique_ptr moves from current to ending.
struct Tserial_resource_win32::Tworker {
    Twake_signal requests;
    bool line_events = false;
    int fd = -1;
    std::thread thread;
    std::mutex done_lock;
    std::condition_variable done_cv;
    bool done = false;
};

Tserial_resource_win32::Tserial_resource_win32(Tserial_resource& owner) : owner(owner) {}

// Stops the worker and waits for every parked one before clearing port_fd; normally the worker has
// already closed the descriptor itself.
Tserial_resource_win32::~Tserial_resource_win32() {
    close_port();
    join_finished_workers(true);
    std::lock_guard lock(port_lock);
    if (port_fd >= 0) ::close(port_fd);
    port_fd = -1;
}

// When a status source has been set, it replaces the TIOCMGET query.
bool Tserial_resource_win32::read_lines(int fd, int& bits) {
    if (Tline_status_source* source = status_source.load(std::memory_order_acquire))
        return source->read_status(fd, bits);
    return ioctl(fd, TIOCMGET, &bits) == 0;
}

std::uint32_t Tserial_resource_win32::open_port(const char* port_name, std::uint32_t baud,
                                                int parity, int data_bits, bool line_events,
                                                int flow, int stop_bits, Tfailure& why) {
    if (port_name == nullptr || port_name[0] == '\0') {
        why = {Tfailure_kind::no_such_device, "no serial device given",
               "name the device, e.g. /dev/ttyUSB0 (lumenoctl ports lists them)"};
        return SERIAL_ERROR_NO_PORT_NAME;
    }

    // A port still open from an earlier call: its worker is stopped first (never left running
    // beside the new one, never stopping the new one later).
    close_port();
    // A parked worker still holds its descriptor and flock, so without this wait the open below
    // could fail with EBUSY.
    join_finished_workers(true);

    std::uint32_t errors = 0;
    const int fd = ::open(port_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = serial_open_failure(port_name, errno);
        return SERIAL_ERROR_OPEN;
    }
    // Every refusal after the open closes fd and reports its errno the same way as a failed open,
    // returning SERIAL_ERROR_OPEN.
    auto refuse = [&](int error) {
        ::close(fd);
        why = serial_open_failure(port_name, error);
        return SERIAL_ERROR_OPEN;
    };
    if (!isatty(fd)) return refuse(ENOTTY);
    // Not shared with a second opener: the terminal refuses further opens (except to root),
    // and the lock tells another lumeno (root included) that the port is taken.
    ioctl(fd, TIOCEXCL);
    // LOCK_NB makes a held lock fail at once with EBUSY instead of blocking the caller.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(EBUSY);

    termios tio{};
    // errors collects one bit per failed check, and why keeps the text of the last one.
    if (tcgetattr(fd, &tio) != 0) {
        errors |= SERIAL_ERROR_TIMEOUTS;
        why = {Tfailure_kind::line_settings,
               std::string("cannot read the line settings of ") + port_name,
               {}};
    } else if (!build_line_settings(tio, baud, parity, data_bits, flow, stop_bits) ||
               tcsetattr(fd, TCSANOW, &tio) != 0) {
        // Reached by a rate outside the table, by 9 data bits, or when tcsetattr refuses the
        // settings.
        errors |= SERIAL_ERROR_LINE_SETTINGS;
        why = {Tfailure_kind::line_settings,
               std::string(port_name) + " does not take the line settings " + std::to_string(baud) +
                   " baud, " + std::to_string(data_bits) + " data bits, parity " +
                   std::to_string(parity) + ", " + std::to_string(stop_bits) + " stop bits",
               "choose a standard baud rate (9600 ... 115200)"};
    }
    // RTS and DTR are driven only once the settings have been taken.
    if (errors == 0) apply_lines(fd, flow);
    // Only a port opened for line events must answer a status query; a device without status lines
    // fails here rather than later in the worker.
    if (errors == 0 && line_events) {
        int bits = 0;
        if (!read_lines(fd, bits)) {
            errors |= SERIAL_ERROR_LINE_EVENTS;
            why = {Tfailure_kind::line_settings,
                   std::string("the modem status lines of ") + port_name + " cannot be read",
                   "a modem line needs a port with carrier detect"};
        }
    }

    auto worker = std::make_unique<Tworker>();
    if (!worker->requests.valid()) {
        errors |= SERIAL_ERROR_EVENT_OBJECT;
        why = {Tfailure_kind::other, "no wake-up descriptor for the serial worker", {}};
    }
    // On any error nothing runs: fd is closed, current stays empty and the mask is returned.
    if (errors != 0) {
        ::close(fd);
        return errors;
    }
    // Drops bytes queued before this open, so the first read sees only fresh data.
    tcflush(fd, TCIOFLUSH);
    {
        std::lock_guard lock(port_lock);
        port_fd = fd;
    }
    worker->fd = fd;
    worker->line_events = line_events;
    // These are set before the thread starts, so is_running is already true on return and a
    // sendData right after is accepted.
    tx_in_progress.store(false);
    rx_count.store(0);
    running.store(true, std::memory_order_release);
    Tworker& w = *worker;
    current = std::move(worker);
    w.thread = std::thread([this, &w] { run_io(w); });
    // 0 means the port is open. LINK_CONNECTED then comes from the worker thread.
    return 0;
}

void Tserial_resource_win32::close_port() {
    if (!current) return;
    Tworker& w = *current;
    w.requests.signal(REQ_STOP);
    {
        std::unique_lock lock(w.done_lock);
        // Waits at most CLOSE_WAIT. A worker that takes longer is parked anyway and joined later
        // by a call with wait true.
        w.done_cv.wait_for(lock, CLOSE_WAIT, [&] { return w.done; });
    }
    // From here on current is empty, so sendData, rx_restart and line_status_changed no longer
    // reach this worker.
    ending.push_back(std::move(current));
    join_finished_workers(false);
}

// With wait false only finished workers are joined; with wait true every parked one is, and the
// call blocks until each has ended.
void Tserial_resource_win32::join_finished_workers(bool wait) {
    for (auto it = ending.begin(); it != ending.end();) {
        Tworker& w = **it;
        bool done;
        {
            std::lock_guard lock(w.done_lock);
            done = w.done;
        }
        if (done || wait) {
            if (w.thread.joinable()) w.thread.join();
            it = ending.erase(it);
        } else {
            ++it;
        }
    }
}

// Changes only the speed and keeps the other settings. port_lock stops the worker from closing the
// descriptor during this call. Returns false when no port is open, the rate is not in the table or
// the terminal refuses.
bool Tserial_resource_win32::set_baud_rate(std::uint32_t baud) {
    std::lock_guard lock(port_lock);
    if (port_fd < 0) return false;
    speed_t speed{};
    termios tio{};
    if (!speed_for(baud, speed) || tcgetattr(port_fd, &tio) != 0) return false;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(port_fd, TCSANOW, &tio) == 0;
}

void Tserial_resource_win32::set_read_size(int n) {
    // For example, 0 becomes 1 and anything above SERIAL_MAX_SIZE becomes SERIAL_MAX_SIZE. The
    // worker reads this value before each read.
    rx_size.store(std::clamp(n, 1, SERIAL_MAX_SIZE), std::memory_order_release);
}

bool Tserial_resource_win32::sendData(const std::uint8_t* data, int len, bool& busy,
                                      bool& too_long) {
    // Returns true when the block is refused: busy while an earlier block is still being written,
    // too_long above SERIAL_MAX_SIZE, or no running port. busy and too_long tell the wrapper what
    // to log.
    busy = tx_in_progress.load(std::memory_order_acquire);
    too_long = len > SERIAL_MAX_SIZE;
    if (busy || too_long || data == nullptr || len < 0 || !current || !is_running()) return true;
    // The bytes are copied, so the caller may reuse its buffer at once. tx_in_progress is set
    // before the signal, so a second block is refused until this one is sent.
    std::memcpy(tx_buffer.data(), data, static_cast<std::size_t>(len));
    tx_len = len;
    tx_in_progress.store(true, std::memory_order_release);
    current->requests.signal(REQ_TX_START);
    return false;
}

// Clears the last chunk's count and asks the worker for the next chunk. The worker ignores the
// request while a read is still pending.
void Tserial_resource_win32::rx_restart() {
    rx_count.store(0, std::memory_order_release);
    if (current) current->requests.signal(REQ_RX_START);
}

void Tserial_resource_win32::set_line_status_source(Tline_status_source* source) {
    status_source.store(source, std::memory_order_release);
}

void Tserial_resource_win32::line_status_changed() {
    if (current) current->requests.signal(REQ_LINE_CHECK);
}

void Tserial_resource_win32::run_io(Tworker& w) {
    const int fd = w.fd;
    bool stop = false;
    // Reading starts at once, so the first chunk needs no rx_restart.
    bool rx_pending = true; // the first read starts at once
    int rx_got = 0;
    bool tx_writing = false;
    int tx_done = 0;
    int lines = 0;
    // While lines_known is false, the first successful check_lines only records a baseline and
    // posts nothing.
    bool lines_known = w.line_events && read_lines(fd, lines);
    // A carrier already present when the port opens is reported once, just before the port is
    // reported open: a listener that checks the carrier on LINK_CONNECTED (a modem still on
    // line before dialling) has always seen it by then.
    if (lines_known && (lines & TIOCM_CAR)) post_notification(this, SERIAL_CD_ON);
    post_notification(this, LINK_CONNECTED);

    // Ring is reported only on its rising edge, carrier on every change either way. For example,
    // carrier going off then on posts SERIAL_CD_OFF then SERIAL_CD_ON.
    auto check_lines = [&] {
        int now = 0;
        if (!read_lines(fd, now)) return;
        if (lines_known) {
            if ((now & TIOCM_RNG) && !(lines & TIOCM_RNG)) post_notification(this, SERIAL_RING);
            if ((now ^ lines) & TIOCM_CAR)
                post_notification(this, (now & TIOCM_CAR) ? SERIAL_CD_ON : SERIAL_CD_OFF);
        }
        lines = now;
        lines_known = true;
    };

    while (!stop) {
        pollfd pfd[2] = {{w.requests.descriptor(), POLLIN, 0}, {fd, 0, 0}};
        if (rx_pending) pfd[1].events |= POLLIN;
        if (tx_writing) pfd[1].events |= POLLOUT;
        // With line events the loop wakes every 100 ms to read the status lines, which raise no
        // descriptor event. Otherwise it sleeps up to 5 s between requests.
        const int r = ::poll(pfd, 2, w.line_events ? LINE_POLL_MS : IDLE_WAIT_MS);
        // Any poll error other than EINTR ends the worker through the shutdown below.
        if (r < 0 && errno != EINTR) break;

        // The bits are handled as stop, read start, write start. A stop still lets this pass
        // finish its reading and writing.
        const std::uint32_t req = w.requests.take();
        if (req & REQ_STOP) stop = true;
        // A read start while a read is pending is ignored, so the bytes gathered so far are kept.
        if ((req & REQ_RX_START) && !rx_pending) {
            rx_pending = true;
            rx_got = 0;
        }
        if (req & REQ_TX_START) {
            tx_writing = true;
            tx_done = 0;
        }

        // A time-out or EINTR counts as no event on the device.
        const short ev = r > 0 ? pfd[1].revents : 0;
        if (rx_pending && (ev & POLLIN)) {
            // A chunk is complete once want bytes are in. With a read size of 32 and reads of 10,
            // 10 and 12 bytes, LINK_DATA_ARRIVAL is posted after the third with rx_count 32, and
            // reading pauses until rx_restart.
            const int want = std::min(rx_size.load(std::memory_order_acquire), SERIAL_MAX_SIZE);
            const ssize_t k =
                ::read(fd, rx_buffer.data() + rx_got, static_cast<std::size_t>(want - rx_got));
            if (k > 0) {
                rx_got += static_cast<int>(k);
                if (rx_got >= want) {
                    rx_pending = false;
                    rx_count.store(rx_got, std::memory_order_release);
                    post_notification(this, LINK_DATA_ARRIVAL);
                }
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                stop = true; // hang-up or the device went away
            }
        }
        if (tx_writing && (ev & POLLOUT)) {
            const ssize_t k =
                ::write(fd, tx_buffer.data() + tx_done, static_cast<std::size_t>(tx_len - tx_done));
            if (k >= 0) {
                tx_done += static_cast<int>(k);
            } else if (errno != EAGAIN && errno != EINTR) {
                stop = true;
            }
            // After a partial write the rest goes out on the next POLLOUT. The block counts as
            // sent only when all tx_len bytes are out.
            if (!stop && tx_done >= tx_len) {
                tx_writing = false;
                tx_in_progress.store(false, std::memory_order_release);
                post_notification(this, LINK_DATA_SENT);
            }
        }
        if (tx_writing && tx_len == 0) { // an empty block completes at once
            tx_writing = false;
            tx_in_progress.store(false, std::memory_order_release);
            post_notification(this, LINK_DATA_SENT);
        }
        // A hang-up or error on the device ends the worker even with no read or write pending.
        if (ev & (POLLHUP | POLLERR | POLLNVAL)) stop = true;
        if (w.line_events && !stop) check_lines();
    }

    // running goes false first, so new sends are refused. The descriptor is closed under port_lock
    // so set_baud_rate never uses it after the close, and port_fd is cleared only if it still
    // names this worker's descriptor.
    running.store(false, std::memory_order_release);
    {
        std::lock_guard lock(port_lock);
        if (port_fd == fd) port_fd = -1;
        tcflush(fd, TCIOFLUSH); // never wait on a drain that a dead line cannot finish
        ::close(fd);
    }
    // A write cut off by the close no longer blocks later sends. LINK_DISCONNECTED is posted
    // before done is set, so close_port returns only after it.
    tx_in_progress.store(false, std::memory_order_release);
    post_notification(this, LINK_DISCONNECTED);
    {
        std::lock_guard lock(w.done_lock);
        w.done = true;
    }
    w.done_cv.notify_all();
}

// Only events this back end posted itself reach the owner.
void Tserial_resource_win32::OnNotification(TeventResource* source, int code) {
    if (source == this) owner.OnNotification(this, code);
}

// ---------------------------------------------------------------------------------------------

Tserial_resource::Tserial_resource() : backend(std::make_unique<Tserial_resource_win32>(*this)) {
    // This object becomes the back end's listener; OnNotification below passes the events on.
    backend->set_listener(this, false);
}

Tserial_resource::~Tserial_resource() {
    // Stops the worker before the back end is destroyed; the back end's destructor then joins it.
    if (backend) backend->close_port();
    backend.reset();
}

std::uint32_t Tserial_resource::open_port(const char* port_name, std::uint32_t baud, int parity,
                                          int data_bits, bool line_events, int flow,
                                          int stop_bits) {
    // Cleared first, so open_failure always describes this call.
    open_failure.clear();
    if (!backend) {
        open_failure = {Tfailure_kind::other, "no serial back end", {}};
        return SERIAL_ERROR_NO_BACKEND;
    }
    return backend->open_port(port_name, baud, parity, data_bits, line_events, flow, stop_bits,
                              open_failure);
}

bool Tserial_resource::open(const Tline_configuration& line) {
    // Uses fixed framing: no parity, 8 data bits, 1 stop bit, no flow control. Line events are on
    // only for a modem line. Returns true when open_port reported any error bit.
    return open_port(line.port.c_str(), line.baudrate, 0, 8, line.type == MODEM_LINE_MODEM,
                     SERIAL_FLOW_NONE, 1) != 0;
}

Tbyte_link::Tclosing Tserial_resource::close() {
    // already_closed means no LINK_DISCONNECTED will follow; closing means the worker posts it as
    // it ends.
    if (!is_running()) return Tclosing::already_closed;
    close_port();
    return Tclosing::closing;
}

void Tserial_resource::close_port() {
    if (backend) backend->close_port();
}

bool Tserial_resource::is_running() const {
    return backend && backend->is_running();
}

bool Tserial_resource::set_baud_rate(std::uint32_t baud) {
    return backend && backend->set_baud_rate(baud);
}

void Tserial_resource::set_read_size(int n) {
    if (backend) backend->set_read_size(n);
}

// A missing back end counts as a refused block, like the back end's own refusals.
bool Tserial_resource::sendData(const std::uint8_t* data, int len) {
    if (!backend) return true;
    bool busy = false;
    bool too_long = false;
    const bool rejected = backend->sendData(data, len, busy, too_long);
    if (busy) log_printf("Tserial_resource::sendData rejected : tx_in_progress");
    if (too_long) log_printf("Tserial_resource::sendData rejected : size>SERIAL_MAX_SIZE");
    return rejected;
}

std::span<const std::uint8_t> Tserial_resource::received() const {
    if (!backend) return {};
    return backend->received();
}

void Tserial_resource::rx_restart() {
    if (backend) backend->rx_restart();
}

void Tserial_resource::set_line_status_source(Tline_status_source* source) {
    if (backend) backend->set_line_status_source(source);
}

void Tserial_resource::line_status_changed() {
    if (backend) backend->line_status_changed();
}

// Link codes get serial names; all other codes go to the base class.
const char* Tserial_resource::event_name(int code) {
    switch (code) {
    case LINK_CONNECTED:
        return "SERIAL_CONNECTED";
    case LINK_DISCONNECTED:
        return "SERIAL_DISCONNECTED";
    case LINK_DATA_SENT:
        return "SERIAL_DATA_SENT";
    case LINK_DATA_ARRIVAL:
        return "SERIAL_DATA_ARRIVAL";
    case SERIAL_RING:
        return "SERIAL_RING";
    case SERIAL_CD_ON:
        return "SERIAL_CD_ON";
    case SERIAL_CD_OFF:
        return "SERIAL_CD_OFF";
    default:
        return TeventResource::event_name(code);
    }
}

void Tserial_resource::OnNotification(TeventResource* source, int code) {
    // Events from this object or its back end go on to the listener, always with this object as
    // source; events from any other source are dropped.
    if ((source == this || source == backend.get()) && listener != nullptr)
        listener->OnNotification(this, code);
}
