// Writing a table's text to a file so that a failed write never leaves a half-written file
// under the chosen name.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes through a temporary file beside path that is renamed over it once complete. write gets
// the open file (binary) and returns false when it could not write. Returns true when the file
// is in place; otherwise why holds the reason and nothing was left behind.
bool write_file_replacing(const char* path, const std::function<bool(std::FILE*)>& write,
                          std::string* why = nullptr);
