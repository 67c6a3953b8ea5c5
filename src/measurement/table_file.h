// Writing a table's text to a file so that a failed write never leaves a half-written file
// under the chosen name.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Writes through a temporary file beside path that is renamed over it once complete. write gets
// the open file (binary) and returns false when it could not write. Returns true when the file
// is in place; otherwise why holds the reason and nothing was left behind.
bool write_file_replacing(const char* path, const std::function<bool(std::FILE*)>& write,
                          std::string* why = nullptr);

// A table text produced row by row (for_each_tabular_row, for_each_csv_row) written that way.
using Trow_source = std::function<bool(const std::function<bool(std::string_view row)>& row)>;
bool write_rows_replacing(const char* path, const Trow_source& rows, std::string* why = nullptr);
