/*
 * Decodes the hexadecimal raw records of timed measurement records into one row vector per viewer
 * tab. read clears everything, then passes each valid raw text to add_raw. add_raw converts the
 * text into the member buffer bytes, checks the kind byte (1 goes to walk_pressure_logger, 2 to
 * walk_ultrasonic) and walks the tag-length-value entries that follow. The last SNR entry seen is
 * kept in snr and stamped onto every later row, across raw records too, until clear resets it.
 * Flow entries with the same time merge into one row through flow_by_time, and flags marks each
 * tab that received a row.
 */
#include "measurement/sensor_records.h"

#include "measurement/byte_view.h"

#include <algorithm>
#include <cmath>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The range of the finite values (0 to 0 without any): a value that is not a number or infinite
// (any 4 bytes of a damaged record) would leave min above max or the range without bounds,
// which the chart's axis cannot take.
void set_min_max(Tcourbe& c) {
    // The first finite value seeds both bounds; for values {NaN, 3, -1} the range is -1 to 3.
    bool any = false;
    c.min = c.max = 0;
    for (int i = 0; i < c.count; ++i) {
        const float v = c.values[static_cast<std::size_t>(i)];
        if (!std::isfinite(v)) continue;
        c.min = any ? std::min(c.min, v) : v;
        c.max = any ? std::max(c.max, v) : v;
        any = true;
    }
}

} // namespace

bool bytes_from_hex(std::string_view hex, std::vector<std::uint8_t>& out) {
    out.clear();
    // Each byte takes two digits, so a text such as "A1B" fails.
    if (hex.size() % 2) return false;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            out.clear();
            return false;
        }
        // The first digit is the high nibble: "A1" gives 10 << 4 | 1 = 161.
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

void Tsensor_records::clear() {
    flags.fill(false);
    snr = 0;
    temperature.clear();
    pressure1.clear();
    pressure2.clear();
    flow.clear();
    histograms.clear();
    curves.clear();
    flow_by_time.clear();
}

void Tsensor_records::read(const std::vector<Tflash_parser_data>& records) {
    clear();
    for (const Tflash_parser_data& record : records) {
        // A record without a time gives its raw records no time to carry, so they are skipped.
        if (!record.has_time()) continue;
        for (const Trawdata& raw : record.raw)
            if (raw.valid) add_raw(record.time(), raw.text.c_str());
    }
}

bool Tsensor_records::add_raw(std::uint32_t time, std::string_view hex) {
    // bytes is overwritten by every call.
    if (!bytes_from_hex(hex, bytes) || bytes.empty()) return false;
    const std::uint8_t kind = bytes[0];
    if (kind != 1 && kind != 2) return false;
    std::size_t i = 1;
    while (i < bytes.size()) {
        const std::uint8_t tag = bytes[i];
        // A zero tag ends the walk as a success; any bytes after it are ignored.
        if (tag == 0) return true;
        // Each entry starts with a tag and a big-endian two-byte length: 04 00 10 is tag 4 with 16
        // value bytes.
        if (i + 3 > bytes.size()) return false;
        const std::size_t length = static_cast<std::size_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        if (i + 3 + length > bytes.size()) return false;
        const std::uint8_t* value = bytes.data() + i + 3;
        const bool decoded = kind == 1 ? walk_pressure_logger(time, tag, value, length)
                                       : walk_ultrasonic(tag, value, length);
        // Rows added by earlier entries stay in the vectors.
        if (!decoded) return false;
        i += 3 + length;
    }
    return true;
}

Tflow_row& Tsensor_records::flow_row(std::uint32_t time) {
    // The index flow.size() is stored only for a new time, so tags 5 and 6 with the same time fill
    // the same row.
    const auto [it, added] = flow_by_time.try_emplace(time, flow.size());
    if (added) flow.push_back(Tflow_row{time, 0, 0, 0});
    return flow[it->second];
}

bool Tsensor_records::walk_pressure_logger(std::uint32_t time, std::uint8_t tag,
                                           const std::uint8_t* data, std::size_t length) {
    const Tbyte_view v{data, length};
    switch (tag) {
    case 1:
        if (length != 4) return false;
        snr = v.be32(0);
        return true;
    case 2:
    case 8:
        // 20 bytes are four floats and one 32-bit count.
        if (length != 20) return false;
        (tag == 2 ? pressure1 : pressure2)
            .push_back({time, snr, v.f32(0), v.f32(4), v.f32(8), v.f32(12), v.be32(16)});
        flags[tag == 2 ? PRESSURE1 : PRESSURE2] = true;
        return true;
    case 3:
    case 9: {
        // 1032 bytes are two floats (8) plus 256 32-bit counts (1024).
        if (length != 1032) return false;
        Thistogram& h = histograms.emplace_back();
        h.time = time;
        h.snr = snr;
        h.source = tag == 3 ? 1 : 2;
        h.p_low = v.f32(0);
        h.p_high = v.f32(4);
        for (std::size_t k = 0; k < 256; ++k)
            h.counts[k] = static_cast<float>(v.be32(8 + 4 * k));
        flags[HISTOGRAMS] = true;
        return true;
    }
    case 4:
        if (length != 16) return false;
        temperature.push_back({time, snr, v.f32(0), v.f32(4), v.f32(8), v.f32(12)});
        flags[TEMPERATURE] = true;
        return true;
    case 5:
    case 6: {
        if (length != 4) return false;
        Tflow_row& row = flow_row(time);
        row.snr = snr;
        (tag == 5 ? row.flow : row.flow_max) = v.be32(0);
        flags[FLOW] = true;
        return true;
    }
    case 11: {
        // 409 bytes are a source byte, a float step and a 32-bit time (9), then 100 floats (400).
        // The curve's time comes from the entry, not from the record.
        if (length != 409) return false;
        Tcourbe& c = curves.emplace_back();
        c.source = v.at(0);
        c.x_step = v.f32(1);
        c.time = v.be32(5);
        c.snr = snr;
        c.count = 100;
        for (std::size_t i = 0; i < 100; ++i)
            c.values[i] = v.f32(9 + 4 * i);
        set_min_max(c);
        flags[CURVES] = true;
        return true;
    }
    // An unknown tag stops the whole raw record, because its length cannot be trusted to skip it.
    default:
        return false;
    }
}

bool Tsensor_records::walk_ultrasonic(std::uint8_t tag, const std::uint8_t* data,
                                      std::size_t length) {
    const Tbyte_view v{data, length};
    if (tag == 1 && length == 4) {
        snr = v.be32(0);
        return true;
    }
    // 600 bytes are 2 leading bytes plus 299 16-bit samples (598). Time and source stay 0 on this
    // curve.
    if (tag != 2 || length != 600) return false;
    Tcourbe& c = curves.emplace_back();
    c.snr = snr;
    c.count = 299;
    c.x_step = 8.425f;
    // The first two value bytes are not a sample.
    for (std::size_t i = 0; i < 299; ++i)
        c.values[i] = v.be16(2 + 2 * i);
    set_min_max(c);
    flags[CURVES] = true;
    return true;
}
