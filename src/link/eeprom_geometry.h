// The station's EEPROM: eight pages of 256 bytes, addressed from 0 by the GTP EEPROM requests.
// The one home of these numbers for the PC side (the compiler, the module resource) and the
// simulated station.
#pragma once

#include <cstdint>

inline constexpr int EEPROM_PAGES = 8;
inline constexpr int EEPROM_PAGE_SIZE = 256;
inline constexpr int EEPROM_SIZE = EEPROM_PAGES * EEPROM_PAGE_SIZE;

// Pages the PC side writes itself (the radio and GSM settings).
inline constexpr int EEPROM_PAGE_SYSTEM = 0;
inline constexpr int EEPROM_PAGE_SEQUENCE = 1;
inline constexpr int EEPROM_PAGE_SNR_LIST = 4;
inline constexpr int EEPROM_PAGE_GSM = 6;

// The page masks of the EEPROM transfers: bit n selects page n.
constexpr std::uint8_t eeprom_page_bit(int page) {
    return static_cast<std::uint8_t>(1u << page);
}
inline constexpr std::uint8_t EEPROM_ALL_PAGES = 0xFF;
inline constexpr std::uint8_t EEPROM_PAGE_MASK_COM = eeprom_page_bit(EEPROM_PAGE_GSM); // GSM, HTTP
inline constexpr std::uint8_t EEPROM_PAGE_MASK_SETTINGS = 0x7F; // pages 0 to 6
