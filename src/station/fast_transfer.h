// The bookkeeping of the "fast_btp" download: which bytes of the range arrived, which requests
// the station is (probably) still streaming, and what to ask for next so that the line never
// idles while bytes remain. Free of I/O and of the clock: the download manager passes the time
// in, sends what take_request returns and writes what ready_block returns.
//
// The station streams one requested range at a time, so the next request is sent one round trip
// before the current stream is predicted to end, from the measured rate: a station that replaces
// its stream on a new request goes straight on, and one that ignores a request while it streams
// only costs a time-out before the range is asked for again. A stream is known to be over when its
// last address arrives, when data of a later request arrives, or when the line stays quiet for a
// few frame times. Bytes that a finished stream did not deliver are holes; they are asked for
// (neighbours merged) before the range goes on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

class Tfast_transfer {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;

    static constexpr std::uint32_t BLOCK = 4096;        // bytes written to the file at a time
    static constexpr std::uint32_t WINDOW_BLOCKS = 256; // blocks held ahead of the file (1 MiB)
    static constexpr std::uint32_t MAX_REFETCH = 16;    // hole requests starting in one block

    struct Trange {
        std::uint32_t first = 0; // flash address
        std::uint32_t length = 0;
        std::uint32_t refetch = 0; // hole requests for its first block so far; 0 for new bytes
    };

    // request_cap: longest range of one request (0: no cap besides the window).
    void begin(std::uint32_t start_address, std::uint32_t size, std::uint32_t request_cap);

    // Takes the bytes of one data message; returns how many of them were new.
    std::uint32_t on_data(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count,
                          time_point now);
    // Ends the streams that are overdue; call before take_request.
    void expire(time_point now);
    // The request to send now, if one is due. Nothing is returned once a block would get more
    // than MAX_REFETCH hole requests (refetch_limit_reached).
    std::optional<Trange> take_request(time_point now);
    // When expire or take_request may next have something to do.
    time_point next_check(time_point now) const;

    // The first unwritten block, once all of its bytes are in.
    std::optional<std::span<const std::uint8_t>> ready_block() const;
    void pop_block();
    // The bytes of the first unwritten block that arrived without a gap from its start.
    std::span<const std::uint8_t> received_prefix() const;

    bool complete() const { return written == size; }
    bool refetch_limit_reached() const { return limit_reached; }
    // Payload bytes a second while a stream runs (0 until measured).
    double rate() const;
    clock::duration round_trip() const { return rtt; }

private:
    struct Tblock {
        std::array<std::uint8_t, BLOCK> data{};
        std::array<std::uint64_t, BLOCK / 64> have{};
        std::uint32_t count = 0;  // bytes in
        std::uint32_t length = 0; // bytes of the range in this block
        std::uint32_t refetches = 0;
    };
    // A request sent and not yet over; offsets are relative to the start of the range.
    struct Tstream {
        std::uint64_t first = 0, end = 0;
        std::uint64_t progress = 0; // one past the highest offset delivered
        time_point sent{}, expect_start{}, last_arrival{};
        bool streaming = false;
    };

    bool have(std::uint64_t offset) const;
    // First missing offset in [from, to) that no running stream is still to deliver, or to.
    std::uint64_t next_hole(std::uint64_t from, std::uint64_t to) const;
    std::uint64_t missing_end(std::uint64_t from, std::uint64_t to) const;
    // When the last running stream is expected to have arrived (max while the rate is unknown).
    time_point predicted_end() const;
    clock::duration bytes_time(std::uint64_t bytes) const;
    clock::duration quiet_limit() const;
    std::uint64_t window_end() const;

    std::uint32_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t cap = 0;
    std::uint64_t written = 0;  // offset of blocks.front()
    std::uint64_t frontier = 0; // lowest offset never requested
    std::deque<std::unique_ptr<Tblock>> blocks;
    std::deque<Tstream> streams;
    bool limit_reached = false;

    // Rate: address advance over streaming time, halved as it ages.
    double sum_bytes = 0.0;
    bool rate_known = false;
    double sum_seconds = 0.0;
    clock::duration rtt = std::chrono::milliseconds(2000); // until measured
    bool rtt_measured = false;
};
