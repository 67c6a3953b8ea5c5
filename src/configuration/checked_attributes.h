// Attribute reading for values that must fit their field: a value that is malformed or does not
// fit is reported on the image as a compile error naming the element, the attribute and the
// limit, and never wrapped or dropped silently.
#pragma once

#include "configuration/eeprom_configurer.h"
#include "framework/xml.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace checked {

inline constexpr std::int64_t U32_MAX = 0xFFFFFFFF;
inline constexpr std::int64_t I32_MIN = -0x80000000LL;

// A whole number in min..max; empty when absent (silently) or when reported.
std::optional<std::int64_t> number_if_present(Teeprom_configurer& image, const Txml_node* element,
                                              const char* name, std::int64_t min, std::int64_t max);
// The same with def for an absent or reported value.
std::int64_t number(Teeprom_configurer& image, const Txml_node* element, const char* name,
                    std::int64_t min, std::int64_t max, std::int64_t def = 0);
// A 32-bit field: any number from -2^31 to 2^32 - 1, as its 32 bits.
std::optional<std::uint32_t> word_if_present(Teeprom_configurer& image, const Txml_node* element,
                                             const char* name);
// A real number; empty when absent or reported.
std::optional<double> real_if_present(Teeprom_configurer& image, const Txml_node* element,
                                      const char* name);
// Reports a text attribute longer than max characters; true when it fits.
bool text_fits(Teeprom_configurer& image, const Txml_node* element, const char* name,
               std::string_view text, std::size_t max);
// "a.b.c.d" (fewer parts leave the rest 0), each part 0..255; reported otherwise.
std::array<std::uint8_t, 4> address(Teeprom_configurer& image, const Txml_node* element,
                                    const char* name);
// The hexadecimal digits of a text (other characters are separators, skipped when decoding).
std::size_t hex_digit_count(std::string_view text);
// Hexadecimal pairs into at most out.size() bytes, other characters skipped; reported when the
// digits do not make whole bytes or more than fit. Returns the count decoded.
int hex_bytes(Teeprom_configurer& image, const Txml_node* element, const char* name,
              std::span<std::uint8_t> out);

} // namespace checked
