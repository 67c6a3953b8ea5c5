// Reads a measurement file (root FLASH_CONTENT) a piece at a time: the DOWNLOAD header and each
// time element of DATA are handed over as their text while the file streams by, so the memory
// a file takes is that of its largest element, whatever its size.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

struct Tmeasures_handlers {
    // The root element's name, as soon as it is known.
    std::function<void(std::string_view root)> on_root;
    // The text of a DOWNLOAD element that is a child of the root.
    std::function<void(std::string_view element)> on_download;
    // The text of a "time" child of DATA, from '<' to the end of its end tag; last is true for
    // the last child of DATA (when nothing follows it there).
    std::function<void(std::string_view element, bool last)> on_time;
};

// Reads the whole stream; throws Tarchive_error when the text is not well-formed markup.
void read_measures_stream(std::FILE* in, const Tmeasures_handlers& handlers);
// The same for text in memory.
void read_measures_text(std::string_view text, const Tmeasures_handlers& handlers);
