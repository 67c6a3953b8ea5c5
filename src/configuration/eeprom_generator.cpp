/*
 * Three builders fill a page-sized buffer that starts as 0xFF: Eeprom_generator with tagged
 * records, Eeprom_sequence_generator with sequence opcodes, and Eeprom_snr_list_generator with BCD
 * serial numbers. Each adder checks its length limit first and writes nothing when the record
 * would not fit, so a full builder drops records silently. Eeprom_generator clears a tag's pending
 * flag whenever add_u32 or add_bytes writes that tag. merge_from then appends only those records
 * of an existing page whose tags were not set by hand.
 */
#include "configuration/eeprom_generator.h"

#include "configuration/eeprom_dump.h"
#include "framework/log.h"
#include "framework/text_helpers.h"

#include <string>

namespace {

// The builders keep the last bytes of a page free, as the compiler does for its end marker.
constexpr int builder_limit = 250;
// merge_from copies a text record only when length plus its count stays within 253, and it stops
// taking records once length reaches 254.
constexpr int merge_page_limit = 253;
constexpr int merge_stop_length = 254;

bool equals_keyword(std::string_view text, const char* keyword) {
    return equals_nocase(std::string(text).c_str(), keyword);
}

} // namespace

void Eeprom_generator::reset() {
    buffer_.fill(0xFF);
    length_ = 0;
    pending_.fill(1);
}

void Eeprom_generator::add_u32(std::uint8_t tag, std::uint32_t value) {
    // Only the start is checked: at length 249 the record still fits, filling offsets 249..253.
    if (length_ >= builder_limit) return;
    buffer_[length_++] = tag;
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer_[length_++] = static_cast<std::uint8_t>(value >> shift);
    pending_[tag] = 0;
}

void Eeprom_generator::add_bytes(std::uint8_t tag, const std::uint8_t* bytes, int count) {
    // count + length must stay at or below 249, so the record ends by offset 250, and the count
    // byte always fits.
    if (bytes == nullptr || count < 0 || count + length_ >= builder_limit) return;
    buffer_[length_++] = tag;
    buffer_[length_++] = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i)
        buffer_[length_++] = bytes[i];
    pending_[tag] = 0;
}

void Eeprom_generator::add_sysctrl(int acq_enabled, int acq_automatic, int acq_dump,
                                   int gsm_enabled, int gsm_call, int gprs, int call_on_ring,
                                   std::uint8_t time_zone, std::string_view flash_store) {
    // Acquisition flags go in the top byte, GSM flags in the next, 0 in the third and time_zone in
    // the low byte: acq_enabled, acq_automatic, gsm_enabled and time_zone 1 give 0x03010001.
    std::uint32_t acq = 0;
    if (acq_enabled == 1) acq |= 0x01;
    if (acq_automatic == 1) acq |= 0x02;
    if (acq_dump == 1) acq |= 0x04;
    // A flash_store other than fast or none sets neither bit.
    if (equals_keyword(flash_store, "fast")) acq |= 0x08;
    if (equals_keyword(flash_store, "none")) acq |= 0x40;
    std::uint32_t gsm = 0;
    if (gsm_enabled == 1) gsm |= 0x01;
    if (gsm_call == 1) gsm |= 0x02;
    if (gprs == 1) gsm |= 0x04;
    if (call_on_ring == 1) gsm |= 0x10;
    add_u32(0x84, acq << 24 | gsm << 16 | time_zone);
}

void Eeprom_generator::add_system_config(std::uint8_t data0, std::uint8_t acq_number,
                                         std::uint8_t gsm_number, std::uint8_t pulse_polarity) {
    const std::uint8_t content[] = {data0, acq_number, gsm_number, 0x00, pulse_polarity};
    add_bytes(0x07, content, 5);
}

void Eeprom_generator::add_gsm_config(std::string_view authentication, std::uint8_t gsm_number,
                                      std::uint8_t dot, std::uint8_t media1, std::uint8_t media2,
                                      int option_freq, int option_gain) {
    // Any other authentication keeps mode 0.
    std::uint8_t mode = 0;
    if (equals_keyword(authentication, "pap")) mode = 1;
    if (equals_keyword(authentication, "chap")) mode = 2;
    // The last byte packs option_freq in bit 0 and option_gain in bits 1 and 2: freq 1 and gain 2
    // give 0x05.
    const std::uint8_t content[] = {
        mode,   gsm_number, dot,
        media1, media2,     static_cast<std::uint8_t>((option_freq & 1) | (option_gain & 3) << 1)};
    add_bytes(0x0F, content, 6);
}

void Eeprom_generator::add_pin(std::uint8_t tag, std::string_view text) {
    std::uint32_t value = 0;
    // Characters fill from the most significant byte, so "12" gives 0x31320000, and characters
    // after the fourth are ignored.
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0U);
    add_u32(tag, value);
}

void Eeprom_generator::add_text(std::uint8_t tag, std::string_view text) {
    // The length byte cannot hold 256, so such a text becomes an empty record; add_bytes can still
    // refuse a shorter text that does not fit.
    if (text.size() >= 256) text = {};
    const std::string bytes{text};
    add_bytes(tag, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<int>(bytes.size()));
}

void Eeprom_generator::add_host(std::uint8_t tag, std::uint8_t port, std::string_view text) {
    // The port byte counts in the length, which limits the text to 254 characters.
    if (text.size() >= 255) text = {};
    std::basic_string<std::uint8_t> bytes(1, port);
    bytes.append(text.begin(), text.end());
    add_bytes(tag, bytes.data(), static_cast<int>(bytes.size()));
}

// Walks the source chain record by record. A record is skipped, not copied, when its tag is not
// pending or it would not fit, and the walk still moves past it. pending_ is not updated here, so
// a tag that occurs twice in source is copied twice.
void Eeprom_generator::merge_from(const std::uint8_t* source, int size) {
    if (source == nullptr) return;
    int offset = 0;
    while (offset < size && length_ < merge_stop_length) {
        const std::uint8_t tag = source[offset];
        if (tag < 0x80) {
            if (offset + 1 >= size) break;
            const int n = source[offset + 1];
            // A record running past the source is not a record of this page.
            if (pending_[tag] != 0 && n + length_ <= merge_page_limit && offset + 2 + n <= size) {
                buffer_[length_++] = tag;
                buffer_[length_++] = static_cast<std::uint8_t>(n);
                for (int i = 0; i < n; ++i)
                    buffer_[length_++] = source[offset + 2 + i];
            }
            offset += n + 2;
        } else if (tag < 0xC0) {
            // A fixed record is copied whole, tag included, while length is below 250.
            if (pending_[tag] != 0 && length_ < builder_limit && offset + 5 <= size) {
                for (int i = 0; i < 5; ++i)
                    buffer_[length_++] = source[offset + i];
            }
            offset += 5;
        } else {
            // Bytes 0xC0..0xFE are stepped over one at a time; the end marker 0xFF stops the walk.
            ++offset;
            if (tag == 0xFF) break;
        }
    }
}

void Eeprom_generator::dump() const {
    const auto mask = secret_value_mask(buffer_.data(), length_);
    hex_dump_lines(buffer_.data(), length_, 16, mask.data(),
                   [](std::string_view line) { log_printf("%s", std::string(line).c_str()); });
}

void Eeprom_sequence_generator::reset() {
    buffer_.fill(0xFF);
    length_ = 0;
}

void Eeprom_sequence_generator::add_timeout(int t) {
    if (length_ >= builder_limit) return;
    // Only the low four bits of t are kept, so 17 gives 0x11.
    buffer_[length_++] = static_cast<std::uint8_t>(0x10 | (t & 0x0F));
}

void Eeprom_sequence_generator::add_acq32(int header, int module, int channel) {
    // A length of up to 249 lets the three bytes end by offset 251. Module 33, header 2 and
    // channel 5 give 0x41, 0x82, 0x85: module bits 0..4 go in the first byte, bit 5 in the top bit
    // of the third.
    if (length_ > builder_limit - 1) return;
    buffer_[length_++] = static_cast<std::uint8_t>(0x40 | (module & 0x1F));
    buffer_[length_++] = static_cast<std::uint8_t>(0x80 | (header & 0x3F));
    buffer_[length_++] = static_cast<std::uint8_t>(((module >> 5) & 1) << 7 | (channel & 0x7F));
}

void Eeprom_snr_list_generator::reset() {
    buffer_.fill(0xFF);
    length_ = 0;
}

void Eeprom_snr_list_generator::add_serial(std::uint32_t number) {
    if (length_ >= builder_limit) return;
    std::uint32_t bcd = 0;
    // Digits are taken from the least significant end, so only the last eight survive: 123456789
    // becomes 0x23456789, written as 23 45 67 89.
    for (int shift = 0; shift < 32; shift += 4) {
        bcd |= (number % 10) << shift;
        number /= 10;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer_[length_++] = static_cast<std::uint8_t>(bcd >> shift);
}
