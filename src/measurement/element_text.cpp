// Texts of the fixed, short and long elements of the flash stream.
#include "measurement/element_formats.h"
#include "measurement/flash_format.h"
#include "measurement/flash_parser.h"

#include "framework/time_helpers.h"

namespace {

using namespace flash_format;
using element_formats::append_element_start;
using element_formats::append_hex;
using element_formats::append_signed_attribute;
using element_formats::append_unsigned_attribute;

// How the four data bytes of a fixed element are written: the big-endian value as an unsigned
// number, the same bytes as a float with 0, 2, 3, 4 or 5 decimals, or as eight hexadecimal digits.
enum class Tfixed_format { unsigned_value, f2, f0, f3, f4, f5, hex };

// Chooses the format by type byte, and any type not listed falls to hex. For example, type 137
// writes "%u" of the 32-bit value, while 144 writes the float with two decimals.
Tfixed_format fixed_format(int type) {
    switch (type) {
    case 137:
    case 139:
    case 163:
    case 166:
    case 167:
    case 168:
    case 171:
    case 172:
    case 173:
    case 174:
    case 175:
        return Tfixed_format::unsigned_value;
    case 144:
    case 145:
    case 146:
    case 147:
    case 148:
    case 149:
    case 150:
    case 151:
    case 154:
    case 155:
    case 158:
    case 159:
    case 160:
    case 165:
    case 182:
        return Tfixed_format::f2;
    case 152:
    case 153:
        return Tfixed_format::f0;
    case 161:
    case 162:
    case 178:
    case 179:
    case 180:
        return Tfixed_format::f3;
    case 164:
    case 181:
        return Tfixed_format::f4;
    case 169:
    case 170:
    case 176:
    case 183:
    case 184:
        return Tfixed_format::f5;
    default:
        return Tfixed_format::hex;
    }
}

// "    <a<type>", each real as name="value" with its decimals, "/>".
struct Treal {
    const char* name;
    double value;
    int decimals;
};
// Attributes come out in the order of the list, each float widened to double before formatting.
void append_reals(Tmy_string& text, int type, std::initializer_list<Treal> reals) {
    append_element_start(text, type);
    for (const Treal& r : reals) {
        text.append(" ");
        text.append(r.name);
        text.append("=\"");
        element_formats::append_fixed(text, r.value, r.decimals);
        text.append("\"");
    }
    text.append("/>");
}

// The index is read as big-endian signed, but when byte 10 is 1 and the top bit is set it is taken
// as sign and magnitude. For example, bytes 80 00 00 05 give v="-5" rather than the
// two's-complement -2147483643. The serial number is read from bytes 4 to 7, and the trailing
// one-byte attributes appear only when the element is long enough to hold them.
void append_meter_index(Tmy_string& text, int type, const Tbyte_view& d) {
    std::int32_t v = static_cast<std::int32_t>(d.be32(0));
    if (d.at(10) == 1 && v < 0) v = -(v & 0x7FFFFFFF); // sign and magnitude
    append_element_start(text, type);
    append_signed_attribute(text, " v", v);
    append_unsigned_attribute(text, " sn", d.be32(4));
    if (d.size > 8) append_unsigned_attribute(text, " conf", d.at(8));
    if (d.size > 9) append_unsigned_attribute(text, " dot", d.at(9));
    if (d.size > 10) append_unsigned_attribute(text, " manuf", d.at(10));
    if (d.size > 11) append_unsigned_attribute(text, " media", d.at(11));
    text.append("/>");
}

// Byte 0 packs the last-chunk flag in its top bit and the chunk index in its low seven bits, so
// 0x83 gives last="1" chunk_ix="3". Byte 1 is the channel, and the remaining bytes are written as
// hex.
void append_chunk(Tmy_string& text, int type, const Tbyte_view& d) {
    text.append_printf("    <a%d s=\"%d\"", type, static_cast<int>(d.size));
    text.append((d.at(0) & 0x80) ? " last=\"1\"" : " last=\"0\"");
    text.append_printf(" chunk_ix=\"%d\"", d.at(0) & 0x7F);
    text.append_printf(" channel_id=\"%d\" ", d.at(1));
    text.append(" v=\"");
    append_hex(text, d.sub(2));
    text.append("\"/>");
}

// Layout: media at byte 0, a little-endian interval at 1, a little-endian year at 3, month to
// second in bytes 5 to 9, a little-endian value count at 10, and 4-byte big-endian values from
// byte 12.
void append_meter_history(Tmy_string& text, const Tbyte_view& d) {
    text.append_printf("    <a%d ", TYPE_METER_HISTORY);
    text.append_printf(" media=\"%d\"", d.at(0));
    text.append_printf(" interval=\"%d\"", d.le16(1));
    text.append_printf(" date=\"%d", d.le16(3));
    text.append_printf("-%02d", d.at(5));
    text.append_printf("-%02d", d.at(6));
    text.append_printf("T%02d", d.at(7));
    text.append_printf(":%02d", d.at(8));
    text.append_printf(":%02d\"", d.at(9));
    // Only the values that lie inside the element are read, whatever the count says.
    const std::size_t count = d.le16(10);
    // Worked case: with size 40, (40 - 12) / 4 = 7 values fit, so a count of 10 reads only 7.
    const std::size_t room = d.size > 12 ? (d.size - 12) / 4 : 0;
    const std::size_t values = count < room ? count : room;
    text.append(" values=\"");
    for (std::size_t i = 0; i < values; ++i) {
        if (i) text.append(";");
        element_formats::append_hex32(text, d.be32(12 + 4 * i));
    }
    text.append("\"");
    // After the values come a 16-byte text serial, an 8-byte text serial, and the error mark at
    // byte 24 of what remains, all placed relative to the values actually read.
    const Tbyte_view rest = d.sub(12 + 4 * values);
    const Tbyte_view comet = rest.sub(0, 16);
    const Tbyte_view meter = rest.sub(16, 8);
    text.append(" comet_snr=\"");
    if (comet.size)
        text.append_xml_escaped(reinterpret_cast<const char*>(comet.data),
                                static_cast<int>(comet.size));
    text.append("\"");
    text.append(" meter_snr=\"");
    if (meter.size)
        text.append_xml_escaped(reinterpret_cast<const char*>(meter.data),
                                static_cast<int>(meter.size));
    text.append("\"");
    text.append(rest.at(24) == NO_ERROR_MARK ? " error=\"0\"" : " error=\"1\"");
    text.append("/>");
}

// Byte 0 is the channel and the rest is the body. Text channels give both the capture text and the
// hex, and meter channels give the decoded fields and the hex. Any other channel gets only the
// size and channel attributes.
void append_radio(Tmy_string& text, const Tbyte_view& d, std::uint32_t last_time) {
    text.append_printf("    <a%d s=\"%d\"", TYPE_RADIO, static_cast<int>(d.size));
    const std::uint8_t channel = d.at(0);
    text.append_printf(" channel_id=\"%d\"", channel);
    const Tbyte_view body = d.sub(1);
    if (channel >= CHANNEL_TEXT_FIRST && channel <= CHANNEL_TEXT_LAST) {
        text.append(" txt=\"");
        element_formats::append_capture_text(text, body);
        text.append("\"\r\n");
        text.append(" v=\"");
        append_hex(text, body);
        text.append("\"");
    } else if (channel >= CHANNEL_METER_FIRST && channel <= CHANNEL_METER_LAST) {
        element_formats::append_meter_radio(text, body, last_time);
        text.append("          hexa=\"");
        append_hex(text, body);
        text.append("\"");
    }
    text.append("/>");
}

// Serial capture (0xC3) and serial text (0xC4).
void append_serial(Tmy_string& text, int type, const Tbyte_view& d) {
    // Layout: channel at byte 0, mode at byte 1, captured bytes from 2 up to the last byte, and
    // the error mark in the last byte. For size 10 that is 7 captured bytes. Below 3 bytes the
    // captured view is empty.
    text.append_printf("    <a%d s=\"%d\"", type, static_cast<int>(d.size));
    const std::uint8_t mode = d.at(1);
    text.append_printf(" channel_id=\"%d\"", d.at(0));
    text.append_printf(" mode_id=\"%d\"", mode);
    const Tbyte_view captured = d.size >= 3 ? d.sub(2, d.size - 3) : d.sub(d.size);
    const bool capture = type == TYPE_SERIAL_CAPTURE;
    // Sensor records in capture mode get no txt attribute; only their hex and decoded fields are
    // written.
    if (!capture || mode != MODE_SENSOR) {
        text.append(" txt=\"");
        element_formats::append_capture_text(text, captured);
        text.append("\"\r\n");
    }
    text.append("          hexa=\"");
    append_hex(text, captured);
    text.append("\"");
    text.append(d.size && d.at(d.size - 1) == NO_ERROR_MARK ? " error=\"0\"" : " error=\"1\"");
    // The GPS sentence is the captured bytes without their final byte.
    if (capture && mode == MODE_GPS)
        element_formats::append_gps_fields(text,
                                           captured.sub(0, captured.size ? captured.size - 1 : 0));
    if (capture && mode == MODE_SENSOR) element_formats::append_sensor_fields(text, captured);
    text.append("/>");
}

} // namespace

// A checked element wraps another one. Its big-endian length at bytes 1 and 2 must equal len - 3,
// and the inner bytes are followed by a little-endian CRC-16/Modbus. For len 10 the length field
// must read 7, the inner element is bytes 3 to 7, and the CRC is in bytes 8 and 9. A wrapper that
// fails any check writes nothing.
void Tflash_parser::format_element(Tmy_string& text, const std::uint8_t* b, std::size_t len,
                                   bool live) {
    if (len < 1) return;
    const char* crc = "";
    if (b[0] == TYPE_CHECKED) {
        if (len <= 4 || Tbyte_view{b, len}.be16(1) != len - 3) return;
        const std::size_t inner = len - 5;
        const std::uint16_t stored = static_cast<std::uint16_t>(b[len - 2] | (b[len - 1] << 8));
        if (crc16_modbus(b + 3, inner) != stored) return;
        b += 3;
        len = inner;
        crc = "crc=\"ok\"";
        if (len == 0) return;
    }
    // In live mode, every element except a time element opens the time block, so it is written
    // without a preceding time. A time element clears the flag so that no "</time>" is written
    // before it.
    if (live) in_time = b[0] != TYPE_TIME;
    switch (shape_of(b[0])) {
    case Tshape::fixed:
        // Each shape must hold its header plus at least one data byte; a fixed element needs all
        // four data bytes.
        if (len > 4) format_fixed(text, b, crc);
        break;
    case Tshape::short_element:
        if (len > 2) format_short(text, b, len);
        break;
    case Tshape::long_element:
        if (len > 3) format_long(text, b, len);
        break;
    default:
        break;
    }
}

// A time element closes any open <time> block, remembers its value for radio decoding, counts a
// record and opens a new block. Every other fixed element is dropped unless a block is open.
void Tflash_parser::format_fixed(Tmy_string& text, const std::uint8_t* b, const char* crc) {
    const int type = b[0];
    const Tbyte_view d{b + 1, 4};
    const std::uint32_t v = d.be32(0);
    const double f = d.f32(0);
    if (type == TYPE_TIME) {
        if (in_time) text.append("</time>\r\n");
        in_time = false;
        last_time = v;
        ++summary.records;
        append_unsigned_attribute(text, "<time v", v);
        text.append(" iso=\"");
        element_formats::append_iso_time(text, v);
        text.append_printf("\"  %s>", crc);
        in_time = true;
        return;
    }
    if (!in_time) return;
    if (type == TYPE_INFORMATION) {
        // The four data bytes are written as separate numbers.
        text.append_printf("    <a129 information_identifier=\"%d\" software_version=\"%d\""
                           " configuration_checksum=\"%d\" status=\"%d\"  %s/>",
                           d.at(0), d.at(1), d.at(2), d.at(3), crc);
        return;
    }
    if (type == TYPE_STATION_ID) {
        text.append_printf("    <a130 station_id=\"%u\" %s/>", v, crc);
        return;
    }
    append_element_start(text, type);
    text.append(" v=\"");
    switch (fixed_format(type)) {
    case Tfixed_format::unsigned_value:
        element_formats::append_unsigned(text, v);
        break;
    case Tfixed_format::f2:
        element_formats::append_fixed(text, f, 2);
        break;
    case Tfixed_format::f0:
        element_formats::append_fixed(text, f, 0);
        break;
    case Tfixed_format::f3:
        element_formats::append_fixed(text, f, 3);
        break;
    case Tfixed_format::f4:
        element_formats::append_fixed(text, f, 4);
        break;
    case Tfixed_format::f5:
        element_formats::append_fixed(text, f, 5);
        break;
    case Tfixed_format::hex:
        element_formats::append_hex32(text, v);
        break;
    }
    text.append("\" ");
    text.append(crc);
    text.append("/>");
}

// A length byte of 0 stands for SHORT_MAX_DATA, and the data is clamped to the bytes present.
void Tflash_parser::format_short(Tmy_string& text, const std::uint8_t* b, std::size_t len) {
    const int type = b[0];
    std::size_t n = b[1] ? b[1] : SHORT_MAX_DATA;
    if (n > len - 2) n = len - 2;
    const Tbyte_view d{b + 2, n};
    // Types 17 to 22, 31 to 36, 48 to 51, and the double, gas, analog and chunk types are written
    // only inside a time block. Every other short type, timestamp info included, is written
    // regardless.
    const bool always = type == TYPE_TIMESTAMP_INFO ||
                        !((type >= 17 && type <= 22) || (type >= 31 && type <= 36) ||
                          type == TYPE_DOUBLE || (type >= 48 && type <= 51) || type == TYPE_GAS ||
                          type == TYPE_ANALOG || type == TYPE_CHUNK);
    if (!always && !in_time) return;
    if (type >= 17 && type <= 20) {
        append_reals(text, type, {{"off", d.f32(0), 2}, {"on", d.f32(4), 2}});
    } else if (type == TYPE_FLUO_RATIO) {
        // The first big-endian word packs m0 in its upper 16 bits and m1 in its lower 16.
        const std::uint32_t m = d.be32(0);
        text.append_printf("    <a%d m0=\"%d\" m1=\"%d\" T=\"%.2f\"/>", type,
                           static_cast<int>(m >> 16), static_cast<int>(m & 0xFFFF),
                           double{d.f32(4)});
    } else if (type == TYPE_CONDUCTIVITY) {
        append_reals(text, type, {{"k", d.f32(0), 3}, {"T", d.f32(4), 2}});
    } else if (type >= 31 && type <= 35) {
        append_meter_index(text, type, d);
    } else if (type == TYPE_METER_VALUE) {
        text.append_printf("    <a%d v=\"%.5f\" sn=\"%u\"/>", type, double{d.f32(0)}, d.be32(4));
    } else if (type == TYPE_DOUBLE) {
        text.append_printf("    <a%d v=\"%f\" />", type, d.f64(0));
    } else if (type >= 48 && type <= 51) {
        append_element_start(text, type);
        append_unsigned_attribute(text, " v1_pre", d.be32(0));
        append_unsigned_attribute(text, " v1_post", d.be32(4));
        append_unsigned_attribute(text, " v2_pre", d.be32(8));
        append_unsigned_attribute(text, " v2_post", d.be32(12));
        text.append("/>");
    } else if (type == TYPE_GAS) {
        append_reals(text, type,
                     {{"qb", d.f32(0), 4},
                      {"qm", d.f32(4), 4},
                      {"z", d.f32(8), 4},
                      {"t", d.f32(12), 2},
                      {"p", d.f32(16), 4}});
    } else if (type == TYPE_ANALOG) {
        append_reals(
            text, type,
            {{"v0", d.f32(0), 2}, {"v2", d.f32(4), 2}, {"v3", d.f32(8), 2}, {"v7", d.f32(12), 2}});
    } else if (type == TYPE_TIMESTAMP_INFO) {
        // Timestamp info ends the time block. Info 0 is slow and 1 is fast, while 16 to 31 is an
        // alarm whose low nibble is the value, so 0x13 gives value="3". Other info values write
        // nothing.
        if (in_time) text.append("</time>\r\n");
        in_time = false;
        const std::uint32_t t = d.be32(0);
        const int info = d.at(4);
        if (info == 0)
            text.append_printf("<timestamp_info information=\"slow\" timestamp=\"%u\"/>", t);
        else if (info == 1)
            text.append_printf("<timestamp_info information=\"fast\" timestamp=\"%u\"/>", t);
        else if (info >= 16 && info <= 31)
            text.append_printf(
                "<timestamp_info information=\"alarm\" value=\"%u\" timestamp=\"%u\"/>",
                static_cast<unsigned>(info & 15), t);
    } else if (type == TYPE_CHUNK) {
        append_chunk(text, type, d);
    } else {
        // Unlisted short types are written as their size and hex data.
        text.append_printf("    <a%d s=\"%d\" v=\"", type, static_cast<int>(n));
        append_hex(text, d);
        text.append("\"/>");
    }
}

// The length is big-endian in bytes 1 and 2, where 0 stands for LONG_MAX_DATA, and it is clamped
// to the bytes present. Long elements are written whether or not a time block is open.
void Tflash_parser::format_long(Tmy_string& text, const std::uint8_t* b, std::size_t len) {
    const int type = b[0];
    std::size_t n = (std::size_t{b[1]} << 8) | b[2];
    if (n == 0) n = LONG_MAX_DATA;
    if (n > len - 3) n = len - 3;
    const Tbyte_view d{b + 3, n};
    switch (type) {
    case TYPE_METER_HISTORY:
        append_meter_history(text, d);
        break;
    case TYPE_RADIO:
        append_radio(text, d, last_time);
        break;
    case TYPE_SERIAL_CAPTURE:
    case TYPE_SERIAL_TEXT:
        append_serial(text, type, d);
        break;
    default:
        text.append_printf("    <a%d s=\"%d\" hexa=\"", type, static_cast<int>(n));
        append_hex(text, d);
        text.append("\"/>");
        break;
    }
}
