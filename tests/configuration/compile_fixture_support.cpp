/*
 * Implements the helpers declared in compile_fixture.h. compile_station_xml wraps the given
 * content in a STATION element, parses it, compiles it into a fresh image and returns the result
 * code, the image and the log lines. compile_settings wraps settings in a CONFIGURATION element
 * for one page and delegates with the default station id and PIN. Tcompiled::page cuts a page down
 * to its used bytes. hex_bytes and hex_text convert between byte vectors and spaced hex text, so
 * tests can state expectations as readable hex.
 */
#include "compile_fixture.h"

#include "framework/xml.h"

#include <cstdio>

Tbytes Tcompiled::page(int number) const {
    const auto bytes = image.page_bytes(number);
    // Bytes past used_bytes are left out, so expectations do not have to list the erased rest of
    // the page.
    const int count = image.used_bytes(number);
    return Tbytes(bytes.begin(), bytes.begin() + count);
}

Tcompiled compile_station_xml(std::string_view station_content, int instruction_set,
                              std::int32_t station_id, const char* pin) {
    Tcompiled out;
    const std::string text = "<STATION>" + std::string(station_content) + "</STATION>";
    myXMLdocument document;
    Txml_node* root = document.load_text(text.c_str());
    // The capture is created after parsing, so log holds what is written while compile_station
    // runs.
    Ttest_log_capture capture;
    out.result = out.image.compile_station(root, station_id, pin, instruction_set);
    out.log = capture.lines();
    return out;
}

Tcompiled compile_settings(std::string_view settings, int instruction_set, int page) {
    return compile_station_xml("<CONFIGURATION value=\"" + std::to_string(page) + "\">" +
                                   std::string(settings) + "</CONFIGURATION>",
                               instruction_set);
}

Tbytes hex_bytes(std::string_view text) {
    Tbytes out;
    int nibbles = 0;
    unsigned value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        // Non-hex characters are skipped, so any separator works; a lone trailing digit never
        // completes a byte and is dropped.
        if (digit < 0) continue;
        value = value << 4 | static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

std::string hex_text(const Tbytes& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!out.empty()) out += ' ';
        out += pair;
    }
    return out;
}
