// Tolerant number parsers, big-endian and BCD field readers, hexadecimal and character helpers.
// Parsers return true when they stopped on an unexpected character (or got a null text) and
// false at the end of the text or the character limit; the value read so far is always stored.
// The string_view forms never read past the end of the view (a zero byte ends the text too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Signed decimal: spaces and tabs skipped anywhere, "+"/"-" anywhere set the sign (last wins).
// max_chars = 0: no limit. Overflow wraps modulo 2^32.
bool parse_int(const char* text, std::int32_t& out, int max_chars = 0);
bool parse_int(std::string_view text, std::int32_t& out, int max_chars = 0);
// Strict: a whole decimal number, or hexadecimal after 0x/0X, and nothing else (no sign, no
// spaces); nullopt for any other text or a value above 32 bits. For operator input.
std::optional<std::uint32_t> parse_whole_number(std::string_view text);
// Strict signed decimal for values that must not change silently: an optional sign and digits,
// spaces and tabs skipped anywhere; nothing else. Empty when the text is not such a number or lies
// outside min..max.
std::optional<std::int64_t> parse_int_in_range(std::string_view text, std::int64_t min,
                                               std::int64_t max);
// Unsigned decimal: spaces, tabs and "+" skipped; "-" is unexpected.
bool parse_uint(const char* text, std::uint32_t& out, int max_chars = 0);
bool parse_uint(std::string_view text, std::uint32_t& out, int max_chars = 0);
// Up to n hexadecimal digits; a non-hexadecimal character counts as 0 and makes the result true.
bool parse_hex(const char* text, std::uint32_t& out, int n);
bool parse_hex(std::string_view text, std::uint32_t& out, int n);
// [sign] digits [. digits] [E|e [sign] digits]; spaces and tabs skipped.
bool parse_double(const char* text, double& out);
bool parse_double(std::string_view text, double& out);
// Pairs of hexadecimal digits, anything else skipped; at most count bytes. Returns the count.
int parse_hex_bytes(std::uint8_t* buf, const char* text, int count);
// Dotted decimal (192.168.1.2 -> 0xC0A80102), each part modulo 256.
std::uint32_t parse_dotted(const char* text);

// Big-endian readers (0 for a null pointer) and writers.
std::uint16_t be16(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
void put_be16(std::uint8_t* p, std::uint16_t value);
void put_be32(std::uint8_t* p, std::uint32_t value);
// Eight BCD digits in four bytes; a nibble above 9 counts as 9. _be: p[0] most significant,
// _le: p[3] most significant.
std::uint32_t bcd4_be(const std::uint8_t* p);
std::uint32_t bcd4_le(const std::uint8_t* p);

// Upper-case digit of the low nibble.
char hex_digit(unsigned n);
// Value of a hexadecimal digit; any other character gives 0 and sets error.
int hex_value(char c, bool& error);
bool is_hex_digit(char c);
// 32 to 127.
bool is_printable(char c);
// c is one of the characters of the zero-terminated set (never the terminator; false for null).
bool char_in_set(char c, const char* set);
