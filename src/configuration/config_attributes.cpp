/*
 * Lenient attribute readers for configuration nodes: an absent attribute gives the caller's
 * default or nothing, and present text goes through the number_helpers parsers. The *_value
 * readers return whatever the parse leaves in out. The *_if_present readers treat a true parse
 * result as a failure and give nothing. single_bits turns a double into the bit pattern of a
 * float.
 */
#include "configuration/config_attributes.h"

#include "framework/number_helpers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace config_attr {

// Only an absent attribute gives def; a present one, whatever its text, never falls back to it.
std::int32_t int_value(const Txml_node* node, const char* name, std::int32_t def) {
    const char* value = attribute(node, name);
    if (value == nullptr) return def;
    std::int32_t out = 0;
    parse_int(value, out);
    return out;
}

std::uint32_t uint_value(const Txml_node* node, const char* name, std::uint32_t def) {
    const char* value = attribute(node, name);
    if (value == nullptr) return def;
    std::uint32_t out = 0;
    parse_uint(value, out);
    return out;
}

double double_value(const Txml_node* node, const char* name, double def) {
    const char* value = attribute(node, name);
    if (value == nullptr) return def;
    double out = 0.0;
    parse_double(value, out);
    return out;
}

std::optional<std::int32_t> int_if_present(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    std::int32_t out = 0;
    if (value == nullptr || parse_int(value, out)) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> uint_if_present(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    std::uint32_t out = 0;
    if (value == nullptr || parse_uint(value, out)) return std::nullopt;
    return out;
}

std::optional<double> double_if_present(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    double out = 0.0;
    if (value == nullptr || parse_double(value, out)) return std::nullopt;
    return out;
}

// An absent attribute and an empty one both give an empty view.
std::string_view text(const Txml_node* node, const char* name) {
    const char* value = attribute(node, name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

bool equals(const Txml_node* node, const char* name, const char* keyword) {
    return attribute_equals(node, name, keyword);
}

// Converting a finite double outside float's range is undefined in C++, so such a value is mapped
// to the matching infinity first. For example, 1e40 gives the bits of +infinity, 0x7F800000. A NaN
// with any payload becomes the float quiet NaN.
std::uint32_t single_bits(double value) {
    float single = 0.0F;
    if (std::isnan(value)) {
        single = std::numeric_limits<float>::quiet_NaN();
    } else if (value > std::numeric_limits<float>::max()) {
        single = std::numeric_limits<float>::infinity();
    } else if (value < -std::numeric_limits<float>::max()) {
        single = -std::numeric_limits<float>::infinity();
    } else {
        single = static_cast<float>(value);
    }
    return std::bit_cast<std::uint32_t>(single);
}

} // namespace config_attr
