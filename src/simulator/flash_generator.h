// Deterministic generator of realistic flash content, in the station's element stream format:
// time elements every interval with probe values, meter indexes and telegrams, GPS sentences,
// pressure-logger and ultrasonic records, timestamp information and CRC-wrapped elements. The
// content ends where MMS_PT points (no end element: the flash beyond it reads as erased).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct Tflash_generator_options {
    std::uint32_t record_count = 24;       // time elements
    std::uint32_t interval_minutes = 10;   // between two time elements
    std::uint32_t start_time = 1466431200; // 2016-06-20 14:00:00 UTC
    std::uint64_t seed = 1;
    std::uint32_t station_id = 1;
    // When not 0, records are added past record_count until the content holds at least this
    // many bytes (for benchmarks of large images).
    std::size_t min_bytes = 0;
    // Meter telegrams, GPS, sensor records, meter history and the other long elements; off gives
    // only time elements with the probe values.
    bool long_elements = true;
    // The battery voltage of every record instead of a slowly varying one.
    std::optional<double> battery;
};

std::vector<std::uint8_t> generate_flash_content(const Tflash_generator_options& options);
