#include "framework/text_helpers.h"

#include <cctype>
#include <cstring>

int copy_text(char* out, const char* text, std::size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!text) return 0;
    const std::size_t n = std::strlen(text);
    if (n > size - 1) return 0;
    std::memcpy(out, text, n + 1);
    return static_cast<int>(n);
}

namespace {
bool is_separator(char c) {
    return c == '/' || c == '\\';
}
} // namespace

int join_path(char* buf, std::size_t size, const char* dir, const char* name) {
    if (!buf || !dir || !name) return 0;
    std::size_t dl = std::strlen(dir);
    const std::size_t nl = std::strlen(name);
    if (dl + nl + 2 >= size) return 0;
    const bool dir_sep = dl > 0 && is_separator(dir[dl - 1]);
    const bool name_sep = nl > 0 && is_separator(name[0]);
    std::memmove(buf, dir, dl); // dir may be buf itself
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
