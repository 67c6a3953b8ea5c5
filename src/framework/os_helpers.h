// Small operating-system helpers: pause, directory creation, path tests.
#pragma once

#include "framework/my_string.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Creates every missing directory along the path (split at "/": a backslash is part of a name,
// as for every other file operation here). 0 on success, 1 on failure or a null path.
int make_path(const char* path);
// At least two characters and either "x:" or a leading "/" or "\\".
bool is_absolute_path(const char* text);
// The process's current directory.
void current_directory(Tmy_string& out);
// Opens path for writing, created or emptied, without following a symbolic link at its name:
// a link planted there would have the tool overwrite whatever it points to. Null with errno set
// (ELOOP for a link) on failure.
std::FILE* open_for_writing(const char* path);
// Why an open failed, in words: strerror, but "it is a symbolic link" for ELOOP.
std::string open_failure_text(int error);
