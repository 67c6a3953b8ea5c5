/*
 * Fixed-size string helpers over NUL-terminated char arrays, plus a UTF-8 repair pass. copy_text
 * and join_path refuse input that does not fit rather than truncate it. replace_char and
 * equals_nocase walk bytes up to the terminator, file_size measures a stream by seeking, and
 * valid_utf8 rebuilds a string from utf8_length's verdict at each position.
 */
#include "framework/text_helpers.h"

#include <cctype>
#include <cstring>

int copy_text(char* out, const char* text, std::size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!text) return 0;
    const std::size_t n = std::strlen(text);
    // Refusal, not truncation: with size 4, "abc" fits (3 bytes plus NUL), while "abcd" returns 0
    // and leaves out as "".
    if (n > size - 1) return 0;
    std::memcpy(out, text, n + 1);
    return static_cast<int>(n);
}

namespace {
// Only "/": a backslash is part of a name for the file system.
bool is_separator(char c) {
    return c == '/';
}
// The length of the valid UTF-8 sequence at the start of text, 0 when it is not one.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Precondition: text is not empty, because byte(0) is read unchecked; valid_utf8 calls this
    // only inside its non-empty loop.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

} // namespace

int join_path(char* buf, std::size_t size, const char* dir, const char* name) {
    if (!buf || !dir || !name) return 0;
    std::size_t dl = std::strlen(dir);
    const std::size_t nl = std::strlen(name);
    // Room is reserved for a separator and the terminator: dir "ab" and name "c" give 2 + 1 + 2 =
    // 5, so size must be 6 or more.
    if (dl + nl + 2 >= size) return 0;
    const bool dir_sep = dl > 0 && is_separator(dir[dl - 1]);
    const bool name_sep = nl > 0 && is_separator(name[0]);
    std::memmove(buf, dir, dl); // dir may be buf itself
    // When both sides carry a slash, one is dropped, so "a/" + "/b" gives "a/b". When neither does
    // and both are non-empty, one is added, so "a" + "b" gives "a/b". An empty dir yields name
    // unchanged.
    if (dir_sep && name_sep) {
        --dl;
    } else if (!dir_sep && !name_sep && dl > 0 && nl > 0) {
        buf[dl++] = '/';
    }
    std::memmove(buf + dl, name, nl);
    buf[dl + nl] = 0;
    return static_cast<int>(dl + nl);
}

void replace_char(char* buf, char from, char to) {
    if (!buf || from == 0) return;
    for (char* p = buf; *p; ++p) {
        if (*p == from) *p = to;
    }
}

long file_size(std::FILE* stream) {
    if (!stream) return -1;
    const long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return size;
}

bool equals_nocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_length(text);
        // Each rejected byte gets its own replacement and scanning resumes at the next byte, so a
        // lead byte followed by "(" becomes the replacement and then "(".
        if (n == 0) {
            out += REPLACEMENT;
            text.remove_prefix(1);
        } else {
            out += text.substr(0, n);
            text.remove_prefix(n);
        }
    }
    return out;
}
