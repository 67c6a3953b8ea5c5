// Attribute reading shared by the configuration encoders. A number is "present" when the
// attribute exists and reads without an unexpected character; where a value is taken
// unconditionally, a malformed number gives the digits read before its first bad character.
#pragma once

#include "framework/xml.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace config_attr {

// Signed / unsigned decimal or real: the digits read, or the default when absent.
std::int32_t int_value(const Txml_node* node, const char* name, std::int32_t def = 0);
std::uint32_t uint_value(const Txml_node* node, const char* name, std::uint32_t def = 0);
double double_value(const Txml_node* node, const char* name, double def = 0.0);

// The value when present and well formed; a malformed number counts as absent.
std::optional<std::int32_t> int_if_present(const Txml_node* node, const char* name);
std::optional<std::uint32_t> uint_if_present(const Txml_node* node, const char* name);
std::optional<double> double_if_present(const Txml_node* node, const char* name);

// The text as written, or "" when absent.
std::string_view text(const Txml_node* node, const char* name);
// Present and equal to keyword without regard to case.
bool equals(const Txml_node* node, const char* name, const char* keyword);

// IEEE 754 single-precision bits of a real; values beyond the single range become infinities.
std::uint32_t single_bits(double value);

} // namespace config_attr
