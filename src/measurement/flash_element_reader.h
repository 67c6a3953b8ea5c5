// Tflash_element_reader: walks the station's flash element stream one element at a time, from an
// image in memory or from a file read in pieces, so that decoding never holds more than one
// element (at most 65539 bytes) of a file of any size.
#pragma once

#include "measurement/flash_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct Tflash_element {
    std::uint64_t offset = 0; // from the start of the stream
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0; // type byte, length bytes and data that are present
    flash_format::Tshape shape = flash_format::Tshape::end;
    // The element runs past the end of the stream: length holds only what is there.
    bool cut = false;
};

class Tflash_element_reader {
public:
    // An image held in memory, the stream from start.
    Tflash_element_reader(const std::uint8_t* image, std::size_t size, std::size_t start);
    // A file, the stream from byte start; the file stays the caller's.
    Tflash_element_reader(std::FILE* file, std::uint64_t start);

    // The next element; false at the end of the stream or after a read error. An end, erased or
    // unknown type byte gives an element of length 1 (what follows is not an element).
    bool next(Tflash_element& element);
    // True when every byte after the last element given is erased flash (0xFF) or zero.
    bool rest_is_blank();
    // Back to the start of the stream.
    bool rewind();
    bool read_failed() const { return failed; }

private:
    // At least n bytes from the current position in view, unless the stream ends first.
    void want(std::size_t n);

    std::FILE* file = nullptr;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* view = nullptr;
    std::size_t view_size = 0;     // bytes in view from its start
    std::size_t at = 0;            // current position within view
    std::uint64_t view_offset = 0; // stream offset of view[0]
    bool at_file_end = false;
    bool failed = false;
};
