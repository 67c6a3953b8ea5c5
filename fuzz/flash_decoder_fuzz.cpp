// Flash content from a station or a downloaded file is outside input: the stream decoder (header
// and elements) and the live element formatter must produce well-formed text from any bytes and
// never read outside them.
#include "framework/xml.h"
#include "measurement/flash_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream decoder on the whole input, header included, into memory.
    Tflash_parser parser;
    const long start = parser.read_header(data, size);
    if (start >= 0) {
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        if (out) {
            parser.decode_stream(data, size, static_cast<std::size_t>(start), out);
            std::fclose(out);
            // Whatever the elements held, the document stays well-formed XML.
            myXMLdocument document;
            if (!document.load_text(text, length)) __builtin_trap();
            std::free(text);
        }
    }
    // The same bytes as one live element, in a copy of exactly their size so that the sanitizer
    // sees any read past the end.
    const std::vector<std::uint8_t> element(data, data + size);
    Tmy_string line;
    Tflash_parser live;
    live.decode_element(line, element.data(), static_cast<int>(element.size()));
    return 0;
}
