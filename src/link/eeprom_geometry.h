// The station's EEPROM: eight pages of 256 bytes, addressed from 0 by the GTP EEPROM requests.
// The one home of these numbers for the PC side (the compiler, the module resource) and the
// simulated station.
#pragma once

inline constexpr int EEPROM_PAGES = 8;
inline constexpr int EEPROM_PAGE_SIZE = 256;
inline constexpr int EEPROM_SIZE = EEPROM_PAGES * EEPROM_PAGE_SIZE;
