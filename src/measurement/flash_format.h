// The station's flash element stream: type bytes, element shapes and the kinds of values the
// decoder knows. Shared by the decoder and the simulated station's content generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flash_format {

// Element shapes, decided by the first (type) byte.
enum class Tshape { end, short_element, fixed, long_element, unknown, erased };

constexpr Tshape shape_of(std::uint8_t type) {
    if (type == 0x00) return Tshape::end;
    if (type <= 0x7F) return Tshape::short_element; // next byte n (0 = 256), then n bytes
    if (type <= 0xBF) return Tshape::fixed;         // 4 bytes
    if (type <= 0xDF) return Tshape::long_element;  // 2 bytes n, MSB first (0 = 65536)
    if (type == 0xFF) return Tshape::erased;
    return Tshape::unknown;
}

inline constexpr std::size_t FIXED_DATA_SIZE = 4;
inline constexpr std::size_t SHORT_MAX_DATA = 256;
inline constexpr std::size_t LONG_MAX_DATA = 65536;

// Fixed elements (type, then a 32-bit value).
inline constexpr std::uint8_t TYPE_TIME = 0x80; // seconds since 1970, opens a time element
inline constexpr std::uint8_t TYPE_INFORMATION = 0x81;
inline constexpr std::uint8_t TYPE_STATION_ID = 0x82;
inline constexpr std::uint8_t TYPE_SITE = 137;
inline constexpr std::uint8_t TYPE_SERIAL_NUMBER = 139;
inline constexpr std::uint8_t TYPE_TEMPERATURE = 144;
inline constexpr std::uint8_t TYPE_FLUO1 = 145; // F1..F4: 145..148
inline constexpr std::uint8_t TYPE_HUMIDITY = 149;
inline constexpr std::uint8_t TYPE_PRESSURE = 150;
inline constexpr std::uint8_t TYPE_DEW_POINT = 151;
inline constexpr std::uint8_t TYPE_CO2 = 152;
inline constexpr std::uint8_t TYPE_RADON = 153;
inline constexpr std::uint8_t TYPE_TEMPERATURE2 = 154;
inline constexpr std::uint8_t TYPE_BATTERY = 160;
inline constexpr std::uint8_t TYPE_CURRENT161 = 161;
inline constexpr std::uint8_t TYPE_CURRENT162 = 162;
inline constexpr std::uint8_t TYPE_INPUTS = 163;
inline constexpr std::uint8_t TYPE_COUNTER166 = 166;
inline constexpr std::uint8_t TYPE_VOLTAGE169 = 169;
inline constexpr std::uint8_t TYPE_VOLTAGE170 = 170;
inline constexpr std::uint8_t TYPE_VOLTAGE176 = 176;
inline constexpr std::uint8_t TYPE_CURRENT178 = 178;
inline constexpr std::uint8_t TYPE_CURRENT180 = 180;

// Short elements (type, length byte, data).
inline constexpr std::uint8_t TYPE_FLUO_OFF_ON = 17; // 17..20: F5..F8 off/on
inline constexpr std::uint8_t TYPE_FLUO_RATIO = 21;
inline constexpr std::uint8_t TYPE_CONDUCTIVITY = 22;
inline constexpr std::uint8_t TYPE_METER_INDEX = 31; // 31..35
inline constexpr std::uint8_t TYPE_METER_VALUE = 36;
inline constexpr std::uint8_t TYPE_DOUBLE = 38;
inline constexpr std::uint8_t TYPE_VOLUME = 48; // 48..51
inline constexpr std::uint8_t TYPE_GAS = 58;
inline constexpr std::uint8_t TYPE_ANALOG = 59;
inline constexpr std::uint8_t TYPE_TIMESTAMP_INFO = 64;
inline constexpr std::uint8_t TYPE_CHUNK = 65;

// Long elements (type, 16-bit length, data).
inline constexpr std::uint8_t TYPE_METER_HISTORY = 0xC0;
inline constexpr std::uint8_t TYPE_RADIO = 0xC1;
inline constexpr std::uint8_t TYPE_SERIAL_CAPTURE = 0xC3;
inline constexpr std::uint8_t TYPE_SERIAL_TEXT = 0xC4;
inline constexpr std::uint8_t TYPE_CHECKED = 0xC6; // an element wrapped with a CRC-16/MODBUS

// Serial capture modes.
inline constexpr std::uint8_t MODE_GPS = 10;
inline constexpr std::uint8_t MODE_SENSOR = 11;
// Sensor kinds of mode 11 and the tag that marks an unused record.
inline constexpr std::uint8_t SENSOR_PRESSURE_LOGGER = 1;
inline constexpr std::uint8_t SENSOR_ULTRASONIC = 2;
inline constexpr std::uint8_t SENSOR_TAG_SKIP = 70;

// Radio channels: '0'..'?' carry text, '@'..'_' meter telegrams.
inline constexpr std::uint8_t CHANNEL_TEXT_FIRST = 0x30;
inline constexpr std::uint8_t CHANNEL_TEXT_LAST = 0x3F;
inline constexpr std::uint8_t CHANNEL_METER_FIRST = 0x40;
inline constexpr std::uint8_t CHANNEL_METER_LAST = 0x5F;

// The capture and history records end with 'F' when the station saw no error.
inline constexpr std::uint8_t NO_ERROR_MARK = 'F';

// CRC-16/MODBUS: polynomial 0xA001 reflected, initial 0xFFFF, no final exclusive-or.
std::uint16_t crc16_modbus(const std::uint8_t* data, std::size_t n);

} // namespace flash_format
