// Option parsers used inside every set_option: each handles one option name; when the names
// differ (without regard to case) or an argument is null it returns false and changes nothing,
// otherwise it stores the value and returns true.
#pragma once

#include "framework/my_string.h"

#include <cstddef>
#include <cstdint>

bool option_bool(const char* handled, const char* name, const char* value, bool& out);
bool option_text(const char* handled, const char* name, const char* value, char* out,
                 std::size_t size);
bool option_string(const char* handled, const char* name, const char* value, Tmy_string& out);
bool option_uint(const char* handled, const char* name, const char* value, std::uint32_t& out);
bool option_int(const char* handled, const char* name, const char* value, std::int32_t& out);
bool option_double(const char* handled, const char* name, const char* value, double& out);
// "#RRGGBB" as 0x00BBGGRR; any other value is not accepted (false).
bool option_color(const char* handled, const char* name, const char* value, std::uint32_t& out);

// Kinds of convert_value and read_attribute.
enum convert_kind : int {
    CONVERT_TEXT = 0,   // char buffer of size bytes
    CONVERT_INT = 1,    // std::int32_t
    CONVERT_UINT = 2,   // std::uint32_t
    CONVERT_DOUBLE = 3, // double
    CONVERT_STRING = 4, // Tmy_string
};
// Returns true on failure (unexpected character, truncation, null argument, unknown kind).
bool convert_value(const char* text, void* out, int kind, std::size_t size);
