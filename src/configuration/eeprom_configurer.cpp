/*
 * Holds a whole EEPROM image with one used flag per byte and compiles a station's XML
 * configuration into it. compile_station erases the image and the error list. For each
 * CONFIGURATION child it selects the page, sets the write position to that page's used-byte count
 * and hands the element to compile_page. compile_page sends each child to encode_setting and
 * closes the page with the 0xFF end marker. Writes go through push_byte, push_u32 and write_at,
 * which refuse anything past the current page's capacity; push_byte and push_u32 raise overflow_
 * instead of failing. set_page and copy_bytes_in load bytes directly, while find_u32 and dump_to
 * walk or print what the image holds.
 */
#include "configuration/eeprom_configurer.h"

#include "configuration/config_attributes.h"
#include "configuration/eeprom_dump.h"
#include "configuration/settings_encoders.h"
#include "framework/log.h"
#include "framework/number_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Pages run from 0 to EEPROM_PAGES - 1; the page-indexed writes and reads below check this before
// they compute an address.
bool valid_page(int page) {
    return page >= 0 && page < EEPROM_PAGES;
}

} // namespace

Teeprom_configurer::Teeprom_configurer() {
    image_.fill(0xFF);
}

void Teeprom_configurer::push_byte(std::uint8_t b) {
    // A byte at or past the capacity (253, or 236 on page 7) is dropped, and only overflow_
    // records it, so callers keep writing and learn of the loss at the end of the page; on page 7
    // a byte at write position 236 is lost this way.
    if (write_pos_ >= page_capacity() || !valid_page(current_page_)) {
        overflow_ = 1;
        return;
    }
    // Addresses are page-major: page 2, position 10 is 2 * EEPROM_PAGE_SIZE + 10.
    const int address = current_page_ * EEPROM_PAGE_SIZE + write_pos_;
    image_[address] = b;
    used_[address] = 1;
    ++write_pos_;
}

void Teeprom_configurer::push_u32(std::uint32_t v) {
    // Checking room for all four bytes first keeps a value from being split at the limit: with
    // capacity 253, position 249 passes and fills 249..252, while position 250 writes nothing.
    if (write_pos_ > page_capacity() - 4) {
        overflow_ = 1;
        return;
    }
    push_byte(static_cast<std::uint8_t>(v >> 24));
    push_byte(static_cast<std::uint8_t>(v >> 16));
    push_byte(static_cast<std::uint8_t>(v >> 8));
    push_byte(static_cast<std::uint8_t>(v));
}

// Unlike push_byte, this neither moves write_pos_ nor sets overflow_; a refused offset shows only
// in the false return.
bool Teeprom_configurer::write_at(int offset, std::uint8_t b) {
    if (offset < 0 || offset >= page_capacity() || !valid_page(current_page_)) return false;
    const int address = current_page_ * EEPROM_PAGE_SIZE + offset;
    image_[address] = b;
    used_[address] = 1;
    return true;
}

int Teeprom_configurer::room_left() const {
    // write_pos_ can exceed the capacity, since compile_station sets it from used_bytes, which
    // counts up to a full page; the clamp keeps the result from going negative.
    return std::max(0, page_capacity() - write_pos_);
}

// Back to the erased state: every byte 0xFF, nothing used, and the sticky overflow flag cleared.
void Teeprom_configurer::clear_image() {
    image_.fill(0xFF);
    used_.fill(0);
    overflow_ = 0;
}

void Teeprom_configurer::clear_page(int page) {
    if (valid_page(page)) {
        const auto first = image_.begin() + page * EEPROM_PAGE_SIZE;
        std::fill(first, first + EEPROM_PAGE_SIZE, 0xFF);
        const auto used_first = used_.begin() + page * EEPROM_PAGE_SIZE;
        std::fill(used_first, used_first + EEPROM_PAGE_SIZE, 0);
    }
    // overflow_ is cleared even when the page number is out of range.
    overflow_ = 0;
}

// Addresses are absolute, so a run may cross from one page into the next; write_pos_ is untouched,
// and a count of zero or below writes nothing.
void Teeprom_configurer::copy_bytes_in(int address, const std::uint8_t* bytes, int count) {
    if (bytes == nullptr) return;
    count = std::min(count, 255);
    for (int i = 0; i < count; ++i) {
        const int at = address + i;
        if (at < 0 || at >= EEPROM_SIZE) continue;
        image_[at] = bytes[i];
        used_[at] = 1;
    }
}

void Teeprom_configurer::set_page(int page, const std::uint8_t* buf, int length) {
    if (!valid_page(page)) return;
    // A null buffer counts as length 0, which only clears the page's used flags.
    if (buf == nullptr) length = 0;
    length = std::clamp(length, 0, EEPROM_PAGE_SIZE);
    const int base = page * EEPROM_PAGE_SIZE;
    for (int i = 0; i < EEPROM_PAGE_SIZE; ++i) {
        // Bytes past length keep their old content but lose their used flag, so used_bytes and the
        // dump stop at length.
        if (i < length) {
            image_[base + i] = buf[i];
            used_[base + i] = 1;
        } else {
            used_[base + i] = 0;
        }
    }
}

int Teeprom_configurer::used_bytes(int page) const {
    if (page == 255) page = 0;
    if (!valid_page(page)) return 0;
    const auto first = used_.begin() + page * EEPROM_PAGE_SIZE;
    // This counts flags anywhere on the page, not a leading run, yet compile_station and dump_to
    // treat the count as the length of the page's first bytes.
    return static_cast<int>(std::count_if(first, first + EEPROM_PAGE_SIZE,
                                          [](std::uint8_t flag) { return flag != 0; }));
}

std::span<const std::uint8_t> Teeprom_configurer::page_bytes(int page) const {
    if (!valid_page(page)) page = 0;
    return {image_.data() + page * EEPROM_PAGE_SIZE, EEPROM_PAGE_SIZE};
}

void Teeprom_configurer::copy_to(Teeprom_configurer& other) const {
    // Copying into itself does nothing; errors_ and page_result_ of other are also left as they
    // were.
    if (&other == this) return;
    other.image_ = image_;
    other.used_ = used_;
    other.overflow_ = overflow_;
    other.default_pin_ = default_pin_;
    other.write_pos_ = write_pos_;
    other.current_page_ = current_page_;
}

// Walks each page's record chain from offset 0, pages in order, and returns the four bytes after
// the first byte equal to tag, read by be32; the tag is compared before the record type is
// decided.
std::optional<std::uint32_t> Teeprom_configurer::find_u32(std::uint8_t tag) const {
    for (int page = 0; page < EEPROM_PAGES; ++page) {
        const std::uint8_t* bytes = image_.data() + page * EEPROM_PAGE_SIZE;
        const int capacity = eeprom_page_capacity(page);
        int offset = 0;
        while (true) {
            const std::uint8_t b = bytes[offset];
            int next = 0;
            if (b == tag) {
                // A match at offset 252 or later has no four bytes left in the page and ends that
                // page's walk: offset 251 reads 252..255, offset 252 stops.
                if (offset + 4 >= EEPROM_PAGE_SIZE) break;
                return be32(bytes + offset + 1);
            }
            // A text record is tag, length, then that many bytes, so one at offset 10 with length
            // 6 sends the walk to 18; fixed records are five bytes; 0xC0 and above, erased 0xFF
            // bytes included, end the page.
            if (b < 0x80) {
                if (offset + 1 >= EEPROM_PAGE_SIZE) break;
                next = offset + 2 + bytes[offset + 1];
            } else if (b < 0xC0) {
                next = offset + 5;
            } else {
                break;
            }
            // Offsets are bytes on the station: a chain that wraps past 255 ends the page.
            if (next > 255 || next >= capacity) break;
            offset = next;
        }
    }
    return std::nullopt;
}

void Teeprom_configurer::dump() const {
    dump_to([](std::string_view line) { log_printf("%s", std::string(line).c_str()); }, true);
}

void Teeprom_configurer::dump_to(const std::function<void(std::string_view)>& sink,
                                 bool mask_secrets) const {
    for (int page = 0; page < EEPROM_PAGES; ++page) {
        // count is the used-flag total, and that many leading bytes of the page are dumped.
        const int count = used_bytes(page);
        Tmy_string line;
        line.printf("EEPROM dump - Page %d : %d bytes --------", page, count);
        sink(line.view());
        const std::uint8_t* bytes = image_.data() + page * EEPROM_PAGE_SIZE;
        const auto mask = secret_value_mask(bytes, count);
        hex_dump_lines(bytes, count, 16, mask_secrets ? mask.data() : nullptr, sink);
        // The checksum is the sum of the dumped bytes modulo 256: 0xFF and 0x02 give 257 % 256 =
        // 1. A page with no used bytes prints no checksum.
        if (count != 0) {
            unsigned sum = 0;
            for (int i = 0; i < count; ++i)
                sum += bytes[i];
            line.printf("Checksum = %d", static_cast<int>(sum % 256));
            sink(line.view());
        }
    }
}

int Teeprom_configurer::compile_station(Txml_node* station, std::int32_t default_station_id,
                                        const char* default_pin, int instruction_set) {
    default_station_id_ = default_station_id;
    default_pin_ = default_pin != nullptr ? default_pin : "";
    instruction_set_ = static_cast<std::uint8_t>(instruction_set);
    // overflow_ is cleared only here, so once one page overflows, every later page of this station
    // also reports COMPILE_OVERFLOW.
    clear_image();
    errors_.clear();
    int result = 0;
    for (Txml_node* child = first_child_element(station); child != nullptr;
         child = next_sibling_element(child)) {
        if (!is_element(child, "CONFIGURATION")) continue;
        // The image has pages 0..7 only: a page number that is missing, malformed or out of
        // range would write outside it, so such an element is refused whole.
        const char* value = attribute(child, "value");
        const auto page = parse_int_in_range(value ? value : "", 0, EEPROM_PAGES - 1);
        if (!page) {
            // The quoted value is cut to its first 40 characters.
            compile_error("Teeprom_configurer, CONFIGURATION (line " +
                          std::to_string(element_line(child)) +
                          ") without a page number 0 to 7 (value=\"" +
                          std::string(value ? value : "").substr(0, 40) + "\")");
            result |= COMPILE_UNKNOWN_ELEMENT;
            continue;
        }
        current_page_ = static_cast<int>(*page);
        // A second CONFIGURATION for a page already written continues after that page's used
        // bytes, with the earlier end marker still in place.
        write_pos_ = used_bytes(current_page_);
        result |= compile_page(child);
    }
    // Page results are ORed, so one failing page is enough to make the result non-zero.
    return result;
}

int Teeprom_configurer::compile_page(Txml_node* configuration) {
    // page_result_ collects the bits that unknown_element and value_error add while this page
    // compiles.
    page_result_ = 0;
    // Children are taken only while room remains. Once the page is full, the rest are neither
    // encoded nor reported, and the end marker then overflows, so an exactly full page still
    // reports COMPILE_OVERFLOW.
    for (Txml_node* child = first_child_element(configuration);
         child != nullptr && write_pos_ < page_capacity(); child = next_sibling_element(child)) {
        // encode_setting receives this object; a false return is reported as an unknown element,
        // and compiling goes on with the next sibling.
        if (!encode_setting(*this, child)) unknown_element(child);
    }
    push_byte(EEPROM_END_MARKER);
    if (overflow_ != 0) {
        compile_error("EEPROM configuration Overflow (configuration trop longue)");
        page_result_ |= COMPILE_OVERFLOW;
    }
    return page_result_;
}

void Teeprom_configurer::unknown_element(const Txml_node* element) {
    const char* name = element_name(element);
    compile_error("Teeprom_configurer, unknown element \"" + std::string(name ? name : "") +
                  "\" (line " + std::to_string(element_line(element)) + ")");
    page_result_ |= COMPILE_UNKNOWN_ELEMENT;
}

// Each error is logged at once and also kept, in order, for errors().
void Teeprom_configurer::compile_error(std::string_view text) {
    const std::string line(text);
    log_printf("ERROR : %s", line.c_str());
    errors_.push_back(line);
}

void Teeprom_configurer::value_error(const Txml_node* element, const char* attribute,
                                     std::string_view limit) {
    const char* name = element_name(element);
    compile_error(std::string(name ? name : "") + " (line " +
                  std::to_string(element_line(element)) + ") " + (attribute ? attribute : "") +
                  ": " + std::string(limit));
    page_result_ |= COMPILE_BAD_VALUE;
}
