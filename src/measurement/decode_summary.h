// Tdecode_summary: what decoding a downloaded flash file made of its element stream.
#pragma once

#include <cstdint>

struct Tdecode_summary {
    std::uint64_t held = 0;      // bytes of the stream in the file
    std::uint64_t decoded = 0;   // bytes of whole records decoded, from the stream's start
    std::uint64_t records = 0;   // time elements written
    std::uint64_t undecoded = 0; // bytes after the decoded ones that are not blank flash
    bool complete = true;        // the file holds every byte its header promises
    // The undecoded bytes are a last record cut short by the end of the stream (a download that
    // ended inside it), not bytes that no record starts with.
    bool cut_short = false;
    // Bytes the station's next download may skip: all of them when nothing was left over,
    // else only the whole records (a record cut short is fetched again).
    std::uint64_t consumed() const { return complete && undecoded == 0 ? held : decoded; }
};
