// Formatting pieces of the flash decoder that need no decoder state beyond what is passed.
#pragma once

#include "framework/my_string.h"
#include "measurement/byte_view.h"

#include <cstdint>
#include <string_view>

namespace element_formats {

// Numbers as printf writes them ("%.*f" of a value within float range, "%u", "%d", "%08X"),
// without printf's format parsing: most of a measurement file is such numbers.
void append_fixed(Tmy_string& text, double value, int decimals);
void append_unsigned(Tmy_string& text, std::uint32_t value);
void append_signed(Tmy_string& text, std::int32_t value);
void append_hex32(Tmy_string& text, std::uint32_t value);

// The start of an element line, "    <a" and the type.
void append_element_start(Tmy_string& text, int type);
// prefix, name, "=\"", the number, "\"" (for instance " v=\"12\"").
void append_unsigned_attribute(Tmy_string& text, std::string_view name, std::uint32_t value);
void append_signed_attribute(Tmy_string& text, std::string_view name, std::int32_t value);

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
