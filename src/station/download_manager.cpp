/*
 * Downloads a range of station memory into a file, driven by a step machine that moves on
 * notifications. Data messages from the dispatcher are placed either in a per-block buffer with a
 * received-byte bitset (btp and slow_btp) or in a Tfast_transfer (fast_btp). The block path opens
 * the file, sends a stop and waits, then loops: it sets up a block, requests a segment, waits
 * periodically until it seems complete, re-requests the first hole, and writes the block once it
 * is whole. The fast path lets fast_pump write ready blocks, send due requests and arm the timer.
 * A stop or a write failure sends a stop and waits before the transfer ends.
 */
#include "station/download_manager.h"

#include "framework/log.h"
#include "framework/my_string.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "link/btp_codes.h"
#include "link/message_catalogue.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

// How often the rate and the remaining time are shown.
constexpr auto RATE_INTERVAL = std::chrono::milliseconds(250);

} // namespace

// Both buffers are heap-allocated with one entry per byte of a block; `have` marks which of the
// current block's bytes have arrived.
Tdownload_manager::Tdownload_manager()
    : data(std::make_unique<std::array<std::uint8_t, DOWNLOAD_BLOCK_SIZE>>()),
      have(std::make_unique<std::bitset<DOWNLOAD_BLOCK_SIZE>>()) {
    // The delay timer reports to this manager; its SEQUENCE_SUCCESS drives steps 105, 130, 300,
    // 901 and 902.
    delay.set_listener(this, false);
    delay.set_option("name", "download delay");
}

Tdownload_manager::~Tdownload_manager() {
    // The timer is stopped first, and a file still open (finish never ran) is closed.
    delay.stop();
    if (file) std::fclose(file);
}

void Tdownload_manager::set_dispatcher(Tmlp_dispatcher_interface* new_dispatcher,
                                       std::uint8_t new_destination) {
    dispatcher = new_dispatcher;
    // With no dispatcher, nothing is registered. Otherwise the BTP registration moves from the old
    // destination to the new one, so only that station's messages reach handle_arrival.
    if (!dispatcher) return;
    dispatcher->unregister_listener(this, MLP_PROTOCOL_BTP, destination);
    destination = new_destination;
    dispatcher->register_listener(this, MLP_PROTOCOL_BTP, destination);
}

bool Tdownload_manager::start_transfer(const char* path, std::uint32_t first_address,
                                       std::uint32_t size) {
    // While a transfer runs or a start is already posted, nothing changes and true is returned;
    // false means the request was accepted.
    if (state != 0 || start_posted) return true;
    total_size = size;
    start_address = first_address;
    // Never cut: a cut path names another file (the open reports a path that is too long).
    file_path = path ? std::string(path) : std::string();
    write_error.clear();
    start_posted = true;
    // The work itself begins in step 100 once EV_START comes back through OnNotification.
    post_notification(this, EV_START);
    return false;
}

namespace {

// The order in which download_protocol_named tries the names.
constexpr std::array<Tdownload_protocol, 3> PROTOCOLS{
    Tdownload_protocol::btp, Tdownload_protocol::slow_btp, Tdownload_protocol::fast_btp};

} // namespace

// Every protocol other than slow_btp and fast_btp is named "btp".
const char* download_protocol_name(Tdownload_protocol protocol) {
    switch (protocol) {
    case Tdownload_protocol::slow_btp:
        return "slow_btp";
    case Tdownload_protocol::fast_btp:
        return "fast_btp";
    default:
        return "btp";
    }
}

std::optional<Tdownload_protocol> download_protocol_named(std::string_view name) {
    for (const Tdownload_protocol protocol : PROTOCOLS) {
        const std::string_view known = download_protocol_name(protocol);
        // Only the given name is lowercased, against the lowercase known names, so "Fast_BTP"
        // gives fast_btp.
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            return protocol;
    }
    return std::nullopt;
}

std::optional<Tdownload_protocol> download_protocol_option(const char* owner, const char* value) {
    // A null value is treated as empty, which matches no name, so it is logged and nullopt is
    // returned.
    const char* text = value ? value : "";
    const auto named = download_protocol_named(text);
    if (!named)
        log_printf(
            "ERROR : %s : \"download_protocol\" is btp, slow_btp or fast_btp, \"%s\" ignored",
            owner, text);
    return named;
}

void Tdownload_manager::set_option(const char* name, const char* value) {
    if (name == nullptr) return;
    if (equals_nocase(name, "download_protocol")) {
        // An unknown value is logged and leaves the current protocol as it was.
        if (const auto named = download_protocol_option(get_option("name"), value))
            protocol = *named;
        return;
    }
    // download_block_size sets request_cap, which is handed to Tfast_transfer::begin when a
    // fast_btp transfer starts. Any other option goes to Tsequence.
    if (option_uint("download_block_size", name, value, request_cap)) return;
    Tsequence::set_option(name, value);
}

const char* Tdownload_manager::get_option(const char* name) {
    if (name != nullptr && equals_nocase(name, "download_protocol"))
        return download_protocol_name(protocol);
    if (name != nullptr && equals_nocase(name, "download_block_size")) {
        // The text is kept in a member so the returned pointer stays valid after the call.
        option_text = std::to_string(request_cap);
        return option_text.c_str();
    }
    return Tsequence::get_option(name);
}

void Tdownload_manager::release_operation() {
    fast.reset();
    // The pointer is cleared so later closes in open_file or the destructor skip it.
    if (file) std::fclose(file);
    file = nullptr;
}

// ---- data arrival -------------------------------------------------------------------------

void Tdownload_manager::handle_arrival() {
    const Tmlp_message* message = dispatcher->received_message();
    // Frames shorter than the overhead are ignored, but every received message is still released
    // at the end.
    if (message && message->len >= MLP_OVERHEAD) {
        if (verbose & DOWNLOAD_VERBOSE_FRAMES) {
            log_hex_dump(message->frame.data(), std::min<int>(message->len, MLP_FRAME_SIZE), 16);
            trace_message(message);
        }
        const std::uint32_t size = message->size();
        // A data message carries at least its 4-byte address; shorter ones are not data.
        if (size >= 4 && size <= MLP_MAX_PAYLOAD) {
            if (fast)
                fast_arrival(be32(message->payload()), message->payload() + 4, size - 4);
            else
                OnDataArrival(be32(message->payload()), message->payload() + 4, size - 4);
            if (progress) progress->progress_set(percent());
            report_rate(false);
            // In slow_btp each data message posts EV_SLOW_DATA, which ends the step 130 wait
            // early.
            if (protocol == Tdownload_protocol::slow_btp) post_notification(this, EV_SLOW_DATA);
        }
    }
    dispatcher->release_received();
}

void Tdownload_manager::OnDataArrival(std::uint32_t address, const std::uint8_t* bytes,
                                      std::uint32_t count) {
    // Nothing is stored without buffers or when there is nothing to download.
    if (!data || !have || total_size == 0) return;
    if (verbose & DOWNLOAD_VERBOSE_STEPS)
        log_printf("Tdownload_manager::OnDataArrival(%u,%u)", address, count);
    // Records the completion-check count at this arrival; completion_check uses it to estimate
    // bytes per wait.
    last_arrival_wait = waits;
    // The ends are summed in 64 bits so a block near the top of the 32-bit address space does not
    // wrap.
    const std::uint64_t block_end = std::uint64_t{position} + block_length;
    const std::uint64_t segment_end = std::uint64_t{segment_start} + segment_length;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t a = std::uint64_t{address} + i;
        // With position 1000 and block_length 4096, an address of 5096 or more, or one below 1000,
        // is dropped.
        if (a < position || a >= block_end) continue; // outside the current block
        const std::size_t index = static_cast<std::size_t>(a - position);
        // received counts distinct bytes: a repeated byte is overwritten but not counted again.
        if (!have->test(index)) ++received;
        (*data)[index] = bytes[i];
        have->set(index);
        // Only bytes of the current request tell how far it has come.
        if (a >= segment_start && a < segment_end)
            highest = std::max(highest, static_cast<std::uint32_t>(a - segment_start + 1));
    }
}

int Tdownload_manager::percent() const {
    if (total_size == 0) return 0;
    // 512 of 2048 bytes gives 25; the result is capped at 100.
    const std::uint64_t p = std::uint64_t{received} * 100 / total_size;
    return static_cast<int>(std::min<std::uint64_t>(p, 100));
}

// ---- fast_btp -------------------------------------------------------------------------------

void Tdownload_manager::fast_start() {
    // An earlier stream ends; a station that replaces a stream on a new request does not need
    // it, one that finishes the old stream first does.
    send_BTP_stop();
    // Each fast start gets a new Tfast_transfer; release_operation drops it.
    fast = std::make_unique<Tfast_transfer>();
    fast->begin(start_address, total_size, request_cap);
    // end_posted stops fast_pump from posting a second end or doing more work once the outcome is
    // set.
    end_posted = false;
    fast_pump();
}

void Tdownload_manager::fast_arrival(std::uint32_t address, const std::uint8_t* bytes,
                                     std::uint32_t count) {
    if (verbose & DOWNLOAD_VERBOSE_STEPS)
        log_printf("Tdownload_manager::OnDataArrival(%u,%u)", address, count);
    // The count returned by on_data is added to received, which feeds percent and the rate.
    received += fast->on_data(address, bytes, count, Tfast_transfer::clock::now());
    // Outside step 300 arrivals are still counted, but nothing is written or requested.
    if (state == 300) fast_pump();
}

// Writes the blocks that are complete, sends what is due and sets the timer for the next check.
// Runs on every arrival too: a timer only expires when the queue is empty, which a fast line
// never lets it be.
void Tdownload_manager::fast_pump() {
    if (end_posted) return;
    const auto now = Tfast_transfer::clock::now();
    fast->expire(now);
    while (const auto block = fast->ready_block()) {
        // Blocks are taken in order; each written block moves position forward and lowers
        // remaining by its size.
        if (!store(block->data(), block->size())) {
            // Nothing more can be kept: the stream is stopped rather than run to its end.
            end_posted = true;
            delay.stop();
            post_notification(this, EV_WRITE_FAILED);
            return;
        }
        const auto n = static_cast<std::uint32_t>(block->size());
        remaining -= n;
        position += n;
        fast->pop_block();
    }
    if (fast->complete()) {
        end_posted = true;
        delay.stop();
        post_notification(this, EV_GO_ON);
        return;
    }
    // Every due request is sent. The segment fields keep the last one, for logging and a stop.
    while (const auto request = fast->take_request(now)) {
        if (request->refetch != 0 && (verbose & DOWNLOAD_VERBOSE_STEPS))
            log_printf("INFO    : %s : hole detected, will retry (%d)", own_name(),
                       request->refetch);
        segment_start = request->first;
        segment_length = request->length;
        refetch_count = request->refetch;
        send_BTP_download(request->first, request->length);
    }
    if (fast->refetch_limit_reached()) {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s : hole detected, ERROR", own_name());
        end_posted = true;
        delay.stop();
        post_notification(this, EV_FAILURE);
        return;
    }
    const auto due = fast->next_check(now);
    // An armed timer that is already due at or before the next check is left running.
    if (delay.armed() && due >= timer_due) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    // A check 0.3 ms away waits 1 ms, and one two minutes away waits 60000 ms; the clamp keeps the
    // wait between 1 and 60000.
    const auto ms = static_cast<std::int32_t>(std::clamp<long long>(wait, 1, 60000));
    delay.stop();
    delay.start(ms);
    timer_due = now + std::chrono::milliseconds(ms);
}

void Tdownload_manager::report_rate(bool final) {
    if (!progress || total_size == 0) return;
    const auto now = Tfast_transfer::clock::now();
    // Shown at most every 250 ms, except for the final report.
    if (!final && now - rate_shown < RATE_INTERVAL) return;
    rate_shown = now;
    const double seconds = std::chrono::duration<double>(now - transfer_began).count();
    if (seconds <= 0.0) return;
    const double rate = received / seconds;
    const std::int32_t left =
        rate > 0.0 ? static_cast<std::int32_t>(std::ceil((total_size - received) / rate)) : -1;
    progress->progress_rate(static_cast<std::uint32_t>(rate), left);
}

// ---- messages -------------------------------------------------------------------------------

void Tdownload_manager::send(const std::uint8_t* payload, std::size_t n) {
    if (!dispatcher) return;
    Tmlp_message message;
    // Addressed to the station the manager is registered for, so the dispatcher finds the slot.
    build_message(message, destination, MLP_ADDRESS_PC, MLP_PROTOCOL_BTP, payload, n);
    if (verbose & DOWNLOAD_VERBOSE_FRAMES) trace_message(&message);
    dispatcher->sendMessage(this, &message);
}

void Tdownload_manager::send_BTP_download(std::uint32_t first, std::uint32_t length) {
    if (verbose & DOWNLOAD_VERBOSE_STEPS)
        log_printf("INFO    : %s : send_BTP_download(%d,%d)", own_name(), first, length);
    // The START code, then the first address and the length, each 4 bytes big-endian: 9 bytes.
    std::uint8_t payload[9];
    payload[0] = btp::START;
    put_be32(payload + 1, first);
    put_be32(payload + 5, length);
    send(payload, sizeof payload);
}

void Tdownload_manager::send_BTP_stop() {
    if (verbose & DOWNLOAD_VERBOSE_STEPS) log_printf("INFO    : %s : send_BTP_stop()", own_name());
    const std::uint8_t payload[1] = {btp::STOP};
    send(payload, sizeof payload);
}

void Tdownload_manager::start_delay(std::int32_t ms) {
    delay.stop(); // a wait still running is replaced
    delay.start(ms);
}

// ---- step actions ---------------------------------------------------------------------------

void Tdownload_manager::open_file() {
    if (file) std::fclose(file);
    file = nullptr;
    if (verbose & DOWNLOAD_VERBOSE_STEPS)
        log_printf("INFO    : %s : download_filename = \"%s\"", own_name(), file_path.c_str());
    // An empty path opens nothing and is reported like a failed open.
    file = file_path.empty() ? nullptr : open_for_writing(file_path.c_str());
    write_error.clear();
    // Unbuffered: each block goes to the file at once, so the first write that fails is seen
    // and nothing held back is written after it.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    if (!file) {
        const std::string why = open_failure_text(errno);
        log_printf("ERROR : %s : unable to create result file \"%s\": %s", own_name(),
                   file_path.c_str(), why.c_str());
        post_notification(this, EV_FAILURE);
        return;
    }
    remaining = total_size;
    if (progress) {
        Tmy_string text;
        // The minimum time assumes 800 bytes per second: 80000 bytes show 100 s.
        text.printf("INFO    : Downloading %d bytes, please wait. Minimum required time is %d sec",
                    total_size, total_size / 800);
        progress->progress_show(text.c_str());
        progress->progress_set(0);
    }
    received = 0;
    position = start_address;
    transfer_began = Tfast_transfer::clock::now();
    rate_shown = transfer_began;
    // A zero size ends at once with success (EV_NOTHING) without any request.
    post_notification(this, total_size == 0 ? EV_NOTHING : EV_GO_ON);
}

void Tdownload_manager::block_start() {
    have->reset();
    block_pending = true;
    // The block is what remains, at most DOWNLOAD_BLOCK_SIZE. In slow_btp it is also at most one
    // slow segment, since block_length copies the segment length.
    segment_length = std::min(remaining, DOWNLOAD_BLOCK_SIZE);
    if (protocol == Tdownload_protocol::slow_btp)
        segment_length = std::min(segment_length, DOWNLOAD_SLOW_SEGMENT);
    block_length = segment_length;
    segment_start = position;
    // Refetches are counted per block, so each block gets DOWNLOAD_MAX_REFETCH tries.
    refetch_count = 0;
}

void Tdownload_manager::request_start() {
    highest = 0;
    waits = 0;
    last_arrival_wait = 0;
    // Two checks plus one per 300 bytes: a 3000-byte request allows 12 periods before
    // completion_check gives up waiting.
    wait_limit = segment_length / 300 + 2;
    send_BTP_download(segment_start, segment_length);
}

void Tdownload_manager::completion_check() {
    // Runs each time the period delay ends (step 130) or slow data cuts it short.
    ++waits;
    if (waits >= wait_limit) {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s :  completion timeout reached %d", own_name(), waits);
        // At the limit it moves on to the hole check anyway, which requests whatever is still
        // missing.
        post_notification(this, EV_GO_ON);
        return;
    }
    // After five waits with data seen, the limit follows the measured progress. highest 2000 at
    // last_arrival_wait 4 gives 400 bytes per wait; a 4000-byte request then gets 10 + 0 + 4 = 14
    // waits.
    if (highest > 0 && waits >= 5) {
        // A zero is treated as 1, so the divisor is at least 2; the rate is floored at 300 so n
        // stays small.
        if (last_arrival_wait == 0) last_arrival_wait = 1;
        const std::uint32_t rate = std::max<std::uint32_t>(highest / (last_arrival_wait + 1), 300);
        const std::uint32_t n = segment_length / rate;
        wait_limit = n + n / 16 + 4;
    }
    // EV_OTHER goes back to waiting (130) and EV_GO_ON to the hole check (200). highest can reach
    // the end with gaps left, which the hole check finds.
    if (highest < segment_length) {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s not OK all segments transfered in that block", own_name());
        post_notification(this, EV_OTHER);
    } else {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s OK all segments transfered in that block", own_name());
        post_notification(this, EV_GO_ON);
    }
}

void Tdownload_manager::hole_check() {
    std::uint32_t first = 0;
    // Only the first run of missing bytes is requested per pass. With bytes 0-99 present and
    // 100-149 missing, the request is position+100 for 50 bytes.
    while (first < block_length && have->test(first))
        ++first;
    if (first == block_length) {
        if (verbose & DOWNLOAD_VERBOSE_STEPS) log_printf("INFO    : %s : No hole", own_name());
        post_notification(this, EV_GO_ON);
        return;
    }
    std::uint32_t end = first;
    while (end < block_length && !have->test(end))
        ++end;
    segment_start = position + first;
    segment_length = end - first;
    ++refetch_count;
    // Past DOWNLOAD_MAX_REFETCH refetches in one block, the download fails.
    if (refetch_count > DOWNLOAD_MAX_REFETCH) {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s : hole detected, ERROR", own_name());
        post_notification(this, EV_FAILURE);
    } else {
        if (verbose & DOWNLOAD_VERBOSE_STEPS)
            log_printf("INFO    : %s : hole detected, will retry (%d)", own_name(), refetch_count);
        // EV_OTHER goes to step 120, which requests only the hole and resets the wait counters.
        post_notification(this, EV_OTHER);
    }
}

bool Tdownload_manager::store(const std::uint8_t* bytes, std::size_t n) {
    // Once a write has failed, every later store refuses, so no data lands after a gap in the
    // file.
    if (file == nullptr || !write_error.empty()) return false;
    // Cleared so a failure that leaves errno at zero is reported as "write error".
    errno = 0;
    const bool written = std::fwrite(bytes, 1, n, file) == n && std::fflush(file) == 0;
    if (written) return true;
    const int cause = errno;
    // What the file really holds, whatever stdio kept back.
    struct stat held {};
    // -1 when fstat fails.
    const long long size = ::fstat(::fileno(file), &held) == 0 ? held.st_size : -1;
    Tmy_string why;
    why.printf("cannot write %s (%s) after %lld of %u bytes", file_path.c_str(),
               cause != 0 ? std::strerror(cause) : "write error", size, total_size);
    // Kept until start_transfer or open_file clears it.
    write_error = why.str();
    log_printf("ERROR : %s : %s", own_name(), write_error.c_str());
    return false;
}

void Tdownload_manager::write_block() {
    if (!store(data->data(), block_length)) {
        post_notification(this, EV_WRITE_FAILED);
        return;
    }
    block_pending = false;
    remaining -= block_length;
    position += block_length;
    // More left goes to step 110 for the next block; otherwise the transfer succeeds.
    post_notification(this, remaining > 0 ? EV_OTHER : EV_GO_ON);
}

// On a stop, the bytes of the unfinished block that arrived in order follow the blocks already
// written: the file holds everything up to the first byte missing.
void Tdownload_manager::keep_received_prefix() {
    if (!file) return;
    std::span<const std::uint8_t> prefix;
    if (fast) {
        // The fast transfer supplies its own in-order prefix.
        prefix = fast->received_prefix();
    } else if (block_pending) {
        std::uint32_t n = 0;
        // Counts the bytes received in a row from the block's start. If bytes 0-499 arrived and
        // 500 is missing, 500 bytes are kept even when later bytes are present.
        while (n < block_length && have->test(n))
            ++n;
        prefix = std::span<const std::uint8_t>(data->data(), n);
    }
    // Cleared so a second call writes nothing twice.
    block_pending = false;
    // A failed store leaves position and remaining unchanged.
    if (prefix.empty() || !store(prefix.data(), prefix.size())) return;
    position += static_cast<std::uint32_t>(prefix.size());
    remaining -= static_cast<std::uint32_t>(prefix.size());
}

void Tdownload_manager::line_lost() {
    // An idle manager ignores a lost line. Otherwise what arrived in order is kept and the
    // transfer ends with an error.
    if (state == 0) return;
    keep_received_prefix();
    finish(SEQUENCE_ERROR);
}

void Tdownload_manager::finish(int result) {
    if (verbose & 2) {
        if (result == SEQUENCE_SUCCESS)
            log_printf("INFO    : %s : terminated SEQUENCE_SUCCESS", own_name());
        else if (result == SEQUENCE_CANCELLED)
            log_printf("INFO    : %s : terminated SEQUENCE_CANCELLED", own_name());
        else
            log_printf("ERROR : %s : terminated SEQUENCE_ERROR", own_name());
    }
    delay.stop();
    // On success a last rate report is shown regardless of the 250 ms interval.
    if (result == SEQUENCE_SUCCESS) report_rate(true);
    release_operation();
    // state is 0 before the listener hears the result, so start_transfer called from it is
    // accepted.
    state = 0;
    notify_listener(result);
}

// ---- step machine ---------------------------------------------------------------------------

void Tdownload_manager::OnNotification(TeventResource* source, int code) {
    trace_notification(source, code);
    // Dispatcher events only deliver data; they never move the step machine.
    if (dispatcher && source == dispatcher) {
        if (code == MLP_EVENT_MSG_ARRIVAL) handle_arrival();
        return;
    }
    // Cleared when the posted start is taken, so another start can be posted later.
    if (source == this && code == EV_START) start_posted = false;
    run_steps(source, code);
}

void Tdownload_manager::enter_step() {
    switch (state) {
    // Each step's action runs once, when the step is entered.
    case 100:
        open_file();
        break;
    case 105:
        send_BTP_stop();
        // The stop ends any earlier stream; the stop_wait_ms delay gives the station time to act
        // before block requests begin.
        start_delay(stop_wait_ms);
        break;
    case 110:
        block_start();
        // Steps 110 and 120 post EV_GO_ON to themselves, so they pass straight through to 120 and
        // then to 130.
        post_notification(this, EV_GO_ON);
        break;
    case 120:
        request_start();
        post_notification(this, EV_GO_ON);
        break;
    case 130:
        start_delay(period_ms);
        break;
    case 140:
        completion_check();
        break;
    case 200:
        hole_check();
        break;
    case 220:
        write_block();
        break;
    case 300:
        fast_start();
        break;
    case 901:
        // On a stop, the in-order part of the unfinished block is written, then the station is
        // told to stop and the manager waits before ending cancelled.
        keep_received_prefix();
        send_BTP_stop();
        start_delay(stop_wait_ms);
        break;
    case 902: // the file cannot take more: the station stops streaming, the transfer fails
        send_BTP_stop();
        start_delay(stop_wait_ms);
        break;
    case STEP_SUCCESS:
        finish(SEQUENCE_SUCCESS);
        break;
    case STEP_CANCELLED:
        finish(SEQUENCE_CANCELLED);
        break;
    case STEP_ERROR:
        finish(SEQUENCE_ERROR);
        break;
    default:
        break;
    }
}

void Tdownload_manager::run_steps(TeventResource* source, int code) {
    begin_event(source, code);
    do {
        if (entered) enter_step();
        // Steps 100 to 900 are working steps; only they react to a write failure (902) and a stop
        // (901).
        const bool working = state >= 100 && state < 901;
        switch (state) {
        case 0:
            on_event(this, EV_START, 100);
            on_event(this, EV_FAILURE, STEP_ERROR);
            break;
        case 100:
            // fast_btp goes straight to step 300; the other protocols first stop any earlier
            // stream in step 105.
            on_event(this, EV_GO_ON, protocol == Tdownload_protocol::fast_btp ? 300 : 105);
            on_event(this, EV_NOTHING, STEP_SUCCESS);
            on_event(this, EV_FAILURE, STEP_ERROR);
            break;
        case 105:
            on_event(&delay, SEQUENCE_SUCCESS, 110);
            break;
        case 110:
            on_event(this, EV_GO_ON, 120);
            break;
        case 120:
            on_event(this, EV_GO_ON, 130);
            break;
        case 130:
            on_event(&delay, SEQUENCE_SUCCESS, 140);
            // Slow data ends the wait early; the timer is stopped so it does not fire later.
            if (on_event(this, EV_SLOW_DATA, 140)) delay.stop();
            break;
        case 140:
            on_event(this, EV_GO_ON, 200);
            on_event(this, EV_OTHER, 130);
            break;
        case 200:
            on_event(this, EV_GO_ON, 220);
            on_event(this, EV_OTHER, 120);
            on_event(this, EV_FAILURE, STEP_ERROR);
            break;
        case 220:
            on_event(this, EV_GO_ON, STEP_SUCCESS);
            on_event(this, EV_OTHER, 110);
            break;
        case 300:
            // -1 keeps the step: the timer only triggers another pump.
            if (on_event(&delay, SEQUENCE_SUCCESS, -1)) fast_pump();
            on_event(this, EV_GO_ON, STEP_SUCCESS);
            on_event(this, EV_FAILURE, STEP_ERROR);
            break;
        case 901:
            on_event(&delay, SEQUENCE_SUCCESS, STEP_CANCELLED);
            // A second stop during the stop wait ends the transfer at once.
            on_event(this, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
            break;
        case 902:
            on_event(&delay, SEQUENCE_SUCCESS, STEP_ERROR);
            on_event(this, SEQUENCE_EVENT_STOP, STEP_ERROR);
            break;
        default:
            break;
        }
        // Checked after the step's own events, in every working step.
        if (working) on_event(this, EV_WRITE_FAILED, 902);
        if (working) on_event(this, SEQUENCE_EVENT_STOP, 901);
    } while (advance());
}
