/*
 * Tmy_string keeps a NUL-terminated text in a heap buffer with a used count and a capacity,
 * growing through reserve_for. Every append path ends in append(string_view). vappend_printf is
 * its own printf engine. It copies literal runs, rebuilds each conversion without length letters
 * or "*", and formats numbers through snprintf in the C locale. It adds the escaping conversions
 * %a (quotes), %m (XML) and %r (URL) to the standard ones.
 */
#include "framework/my_string.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>

namespace {

// A conversion spec stops collecting at this length, and the character after it must then be its
// letter.
constexpr std::size_t MAX_CONVERSION = 31; // including the "%"

// Numbers are formatted in the C locale whatever the process locale is (a GUI toolkit may switch
// LC_NUMERIC to the user's, which would write "3,5" into files).
class Tc_numeric_scope {
public:
    Tc_numeric_scope() {
        // The C locale is created once and shared; uselocale changes only the calling thread, so
        // other threads keep their own locale during the call.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        // When newlocale failed nothing is switched, and numbers follow the current locale.
        previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    }
    ~Tc_numeric_scope() {
        if (previous) uselocale(previous);
    }
    Tc_numeric_scope(const Tc_numeric_scope&) = delete;
    Tc_numeric_scope& operator=(const Tc_numeric_scope&) = delete;

private:
    locale_t previous;
};

bool is_conversion_letter(char c) {
    return std::strchr("%diuxXeEfgGcsamr", c) != nullptr;
}

// Length letters are collected but dropped: the argument is read as a 32-bit int / double.
bool is_length_letter(char c) {
    return std::strchr("hlLqjzt", c) != nullptr;
}

bool url_kept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != 0 && std::strchr("-_.!*'()", c) != nullptr);
}

std::size_t text_length(const char* bytes, int n) {
    if (!bytes || n < 0) return 0;
    // n == 0 means NUL-terminated and measured with strlen; a negative n or null bytes count as
    // empty. So append("abc", 0) adds three bytes and append(p, 2) adds two.
    return n == 0 ? std::strlen(bytes) : static_cast<std::size_t>(n);
}

} // namespace

Tmy_string::Tmy_string(const Tmy_string& other) {
    // The copy builds its own buffer through append, so an empty source leaves it without one.
    append(other.view());
}

Tmy_string& Tmy_string::operator=(const Tmy_string& other) {
    if (this != &other) {
        reset_text();
        append(other.view());
    }
    return *this;
}

Tmy_string::Tmy_string(Tmy_string&& other) noexcept
    : allocated(other.allocated), buffer(std::move(other.buffer)), used(other.used) {
    other.allocated = 0;
    other.used = 0;
}

Tmy_string& Tmy_string::operator=(Tmy_string&& other) noexcept {
    if (this != &other) {
        buffer = std::move(other.buffer);
        allocated = other.allocated;
        used = other.used;
        other.allocated = 0;
        other.used = 0;
    }
    return *this;
}

bool Tmy_string::reserve_for(std::size_t extra) {
    const std::size_t needed = static_cast<std::size_t>(used) + extra + 1;
    // needed counts the terminating NUL; the buffer is kept only while needed stays strictly below
    // its size.
    if (needed < allocated) return true;
    // Sizes stay within the 32-bit used and allocated fields; a larger request fails and the
    // caller drops the text.
    if (needed > 0xFFFFFFF0u) return false;
    // Grows by at least 128 bytes, and geometrically so that long texts stay linear in time.
    std::size_t size = std::max<std::size_t>(needed, static_cast<std::size_t>(allocated) + 128);
    // Allocated 0 needing 20 gives 128; allocated 128 needing 130 gives 256; allocated 1000
    // needing 1010 gives 2000.
    size = std::max<std::size_t>(size, static_cast<std::size_t>(allocated) * 2);
    size = std::min<std::size_t>(size, 0xFFFFFFF0u);
    // On allocation failure this returns false rather than throwing, and the old buffer and text
    // stay as they were.
    std::unique_ptr<char[]> grown(new (std::nothrow) char[size]);
    if (!grown) return false;
    if (buffer) std::memcpy(grown.get(), buffer.get(), used);
    grown[used] = 0;
    buffer = std::move(grown);
    allocated = static_cast<std::uint32_t>(size);
    return true;
}

void Tmy_string::append(const char* text, int n) {
    const std::size_t count = text_length(text, n);
    if (count == 0) return;
    append(std::string_view(text, count));
}

void Tmy_string::append(std::string_view text) {
    // A failed reservation drops the whole piece; the string keeps what it had.
    if (text.empty() || !reserve_for(text.size())) return;
    std::memcpy(buffer.get() + used, text.data(), text.size());
    used += static_cast<std::uint32_t>(text.size());
    buffer[used] = 0;
}

void Tmy_string::clear() {
    // clear frees the buffer; reset_text keeps it for reuse and only empties the text.
    buffer.reset();
    allocated = 0;
    used = 0;
}

void Tmy_string::reset_text() {
    used = 0;
    if (buffer) buffer[0] = 0;
}

void Tmy_string::printf(const char* format, ...) {
    if (!format) return;
    // printf replaces the text, while append_printf adds to it.
    reset_text();
    va_list args;
    va_start(args, format);
    vappend_printf(format, args);
    va_end(args);
}

void Tmy_string::append_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vappend_printf(format, args);
    va_end(args);
}

void Tmy_string::vappend_printf(const char* format, va_list args) {
    if (!format) return;
    const char* p = format;
    while (*p) {
        const char* literal = p;
        while (*p && *p != '%')
            ++p;
        if (p > literal) append(std::string_view(literal, static_cast<std::size_t>(p - literal)));
        if (!*p) break;
        // Collect the conversion format up to its letter.
        std::string conversion = "%";
        ++p;
        // Flags, width and precision are kept, and length letters and "*" are skipped, so
        // "%-8.3lf" becomes "%-8.3f" and a "*" width reads no argument.
        while (*p && !is_conversion_letter(*p) && conversion.size() < MAX_CONVERSION) {
            if (!is_length_letter(*p) && *p != '*') conversion += *p;
            ++p;
        }
        // A format that ends inside a conversion, like "abc %5", or whose spec reaches
        // MAX_CONVERSION without a letter, stops here with the earlier text kept.
        if (!*p || !is_conversion_letter(*p)) return; // ends inside a conversion: stop
        const char letter = *p++;
        switch (letter) {
        case '%':
            // "%%" appends one percent sign and reads no argument.
            append(std::string_view("%", 1));
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            conversion += letter;
            char scratch[64];
            const Tc_numeric_scope c_numeric;
            const bool is_double = std::strchr("eEfgG", letter) != nullptr;
            // Exactly one argument is read: a double for e, E, f, g and G, an int for the rest.
            const double d = is_double ? va_arg(args, double) : 0.0;
            const int i = is_double ? 0 : va_arg(args, int);
            int n = is_double ? std::snprintf(scratch, sizeof scratch, conversion.c_str(), d)
                              : std::snprintf(scratch, sizeof scratch, conversion.c_str(), i);
            if (n < 0) break;
            // Most results fit the 64-byte scratch; a longer one, such as "%100d", is formatted
            // again into a string sized from the first count.
            if (static_cast<std::size_t>(n) < sizeof scratch) {
                append(std::string_view(scratch, static_cast<std::size_t>(n)));
            } else {
                std::string wide(static_cast<std::size_t>(n) + 1, '\0');
                n = is_double ? std::snprintf(wide.data(), wide.size(), conversion.c_str(), d)
                              : std::snprintf(wide.data(), wide.size(), conversion.c_str(), i);
                if (n > 0) append(std::string_view(wide.data(), static_cast<std::size_t>(n)));
            }
            break;
        }
        case 'c': {
            // A char passed through varargs arrives as an int, so it is read as int and narrowed.
            const char c = static_cast<char>(va_arg(args, int));
            append(std::string_view(&c, 1));
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            // A null %s pointer appends nothing.
            if (s) append(std::string_view(s));
            break;
        }
        case 'a':
            // %a, %m and %r take a NUL-terminated pointer; text_length treats null as empty, so
            // nothing is added.
            append_quote_escaped(va_arg(args, const char*));
            break;
        case 'm':
            append_xml_escaped(va_arg(args, const char*));
            break;
        case 'r':
            append_url_escaped(va_arg(args, const char*));
            break;
        default:
            break;
        }
    }
}

void Tmy_string::append_xml_escaped(const char* bytes, int n) {
    const std::size_t count = text_length(bytes, n);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Control bytes and every byte from 128 up become decimal references, so UTF-8 "é"
            // (0xC3 0xA9) becomes "&#195;&#169;".
            if (c < 32 || c >= 128) {
                out += "&#" + std::to_string(c) + ";";
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    append(out);
}

void Tmy_string::append_quote_escaped(const char* bytes, int n) {
    const std::size_t count = text_length(bytes, n);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each quote or backslash gets a backslash in front, so it's becomes it\'s.
        if (bytes[i] == '\'' || bytes[i] == '"' || bytes[i] == '\\') out += '\\';
        out += bytes[i];
    }
    append(out);
}

void Tmy_string::append_url_escaped(const char* bytes, int n) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::size_t count = text_length(bytes, n);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Kept characters pass through; any other byte becomes %XX in uppercase hex, so a space
        // gives "%20" and "/" gives "%2F".
        if (url_kept(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    append(out);
}
