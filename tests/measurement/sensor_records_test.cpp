/*
 * Builds binary captures in memory, hex-encodes them and feeds them to Tsensor_records, then
 * checks the rows it decodes into its temperature, pressure, flow, histogram and curve tables and
 * which tabs report content. A capture is a kind byte followed by records that
 * test_support::record builds from a tag and its value bytes. The helpers write integers
 * big-endian and floats as their bit patterns, so each test fixes every byte the decoder sees.
 * add_raw takes one capture with the time its rows get, and read gathers captures from parsed
 * flash records. The cases cover every tag of kind 1, merging flow rows by time, curve values that
 * are not finite, the kind-2 curve layout, malformed input that stops decoding, and which flash
 * records read takes.
 */
#include "measurement/measurement_test_support.h"
#include "measurement/sensor_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Tbytes = std::vector<std::uint8_t>;

// Casting to uint8_t keeps only the low 16 bits of v, high byte first; 0x12345 writes 0x23 then
// 0x45.
void be16(Tbytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
// Upper half first, so 0x01020304 is written as the bytes 01 02 03 04.
void be32(Tbytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
// bit_cast keeps the exact IEEE bits, so 1.0f is written as 3f 80 00 00.
void f32(Tbytes& b, float v) {
    be32(b, std::bit_cast<std::uint32_t>(v));
}

using test_support::record;
Tbytes u32(std::uint32_t v) {
    Tbytes b;
    be32(b, v);
    return b;
}
Tbytes floats(std::initializer_list<float> values) {
    Tbytes b;
    for (float v : values)
        f32(b, v);
    return b;
}
// Records follow the kind byte back to back with nothing between them. These tests use kinds 1 and
// 2, and the malformed cases expect kind 3 to be refused.
Tbytes capture(std::uint8_t kind, std::initializer_list<Tbytes> records) {
    Tbytes b{kind};
    for (const Tbytes& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}
// Two lowercase digits per byte with no separator, so {0x0a, 0xff} gives "0aff". The buffer of 3
// leaves room for the terminating zero that snprintf writes.
std::string hex(const Tbytes& bytes) {
    std::string text;
    for (std::uint8_t c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        text += pair;
    }
    return text;
}
// The low and high floats are followed by 256 counts, with count k written as k. The first test
// relies on this when it expects counts[255] to be 255.
Tbytes histogram(float low, float high) {
    Tbytes b = floats({low, high});
    for (std::uint32_t k = 0; k < 256; ++k)
        be32(b, k);
    return b;
}
// The 100 values cycle through 0..9, so the decoded curve must report count 100 and max 9.
Tbytes curve(std::uint8_t source, float step, std::uint32_t time) {
    Tbytes b{source};
    f32(b, step);
    be32(b, time);
    for (int i = 0; i < 100; ++i)
        f32(b, static_cast<float>(i % 10));
    return b;
}

// Tags 2 and 8 share one layout (four floats and a 32-bit count) and land in pressure1 and
// pressure2. Tags 3 and 9 both add histogram rows, with sources 1 and 2 in that order.
TEST(SensorRecords, EveryTagOfAPressureLogger) {
    Tsensor_records r;
    const Tbytes bytes =
        capture(1, {record(1, u32(77)),
                    record(2,
                           [] {
                               Tbytes v = floats({3.5f, 0.1f, 3.0f, 4.0f});
                               be32(v, 900);
                               return v;
                           }()),
                    record(8,
                           [] {
                               Tbytes v = floats({2.5f, 0.2f, 2.0f, 3.0f});
                               be32(v, 800);
                               return v;
                           }()),
                    record(4, floats({12.f, 11.f, 12.5f, 13.f})), record(3, histogram(2, 6)),
                    record(9, histogram(1, 5)), record(11, curve(2, 0.5f, 1000))});
    // Rows take their time from the first argument (500), not from the bytes. snr comes from tag
    // 1.
    EXPECT_TRUE(r.add_raw(500, hex(bytes)));
    ASSERT_EQ(r.pressure1.size(), 1u);
    EXPECT_EQ(r.pressure1[0].snr, 77u);
    EXPECT_EQ(r.pressure1[0].time, 500u);
    EXPECT_FLOAT_EQ(r.pressure1[0].avg, 3.5f);
    EXPECT_EQ(r.pressure1[0].n, 900u);
    ASSERT_EQ(r.pressure2.size(), 1u);
    EXPECT_FLOAT_EQ(r.pressure2[0].max, 3.0f);
    ASSERT_EQ(r.temperature.size(), 1u);
    EXPECT_FLOAT_EQ(r.temperature[0].actual, 12.f);
    EXPECT_FLOAT_EQ(r.temperature[0].min, 11.f);
    EXPECT_FLOAT_EQ(r.temperature[0].avg, 12.5f);
    // Two histogram rows, one for tag 3 and one for tag 9. p_low of the second is 1 because
    // histogram(1, 5) wrote low = 1.
    ASSERT_EQ(r.histograms.size(), 2u);
    EXPECT_EQ(r.histograms[0].source, 1);
    EXPECT_EQ(r.histograms[1].source, 2);
    EXPECT_FLOAT_EQ(r.histograms[1].p_low, 1.f);
    EXPECT_FLOAT_EQ(r.histograms[0].counts[255], 255.f);
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(r.curves[0].source, 2);
    // The curve keeps the time written inside its own record (1000), not the capture time 500.
    EXPECT_EQ(r.curves[0].time, 1000u);
    EXPECT_EQ(r.curves[0].count, 100);
    EXPECT_FLOAT_EQ(r.curves[0].x_step, 0.5f);
    EXPECT_FLOAT_EQ(r.curves[0].max, 9.f);
    for (int tab :
         {Tsensor_records::TEMPERATURE, Tsensor_records::PRESSURE1, Tsensor_records::PRESSURE2,
          Tsensor_records::HISTOGRAMS, Tsensor_records::CURVES})
        EXPECT_TRUE(r.has_tab(tab)) << tab;
    // The capture has no tag 5 or 6, so the flow tab stays empty.
    EXPECT_FALSE(r.has_tab(Tsensor_records::FLOW));
}

// Flow values of one time share a row. The third call, at time 100 again, fills flow_max of the
// first row instead of adding a third row. The row at 200 never got tag 6, so its flow_max stays
// 0.
TEST(SensorRecords, FlowTagsOfOneTimeFillOneRow) {
    Tsensor_records r;
    r.add_raw(100, hex(capture(1, {record(1, u32(5)), record(5, u32(42))})));
    r.add_raw(200, hex(capture(1, {record(5, u32(43))})));
    r.add_raw(100, hex(capture(1, {record(6, u32(7))})));
    ASSERT_EQ(r.flow.size(), 2u);
    EXPECT_EQ(r.flow[0].time, 100u);
    EXPECT_EQ(r.flow[0].flow, 42u);
    EXPECT_EQ(r.flow[0].flow_max, 7u);
    EXPECT_EQ(r.flow[1].flow, 43u);
    EXPECT_EQ(r.flow[1].flow_max, 0u);
}

TEST(SensorRecords, CurveRangeIgnoresValuesThatAreNotFiniteNumbers) {
    // Found by fuzzing: a damaged curve record with NaN among its floats left min above max.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Tcase {
        const char* name;
        std::vector<float> values; // the first of the 100, the rest 2.5
        float min, max;
    };
    // In "infinities", both infinite values are skipped, which leaves 9 and the 97 fillers of 2.5,
    // so the range is 2.5 to 9. In the NaN cases the range comes from 7, -1 and the fillers.
    const std::vector<Tcase> cases{
        {"NaN first", {nan, 7.f, -1.f}, -1.f, 7.f},
        {"NaN between", {7.f, nan, -1.f}, -1.f, 7.f},
        {"infinities", {inf, -inf, 9.f}, 2.5f, 9.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tbytes value{4};   // source
        f32(value, 0.1f);  // x step
        be32(value, 1000); // time
        for (std::size_t i = 0; i < 100; ++i)
            f32(value, i < c.values.size() ? c.values[i] : 2.5f);
        Tsensor_records r;
        EXPECT_TRUE(r.add_raw(9, hex(capture(1, {record(1, u32(3)), record(11, value)}))));
        ASSERT_EQ(r.curves.size(), 1u);
        EXPECT_FLOAT_EQ(r.curves[0].min, c.min);
        EXPECT_FLOAT_EQ(r.curves[0].max, c.max);
    }
    // Nothing finite at all: an empty range at 0.
    Tbytes value{4};
    f32(value, 0.1f);
    be32(value, 1000);
    for (std::size_t i = 0; i < 100; ++i)
        f32(value, nan);
    Tsensor_records r;
    // There is no tag 1 here, yet the curve row is still added.
    r.add_raw(9, hex(capture(1, {record(11, value)})));
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(r.curves[0].min, 0.f);
    EXPECT_EQ(r.curves[0].max, 0.f);
}

// A kind-2 capture carries its curve under tag 2 as 16-bit values after two leading bytes. The row
// gets time 0 and source 0, snr from tag 1, and an x_step of 8.425 that the decoder sets itself.
TEST(SensorRecords, UltrasonicCurveSkipsItsFirstTwoBytes) {
    // Read as a value, 0xFFFF would be 65535 and raise max. A max of 1298 and min of 1000 show
    // that these two bytes are skipped.
    Tbytes values{0xFF, 0xFF};
    // Values run 1000..1298, giving count 299 and the expected range.
    for (std::uint32_t i = 0; i < 299; ++i)
        be16(values, 1000 + i);
    Tsensor_records r;
    EXPECT_TRUE(r.add_raw(9, hex(capture(2, {record(1, u32(3)), record(2, values)}))));
    ASSERT_EQ(r.curves.size(), 1u);
    const Tcourbe& c = r.curves[0];
    EXPECT_EQ(c.count, 299);
    EXPECT_EQ(c.time, 0u);
    EXPECT_EQ(c.source, 0);
    EXPECT_EQ(c.snr, 3u);
    EXPECT_FLOAT_EQ(c.x_step, 8.425f);
    EXPECT_FLOAT_EQ(c.min, 1000.f);
    EXPECT_FLOAT_EQ(c.max, 1298.f);
}

// Each case stops its walk: the rows decoded before the fault stay, nothing after it is read.
TEST(SensorRecords, MalformedRecordsStopTheWalk) {
    const Tbytes good = record(4, floats({1, 2, 3, 4}));
    const Tbytes after = record(5, u32(1));
    // Dropping the last three bytes leaves the record's length claiming more bytes than follow.
    Tbytes cut_value = record(4, floats({1, 2, 3, 4}));
    cut_value.resize(cut_value.size() - 3);
    const struct {
        const char* name;
        std::string text;
        std::size_t temperature_rows;
        bool flow;
    } cases[] = {
        {"wrong length", hex(capture(1, {good, record(2, u32(1)), after})), 1, false},
        {"length past the record", hex(capture(1, {good, {4, 0xFF, 0xFF, 1, 2}})), 1, false},
        {"truncated value", hex(capture(1, {good, cut_value})), 1, false},
        {"truncated header", hex(capture(1, {good, {4, 0}})), 1, false},
        {"odd-length hex", hex(capture(1, {good})) + "0", 0, false},
        {"not hexadecimal", "01zz", 0, false},
        {"unknown tag", hex(capture(1, {record(12, u32(1)), good})), 0, false},
        {"unknown kind", hex(capture(3, {good})), 0, false},
        {"ultrasonic curve too short", hex(capture(2, {record(2, Tbytes(40, 1)), good})), 0, false},
        {"tag 0 ends", hex(capture(1, {good, {0}, after})), 1, false},
        {"empty", "", 0, false},
    };
    // Each case uses a fresh object, and add_raw's result is not checked here, only the rows left
    // behind. flow is false in every case because after is never reached.
    for (const auto& c : cases) {
        Tsensor_records r;
        r.add_raw(1, c.text);
        EXPECT_EQ(r.temperature.size(), c.temperature_rows) << c.name;
        EXPECT_EQ(r.has_tab(Tsensor_records::FLOW), c.flow) << c.name;
        EXPECT_EQ(r.has_tab(Tsensor_records::TEMPERATURE), c.temperature_rows > 0) << c.name;
    }
}

// read only takes raw entries that are marked valid and belong to a record with a time. records[1]
// has a time but an invalid entry, and records[2] has a valid entry but no time, so one flow row
// results.
TEST(SensorRecords, ReadTakesValidRawRecordsOfTimedRecords) {
    std::vector<Tflash_parser_data> records(3);
    // The flow row takes its time from here, as the check for 10 shows.
    records[0].set_channel(0, 0, 10);
    records[1].set_channel(0, 0, 20);
    Trawdata raw;
    raw.text.append(hex(capture(1, {record(5, u32(8))})).c_str());
    raw.valid = true;
    records[0].raw.push_back(raw);
    records[2].raw.push_back(raw); // no time: not read
    Trawdata invalid = raw;
    invalid.valid = false;
    records[1].raw.push_back(invalid);
    Tsensor_records r;
    r.read(records);
    ASSERT_EQ(r.flow.size(), 1u);
    EXPECT_EQ(r.flow[0].time, 10u);
    // No raw records: no tab.
    r.read(std::vector<Tflash_parser_data>(2));
    for (int tab = 0; tab < Tsensor_records::TABS; ++tab)
        EXPECT_FALSE(r.has_tab(tab));
}

} // namespace
