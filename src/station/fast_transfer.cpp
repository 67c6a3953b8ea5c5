/*
 * Keeps a window of up to WINDOW_BLOCKS blocks, each with a bitmap of the bytes in and a count of
 * them, starting at the offset already written. A deque of streams holds the requests in flight,
 * oldest first. on_data fills the bitmaps, retires the streams the station has left, and measures
 * the rate and round trip. expire drops streams that stay silent too long. take_request then
 * either merges nearby holes below the frontier into one request or sweeps on from the frontier,
 * timed one round trip before the last stream should end. ready_block and pop_block hand out
 * complete blocks in order and slide the window.
 */
#include "station/fast_transfer.h"

#include <algorithm>
#include <bit>

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t FRAME_DATA = 56;    // data bytes of one full data message
constexpr double SWEEP_SECONDS = 1.0;       // line time of one request past the holes
constexpr auto QUIET_MARGIN = 100ms;        // jitter allowed on top of frame times
constexpr auto UNMEASURED_QUIET = 500ms;    // before the first rate is known
constexpr double RATE_MEMORY_SECONDS = 2.0; // older rate samples weigh half after this
constexpr std::uint64_t MIN_MERGE_GAP = 64; // bytes: cheaper resent than asked apart
// Bytes between holes are resent rather than asked for apart when they take under 10 ms of line
// time, but never fewer than 64 bytes; at 20000 B/s that is 200 bytes.
constexpr double MERGE_GAP_SECONDS = 0.01;
// The rate counts once a block's worth has streamed: the first frames of a stream may come in a
// burst, and a rate taken from them would send the next request early enough to cut the first
// block short; its hole would then wait behind a long sweep, and a stop would keep nothing.
constexpr double RATE_MIN_BYTES = 4096;

} // namespace

// Resets every measurement, so the round trip starts again from the 2000 ms guess. A size of 10000
// gives blocks of 4096, 4096 and 1808 bytes; size 0 gives no blocks, and complete() is true at
// once.
void Tfast_transfer::begin(std::uint32_t start_address, std::uint32_t total,
                           std::uint32_t request_cap) {
    start = start_address;
    size = total;
    cap = request_cap;
    written = 0;
    frontier = 0;
    limit_reached = false;
    streams.clear();
    blocks.clear();
    sum_bytes = 0.0;
    sum_seconds = 0.0;
    rate_known = false;
    rtt = 2000ms;
    rtt_measured = false;
    // The 64-bit counter cannot wrap while stepping past a range that ends near 2^32.
    for (std::uint64_t at = 0; at < size && blocks.size() < WINDOW_BLOCKS; at += BLOCK) {
        auto block = std::make_unique<Tblock>();
        block->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(BLOCK, size - at));
        blocks.push_back(std::move(block));
    }
}

std::uint64_t Tfast_transfer::window_end() const {
    // With nothing written and a 2 MiB range, the window ends at 1 MiB.
    return std::min<std::uint64_t>(size, written + std::uint64_t{WINDOW_BLOCKS} * BLOCK);
}

bool Tfast_transfer::have(std::uint64_t offset) const {
    // Offsets below written are already in the file; offsets past the block list are not held.
    if (offset < written) return true;
    const std::uint64_t index = (offset - written) / BLOCK;
    if (index >= blocks.size()) return false;
    const std::uint32_t in = static_cast<std::uint32_t>((offset - written) % BLOCK);
    return (blocks[index]->have[in / 64] >> (in % 64)) & 1u;
}

double Tfast_transfer::rate() const {
    // Stays 0 until RATE_MIN_BYTES have been summed.
    if (!rate_known || sum_seconds <= 0.0) return 0.0;
    return sum_bytes / sum_seconds;
}

Tfast_transfer::clock::duration Tfast_transfer::bytes_time(std::uint64_t bytes) const {
    const double r = rate();
    if (r <= 0.0) return clock::duration::zero();
    return std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / r));
}

Tfast_transfer::clock::duration Tfast_transfer::quiet_limit() const {
    if (rate() <= 0.0) return UNMEASURED_QUIET;
    // The time of four full frames, 224 bytes, plus the margin: at 5600 B/s that is 40 ms + 100 ms
    // = 140 ms.
    return bytes_time(4 * FRAME_DATA) + QUIET_MARGIN;
}

// ---- arrival ----------------------------------------------------------------------------------

std::uint32_t Tfast_transfer::on_data(std::uint32_t address, const std::uint8_t* bytes,
                                      std::uint32_t count, time_point now) {
    // Offsets modulo 2^32, like the station's addresses; a message may begin before the range.
    std::uint64_t offset = static_cast<std::uint32_t>(address - start);
    // An offset at or past size means the message starts before the range, or lies past its end.
    // For start 0x1000, address 0x0FF0 and count 56: before is 16, and 40 bytes are kept at offset
    // 0. Past the end, before wraps to a large value and nothing is kept.
    if (offset >= size) {
        const std::uint32_t before = start - address;
        if (before >= count) return 0;
        bytes += before;
        count -= before;
        offset = 0;
    }
    const std::uint64_t end = std::min<std::uint64_t>(offset + count, size);
    std::uint32_t fresh = 0;
    // Bytes below written are already in the file and are skipped; bytes already held are not
    // counted as new twice.
    for (std::uint64_t at = std::max(offset, written); at < end; ++at) {
        const std::uint64_t index = (at - written) / BLOCK;
        if (index >= blocks.size()) break; // beyond the window: asked for again later
        Tblock& block = *blocks[index];
        const std::uint32_t in = static_cast<std::uint32_t>((at - written) % BLOCK);
        std::uint64_t& word = block.have[in / 64];
        const std::uint64_t bit = std::uint64_t{1} << (in % 64);
        if (word & bit) continue;
        word |= bit;
        block.data[in] = bytes[at - offset];
        ++block.count;
        ++fresh;
    }

    // Which stream this belongs to: the streams before it are over.
    const auto it = std::find_if(streams.begin(), streams.end(),
                                 [&](const Tstream& s) { return s.first < end && offset < s.end; });
    if (it == streams.end()) return fresh;
    streams.erase(streams.begin(), it);
    Tstream& s = streams.front();
    const std::uint64_t reached = std::min(end, s.end);
    // A rate sample is the address advance of this stream over the time since its previous
    // message. The first message of a stream only gives a round-trip sample.
    if (s.streaming) {
        if (reached > s.progress) {
            sum_bytes += static_cast<double>(reached - s.progress);
            if (sum_bytes >= RATE_MIN_BYTES) rate_known = true;
            sum_seconds += std::chrono::duration<double>(now - s.last_arrival).count();
            // Halving keeps the rate but halves its weight: 30000 bytes over 3 s become 15000
            // bytes over 1.5 s.
            if (sum_seconds > RATE_MEMORY_SECONDS) {
                sum_bytes /= 2;
                sum_seconds /= 2;
            }
        }
    } else {
        // The first data of a request: a round-trip sample. Samples taken behind a running
        // stream are longer, so the estimate follows them only slowly.
        const auto sample = now - s.sent;
        // A shorter sample is taken at once, and a longer one moves the estimate a sixteenth of
        // the way: from 200 ms, a 360 ms sample gives 210 ms.
        if (!rtt_measured || sample < rtt)
            rtt = sample;
        else
            rtt += (sample - rtt) / 16;
        rtt_measured = true;
        s.streaming = true;
    }
    s.progress = std::max(s.progress, reached);
    s.last_arrival = now;
    if (s.progress >= s.end) streams.pop_front();
    return fresh;
}

// ---- scheduling -------------------------------------------------------------------------------

void Tfast_transfer::expire(time_point now) {
    // Only the oldest stream is tested. A later one is checked once the ones before it are gone.
    while (!streams.empty()) {
        const Tstream& s = streams.front();
        const time_point deadline =
            s.streaming ? s.last_arrival + quiet_limit() : s.expect_start + quiet_limit() + rtt / 2;
        if (now < deadline) return;
        streams.pop_front(); // what it did not deliver are holes now
    }
}

Tfast_transfer::time_point Tfast_transfer::predicted_end() const {
    // Callers check that a stream is running. For a stream that has not started, 8192 bytes at
    // 4096 B/s end 2 s after expect_start.
    const Tstream& s = streams.back();
    if (rate() <= 0.0) return time_point::max();
    if (s.streaming) return s.last_arrival + bytes_time(s.end - s.progress);
    return s.expect_start + bytes_time(s.end - s.first);
}

// Full blocks are skipped whole. Within a block, the first clear bit is found a 64-bit word at a
// time.
std::uint64_t Tfast_transfer::next_hole(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t at = std::max(from, written);
    while (at < to) {
        const std::uint64_t index = (at - written) / BLOCK;
        if (index >= blocks.size()) return to;
        const Tblock& block = *blocks[index];
        const std::uint64_t block_start = written + index * BLOCK;
        if (block.count == block.length) {
            at = block_start + BLOCK;
            continue;
        }
        // First clear bit at or after at within the block.
        std::uint32_t in = static_cast<std::uint32_t>(at - block_start);
        std::uint64_t found = to;
        while (in < block.length) {
            // The shift drops the bits below `in`; for in = 70 that is word 1 shifted by 6. A zero
            // result moves `in` to the next word boundary.
            const std::uint64_t word = ~block.have[in / 64] >> (in % 64);
            if (word != 0) {
                in += static_cast<std::uint32_t>(std::countr_zero(word));
                // A clear bit past the block's length, in the tail of a short last block, is not a
                // hole.
                if (in < block.length) found = block_start + in;
                break;
            }
            in = (in / 64 + 1) * 64;
        }
        if (found == to) {
            at = block_start + BLOCK;
            continue;
        }
        if (found >= to) return to;
        // Still to come from a running stream: not a hole yet.
        const auto pending = std::find_if(streams.begin(), streams.end(), [&](const Tstream& s) {
            return s.progress <= found && found < s.end;
        });
        if (pending == streams.end()) return found;
        at = pending->end;
    }
    return to;
}

// Returns the end of the missing run that starts at `from`, stopped at the progress of any stream
// inside it. For example, with 100..149 missing and 150 present, the result is 150.
std::uint64_t Tfast_transfer::missing_end(std::uint64_t from, std::uint64_t to) const {
    for (const Tstream& s : streams)
        if (s.progress > from && s.progress < to) to = s.progress;
    std::uint64_t at = from;
    while (at < to && !have(at))
        ++at;
    return at;
}

std::optional<Tfast_transfer::Trange> Tfast_transfer::take_request(time_point now) {
    if (limit_reached || complete()) return std::nullopt;
    time_point line_free = now;
    if (!streams.empty()) {
        // One round trip before the running streams end, so the next one follows at once.
        line_free = predicted_end();
        // While streams run, nothing is sent until the predicted end is within one round trip, and
        // nothing at all while the rate is unknown. With the end 500 ms away and a 300 ms round
        // trip, the request goes 200 ms later.
        if (line_free == time_point::max() || now + rtt < line_free) return std::nullopt;
    }
    const double r = rate();
    const std::uint64_t longest = cap ? cap : std::uint64_t{WINDOW_BLOCKS} * BLOCK;
    // Holes are looked for only among bytes already requested, and within the window.
    const std::uint64_t limit = std::min(frontier, window_end());
    Tstream s;
    std::uint32_t refetch = 0;
    const std::uint64_t hole = next_hole(written, limit);
    if (hole < limit) {
        const std::uint64_t gap = std::max<std::uint64_t>(
            MIN_MERGE_GAP, static_cast<std::uint64_t>(r * MERGE_GAP_SECONDS));
        std::uint64_t end = missing_end(hole, limit);
        // Joins the next hole when the present bytes before it are within the gap. With a gap of
        // 64, holes [1000,1010) and [1040,1050) become one request [1000,1050).
        for (;;) {
            const std::uint64_t next = next_hole(end, limit);
            if (next >= limit || next - end > gap) break;
            // Never across bytes a running stream is still to deliver: streams stay disjoint.
            const bool crosses = std::any_of(streams.begin(), streams.end(), [&](const Tstream& r) {
                return r.progress < next && end < r.end;
            });
            if (crosses) break;
            const std::uint64_t next_end = missing_end(next, limit);
            if (next_end - hole > longest) break;
            end = next_end;
        }
        // Also caps a first run that is longer than one request.
        end = std::min(end, hole + longest);
        Tblock& block = *blocks[(hole - written) / BLOCK];
        // Refetches count against the block where the request starts. Past MAX_REFETCH, no request
        // is ever returned again for this transfer.
        if (++block.refetches > MAX_REFETCH) {
            limit_reached = true;
            return std::nullopt;
        }
        s.first = hole;
        s.end = end;
        refetch = block.refetches;
    } else if (frontier < window_end()) {
        // New bytes are asked for in about one second of line time, and never less than a block:
        // 20000 B/s gives 20000 bytes, an unknown rate gives 4096.
        const std::uint64_t sweep =
            r > 0.0 ? std::max<std::uint64_t>(BLOCK, static_cast<std::uint64_t>(r * SWEEP_SECONDS))
                    : BLOCK;
        s.first = frontier;
        s.end = std::min({frontier + std::min(sweep, longest), window_end()});
        frontier = s.end;
    } else {
        return std::nullopt;
    }
    s.progress = s.first;
    s.sent = now;
    // Data is expected one round trip after sending, or when the line frees, if that is later.
    s.expect_start = std::max(now + rtt, line_free);
    streams.push_back(s);
    // Offsets become flash addresses again modulo 2^32.
    return Trange{static_cast<std::uint32_t>(start + s.first),
                  static_cast<std::uint32_t>(s.end - s.first), refetch};
}

Tfast_transfer::time_point Tfast_transfer::next_check(time_point now) const {
    // With no stream running, a request may be due at once.
    if (streams.empty()) return now;
    const Tstream& s = streams.front();
    time_point t =
        s.streaming ? s.last_arrival + quiet_limit() : s.expect_start + quiet_limit() + rtt / 2;
    const time_point line_free = predicted_end();
    // The earlier of the oldest stream's expiry and the moment one round trip before the line
    // frees.
    if (line_free != time_point::max()) t = std::min(t, line_free - rtt);
    return t;
}

// ---- output -----------------------------------------------------------------------------------

std::optional<std::span<const std::uint8_t>> Tfast_transfer::ready_block() const {
    if (blocks.empty()) return std::nullopt;
    const Tblock& block = *blocks.front();
    // Only the front block is handed out, so complete blocks behind it wait and the file grows in
    // order.
    if (block.count < block.length) return std::nullopt;
    return std::span<const std::uint8_t>(block.data.data(), block.length);
}

std::span<const std::uint8_t> Tfast_transfer::received_prefix() const {
    if (blocks.empty()) return {};
    const Tblock& block = *blocks.front();
    std::uint32_t n = 0;
    // Counts the bytes held from the block's start up to its first gap.
    while (n < block.length && ((block.have[n / 64] >> (n % 64)) & 1u))
        ++n;
    return {block.data.data(), n};
}

void Tfast_transfer::pop_block() {
    if (blocks.empty()) return;
    written += blocks.front()->length;
    blocks.pop_front();
    // The window slides one block after each pop. For a 2 MiB range, the first pop appends the
    // block that starts at 4096 + 255 × 4096 = 1 MiB.
    const std::uint64_t next = written + blocks.size() * std::uint64_t{BLOCK};
    if (next < size) {
        auto block = std::make_unique<Tblock>();
        block->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(BLOCK, size - next));
        blocks.push_back(std::move(block));
    }
}
