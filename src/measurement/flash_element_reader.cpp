/*
 * Splits the flash stream into elements by the shape of each type byte. An image in memory is one
 * view with at_file_end already set, so want never reads. A file goes through a fixed buffer that
 * want refills by moving the unread tail to the front. Because of that move, the bytes an element
 * points to stay valid only until the next call of next or rest_is_blank.
 */
#include "measurement/flash_element_reader.h"

#include <algorithm>
#include <cstring>

using flash_format::Tshape;

namespace {

// Room for the longest element (3 + 65536 bytes) several times over.
constexpr std::size_t FILE_BUFFER = 1 << 18;

} // namespace

// A start past the end gives an empty view rather than one outside the image.
Tflash_element_reader::Tflash_element_reader(const std::uint8_t* image, std::size_t size,
                                             std::size_t from)
    : view(image + std::min(from, size)), view_size(size - std::min(from, size)),
      at_file_end(true) {}

Tflash_element_reader::Tflash_element_reader(std::FILE* input, std::uint64_t from)
    : file(input), start(from), buffer(FILE_BUFFER) {
    view = buffer.data();
    rewind();
}

// For a file, this empties the buffer and seeks back to the stream start. A failed seek marks the
// reader failed and at its end.
bool Tflash_element_reader::rewind() {
    at = 0;
    if (file == nullptr) return true;
    view_size = 0;
    view_offset = 0;
    at_file_end = false;
    failed = std::fseek(file, static_cast<long>(start), SEEK_SET) != 0;
    at_file_end = failed;
    return !failed;
}

// For example, with at 200000, view_size 262144 and n 65539, the 62144 unread bytes move to the
// front, view_offset grows by 200000, and reads fill the freed room until n bytes are there. A
// zero-byte read ends the file and records any read error.
void Tflash_element_reader::want(std::size_t n) {
    if (file == nullptr || at_file_end || view_size - at >= n) return;
    std::memmove(buffer.data(), buffer.data() + at, view_size - at);
    view_offset += at;
    view_size -= at;
    at = 0;
    while (view_size < n) {
        const std::size_t got =
            std::fread(buffer.data() + view_size, 1, buffer.size() - view_size, file);
        if (got == 0) {
            failed = std::ferror(file) != 0;
            at_file_end = true;
            return;
        }
        view_size += got;
    }
}

bool Tflash_element_reader::next(Tflash_element& element) {
    want(1);
    if (at >= view_size) return false;
    const Tshape shape = flash_format::shape_of(view[at]);
    std::size_t length = 1;
    if (shape == Tshape::fixed) {
        length = 1 + flash_format::FIXED_DATA_SIZE;
    } else if (shape == Tshape::short_element) {
        want(2);
        length = 2;
        if (at + 1 < view_size)
            length += view[at + 1] != 0 ? view[at + 1] : flash_format::SHORT_MAX_DATA;
    } else if (shape == Tshape::long_element) {
        want(3);
        length = 3;
        if (at + 2 < view_size) {
            const std::size_t n = (std::size_t{view[at + 1]} << 8) | view[at + 2];
            length += n != 0 ? n : flash_format::LONG_MAX_DATA;
        }
    }
    want(length);
    // A cut element reports only the bytes present and still advances past them.
    const std::size_t present = std::min(length, view_size - at);
    element.offset = view_offset + at;
    element.bytes = view + at;
    element.length = present;
    element.shape = shape;
    element.cut = present < length;
    at += present;
    return true;
}

// Checks the buffered rest, then reads on, consuming the stream. A read error gives false.
bool Tflash_element_reader::rest_is_blank() {
    for (;;) {
        want(1);
        if (at >= view_size) return !failed;
        const bool blank = std::all_of(view + at, view + view_size,
                                       [](std::uint8_t b) { return b == 0x00 || b == 0xFF; });
        if (!blank) return false;
        at = view_size;
    }
}
