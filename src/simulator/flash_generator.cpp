/*
 * Builds a simulated flash memory content as a byte stream of typed elements, one group per record
 * time. Twriter appends big-endian values and patches element lengths after their contents are
 * written. Trandom supplies deterministic values, so the same options always give the same bytes.
 * generate_flash_content writes each record's time, then the probe values, then optional long
 * elements (GPS sentences, meter telegrams, sensor captures). Viewer captures draw from a second
 * random stream. Everything derives from one seed, so the order of random draws is part of the
 * output.
 */
#include "simulator/flash_generator.h"

#include "measurement/flash_format.h"
#include "measurement/meter_frame.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

using namespace flash_format;

namespace {

// splitmix64: small, fast and identical on every platform.
class Trandom {
public:
    // The seed is the whole state. Equal seeds give identical sequences.
    explicit Trandom(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The modulo gives values in [0, n). When n is 0 the result is 0 instead of a division by
    // zero.
    std::uint32_t below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(next() % n) : 0; }
    // Uniform in [low, high).
    double uniform(double low, double high) {
        // next() >> 11 keeps 53 bits, and dividing by 2^53 gives a fraction in [0, 1), so high
        // itself is never returned.
        return low + (high - low) * static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
    }
    // Keeps the low 8 bits of the next value.
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

private:
    std::uint64_t state;
};

// Appends to a vector the caller owns; the writer holds a reference, so the vector must outlive
// it. Multi-byte values are written most significant byte first.
class Twriter {
public:
    explicit Twriter(std::vector<std::uint8_t>& out) : bytes(out) {}

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void be16(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void be32(std::uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    }
    // The value is narrowed to a 32-bit float before its bits are written, so the precision is
    // that of float.
    void f32(double v) { be32(std::bit_cast<std::uint32_t>(static_cast<float>(v))); }
    void raw(const std::uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void text(std::string_view s) {
        raw(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }

    // A fixed element has no length field: one type byte followed by a 4-byte value.
    void fixed_u32(std::uint8_t type, std::uint32_t v) {
        u8(type);
        be32(v);
    }
    void fixed_f32(std::uint8_t type, double v) {
        u8(type);
        f32(v);
    }
    // Short element: the data are appended after the call by the caller's lambda.
    template <typename F> void short_element(std::uint8_t type, F&& fill) {
        u8(type);
        const std::size_t at = bytes.size();
        u8(0);
        fill();
        bytes[at] = static_cast<std::uint8_t>(bytes.size() - at - 1); // at most 255 here
    }
    // Same scheme as short_element with a two-byte big-endian length, so the contents can run up
    // to 65535 bytes.
    template <typename F> void long_element(std::uint8_t type, F&& fill) {
        u8(type);
        const std::size_t at = bytes.size();
        be16(0);
        fill();
        const std::size_t n = bytes.size() - at - 2;
        bytes[at] = static_cast<std::uint8_t>(n >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(n);
    }
    // Wraps the element written by fill in a 0xC6 element with its CRC-16/MODBUS.
    template <typename F> void checked(F&& fill) {
        // The CRC covers only the inner element and is written low byte first. The length field
        // counts the inner element plus the 2 CRC bytes. For example, an inner fixed_f32 of 5
        // bytes gives length 7.
        u8(TYPE_CHECKED);
        const std::size_t at = bytes.size();
        be16(0);
        fill();
        const std::size_t inner = bytes.size() - at - 2;
        const std::uint16_t crc = crc16_modbus(bytes.data() + at + 2, inner);
        u8(static_cast<std::uint8_t>(crc));
        u8(static_cast<std::uint8_t>(crc >> 8));
        const std::size_t n = inner + 2;
        bytes[at] = static_cast<std::uint8_t>(n >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(n);
    }
    std::size_t size() const { return bytes.size(); }

private:
    std::vector<std::uint8_t>& bytes;
};

// The slowly varying state of the simulated probes.
struct Tprobes {
    // Starting values of the simulated probes; every record changes them from here.
    double water_temperature = 11.5;
    double air_humidity = 62.0;
    double pressure = 1013.0;
    double battery = 3.62;
    std::optional<double> fixed_battery;
    std::array<double, 4> fluorescence{420.0, 180.0, 95.0, 12.0};
    std::array<std::uint32_t, 8> counters{1200, 35, 0, 0, 870, 0, 15, 0};
    std::array<std::int32_t, 4> meter_index{152340, 8771, 40213, 5};
    std::uint32_t volume_base = 482;
    std::uint32_t volume_fraction = 1250;
    double latitude = 46.2044;
    double longitude = 6.1432;
};

// Moves value by up to ±step and clamps it into [low, high].
double drift(Trandom& random, double value, double step, double low, double high) {
    value += random.uniform(-step, step);
    return value < low ? low : (value > high ? high : value);
}

// Writes one record's probe elements in a fixed order. Each random draw shifts every later value
// for the same seed, so adding, removing or reordering draws changes all the content that follows.
void write_probe_values(Twriter& w, Trandom& random, Tprobes& p, std::uint32_t index) {
    p.water_temperature = drift(random, p.water_temperature, 0.2, 2.0, 24.0);
    p.air_humidity = drift(random, p.air_humidity, 1.5, 20.0, 99.0);
    p.pressure = drift(random, p.pressure, 0.8, 960.0, 1045.0);
    // Adds a small downward trend to the random walk. The walk still draws even when a fixed
    // battery value overrides it, so the random sequence is the same either way.
    p.battery = drift(random, p.battery - 0.0004, 0.002, 3.1, 3.7);
    if (p.fixed_battery) p.battery = *p.fixed_battery;
    for (auto& f : p.fluorescence)
        f = drift(random, f, f * 0.05 + 1.0, 1.0, 4500.0);
    // Derived from the other probes rather than drawn, so it consumes no random value.
    const double dew = p.water_temperature - (100.0 - p.air_humidity) / 5.0;

    w.fixed_f32(TYPE_TEMPERATURE, p.water_temperature);
    for (std::uint8_t k = 0; k < 4; ++k)
        w.fixed_f32(TYPE_FLUO1 + k, p.fluorescence[k]);
    w.fixed_f32(TYPE_HUMIDITY, p.air_humidity);
    w.fixed_f32(TYPE_PRESSURE, p.pressure);
    w.fixed_f32(TYPE_DEW_POINT, dew);
    // Records 5, 11, 17 and so on carry the battery inside a CRC-checked element, so a stream
    // always has both forms.
    if (index % 6 == 5)
        w.checked([&] { w.fixed_f32(TYPE_BATTERY, p.battery); }); // CRC-wrapped
    else
        w.fixed_f32(TYPE_BATTERY, p.battery);
    w.fixed_f32(TYPE_CURRENT161, random.uniform(4.0, 20.0));
    w.fixed_f32(TYPE_CURRENT162, random.uniform(4.0, 20.0));
    w.fixed_f32(TYPE_VOLTAGE169, random.uniform(0.0, 2.5));
    w.fixed_f32(TYPE_VOLTAGE170, random.uniform(0.0, 10.0));
    w.fixed_u32(TYPE_INPUTS, random.below(16));
    // Counters 166, 167, 168, 171..175 only grow.
    static constexpr std::array<std::uint8_t, 8> counter_types{166, 167, 168, 171,
                                                               172, 173, 174, 175};
    for (std::size_t k = 0; k < counter_types.size(); ++k) {
        // The first two counters grow by up to 39 per record, the others by up to 4.
        p.counters[k] += random.below(k < 2 ? 40 : 5);
        w.fixed_u32(counter_types[k], p.counters[k]);
    }
    // Fluorometer channels F5..F8 with their lamp off and on.
    for (std::uint8_t k = 0; k < 4; ++k) {
        const double off = random.uniform(2.0, 9.0);
        // Each "on" reading is the "off" reading plus the channel's fluorescence times a random
        // factor in [0.9, 1.1). The two values inside the lambda are drawn while the element is
        // written.
        w.short_element(TYPE_FLUO_OFF_ON + k, [&] {
            w.f32(off);
            w.f32(off + p.fluorescence[k] * random.uniform(0.9, 1.1));
        });
    }
    // Conductivity probe: raw reading and its temperature.
    w.short_element(TYPE_CONDUCTIVITY, [&] {
        w.f32(random.uniform(300.0, 900.0));
        w.f32(p.water_temperature);
    });
    // Meter indexes of the four counter inputs.
    for (std::uint8_t k = 0; k < 4; ++k) {
        p.meter_index[k] += static_cast<std::int32_t>(random.below(12));
        // The four meter inputs use element types 32 to 35.
        w.short_element(static_cast<std::uint8_t>(32 + k), [&] {
            w.be32(static_cast<std::uint32_t>(p.meter_index[k]));
            w.be32(60010000u + k);
            w.u8(1); // conf
            w.u8(3); // dot
            w.u8(0); // manufacturer code (1 = sign and magnitude)
            w.u8(7); // media
        });
    }
    // Gas volume pair (base and measured conditions).
    p.volume_fraction += random.below(900);
    p.volume_base += p.volume_fraction / 10000;
    p.volume_fraction %= 10000;
    w.short_element(TYPE_VOLUME, [&] {
        w.be32(p.volume_base);
        w.be32(p.volume_fraction);
        // The measured-conditions volume is the base volume plus 2%, with half the fraction.
        w.be32(p.volume_base + p.volume_base / 50);
        w.be32(p.volume_fraction / 2);
    });
    // Gas values appear every fourth record (index 0, 4, 8…).
    if (index % 4 == 0) {
        w.short_element(TYPE_GAS, [&] {
            w.f32(random.uniform(10.0, 60.0));
            w.f32(random.uniform(10.0, 60.0));
            w.f32(random.uniform(0.95, 1.0));
            w.f32(p.water_temperature);
            w.f32(random.uniform(1.0, 4.0));
        });
    }
    // This group of rarer kinds appears in records 3, 11, 19 and so on.
    if (index % 8 == 3) {
        w.fixed_f32(TYPE_CO2, random.uniform(380.0, 900.0));
        w.fixed_f32(TYPE_RADON, random.uniform(10.0, 300.0));
        w.fixed_f32(TYPE_TEMPERATURE2, p.water_temperature + 0.3);
        w.fixed_f32(TYPE_VOLTAGE176, random.uniform(0.0, 5.0));
        w.fixed_f32(TYPE_CURRENT178, random.uniform(4.0, 20.0));
        w.fixed_f32(TYPE_CURRENT180, random.uniform(4.0, 20.0));
        w.short_element(TYPE_FLUO_RATIO, [&] {
            w.be16(random.below(4000));
            w.be16(random.below(4000));
            w.f32(p.water_temperature);
        });
        w.short_element(TYPE_METER_VALUE, [&] {
            w.f32(random.uniform(0.0, 99.0));
            w.be32(70020001u);
        });
        w.short_element(TYPE_DOUBLE, [&] {
            // The raw bits of a double are written as two big-endian 32-bit words, high word
            // first.
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(random.uniform(0.0, 1e6));
            w.be32(static_cast<std::uint32_t>(bits >> 32));
            w.be32(static_cast<std::uint32_t>(bits));
        });
    }
}

// ---- meter telegrams ------------------------------------------------------------------------

void fill_block_checks(std::vector<std::uint8_t>& frame, Trandom& random) {
    // Replaces eight fixed positions with random bytes, skipping any position past the end of a
    // shorter frame.
    for (std::size_t i : {28u, 29u, 46u, 47u, 64u, 65u, 82u, 83u})
        if (i < frame.size()) frame[i] = random.byte();
}

// A telegram as the radio receiver stores it: frame, then the signal strength byte.
std::vector<std::uint8_t> meter_telegram(Trandom& random, std::uint32_t index, std::uint32_t serial,
                                         std::int32_t meter_value) {
    // The caller passes a telegram counter, so successive telegrams cycle through the three
    // variants.
    const int variant = static_cast<int>(index % 3);
    std::vector<std::uint8_t> plain;
    // Sizes the frame from its first byte using meter_frame::frame_length. It then fills the frame
    // with random bytes and sets the first two bytes, so any byte a variant leaves unset stays
    // random.
    auto frame_of = [&](std::uint8_t l_field) {
        plain.assign(static_cast<std::size_t>(meter_frame::frame_length(Tbyte_view{&l_field, 1})),
                     0);
        for (auto& b : plain)
            b = random.byte();
        plain[0] = l_field;
        plain[1] = 0x44;
    };
    if (variant == 0) {
        // Standard telegram: identification in BCD, unscrambled.
        frame_of(0x2E);
        plain[2] = 165;
        plain[3] = 17;
        // Writes four BCD pairs, lowest pair first. For example, 12345678 is stored as 0x78, 0x56,
        // 0x34, 0x12.
        const std::uint32_t id = serial % 100000000u;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t pair = (id / static_cast<std::uint32_t>(std::pow(100, k))) % 100;
            plain[4 + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>((pair / 10) << 4 | pair % 10);
        }
        plain[12] = 0x7A;
    } else if (variant == 1) {
        // Own telegram: two sign-and-magnitude values, scrambled.
        frame_of(0x2E);
        plain[2] = meter_frame::OWN_MANUFACTURER_0;
        plain[3] = meter_frame::OWN_MANUFACTURER_1;
        plain[5] = 0x32; // v1 / 10^2, v2 / 10^3
        for (int k = 0; k < 4; ++k)
            plain[6 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(serial >> (8 * k));
        plain[12] = 0x80 | random.below(16);
        const std::uint32_t v1 = static_cast<std::uint32_t>(meter_value);
        // The top bit carries the sign and the low bits the magnitude, so this value reads as
        // negative.
        const std::uint32_t v2 = 0x80000000u | random.below(5000); // negative
        for (int k = 0; k < 4; ++k) {
            // Both values are stored most significant byte first, at offsets 18–21 and 23–26.
            plain[18 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v1 >> (24 - 8 * k));
            plain[23 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v2 >> (24 - 8 * k));
        }
        plain[22] = 7;
        plain[27] = 3;
    } else {
        // Other maker, scrambled, with 24 hourly consumption deltas.
        frame_of(0x56);
        plain[2] = 36;
        plain[3] = 35;
        for (int k = 0; k < 4; ++k)
            plain[6 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(serial >> (8 * k));
        plain[12] = 0xA2;
        plain[14] = 0x00; // status ok
        const std::uint32_t v = static_cast<std::uint32_t>(meter_value);
        for (int k = 0; k < 4; ++k)
            plain[18 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
        plain[30] = 0;
        // In each of the three 16-byte blocks, even bytes get a delta below 40 and odd bytes get
        // 0.
        for (std::size_t at : {32u, 48u, 66u})
            for (std::size_t i = 0; i < 16; ++i)
                plain[at + i] = static_cast<std::uint8_t>(i & 1 ? 0 : random.below(40));
        plain[84] = static_cast<std::uint8_t>(random.below(40));
        plain[85] = 0;
    }
    // The fixed positions are overwritten after the content and before the bytes are transformed.
    fill_block_checks(plain, random);
    std::vector<std::uint8_t> telegram(plain);
    // Variants 1 and 2 are stored as the output of meter_frame::descramble applied to the plain
    // frame. Variant 0 is stored as built. Only as many bytes as the frame holds are copied.
    if (variant != 0) {
        std::array<std::uint8_t, meter_frame::MAX_FRAME> scrambled{};
        meter_frame::descramble(Tbyte_view{plain.data(), plain.size()}, scrambled);
        for (std::size_t i = 0; i < telegram.size(); ++i)
            telegram[i] = scrambled[i];
    }
    // The signal strength byte follows the frame and ranges from 120 to 239.
    telegram.push_back(static_cast<std::uint8_t>(120 + random.below(120))); // RSSI
    return telegram;
}

// ---- GPS ------------------------------------------------------------------------------------

std::string nmea_coordinate(double value, int degree_digits) {
    // Degrees followed by decimal minutes. For example, 46.2044 with two degree digits gives
    // "4612.2640", and 6.1432 with three gives "00608.5920". The sign is left to the hemisphere
    // letter.
    const double magnitude = std::fabs(value);
    const int degrees = static_cast<int>(magnitude);
    const double minutes = (magnitude - degrees) * 60.0;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f", degree_digits, degrees, minutes);
    return text;
}

std::string rmc_sentence(Trandom& random, Tprobes& p, std::uint32_t t) {
    // About seven in eight sentences have a fix. The others are void and consume no further random
    // values.
    const bool fix = random.below(8) != 0;
    // Only the time of day goes into the sentence.
    const std::uint32_t day_seconds = t % 86400;
    char body[160];
    if (fix) {
        p.latitude += random.uniform(-0.0005, 0.0005);
        p.longitude += random.uniform(-0.0005, 0.0005);
        // Drawn in this order on purpose: the generated content must not depend on the order in
        // which a compiler evaluates function arguments.
        const double heading = random.uniform(0.0, 359.9);
        const double speed = random.uniform(0.0, 12.0);
        // Magnetic variation left empty, as real receivers send it.
        std::snprintf(body, sizeof body, "GPRMC,%02u%02u%02u.00,A,%s,%c,%s,%c,%.1f,%.1f,200616,,,A",
                      day_seconds / 3600, day_seconds / 60 % 60, day_seconds % 60,
                      nmea_coordinate(p.latitude, 2).c_str(), p.latitude >= 0 ? 'N' : 'S',
                      nmea_coordinate(p.longitude, 3).c_str(), p.longitude >= 0 ? 'E' : 'W', speed,
                      heading);
    } else {
        std::snprintf(body, sizeof body, "GPRMC,%02u%02u%02u.00,V,,,,,,,200616,,,N",
                      day_seconds / 3600, day_seconds / 60 % 60, day_seconds % 60);
    }
    // The checksum XORs every character between '$' and '*'. The body has neither, so the loop
    // covers exactly that span.
    unsigned checksum = 0;
    for (const char* c = body; *c; ++c)
        checksum ^= static_cast<unsigned char>(*c);
    char sentence[200];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X\r\n", body, checksum);
    return sentence;
}

// ---- sensor records -------------------------------------------------------------------------

// A pressure logger sends its statistics, its histogram and its curve as separate records.
void pressure_logger_record(Twriter& w, Trandom& random, std::uint32_t t, int part) {
    // Writes the sensor byte and then tagged records, each with a 16-bit length given by the
    // caller that must match what fill writes. For example, tag 2 holds four floats and one 32-bit
    // value, 20 bytes in all.
    w.u8(SENSOR_PRESSURE_LOGGER);
    auto record = [&](std::uint8_t tag, std::uint32_t length, auto&& fill) {
        w.u8(tag);
        w.be16(length);
        fill();
    };
    record(1, 4, [&] { w.be32(9100042); });
    // average is drawn for every part, even though the histogram part does not use it. This keeps
    // the later draws in step.
    const double average = random.uniform(2.5, 4.5);
    if (part == 0) {
        record(2, 20, [&] {
            w.f32(average);
            w.f32(random.uniform(0.01, 0.2));
            w.f32(average - 0.4);
            w.f32(average + 0.5);
            w.be32(900);
        });
        record(4, 16, [&] {
            const double temperature = random.uniform(8.0, 14.0);
            w.f32(temperature);
            w.f32(temperature - 0.5);
            w.f32(temperature + 0.1);
            w.f32(temperature + 0.6);
        });
        record(5, 4, [&] { w.be32(random.below(100000)); });
        record(6, 4, [&] { w.be32(random.below(50)); });
        record(70, 2, [&] { w.be16(0); }); // an unused record
        return;
    }
    if (part == 1) {
        constexpr std::uint32_t bins = 8;
        // The length is 2 for the bin count plus 8 for the two limits, plus 4 per bin: 42 bytes
        // for 8 bins.
        record(3, 10 + 4 * bins, [&] {
            w.be16(bins);
            w.f32(2.0);
            w.f32(6.0);
            for (std::uint32_t j = 0; j < bins; ++j)
                w.be32(random.below(300));
        });
        return;
    }
    constexpr std::uint32_t points = 8;
    // The length is 1 + 2 + 4 header bytes plus 4 per point: 39 bytes for 8 points.
    record(7, 7 + 4 * points, [&] {
        w.u8(10);
        w.be16(points);
        w.be32(t);
        for (std::uint32_t j = 0; j < points; ++j)
            w.f32(average + random.uniform(-0.3, 0.3));
    });
}

// Writes an identification record of 4 bytes and then 20 readings of 2 bytes each, so the second
// length is 40.
void ultrasonic_record(Twriter& w, Trandom& random) {
    w.u8(SENSOR_ULTRASONIC);
    w.u8(1);
    w.be16(4);
    w.be32(9200017);
    constexpr std::uint32_t values = 20;
    w.u8(2);
    w.be16(2 * values);
    for (std::uint32_t j = 0; j < values; ++j)
        w.be16(1500 + random.below(200));
}

// Captures as a pressure-logger viewer reads them: statistics of every kind in each time step,
// 256-bin histograms of both pressures (L = 1032), 100-value curves (tag 11, L = 409) and
// ultrasonic echo curves (299 values, L = 600). They use their own random sequence so that the
// other elements stay as they were.
void viewer_capture(Twriter& w, const std::vector<std::uint8_t>& body) {
    // Wraps an already built sensor body in a serial capture element. The body comes from a
    // separate buffer, so its size is known before the long element's length is patched.
    w.long_element(TYPE_SERIAL_CAPTURE, [&] {
        w.u8(3);
        w.u8(MODE_SENSOR);
        w.raw(body.data(), body.size());
        w.u8(NO_ERROR_MARK);
    });
}

void write_viewer_captures(Twriter& w, Trandom& random, std::uint32_t index, std::uint32_t t) {
    std::vector<std::uint8_t> body;
    Twriter b(body);
    // After fill, the body is resized to exactly the stated length: shorter data are padded with
    // zero bytes and longer data are cut. For example, the histogram is 8 + 256 × 4 = 1032 bytes
    // and the curve is 1 + 4 + 4 + 100 × 4 = 409 bytes.
    auto record = [&](std::uint8_t tag, std::uint32_t length, auto&& fill) {
        b.u8(tag);
        b.be16(length);
        const std::size_t at = body.size();
        fill();
        body.resize(at + length); // exactly L bytes
    };
    const double hours = index / 6.0;
    // Sine and cosine of the record index make both pressures vary smoothly from record to record,
    // with a small noise term.
    const double p1 = 3.5 + 0.6 * std::sin(hours / 3.0) + random.uniform(-0.05, 0.05);
    const double p2 = 2.8 + 0.4 * std::cos(hours / 4.0) + random.uniform(-0.05, 0.05);
    auto statistics = [&](double average) {
        const double deviation = random.uniform(0.02, 0.12);
        b.f32(average);
        b.f32(deviation);
        // The minimum and maximum lie three deviations from the average, plus up to 0.1 more.
        b.f32(average - 3 * deviation - random.uniform(0, 0.1));
        b.f32(average + 3 * deviation + random.uniform(0, 0.1));
        b.be32(900);
    };
    b.u8(SENSOR_PRESSURE_LOGGER);
    record(1, 4, [&] { b.be32(9100042); });
    record(2, 20, [&] { statistics(p1); });
    record(8, 20, [&] { statistics(p2); });
    record(4, 16, [&] {
        const double temperature = 11.0 + 2.5 * std::sin(hours / 4.0) + random.uniform(-0.2, 0.2);
        b.f32(temperature);       // actual
        b.f32(temperature - 0.6); // min
        b.f32(temperature - 0.1); // avg
        b.f32(temperature + 0.5); // max
    });
    // The flow varies from 300 to 600 before the random addition.
    const std::uint32_t flow = 300 + static_cast<std::uint32_t>(150 * (1 + std::sin(hours / 2.0)));
    record(5, 4, [&] { b.be32(flow + random.below(40)); });
    record(6, 4, [&] { b.be32(2 + flow / 80 + random.below(3)); });
    viewer_capture(w, body);

    if (index % 8 == 3) {
        body.clear();
        b.u8(SENSOR_PRESSURE_LOGGER);
        record(1, 4, [&] { b.be32(9100042); });
        for (std::uint8_t tag : {std::uint8_t{3}, std::uint8_t{9}}) {
            const double centre = tag == 3 ? p1 : p2;
            record(tag, 1032, [&] {
                b.f32(2.0);
                b.f32(6.0);
                for (int k = 0; k < 256; ++k) {
                    // Each bin is evaluated at its centre on the 2–6 range. For example, bin 0 is
                    // at 2.0078. The count follows a bell shape of width 0.25 around the pressure,
                    // peaking near 400.
                    const double x = 2.0 + 4.0 * (k + 0.5) / 256, z = (x - centre) / 0.25;
                    b.be32(static_cast<std::uint32_t>(400 * std::exp(-z * z / 2)) +
                           random.below(6));
                }
            });
        }
        viewer_capture(w, body);
    }
    if (index % 8 == 6) {
        body.clear();
        b.u8(SENSOR_PRESSURE_LOGGER);
        record(1, 4, [&] { b.be32(9100042); });
        for (std::uint8_t source : {std::uint8_t{1}, std::uint8_t{2}}) {
            const double base = source == 1 ? p1 : p2;
            record(11, 409, [&] {
                b.u8(source);
                b.f32(0.1); // seconds per value
                // The second source's curve starts 120 seconds after the first's.
                b.be32(t + 120u * source);
                for (int i = 0; i < 100; ++i)
                    b.f32(base + 0.8 * std::exp(-i / 25.0) * std::sin(i / 3.0) +
                          random.uniform(-0.01, 0.01));
            });
        }
        viewer_capture(w, body);
    }
    if (index % 12 == 4) {
        body.clear();
        b.u8(SENSOR_ULTRASONIC);
        record(1, 4, [&] { b.be32(9200017); });
        record(2, 600, [&] {
            b.be16(1); // not read by the viewer
            for (int i = 0; i < 299; ++i) {
                const double echo =
                    std::exp(-(i - 120.0) * (i - 120.0) / 400.0) * std::sin(i / 2.0);
                // The echo swings the readings around 2048 by up to 1500, with noise below 30.
                b.be16(static_cast<std::uint32_t>(2048 + 1500 * echo) + random.below(30));
            }
        });
        viewer_capture(w, body);
    }
}

// Writes each kind of long element on its own index schedule. For example, index 11 matches only
// the meter history (11 % 24 == 11), while index 1 gets only a GPS sentence.
void write_long_elements(Twriter& w, Trandom& random, Tprobes& p, std::uint32_t index,
                         std::uint32_t t) {
    if (index % 3 == 1) {
        const std::string sentence = rmc_sentence(random, p, t);
        w.long_element(TYPE_SERIAL_CAPTURE, [&] {
            w.u8(2);
            w.u8(MODE_GPS);
            w.text(sentence);
            w.u8(NO_ERROR_MARK);
        });
    }
    if (index % 4 == 2) {
        // Passing index / 4 makes successive telegrams cycle through the variants. The serial
        // takes one of seven values, depending on the index.
        const auto telegram =
            meter_telegram(random, index / 4, 12345678u + index % 7, p.meter_index[0]);
        w.long_element(TYPE_RADIO, [&] {
            w.u8(CHANNEL_METER_FIRST);
            w.raw(telegram.data(), telegram.size());
        });
    }
    if (index % 8 == 5) {
        char text[64];
        std::snprintf(text, sizeof text, "T=%.1f;H=%.0f;\"ok\"", p.water_temperature,
                      p.air_humidity);
        w.long_element(TYPE_RADIO, [&] {
            // The text message goes on channel '1' instead of the meter channel.
            w.u8('1');
            w.text(text);
        });
    }
    if (index % 12 == 7) {
        w.long_element(TYPE_SERIAL_CAPTURE, [&] {
            w.u8(3);
            w.u8(MODE_SENSOR);
            // The part advances every 12 records. For example, index 7 gives statistics, 19 the
            // histogram, 31 the curve and 43 the ultrasonic record.
            const int part = static_cast<int>(index / 12 % 4);
            if (part < 3)
                pressure_logger_record(w, random, t, part);
            else
                ultrasonic_record(w, random);
            w.u8(NO_ERROR_MARK);
        });
    }
    if (index % 24 == 11) {
        constexpr std::uint32_t count = 6;
        w.long_element(TYPE_METER_HISTORY, [&] {
            w.u8(7);    // media
            w.u8(0x10); // interval 3600, little-endian
            w.u8(0x0E);
            w.u8(0xE0); // year 2016, little-endian
            w.u8(0x07);
            w.u8(6);
            w.u8(20);
            w.u8(static_cast<std::uint8_t>(t / 3600 % 24));
            w.u8(0);
            w.u8(0);
            w.u8(count);
            w.u8(0);
            for (std::uint32_t j = 0; j < count; ++j)
                w.be32(static_cast<std::uint32_t>(p.meter_index[1]) - 6 + j);
            w.text("COMET-0001<&>   "); // 16 bytes, escaped in the XML
            w.text("MTR00042");
            w.u8(NO_ERROR_MARK);
        });
    }
    if (index % 16 == 9) {
        w.long_element(TYPE_SERIAL_TEXT, [&] {
            w.u8(1);
            w.u8(3);
            w.text("+CSQ: 17,0\r\n");
            w.u8(NO_ERROR_MARK);
        });
        // A short chunk element with six random bytes after two fixed header bytes.
        w.short_element(TYPE_CHUNK, [&] {
            w.u8(0x80 | 2);
            w.u8(4);
            for (int j = 0; j < 6; ++j)
                w.u8(random.byte());
        });
        w.short_element(0x05, [&] { // a kind the decoder writes as hexadecimal
            for (int j = 0; j < 3; ++j)
                w.u8(random.byte());
        });
    }
}

} // namespace

// Writes whole records until record_count is reached and, when min_bytes is set, until the content
// reaches min_bytes. The last record is written completely, so the result can exceed min_bytes.
// Record times advance by interval_minutes from start_time.
std::vector<std::uint8_t> generate_flash_content(const Tflash_generator_options& options) {
    std::vector<std::uint8_t> bytes;
    // Reserves a margin beyond the target because the last record overshoots it.
    if (options.min_bytes) bytes.reserve(options.min_bytes + 4096);
    Twriter w(bytes);
    Trandom random(options.seed);
    // The viewer stream's seed is derived from the same seed, so captures are reproducible without
    // taking values from the main stream.
    Trandom viewer_random(options.seed ^ 0x9E1D5EEDull);
    Tprobes probes;
    probes.fixed_battery = options.battery;
    const std::uint32_t step = options.interval_minutes * 60u;
    for (std::uint32_t index = 0;
         index < options.record_count || (options.min_bytes && w.size() < options.min_bytes);
         ++index) {
        const std::uint32_t t = options.start_time + index * step;
        w.fixed_u32(TYPE_TIME, t);
        // The information element and the station identifiers appear only in the first record.
        if (index == 0) {
            w.u8(TYPE_INFORMATION);
            w.u8(1);    // information identifier
            w.u8(23);   // software version
            w.u8(0xA5); // configuration checksum
            w.u8(0);    // status
            w.fixed_u32(TYPE_STATION_ID, options.station_id);
            w.fixed_u32(TYPE_SITE, 4);
            w.fixed_u32(TYPE_SERIAL_NUMBER, 100000u + options.station_id);
        }
        write_probe_values(w, random, probes, index);
        if (options.long_elements) {
            write_long_elements(w, random, probes, index, t);
            write_viewer_captures(w, viewer_random, index, t);
        }
        // Records 47, 95, 143 and so on carry the mode change. The flag alternates: 1 at 47, 0 at
        // 95, 1 at 143.
        if (index % 48 == 47) {
            // The station notes a change of acquisition mode; this closes the time element.
            w.short_element(TYPE_TIMESTAMP_INFO, [&] {
                w.be32(t + 30);
                w.u8(index % 96 == 47 ? 1 : 0);
            });
        }
    }
    return bytes;
}
