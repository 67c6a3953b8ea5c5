// Teeprom_configurer: a station's EEPROM image (eight pages of 256 bytes with a used flag per
// byte) and the compiler of the XML configuration into it.
//
// Records of a page follow each other from offset 0: a tag below 0x80 starts a text record (tag,
// length n, n bytes), 0x80..0xBF a fixed record (tag, 32-bit value, most significant byte
// first), 0xC0..0xFF ends the chain (0xFF is the end marker written after a compiled page).
#pragma once

#include "framework/xml.h"
#include "link/eeprom_geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Usable bytes of a page (offsets 0..252), and of page 7 (offsets 0..235).
inline constexpr int EEPROM_PAGE_CAPACITY = 253;
inline constexpr int EEPROM_LAST_PAGE_CAPACITY = 236;
inline constexpr int EEPROM_LAST_PAGE = 7;
inline constexpr std::uint8_t EEPROM_END_MARKER = 0xFF;

// Result bits of compile_station and compile_page (0 = success).
inline constexpr int COMPILE_UNKNOWN_ELEMENT = 1;
inline constexpr int COMPILE_OVERFLOW = 2;
// A value that cannot be represented in its field (malformed, too big, too long).
inline constexpr int COMPILE_BAD_VALUE = 4;

// Instruction sets of the acquisition sequences.
inline constexpr std::uint8_t INSTRUCTION_SET_STANDARD = 0;
inline constexpr std::uint8_t INSTRUCTION_SET_32 = 1;

// Capacity of a page: 236 for page 7, 253 for the others.
constexpr int eeprom_page_capacity(int page) {
    return page == EEPROM_LAST_PAGE ? EEPROM_LAST_PAGE_CAPACITY : EEPROM_PAGE_CAPACITY;
}

class Teeprom_configurer {
public:
    Teeprom_configurer();

    // Compiles the CONFIGURATION children of a station element into a fresh image. The default
    // PIN (may be null) and station id stand in for PIN_CODE and STATION_ID without a value.
    // Returns COMPILE_* bits.
    int compile_station(Txml_node* station, std::int32_t default_station_id,
                        const char* default_pin, int instruction_set);
    // Compiles one CONFIGURATION element's children into the current page (its end marker
    // included). Returns COMPILE_* bits.
    int compile_page(Txml_node* configuration);

    // Acquisition sequences (ACQUISITION_SEQUENCE and its instructions).
    void compile_sequence(Txml_node* element);
    // 1 when every child compiled, 0 at the first failure (which stops the block).
    int compile_block(Txml_node* element);
    // 1 when the element is an instruction of the current set (and, for LOOP and
    // TEST_CONDITION, its content compiled); 0 otherwise.
    int compile_instruction(Txml_node* element);

    // Primitives: write at the current page's write position.
    void push_byte(std::uint8_t b);
    // All four bytes (most significant first) or, with fewer than four left, none.
    void push_u32(std::uint32_t v);
    // Stores b at offset of the current page; returns false (and writes nothing) when the offset
    // is at or past the page capacity.
    bool write_at(int offset, std::uint8_t b);
    int page_capacity() const { return eeprom_page_capacity(current_page_); }
    // capacity - write position, 0 when negative.
    int room_left() const;

    void clear_image();
    void clear_page(int page);
    // image[address + i] = bytes[i] for i < count (at most 255), each marked used. Bytes that
    // would fall outside the image are dropped.
    void copy_bytes_in(int address, const std::uint8_t* bytes, int count);
    // The first length bytes (at most 256) of page become buf and used; the rest of the page's
    // used flags are cleared, its bytes keep their value.
    void set_page(int page, const std::uint8_t* buf, int length);
    // Used bytes of a page (0..256); page 255 counts page 0, other pages outside 0..7 count 0.
    int used_bytes(int page) const;

    // Logs a compile error ("ERROR : ...") and keeps its text for errors().
    void compile_error(std::string_view text);
    // A value that cannot be represented: a compile error naming the element (with its line),
    // the attribute and the limit; the page's result gets COMPILE_BAD_VALUE. Values are not
    // quoted: they may be secrets.
    void value_error(const Txml_node* element, const char* attribute, std::string_view limit);
    // The compile errors of the last compile_station, in order.
    const std::vector<std::string>& errors() const { return errors_; }

    // Writes the image to the log page by page; the values of secret records (PINs, keys,
    // passwords) are masked.
    void dump() const;
    // The same lines handed to sink; mask_secrets false gives the real bytes (for an image the
    // operator explicitly asks to see on standard output).
    void dump_to(const std::function<void(std::string_view line)>& sink, bool mask_secrets) const;

    // Copies the image, used flags, overflow, default PIN, write position and current page
    // (not the instruction set nor the default station id).
    void copy_to(Teeprom_configurer& other) const;
    // The value of the first fixed record with that tag in pages 0..7.
    std::optional<std::uint32_t> find_u32(std::uint8_t tag) const;

    // Read access.
    std::uint8_t byte_at(int address) const {
        return address >= 0 && address < EEPROM_SIZE ? image_[address] : EEPROM_END_MARKER;
    }
    bool is_used(int address) const {
        return address >= 0 && address < EEPROM_SIZE && used_[address] != 0;
    }
    // The 256 bytes of a page (page 0..7; anything else gives page 0).
    std::span<const std::uint8_t> page_bytes(int page) const;
    const std::array<std::uint8_t, EEPROM_SIZE>& image() const { return image_; }

    bool overflow() const { return overflow_ != 0; }
    int write_pos() const { return write_pos_; }
    int current_page() const { return current_page_; }
    int instruction_set() const { return instruction_set_; }
    void set_instruction_set(int set) { instruction_set_ = static_cast<std::uint8_t>(set); }
    std::int32_t default_station_id() const { return default_station_id_; }
    const std::string& default_pin() const { return default_pin_; }

private:
    int compile_test_condition(Txml_node* element);
    void unknown_element(const Txml_node* element);

    std::uint8_t overflow_ = 0;
    int page_result_ = 0; // COMPILE_* bits reported while the current page compiles
    std::vector<std::string> errors_;
    std::string default_pin_;
    std::uint8_t instruction_set_ = INSTRUCTION_SET_STANDARD;
    std::int32_t default_station_id_ = 0;
    std::array<std::uint8_t, EEPROM_SIZE> used_{};
    int write_pos_ = 0;
    int current_page_ = 0;
    std::array<std::uint8_t, EEPROM_SIZE> image_{};
};
