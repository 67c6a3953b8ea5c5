/*
 * Joins one station's raw flash pieces into a contiguous byte run around a requested range, then
 * decodes its complete elements as one download would be. stitched_run merges the pieces' spans
 * and copies bytes, with earlier pieces taking precedence. measure_elements then records the end
 * of the last whole element, whether the stream ends, and where time elements start. decoded_run
 * parses only up to that end.
 */
#include "archive/flash_stitching.h"

#include "archive/sql_connection.h"
#include "measurement/flash_format.h"
#include "measurement/flash_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct Tspan {
    std::int64_t begin, end;
};

// A time element, or a time element wrapped with a valid check (as the decoder reads it).
bool is_time_element(const std::uint8_t* b, std::size_t length) {
    if (b[0] == flash_format::TYPE_TIME) return true;
    if (b[0] != flash_format::TYPE_CHECKED || length <= 5 || b[3] != flash_format::TYPE_TIME)
        return false;
    // A checked element wraps the inner one from b[3]. Its last two bytes hold a little-endian
    // CRC-16/Modbus of the bytes in between, which needs a length above 5.
    const unsigned stored = b[length - 2] | (unsigned{b[length - 1]} << 8);
    return flash_format::crc16_modbus(b + 3, length - 5) == stored;
}

// Walks the element stream: the end of the last whole element and whether the stream ends.
void measure_elements(Tstitched_run& run) {
    using flash_format::Tshape;
    const auto* b = reinterpret_cast<const std::uint8_t*>(run.bytes.data());
    const std::size_t size = run.bytes.size();
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t length = 0;
        // The first byte's shape sets the length. A short element's length byte, or a long one's
        // big-endian 16-bit length, of 0 stands for the largest size. For example, a short element
        // with length byte 4 spans 6 bytes.
        switch (flash_format::shape_of(b[pos])) {
        case Tshape::end:
        case Tshape::erased:
        case Tshape::unknown:
            run.terminated = true;
            run.whole_end = run.address + static_cast<std::int64_t>(pos);
            return;
        case Tshape::fixed:
            length = 1 + flash_format::FIXED_DATA_SIZE;
            break;
        case Tshape::short_element:
            // A header or element cut off by the run's end stops the walk before it, leaving
            // terminated false so that a later piece can complete it.
            if (pos + 1 >= size) goto done;
            length = 2 + (b[pos + 1] ? b[pos + 1] : flash_format::SHORT_MAX_DATA);
            break;
        case Tshape::long_element: {
            if (pos + 2 >= size) goto done;
            std::size_t n = (std::size_t{b[pos + 1]} << 8) | b[pos + 2];
            if (n == 0) n = flash_format::LONG_MAX_DATA;
            length = 3 + n;
            break;
        }
        }
        if (pos + length > size) break;
        if (is_time_element(b + pos, length))
            run.time_addresses.push_back(run.address + static_cast<std::int64_t>(pos));
        pos += length;
    }
done:
    run.whole_end = run.address + static_cast<std::int64_t>(pos);
}

} // namespace

Tstitched_run stitched_run(const std::vector<Tflash_piece>& pieces, std::int64_t first,
                           std::int64_t end) {
    // The spans of the pieces merged where they touch or overlap; the one holding first.
    std::vector<Tspan> spans;
    for (const auto& p : pieces)
        spans.push_back({p.address, p.address + static_cast<std::int64_t>(p.bytes.size())});
    Tspan run{first, end};
    // Repeats until a pass grows nothing, since widening the run can make a span skipped earlier
    // touch it; touching spans join. Pieces [0,100) and [100,200) with the range [150,160) give
    // [100,200) in the first pass and [0,200) in the second.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Tspan& s : spans) {
            if (s.begin > run.end || s.end < run.begin) continue;
            if (s.begin < run.begin || s.end > run.end) grew = true;
            run.begin = std::min(run.begin, s.begin);
            run.end = std::max(run.end, s.end);
        }
    }
    Tstitched_run out;
    out.address = run.begin;
    const auto length = static_cast<std::size_t>(run.end - run.begin);
    out.bytes.assign(length, '\0');
    std::vector<bool> filled(length, false);
    // A byte already filled is never overwritten, so earlier pieces in the list win.
    for (const auto& p : pieces) {
        const std::int64_t p_end = p.address + static_cast<std::int64_t>(p.bytes.size());
        const std::int64_t from = std::max(p.address, run.begin), to = std::min(p_end, run.end);
        for (std::int64_t a = from; a < to; ++a) {
            const auto at = static_cast<std::size_t>(a - run.begin);
            if (filled[at]) continue;
            filled[at] = true;
            out.bytes[at] = p.bytes[static_cast<std::size_t>(a - p.address)];
        }
    }
    measure_elements(out);
    return out;
}

std::string decoded_run(const Tstitched_run& run, std::uint32_t station, std::int64_t timestamp) {
    char* text = nullptr;
    std::size_t size = 0;
    // The parser's output collects in a malloc buffer that is valid only after fclose and is freed
    // once it has been copied.
    std::FILE* out = open_memstream(&text, &size);
    if (!out) throw Tarchive_error("out of memory");
    Tflash_parser parser;
    parser.station_id = station;
    parser.timestamp = static_cast<std::uint32_t>(timestamp);
    parser.download_address = static_cast<std::int32_t>(run.address);
    const auto whole = static_cast<std::size_t>(run.whole_end - run.address);
    parser.download_size = static_cast<std::int32_t>(whole);
    parser.decode_stream(reinterpret_cast<const std::uint8_t*>(run.bytes.data()), whole, 0, out);
    std::fclose(out);
    std::string decoded(text, size);
    std::free(text);
    return decoded;
}
