// Builders of EEPROM pages from typed-in values (no XML): one page, one acquisition sequence,
// one list of serial numbers. The page is installed with Teeprom_configurer::set_page. No
// builder writes the 0xFF end marker: the buffer keeps 0xFF after length.
// The readers of a downloaded image come with this header.
#pragma once

#include "configuration/eeprom_configurer.h"
#include "configuration/eeprom_readers.h"
#include "configuration/record_tags.h"

#include <array>
#include <cstdint>
#include <string_view>

class Eeprom_generator {
public:
    Eeprom_generator() { reset(); }

    // Buffer 0xFF, length 0, every tag pending.
    void reset();
    // Tag and value big-endian (5 bytes); nothing when the length is 250 or more.
    void add_u32(std::uint8_t tag, std::uint32_t value);
    // Tag, count, bytes; nothing for null bytes or when count + length >= 250.
    void add_bytes(std::uint8_t tag, const std::uint8_t* bytes, int count);
    // SYSCTRL 0x84; each flag counts when it equals 1; flash_store "fast" or "none".
    void add_sysctrl(int acq_enabled, int acq_automatic, int acq_dump, int gsm_enabled,
                     int gsm_call, int gprs, int call_on_ring, std::uint8_t time_zone,
                     std::string_view flash_store);
    // SYSTEM_CONFIG 0x07: data0, acq_number, gsm_number, 0x00, pulse_polarity.
    void add_system_config(std::uint8_t data0, std::uint8_t acq_number, std::uint8_t gsm_number,
                           std::uint8_t pulse_polarity);
    // GSM_CONFIG 0x0F: authentication ("pap" 1, "chap" 2), gsm_number, dot, media1, media2,
    // option bits.
    void add_gsm_config(std::string_view authentication, std::uint8_t gsm_number, std::uint8_t dot,
                        std::uint8_t media1, std::uint8_t media2, int option_freq, int option_gain);
    // Fixed record of the first four characters (missing ones 0x00).
    void add_pin(std::uint8_t tag, std::string_view text);
    // Text record; a text of 256 characters or more is written empty.
    void add_text(std::uint8_t tag, std::string_view text);
    // Port byte then the characters; a text of 255 characters or more is left out.
    void add_host(std::uint8_t tag, std::uint8_t port, std::string_view text);
    // Appends the records of an existing page whose tags this builder has not written.
    void merge_from(const std::uint8_t* source, int size);
    // The first length bytes into the log, 16 a line (secret values masked).
    void dump() const;

    int length() const { return length_; }
    const std::uint8_t* buffer() const { return buffer_.data(); }
    bool is_pending(std::uint8_t tag) const { return pending_[tag] != 0; }

private:
    std::array<std::uint8_t, EEPROM_PAGE_SIZE> buffer_{};
    int length_ = 0;
    std::array<std::uint8_t, 256> pending_{};
};

class Eeprom_sequence_generator {
public:
    Eeprom_sequence_generator() { reset(); }
    void reset();
    // TIMEOUT of the 32-bit set: 0x10 | (t & 0x0F); nothing when the length is 250 or more.
    void add_timeout(int t);
    // ACQ32: 0x40 | module, 0x80 | header, module bit 5 and channel; nothing past length 249.
    void add_acq32(int header, int module, int channel);

    int length() const { return length_; }
    const std::uint8_t* buffer() const { return buffer_.data(); }

private:
    std::array<std::uint8_t, EEPROM_PAGE_SIZE> buffer_{};
    int length_ = 0;
};

class Eeprom_snr_list_generator {
public:
    Eeprom_snr_list_generator() { reset(); }
    void reset();
    // The last eight decimal digits in packed BCD, most significant first; nothing past 249.
    void add_serial(std::uint32_t number);

    int length() const { return length_; }
    const std::uint8_t* buffer() const { return buffer_.data(); }

private:
    std::array<std::uint8_t, EEPROM_PAGE_SIZE> buffer_{};
    int length_ = 0;
};
