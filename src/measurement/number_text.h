// Numbers as printf writes them ("%.*f", "%u"), without printf's format parsing: measurement
// files and tables are mostly numbers.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Room for any double with up to 9 decimals ("%f" of the largest double has 309 digits).
using Tnumber_buffer = std::array<char, 336>;

inline std::string_view fixed_text(double value, int decimals, Tnumber_buffer& buffer) {
    const auto [end, failed] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                             std::chars_format::fixed, decimals);
    if (failed == std::errc{})
        return std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    return std::string_view(buffer.data(), n < 0 ? 0 : std::min<std::size_t>(n, buffer.size() - 1));
}

inline std::string_view unsigned_text(std::uint32_t value, Tnumber_buffer& buffer) {
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
}
