/*
 * Formats the payloads of elements as XML attribute text appended to a Tmy_string. It handles
 * numbers, hex dumps, escaped capture text, meter radio telegrams, GPS RMC sentences and sensor
 * captures. Payload bytes are mostly read through Tbyte_view, so reads past a short payload give
 * zeros. Sensor captures go through Tattributes, which holds each record's attributes until the
 * record ends. It drops a whole record when one of its names was already written, so that name is
 * not written twice.
 */
#include "measurement/element_formats.h"

#include "framework/number_helpers.h"
#include "framework/time_helpers.h"
#include "measurement/flash_format.h"
#include "measurement/meter_frame.h"
#include "measurement/number_text.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace element_formats {

void append_fixed(Tmy_string& text, double value, int decimals) {
    Tnumber_buffer buffer;
    text.append(fixed_text(value, decimals, buffer));
}

void append_unsigned(Tmy_string& text, std::uint32_t value) {
    Tnumber_buffer buffer;
    text.append(unsigned_text(value, buffer));
}

// Sixteen characters hold any 32-bit signed value, which needs at most eleven with the sign, so
// to_chars cannot run out of room.
void append_signed(Tmy_string& text, std::int32_t value) {
    char number[16];
    const auto result = std::to_chars(number, number + sizeof number, value);
    text.append(std::string_view(number, static_cast<std::size_t>(result.ptr - number)));
}

// Always writes eight upper-case digits, zero padded: 0x1A gives 0000001A. Digits are filled from
// the right as value shifts down four bits at a time.
void append_hex32(Tmy_string& text, std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char number[8];
    for (int i = 7; i >= 0; --i, value >>= 4)
        number[i] = digits[value & 15];
    text.append(std::string_view(number, sizeof number));
}

// Writes only the opening of the element name, such as "    <a144" for type 144; attributes and
// the closing '>' are left for later appends.
void append_element_start(Tmy_string& text, int type) {
    text.append(std::string_view("    <a"));
    append_unsigned(text, static_cast<std::uint32_t>(type));
}

void append_unsigned_attribute(Tmy_string& text, std::string_view name, std::uint32_t value) {
    text.append(name);
    text.append(std::string_view("=\""));
    append_unsigned(text, value);
    text.append(std::string_view("\""));
}

void append_signed_attribute(Tmy_string& text, std::string_view name, std::int32_t value) {
    text.append(name);
    text.append(std::string_view("=\""));
    append_signed(text, value);
    text.append(std::string_view("\""));
}

// Two upper-case digits per byte, gathered in a 512-character buffer (256 bytes) so that long
// payloads are appended in few calls.
void append_hex(Tmy_string& text, const Tbyte_view& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char chunk[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size; ++i) {
        chunk[used++] = digits[bytes.data[i] >> 4];
        chunk[used++] = digits[bytes.data[i] & 15];
        if (used == sizeof chunk) {
            text.append(std::string_view(chunk, used));
            used = 0;
        }
    }
    if (used) text.append(std::string_view(chunk, used));
}

void append_capture_text(Tmy_string& text, const Tbyte_view& bytes) {
    std::string out;
    out.reserve(bytes.size);
    for (std::size_t i = 0; i < bytes.size; ++i) {
        const std::uint8_t c = bytes.data[i];
        // Control and non-ASCII bytes become '.', a double quote becomes a single quote, and '<'
        // and '&' are escaped, so the text can stand inside a double-quoted attribute value.
        if (c < 32 || c >= 128)
            out += '.';
        else if (c == '"')
            out += '\'';
        else if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += static_cast<char>(c);
    }
    text.append(out);
}

// The time is written in the PC's time zone, taken from pc_zone_offset.
void append_iso_time(Tmy_string& text, std::uint32_t t) {
    Tmy_string iso;
    format_time_with_zone(iso, t, pc_zone_offset(), false);
    text.append(iso.view());
}

// ---- meter radio telegrams ------------------------------------------------------------------

namespace {

// A pair of values for telegram bytes 2 and 3, and the attribute text written when both match.
struct Tmanufacturer {
    std::uint8_t b2, b3;
    const char* text;
};

// Every text is padded to one width so the attributes that follow line up; each matching entry is
// appended.
constexpr std::array<Tmanufacturer, 10> manufacturers{{
    {86, 58, "  manuf=\"NORVIK\"    "},
    {230, 30, "  manuf=\"GWF\"       "},
    {165, 17, "  manuf=\"DIEHL\"     "},
    {5, 180, "  manuf=\"AQUAMETRO\" "},
    {77, 130, "  manuf=\"SCHLUMBERG\""},
    {36, 35, "  manuf=\"HYDROMETER\""},
    {146, 38, "  manuf=\"ITRON\"     "},
    {151, 38, "  manuf=\"ITRON_W_FR\""},
    {119, 4, "  manuf=\"ACTARIS\"   "},
    {73, 106, "  manuf=\"ZENNER\"    "},
}};

// Bit 31 is the sign and the other bits are the magnitude, not two's complement: 0x80000005 gives
// -5.
double sign_magnitude(std::uint32_t v) {
    const double magnitude = static_cast<double>(v & 0x7FFFFFFFu);
    return (v & 0x80000000u) ? -magnitude : magnitude;
}

// Multiplies only for a positive e, so zero or a negative e gives 1. The calls below pass a
// four-bit nibble, so e is 0 to 15.
double power_of_ten(int e) {
    double p = 1.0;
    for (int i = 0; i < e; ++i)
        p *= 10.0;
    return p;
}

// Writes 24 hourly signed deltas when byte 30 of the plain frame is 0, and none otherwise,
// together with the interval, the count and the time of the first value.
void append_hourly_history(Tmy_string& text, const Tbyte_view& u, std::uint32_t last_time) {
    const int n = u.at(30) == 0 ? 24 : 0;
    const int interval = n ? 3600 : 0;
    // Subtracts (last_time + 3600) mod 86400: last_time 90000 gives 93600 mod 86400 = 7200, so day
    // is 82800. t0 then lies 23 hours earlier, or equals day when n is 0.
    const std::uint32_t day = last_time - ((last_time + 3600u) % 86400u);
    const std::int32_t t0 =
        static_cast<std::int32_t>(day - static_cast<std::uint32_t>((n - 1) * interval));
    text.append_printf(" interval=\"%d\"", interval);
    text.append_printf(" n=\"%d\"", n);
    text.append_printf(" t0=\"%d\"", t0);
    // The 24 little-endian values are not contiguous: seven at 32 to 44, eight at 48 to 62, eight
    // at 66 to 80, and one at 84, in that order.
    std::array<std::size_t, 24> offsets{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < 7; ++i)
        offsets[k++] = 32 + 2 * i;
    for (std::size_t i = 0; i < 8; ++i)
        offsets[k++] = 48 + 2 * i;
    for (std::size_t i = 0; i < 8; ++i)
        offsets[k++] = 66 + 2 * i;
    offsets[k++] = 84;
    for (int i = 0; i < n; ++i) {
        if (i % 8 == 0) text.append("\n\t");
        const std::int16_t value =
            static_cast<std::int16_t>(u.le16(offsets[static_cast<std::size_t>(i)]));
        text.append_printf(" delta_H%d=\"%d\"", i, static_cast<int>(value));
    }
    text.append("\r\n\t");
}

} // namespace

// Writes the attributes of one meter radio telegram; last_time dates its hourly history.
void append_meter_radio(Tmy_string& text, const Tbyte_view& t, std::uint32_t last_time) {
    const int q = meter_frame::frame_length(t);
    for (const auto& m : manufacturers)
        if (t.at(2) == m.b2 && t.at(3) == m.b3) text.append(m.text);
    const bool own =
        t.at(2) == meter_frame::OWN_MANUFACTURER_0 && t.at(3) == meter_frame::OWN_MANUFACTURER_1;
    // plain starts zeroed, so any byte that descramble does not write reads as 0 through u.
    std::array<std::uint8_t, meter_frame::MAX_FRAME> plain{};
    const Tbyte_view u{plain.data(), plain.size()};
    // Bit 7 of byte 12 chooses the layout. When it is clear, the serial comes from bytes 4 to 7 as
    // little-endian BCD and no value is written. When it is set, the frame is descrambled and read
    // one way for the own manufacturer and another way for all others.
    if ((t.at(12) & 0x80) == 0) {
        const std::array<std::uint8_t, 4> id{t.at(4), t.at(5), t.at(6), t.at(7)};
        text.append_printf(" SNR=\"%08u\"", bcd4_le(id.data()));
        text.append(" OMS=\"true\" ");
    } else if (own) {
        text.append_printf(" SNR=\"%u\"", t.le32(6));
        text.append(" OMS=\"false\"");
        meter_frame::descramble(t, plain);
        // Sign-magnitude values at 18 and 23 of the plain frame are divided by ten to the power of
        // the low and high nibbles of byte 5: 12345 with nibble 2 gives 123.45.
        const double v1 = sign_magnitude(u.be32(18)) / power_of_ten(t.at(5) & 15);
        const double v2 = sign_magnitude(u.be32(23)) / power_of_ten(t.at(5) >> 4);
        text.append_printf("  media1=\"%d\" v1=\"%f\"", u.at(22), v1);
        text.append_printf("  media2=\"%d\" v2=\"%f\"", u.at(27), v2);
    } else {
        // Bytes 6 to 9 are printed as hex from the last byte to the first.
        text.append_printf(" SNR=\"%02x%02x%02x%02x\"", t.at(9), t.at(8), t.at(7), t.at(6));
        text.append(" OMS=\"false\"");
        // When descramble returns 1, the value is shown as hex bytes 21 down to 18; otherwise it
        // is shown as a signed little-endian number.
        const int kind = meter_frame::descramble(t, plain);
        if (kind == 1)
            text.append_printf("  v=\"%02x%02x%02x%02x\"", u.at(21), u.at(20), u.at(19), u.at(18));
        else
            text.append_printf("  v=\"%d\"", static_cast<std::int32_t>(u.le32(18)));
        // Any of the top three bits of byte 14 set gives an error status.
        text.append((t.at(14) >> 5) != 0 ? " status=\"error\"" : " status=\"ok\"");
        // Only frames longer than 30 bytes carry the hourly history.
        if (q > 30) append_hourly_history(text, u, last_time);
    }
    // Bytes beyond the frame length mean the last byte is the RSSI, scaled from 0..255 to percent,
    // so 128 gives 50%.
    if (q < static_cast<int>(t.size))
        text.append_printf("  RSSI=\"%.0f%%\"", t.at(t.size - 1) * 100.0 / 255.0);
}

// ---- GPS (RMC sentence) ---------------------------------------------------------------------

void append_gps_fields(Tmy_string& text, const Tbyte_view& sentence) {
    // NMEA fields are positional: every comma separates, empty fields included.
    const std::string_view line(reinterpret_cast<const char*>(sentence.data), sentence.size);
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(from));
            break;
        }
        fields.push_back(line.substr(from, comma - from));
        from = comma + 1;
    }
    // A sentence with fewer than twelve fields writes nothing.
    if (fields.size() <= 11) return;
    // Field 2 is the RMC status; anything but A writes only an invalid status.
    if (fields[2] != "A") {
        text.append(" status=\"invalid\"");
        return;
    }
    // A field holds whole degrees followed by minutes: "4807.038" with two degree digits gives 48
    // + 7.038 / 60 = 48.1173.
    auto degrees = [](std::string_view field, std::size_t digits) {
        std::int32_t whole = 0;
        double minutes = 0;
        parse_int(field.substr(0, digits), whole, 0);
        parse_double(field.substr(field.size() < digits ? field.size() : digits), minutes);
        return whole + minutes / 60.0;
    };
    double latitude = degrees(fields[3], 2);
    // Any hemisphere other than N or E, an empty field included, makes the value negative.
    if (fields[4] != "N") latitude = -latitude;
    double longitude = degrees(fields[5], 3);
    if (fields[6] != "E") longitude = -longitude;
    double speed = 0, heading = 0;
    parse_double(fields[7], speed);
    parse_double(fields[8], heading);
    text.append_printf(" latitude=\"%f\"", latitude);
    text.append_printf(" longitude=\"%f\"", longitude);
    // RMC gives the speed in knots; multiplying by 1.852 writes km/h.
    text.append_printf(" speed=\"%f\"", speed * 1.852);
    text.append_printf(" heading=\"%f\"", heading);
    text.append(" status=\"valid\"");
}

// ---- sensor records (pressure logger, ultrasonic sensor) ------------------------------------

namespace {

// Writes the attributes of one element record by record. A capture may repeat a record (p0 and
// p1 histograms, a second snr); a record any of whose names was already written is left out
// whole, so that every attribute belongs to the record its name says. Its bytes stay in "hexa".
class Tattributes {
public:
    // Names the element itself uses are taken from the start, so no sensor record can write them.
    explicit Tattributes(Tmy_string& out) : text(out) {
        for (const char* base : {"s", "channel_id", "mode_id", "txt", "hexa", "error"})
            names.insert(base);
    }
    // prefix, name, "=\"", the value formatted, "\"", held until the record ends.
    void add(const char* prefix, const std::string& name, const char* format, ...) {
        // A name already written, or one given twice in the same record, marks the whole record to
        // be dropped at end_record.
        if (!names.count(name) && pending_names.insert(name).second) {
            pending.append(prefix);
            pending.append(name.c_str());
            pending.append("=\"");
            va_list args;
            va_start(args, format);
            pending.vappend_printf(format, args);
            va_end(args);
            pending.append("\"");
        } else {
            clash = true;
        }
    }
    // Raw text is held with the record and dropped with it, but it carries no name.
    void raw(const char* s) { pending.append(s); }
    // Writes the record held since the last end, unless one of its names repeats.
    void end_record() {
        // On a clash the names of the dropped record are not reserved, so a later record may still
        // use them.
        if (!clash) {
            text.append(pending.c_str());
            names.insert(pending_names.begin(), pending_names.end());
        }
        pending.reset_text();
        pending_names.clear();
        clash = false;
    }

private:
    Tmy_string& text;
    Tmy_string pending;
    std::unordered_set<std::string> names;
    std::unordered_set<std::string> pending_names;
    bool clash = false;
};

// Builds prefix followed by the index zero padded to digits: ("p_", 7, 3) gives p_007, and digits
// 0 gives no padding, as in v_12.
std::string indexed(const char* prefix, int index, int digits) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%0*d", prefix, digits, index);
    return name;
}

// v is the record's payload clipped to the capture. Most tags are written only when length equals
// their fixed size, so a record of any other size writes nothing.
void append_pressure_record(Tattributes& out, int tag, std::size_t length, const Tbyte_view& v) {
    static const char* const statistics[] = {"statistics1", "statistics2", "statistics3",
                                             "statistics4"};
    switch (tag) {
    case 1:
        if (length == 4) out.add(" ", "snr", "%u", v.be32(0));
        break;
    case 2:
    case 8:
    case 14:
    case 20:
        if (length == 20) {
            // Tags 2, 8, 14 and 20 map to statistics1 to statistics4 through (tag - 2) / 6.
            const std::string name = statistics[(tag - 2) / 6];
            out.add("\r\n\t\t ", name + "_avg", "%f", double{v.f32(0)});
            out.add("\r\n\t\t ", name + "_dev", "%f", double{v.f32(4)});
            out.add("\r\n\t\t ", name + "_min", "%f", double{v.f32(8)});
            out.add("\r\n\t\t ", name + "_max", "%f", double{v.f32(12)});
            out.add("\r\n\t\t ", name + "_n", "%d", static_cast<int>(v.be32(16)));
        }
        break;
    case 3:
    case 9: {
        out.add(" ", "content", "%s", tag == 3 ? "p0_histo" : "p1_histo");
        if (length <= 7) break;
        // The bucket count is at 0, the low and high bounds are floats at 2 and 6, and the 32-bit
        // counts start at 10.
        const int k = v.be16(0);
        const double low = v.f32(2), high = v.f32(6);
        out.add(" ", "n", "%d", k);
        out.add(" ", "p_low", "%.2f", low);
        // Bucket j is labelled with its lower edge: low 0, high 10 and k 5 give p_000 0.00 and
        // p_001 2.00. With k 0 the loop writes nothing, so no division by k happens.
        out.add(" ", "p_high", "%.2f", high);
        // Entries are read only while they lie inside the record.
        for (int j = 0; j < k && 10 + 4 * static_cast<std::size_t>(j) + 4 <= v.size; ++j) {
            out.add(j % 4 == 0 ? "\r\n\t\t " : " ", indexed("p_", j, 3), "%.2f",
                    low + j * (high - low) / k);
            out.add(" ", indexed("nbr_", j, 3), "%d",
                    static_cast<int>(v.be32(10 + 4 * static_cast<std::size_t>(j))));
        }
        break;
    }
    case 4:
        if (length == 16) {
            out.add("\r\n\t\t ", "temperature", "%f", double{v.f32(0)});
            out.add("\r\n\t\t ", "temperature_avg", "%f", double{v.f32(8)});
            out.add("\r\n\t\t ", "temperature_min", "%f", double{v.f32(4)});
            out.add("\r\n\t\t ", "temperature_max", "%f", double{v.f32(12)});
        }
        break;
    case 5:
        if (length == 4) out.add(" ", "counter", "%u", v.be32(0));
        break;
    case 6:
        if (length == 4) out.add(" ", "pulse_max", "%u", v.be32(0));
        break;
    case 7:
    case 10: {
        out.add(" ", "content", "%s", tag == 7 ? "p0_curve" : "p1_curve");
        if (length <= 7) break;
        // The sample frequency byte is at 0, the count at 1 and the timestamp at 3; float values
        // start at 7 and are read only while they lie inside v.
        const int frequency = v.at(0);
        const int k = v.be16(1);
        const std::uint32_t t = v.be32(3);
        out.add(" ", "count", "%d", k);
        out.add(" ", "acq_freq", "%d", frequency);
        Tmy_string iso;
        append_iso_time(iso, t);
        out.add(" ", "timestamp", "%u", t);
        out.add(" ", "timestamp_iso", "%s", iso.c_str());
        out.raw(" ");
        for (int j = 0; j < k && 7 + 4 * static_cast<std::size_t>(j) + 4 <= v.size; ++j)
            out.add(j % 4 == 0 ? "\r\n\t\t " : " ", indexed("v_", j, 0), "%.2f",
                    double{v.f32(7 + 4 * static_cast<std::size_t>(j))});
        break;
    }
    default:
        break;
    }
}

// The type is committed first as a record of its own. Byte 0 is the sensor kind, so records start
// at 1; each is a tag byte, a big-endian 16-bit length and the payload.
void append_pressure_logger(Tattributes& out, const Tbyte_view& s) {
    out.add(" ", "type", "%s", "norvik.pressure_logger");
    out.end_record();
    const std::size_t m = s.size;
    std::size_t i = 1;
    while (i + 1 < m) {
        const int tag = s.at(i);
        const std::size_t length = s.be16(i + 1);
        // Records with the skip tag, and headers that start within the last three bytes, are
        // stepped over without output.
        if (tag != flash_format::SENSOR_TAG_SKIP && i + 4 <= m) {
            append_pressure_record(out, tag, length, s.sub(i + 3, length));
            out.end_record();
        }
        // A tag 1 record of length 4 at offset 1 has its payload at 4 to 7, and the next record
        // starts at 8.
        i += length + 3;
    }
}

// Records have the same header as in the pressure logger, but i moves past each header first and
// then by what each tag reads.
void append_ultrasonic(Tattributes& out, const Tbyte_view& s) {
    out.add(" ", "type", "%s", "norvik.ultrasonic_sensor");
    out.end_record();
    const std::size_t m = s.size;
    std::size_t i = 1;
    while (i + 1 < m) {
        const int tag = s.at(i);
        const std::size_t length = s.be16(i + 1);
        i += 3;
        if (tag == flash_format::SENSOR_TAG_SKIP || i > m - 1) continue;
        // The serial takes four bytes, whatever the record's length says.
        if (tag == 1) {
            out.add(" ", "snr", "%u", s.be32(i));
            i += 4;
            out.end_record();
        } else if (tag == 2) {
            out.add(" ", "content", "%s", "curve");
            if (length > 7) {
                // Each value is two big-endian bytes, so a length of 20 gives 10 values; the loop
                // stops early at the end of the capture.
                const std::size_t k = length / 2;
                out.add(" ", "nbr_of_values", "%d", static_cast<int>(k));
                // Values are read only while they lie inside the capture.
                for (std::size_t j = 0; j < k && i + 2 <= m; ++j) {
                    out.add(j % 16 == 0 ? "\r\n\t\t " : " ", indexed("v_", static_cast<int>(j), 0),
                            "%d", static_cast<int>(s.be16(i)));
                    i += 2;
                }
            }
        }
        out.end_record();
    }
}

} // namespace

// The line break is written even when the capture is too short to hold anything else.
void append_sensor_fields(Tmy_string& text, const Tbyte_view& s) {
    text.append("\r\n\t");
    // Captures under eight bytes write no attributes.
    if (s.size < 8) return;
    Tattributes out(text);
    // Byte 0 picks the sensor kind; any other kind writes nothing more.
    if (s.at(0) == flash_format::SENSOR_PRESSURE_LOGGER) append_pressure_logger(out, s);
    if (s.at(0) == flash_format::SENSOR_ULTRASONIC) append_ultrasonic(out, s);
}

} // namespace element_formats
