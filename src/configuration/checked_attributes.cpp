/*
 * Reads typed attribute values for the configuration image, checking each one against the limits
 * of the field it fills. An absent attribute quietly gives an empty result, a default or zeros. A
 * malformed or out-of-range value is reported through value_error on the image with the element,
 * the attribute and the limit, and then gives the same empty result.
 */
#include "configuration/checked_attributes.h"

#include "framework/number_helpers.h"

#include <algorithm>
#include <string>

namespace checked {

// parse_int_in_range gives nothing both for text that is not a number and for a number outside
// min..max. Both cases get one message that names the range, and the empty value is passed on.
std::optional<std::int64_t> number_if_present(Teeprom_configurer& image, const Txml_node* element,
                                              const char* name, std::int64_t min,
                                              std::int64_t max) {
    const char* text = attribute(element, name);
    if (text == nullptr) return std::nullopt;
    const auto value = parse_int_in_range(text, min, max);
    if (!value)
        image.value_error(element, name,
                          "not a whole number from " + std::to_string(min) + " to " +
                              std::to_string(max));
    return value;
}

// A reported value also falls back to def, so the caller cannot tell it from an absent one; only
// the image records the error.
std::int64_t number(Teeprom_configurer& image, const Txml_node* element, const char* name,
                    std::int64_t min, std::int64_t max, std::int64_t def) {
    return number_if_present(image, element, name, min, max).value_or(def);
}

// The range accepts both signed and unsigned 32-bit texts, and the cast keeps the low 32 bits: -1
// gives 0xFFFFFFFF and -2147483648 gives 0x80000000.
std::optional<std::uint32_t> word_if_present(Teeprom_configurer& image, const Txml_node* element,
                                             const char* name) {
    const auto value = number_if_present(image, element, name, I32_MIN, U32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<double> real_if_present(Teeprom_configurer& image, const Txml_node* element,
                                      const char* name) {
    const char* text = attribute(element, name);
    if (text == nullptr) return std::nullopt;
    double value = 0;
    // An empty attribute is rejected before parsing, and a true result from parse_double counts as
    // a failure.
    if (*text == '\0' || parse_double(text, value)) {
        image.value_error(element, name, "not a number");
        return std::nullopt;
    }
    return value;
}

bool text_fits(Teeprom_configurer& image, const Txml_node* element, const char* name,
               std::string_view text, std::size_t max) {
    if (text.size() <= max) return true;
    image.value_error(element, name, "longer than " + std::to_string(max) + " characters");
    return false;
}

std::array<std::uint8_t, 4> address(Teeprom_configurer& image, const Txml_node* element,
                                    const char* name) {
    std::array<std::uint8_t, 4> out{};
    const char* value = attribute(element, name);
    if (value == nullptr) return out;
    const std::string_view text{value};
    if (text.empty()) return out;
    std::size_t index = 0;
    std::size_t begin = 0;
    bool bad = false;
    // Each pass takes the text up to the next dot or to the end. After the last part, begin moves
    // past the end and the loop stops. "10.1" fills 10 and 1 and leaves the last two bytes 0,
    // while a fifth part finds index at 4 and is reported.
    while (!bad && begin <= text.size()) {
        const auto dot = std::min(text.find('.', begin), text.size());
        const auto part = parse_int_in_range(text.substr(begin, dot - begin), 0, 255);
        if (!part || index >= out.size()) {
            bad = true;
            break;
        }
        out[index++] = static_cast<std::uint8_t>(*part);
        begin = dot + 1;
    }
    if (bad) {
        image.value_error(element, name, "not an address of up to four numbers 0 to 255");
        out = {};
    }
    return out;
}

int hex_bytes(Teeprom_configurer& image, const Txml_node* element, const char* name,
              std::span<std::uint8_t> out) {
    const char* value = attribute(element, name);
    if (value == nullptr) return 0;
    // Separators ("12:34:56:78", spaces) are skipped; the digits must make whole bytes that fit.
    const std::size_t digits = hex_digit_count(value);
    // "12:34:56:78" has 8 digits, which make 4 bytes and fit a 4-byte out. "123" has an odd count
    // of digits and is reported without decoding anything.
    if (digits % 2 != 0 || digits / 2 > out.size()) {
        image.value_error(element, name,
                          "not hexadecimal of at most " + std::to_string(out.size()) + " bytes");
        return 0;
    }
    return parse_hex_bytes(out.data(), value, static_cast<int>(out.size()));
}

std::size_t hex_digit_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_hex_digit));
}

} // namespace checked
