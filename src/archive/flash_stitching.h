// Raw flash pieces of a station put together by address: the run of contiguous bytes around a
// new piece, cut after its last whole element, and decoded as one download would be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Tflash_piece {
    std::int64_t address = 0;
    std::string bytes;
};

struct Tstitched_run {
    std::int64_t address = 0; // of bytes[0]
    std::string bytes;        // every byte the pieces hold from address on, without holes
    // Just after the last whole element: bytes after it wait for a piece that completes them.
    std::int64_t whole_end = 0;
    // The element stream ends inside the run (an end element or erased flash).
    bool terminated = false;
    // The address of each time element among the whole elements, in order.
    std::vector<std::int64_t> time_addresses;
};

// The run of contiguous bytes that holds [first, end). Where pieces overlap, the earlier piece
// in the list wins (the newest download first: the flash may have been rewritten).
Tstitched_run stitched_run(const std::vector<Tflash_piece>& pieces, std::int64_t first,
                           std::int64_t end);
// The measurement file text of the run's whole elements.
std::string decoded_run(const Tstitched_run& run, std::uint32_t station, std::int64_t timestamp);
