// What the file named on the desktop program's command line is, decided from its first bytes:
// measurement files can be large, and a FIFO or a device must not be opened for reading at all.
#pragma once

#include <string>

enum class Tstart_file { setup, measurement, neither };

// A regular file whose first element is FLASH_CONTENT is a measurement file, one with any other
// first element a setup file (its root may have any name). Anything else is neither, and why
// says what it is instead.
Tstart_file start_file_kind(const char* path, std::string& why);
