// Small operating-system helpers: pause, directory creation, path tests.
#pragma once

#include "framework/my_string.h"

#include <cstdint>

void sleep_ms(std::int32_t ms);
// Creates every missing directory along the path (split at "\\" and "/", rejoined with "/";
// an absolute path stays absolute). 0 on success, 1 on failure or a null path.
int make_path(const char* path);
// At least two characters and either "x:" or a leading "/" or "\\".
bool is_absolute_path(const char* text);
// The process's current directory.
void current_directory(Tmy_string& out);
