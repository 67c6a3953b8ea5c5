/*
 * Lets a set_option implementation try one option name after another: every option_ function first
 * checks through handles that the name matches and no pointer is null, then parses the value with
 * the number_helpers parsers, whose unexpected-character result is ignored by all but
 * option_color. convert_value maps a convert_kind onto the same parsers for storage passed as
 * void*.
 */
#include "framework/option_helpers.h"

#include "framework/number_helpers.h"
#include "framework/text_helpers.h"

#include <cstring>

namespace {
bool handles(const char* handled, const char* name, const char* value) {
    return handled && name && value && equals_nocase(handled, name);
}
} // namespace

bool option_bool(const char* handled, const char* name, const char* value, bool& out) {
    if (!handles(handled, name, value)) return false;
    // Any value other than "true" in any case, "1" and "yes" included, stores false.
    out = equals_nocase(value, "true");
    return true;
}

bool option_text(const char* handled, const char* name, const char* value, char* out,
                 std::size_t size) {
    if (!handles(handled, name, value) || !out) return false;
    copy_text(out, value, size);
    return true;
}

bool option_string(const char* handled, const char* name, const char* value, Tmy_string& out) {
    if (!handles(handled, name, value)) return false;
    // reset_text keeps the buffer, so the old value is replaced rather than extended.
    out.reset_text();
    out.append(value);
    return true;
}

bool option_uint(const char* handled, const char* name, const char* value, std::uint32_t& out) {
    if (!handles(handled, name, value)) return false;
    parse_uint(value, out);
    return true;
}

bool option_int(const char* handled, const char* name, const char* value, std::int32_t& out) {
    if (!handles(handled, name, value)) return false;
    parse_int(value, out);
    return true;
}

bool option_double(const char* handled, const char* name, const char* value, double& out) {
    if (!handles(handled, name, value)) return false;
    parse_double(value, out);
    return true;
}

bool option_color(const char* handled, const char* name, const char* value, std::uint32_t& out) {
    if (!handles(handled, name, value)) return false;
    // Needs the '#' and at least six more characters; any beyond the six read by parse_hex are
    // ignored.
    if (value[0] != '#' || std::strlen(value) <= 6) return false;
    std::uint32_t rgb = 0;
    if (parse_hex(value + 1, rgb, 6)) return false;
    // Swaps the red and blue bytes: "#112233" gives 0x00332211.
    out = ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
    return true;
}

bool convert_value(const char* text, void* out, int kind, std::size_t size) {
    if (!text || !out) return true;
    switch (kind) {
    case CONVERT_TEXT: {
        if (size == 0) return true;
        auto* buffer = static_cast<char*>(out);
        const std::size_t n = std::strlen(text);
        // At most size - 1 bytes are copied so the terminator fits: "hello" into size 4 gives
        // "hel" and returns true.
        const std::size_t copied = n < size ? n : size - 1;
        std::memcpy(buffer, text, copied);
        buffer[copied] = 0;
        return copied < n;
    }
    case CONVERT_INT:
        return parse_int(text, *static_cast<std::int32_t*>(out));
    case CONVERT_UINT:
        return parse_uint(text, *static_cast<std::uint32_t*>(out));
    case CONVERT_DOUBLE:
        return parse_double(text, *static_cast<double*>(out));
    case CONVERT_STRING:
        // printf replaces the previous content instead of appending to it.
        static_cast<Tmy_string*>(out)->printf("%s", text);
        return false;
    default:
        return true;
    }
}
