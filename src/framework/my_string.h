// Tmy_string: the growable text buffer of the system, with a printf-like engine that adds three
// escaping conversions.
//
// Conversions (after "%", every other character is collected into the conversion format):
//   %%            "%"
//   d i u x X     one 32-bit int (length letters such as "l", "ll", "h" are accepted but
//                 dropped: the argument is always read as a 32-bit int; pass 64-bit values with
//                 std::to_string and %s)
//   e f g E G     one double
//   c             one character (passed as int)
//   s             text (null appends nothing); width and precision are ignored
//   a m r         text escaped in quote, XML or URL mode
// printf and append_printf carry the printf format attribute, so the compiler checks their
// formats as printf ones: the escaping conversions a m r are for vappend_printf callers that
// know them; elsewhere escape first (append_xml_escaped, ...) and pass the text with %s.
#pragma once

#define LUMENO_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Tmy_string {
public:
    Tmy_string() = default;
    explicit Tmy_string(std::string_view text) { append(text); }
    Tmy_string(const Tmy_string& other);
    Tmy_string& operator=(const Tmy_string& other);
    Tmy_string(Tmy_string&& other) noexcept;
    Tmy_string& operator=(Tmy_string&& other) noexcept;
    ~Tmy_string() = default;

    // Appends n bytes (n = 0: up to the terminator). Null text or n < 0 appends nothing.
    void append(const char* text, int n = 0);
    void append(std::string_view text);
    // Empties the string (buffer kept) and formats into it; a null format changes nothing.
    void printf(const char* format, ...) LUMENO_PRINTF_FORMAT(2, 3);
    void append_printf(const char* format, ...) LUMENO_PRINTF_FORMAT(2, 3);
    void vappend_printf(const char* format, va_list args);

    const char* c_str() const { return buffer ? buffer.get() : ""; }
    int length() const { return static_cast<int>(used); }
    std::uint32_t capacity() const { return allocated; }
    std::string_view view() const { return {c_str(), used}; }
    std::string str() const { return std::string(view()); }
    bool empty() const { return used == 0; }
    // Frees the buffer.
    void clear();
    // Empties the text, keeps the buffer.
    void reset_text();

    void append_xml_escaped(const char* bytes, int n = 0);
    void append_quote_escaped(const char* bytes, int n = 0);
    void append_url_escaped(const char* bytes, int n = 0);

private:
    bool reserve_for(std::size_t extra);

    std::uint32_t allocated = 0;
    std::unique_ptr<char[]> buffer;
    std::uint32_t used = 0;
};
