// Formatting pieces of the flash decoder that need no decoder state beyond what is passed.
#pragma once

#include "framework/my_string.h"
#include "measurement/byte_view.h"

#include <cstdint>

namespace element_formats {

// Bytes as upper-case hexadecimal pairs.
void append_hex(Tmy_string& text, const Tbyte_view& bytes);
// Bytes as capture text: control and high bytes as ".", the double quote as "'", and "<" and "&"
// escaped so that the attribute stays well-formed XML.
void append_capture_text(Tmy_string& text, const Tbyte_view& bytes);
// ISO 8601 form of t in the PC's standard-time zone.
void append_iso_time(Tmy_string& text, std::uint32_t t);

// The meter radio decoding of a telegram t (channels '@' to '_').
void append_meter_radio(Tmy_string& text, const Tbyte_view& t, std::uint32_t last_time);
// GPS fields of an RMC sentence (serial capture mode 10).
void append_gps_fields(Tmy_string& text, const Tbyte_view& sentence);
// Pressure-logger and ultrasonic sensor records (serial capture mode 11).
void append_sensor_fields(Tmy_string& text, const Tbyte_view& s);

} // namespace element_formats
