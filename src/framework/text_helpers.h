// Bounded text copies, path joining and small text utilities.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// out becomes "" first; a text longer than size - 1 is refused (0). Returns the length copied.
int copy_text(char* out, const char* text, std::size_t size);
// dir + separator + name into buf when length(dir) + length(name) + 2 < size; otherwise 0 and
// buf untouched. Returns the resulting length.
int join_path(char* buf, std::size_t size, const char* dir, const char* name);
// Replaces every from with to in place (nothing when from is 0).
void replace_char(char* buf, char from, char to);
// Size of an open file; the read position is restored. -1 for a null stream.
long file_size(std::FILE* stream);
// Equality without regard to ASCII case; false when either is null.
bool equals_nocase(const char* a, const char* b);
// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD (one each).
std::string valid_utf8(std::string_view text);
