// The station's EEPROM: eight pages of 256 bytes, addressed from 0 by the GTP EEPROM requests.
// The one home of these numbers for the PC side (the compiler, the module resource) and the
// simulated station.
#pragma once

#include <cstdint>

inline constexpr int EEPROM_PAGES = 8;
inline constexpr int EEPROM_PAGE_SIZE = 256;
inline constexpr int EEPROM_SIZE = EEPROM_PAGES * EEPROM_PAGE_SIZE;

// Page masks of the EEPROM transfers: bit n selects page n.
inline constexpr std::uint8_t EEPROM_PAGE_MASK_COM = 0x40;      // page 6: GSM and HTTP settings
inline constexpr std::uint8_t EEPROM_PAGE_MASK_SETTINGS = 0x7F; // pages 0 to 6
