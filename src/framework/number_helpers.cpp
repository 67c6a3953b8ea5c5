/*
 * Turns text into numbers and reads or writes fixed-width binary fields. Each tolerant parser does
 * its work in the string_view form, which first cuts the text at a zero byte with until_zero; the
 * const char* form maps null to a zero result with true and otherwise forwards through as_view, so
 * both forms stop at the same place. parse_int_in_range and parse_whole_number instead reject any
 * text outside their grammar. hex_value is shared by parse_hex, parse_hex_bytes and is_hex_digit,
 * and it only ever sets its error flag, so each caller starts that flag at false.
 */
#include "framework/number_helpers.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A C text as a view that ends at its terminator.
std::string_view as_view(const char* text) {
    return text ? std::string_view(text) : "";
}

// The view up to its first zero byte, so both forms stop at a terminator.
std::string_view until_zero(std::string_view text) {
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

} // namespace

bool parse_int(std::string_view text, std::int32_t& out, int max_chars) {
    text = until_zero(text);
    std::uint32_t value = 0;
    bool negative = false;
    bool unexpected = false;
    // A max_chars of 0 or less means the whole text, and a larger limit is clamped to the text
    // size: "12345" with max_chars 3 reads 123.
    std::size_t limit = max_chars > 0 ? static_cast<std::size_t>(max_chars) : text.size();
    if (limit > text.size()) limit = text.size();
    for (std::size_t i = 0; i < limit; ++i) {
        const char c = text[i];
        // Skipped blanks still count toward max_chars.
        if (c == ' ' || c == '\t') continue;
        if (c == '+' || c == '-') {
            // Each sign replaces the previous one wherever it stands, so "-+5" gives 5 and "5-"
            // gives -5.
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined.
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        } else {
            unexpected = true;
            break;
        }
    }
    // Negating in unsigned and casting back keeps the wrap: "-2147483648" gives INT32_MIN.
    out = static_cast<std::int32_t>(negative ? 0u - value : value);
    return unexpected;
}

std::optional<std::int64_t> parse_int_in_range(std::string_view text, std::int64_t min,
                                               std::int64_t max) {
    // Spaces and tabs are skipped anywhere, as by parse_int.
    std::string digits;
    // Dropping the blanks before from_chars lets "- 12" parse as -12.
    for (const char c : text)
        if (c != ' ' && c != '\t') digits += c;
    std::string_view number = digits;
    // from_chars accepts a leading minus but no plus, so one plus is removed here; "+-5" is
    // refused explicitly because it would otherwise be read as -5.
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        if (number.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Empty text, a value beyond int64 and trailing characters such as "12a" all give nullopt.
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

bool parse_int(const char* text, std::int32_t& out, int max_chars) {
    if (!text) {
        out = 0;
        // true marks the null text as unexpected, matching the other parsers.
        return true;
    }
    return parse_int(as_view(text), out, max_chars);
}

std::optional<std::uint32_t> parse_whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned base = 10;
    // Requiring more than two characters keeps a bare "0x" in base 10, where the 'x' fails the
    // digit test and gives nullopt.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Checking after every digit keeps the 64-bit accumulator from overflowing: "4294967296"
        // fails on its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool parse_uint(std::string_view text, std::uint32_t& out, int max_chars) {
    text = until_zero(text);
    std::uint32_t value = 0;
    bool unexpected = false;
    std::size_t limit = max_chars > 0 ? static_cast<std::size_t>(max_chars) : text.size();
    if (limit > text.size()) limit = text.size();
    for (std::size_t i = 0; i < limit; ++i) {
        const char c = text[i];
        // A plus is skipped like a blank, so "+1+2" reads 12.
        if (c == ' ' || c == '\t' || c == '+') continue;
        if (c >= '0' && c <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        } else {
            unexpected = true;
            break;
        }
    }
    out = value;
    return unexpected;
}

bool parse_uint(const char* text, std::uint32_t& out, int max_chars) {
    if (!text) {
        out = 0;
        return true;
    }
    return parse_uint(as_view(text), out, max_chars);
}

bool parse_hex(std::string_view text, std::uint32_t& out, int n) {
    text = until_zero(text);
    std::uint32_t value = 0;
    bool unexpected = false;
    // At most n characters are read, so n of 0 or less leaves out at 0 and returns false.
    for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < n; ++i) {
        bool error = false;
        const int digit = hex_value(text[i], error);
        if (error) unexpected = true;
        // A bad character still shifts in a zero nibble: "1G" gives 0x10 and returns true.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    out = value;
    return unexpected;
}

bool parse_hex(const char* text, std::uint32_t& out, int n) {
    if (!text) {
        out = 0;
        return true;
    }
    return parse_hex(as_view(text), out, n);
}

namespace {
// Digits with an optional leading minus and one inner decimal point: the form most numbers
// come in, which from_chars reads exactly as the general path below would.
bool is_plain_decimal(std::string_view text) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t first_digit = i;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A point needs a digit before it and a character after it, so "1.", ".5" and "-.5" go to
        // the general path.
        if (c == '.' && !point && i > first_digit && i + 1 < text.size()) {
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // Rejects an empty text and a lone "-".
    return i > first_digit;
}
} // namespace

bool parse_double(std::string_view text, double& out) {
    text = until_zero(text);
    if (is_plain_decimal(text)) {
        double value = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // When from_chars fails here, the general path below parses the same text.
        if (result.ec == std::errc()) {
            out = value;
            return false;
        }
    }
    // Gather a clean number and convert it without regard to the process's locale.
    std::string mantissa_digits;
    std::string fraction_digits;
    std::string exponent_digits;
    bool negative = false;
    bool exponent_negative = false;
    enum { integer, fraction, exponent } phase = integer;
    bool unexpected = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        if (c == '+' || c == '-') {
            (phase == exponent ? exponent_negative : negative) = c == '-';
        } else if (c >= '0' && c <= '9') {
            (phase == integer    ? mantissa_digits
             : phase == fraction ? fraction_digits
                                 : exponent_digits) += c;
        } else if (c == '.' && phase == integer) {
            // A second point reaches the unexpected branch, since the phase is no longer integer.
            phase = fraction;
        } else if ((c == 'e' || c == 'E') && phase != exponent) {
            phase = exponent;
        } else {
            unexpected = true;
            break;
        }
    }
    // The number is rebuilt from digits alone so from_chars sees a well-formed text: ".5e-3"
    // becomes "0.5e-3", and an 'e' with no digits is dropped.
    std::string clean = mantissa_digits.empty() ? "0" : mantissa_digits;
    if (!fraction_digits.empty()) clean += "." + fraction_digits;
    if (!exponent_digits.empty()) {
        clean += exponent_negative ? "e-" : "e";
        clean += exponent_digits.substr(0, 6); // beyond this the value is 0 or infinite anyway
    }
    double value = 0.0;
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // from_chars leaves value untouched on out_of_range, so the result is chosen here: infinity
    // for a large exponent, 0 for a negative one.
    if (result.ec == std::errc::result_out_of_range) {
        value = exponent_negative ? 0.0 : std::numeric_limits<double>::infinity();
    }
    // The sign is applied last, so a negative value that underflows gives -0.0.
    out = negative ? -value : value;
    return unexpected;
}

bool parse_double(const char* text, double& out) {
    if (!text) {
        out = 0.0;
        return true;
    }
    return parse_double(as_view(text), out);
}

int parse_hex_bytes(std::uint8_t* buf, const char* text, int count) {
    if (!buf || !text) return 0;
    int produced = 0;
    int high = -1;
    for (const char* p = text; *p && produced < count; ++p) {
        bool error = false;
        const int digit = hex_value(*p, error);
        // Non-hexadecimal characters are skipped without breaking a pair: "1 2:3 4" gives the
        // bytes 0x12 and 0x34.
        if (error) continue;
        if (high < 0) {
            high = digit;
        } else {
            buf[produced++] = static_cast<std::uint8_t>((high << 4) | digit);
            // An odd final digit stays in high and is dropped.
            high = -1;
        }
    }
    return produced;
}

std::uint32_t parse_dotted(const char* text) {
    if (!text) return 0;
    std::uint32_t result = 0;
    std::uint32_t part = 0;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Masking after each digit keeps the part in 0..255: "300" goes 3, 30, 44.
            part = (part * 10u + static_cast<std::uint32_t>(*p - '0')) & 0xFFu;
        } else if (*p == '.' || *p == 0) {
            // Each dot or the end shifts in one part, so only the last four parts remain and "1.2"
            // gives 0x0102; characters other than digits and dots are ignored.
            result = (result << 8) | part;
            part = 0;
            if (*p == 0) break;
        }
    }
    return result;
}

std::uint16_t be16(const std::uint8_t* p) {
    if (!p) return 0;
    // p[0] is the high byte: 0x12 0x34 gives 0x1234.
    return static_cast<std::uint16_t>(p[0] * 256 + p[1]);
}

std::uint32_t be32(const std::uint8_t* p) {
    if (!p) return 0;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void put_be16(std::uint8_t* p, std::uint16_t value) {
    if (!p) return;
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

void put_be32(std::uint8_t* p, std::uint32_t value) {
    if (!p) return;
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

namespace {
std::uint32_t bcd_byte(std::uint8_t b) {
    // A nibble above 9 is clamped, so the byte 0x3C reads as 39.
    const std::uint32_t hi = b >> 4 > 9 ? 9u : b >> 4;
    const std::uint32_t lo = (b & 15) > 9 ? 9u : b & 15u;
    return hi * 10 + lo;
}
} // namespace

std::uint32_t bcd4_be(const std::uint8_t* p) {
    if (!p) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v * 100 + bcd_byte(p[i]);
    return v;
}

std::uint32_t bcd4_le(const std::uint8_t* p) {
    if (!p) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v * 100 + bcd_byte(p[i]);
    return v;
}

char hex_digit(unsigned n) {
    // Only the low four bits index the table, so 0x1F gives 'F'.
    return "0123456789ABCDEF"[n & 15];
}

int hex_value(char c, bool& error) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // error is set but never cleared, so one flag can gather failures across several calls.
    error = true;
    return 0;
}

bool is_hex_digit(char c) {
    bool error = false;
    hex_value(c, error);
    return !error;
}

bool is_printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u <= 127;
}

bool char_in_set(char c, const char* set) {
    // c of 0 is excluded because strchr would otherwise find the set's terminator.
    if (!set || c == 0) return false;
    return std::strchr(set, c) != nullptr;
}
