// Tflash_parser: decodes downloaded flash content (download_*.bin: a one-line DOWNLOAD header and
// the raw element stream) into a measurement XML file, and formats single live elements.
#pragma once

#include "framework/atomic_file.h"
#include "framework/my_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class Tflash_parser {
public:
    Tflash_parser() = default;
    ~Tflash_parser();
    Tflash_parser(const Tflash_parser&) = delete;
    Tflash_parser& operator=(const Tflash_parser&) = delete;

    // Decodes the result file at input_path into
    // output_folder/measures_<station>_<yyyymmddhhmmss>.xml and copies that path into
    // output_path (truncated to output_path_size; empty when no output was attempted). An
    // existing file of that name is replaced, or with keep_suffix kept: the new file then gets
    // the first free name measures_..._N.xml.
    // 0 success, 1 failure (nothing written), PARSE_INCOMPLETE: the file holds fewer bytes than
    // its header promises (what it holds is decoded and written).
    static constexpr int PARSE_INCOMPLETE = 2;
    // A DOWNLOAD header longer than this is refused as unreadable.
    static constexpr std::size_t HEADER_MAX = 64 * 1024;
    int parse_file(const char* output_folder, const char* input_path, char* output_path,
                   std::size_t output_path_size,
                   Tatomic_file::Texisting existing = Tatomic_file::Texisting::replace);
    // Formats one element held in memory (a live message) into text.
    void decode_element(Tmy_string& text, const std::uint8_t* bytes, int length);

    // The steps of parse_file on an image held in memory. read_header fills the header fields
    // and returns the offset where the element stream starts, or -1 when the header is
    // unreadable or a value does not fit its field (header_error says which); decode_stream writes
    // the whole XML document for the stream from start.
    long read_header(const std::uint8_t* image, std::size_t size);
    void decode_stream(const std::uint8_t* image, std::size_t size, std::size_t start,
                       std::FILE* out);
    // The file name built from the header fields.
    void output_name(Tmy_string& name) const;

    std::int32_t download_size = 0;
    std::int32_t download_address = 0;
    std::array<std::int32_t, 6> date{}; // year, month, day, hour, minute, second (PC standard)
    std::uint32_t timestamp = 0;
    std::uint32_t station_id = 0;
    std::uint32_t last_time = 0;
    std::FILE* output = nullptr;
    bool in_time = false;
    Tmy_string header_error;
    // Why the last parse_file did not end with 0 ("" when it did).
    Tmy_string error;

private:
    // Appends the text of an element of the stream with the current time-element state; a live
    // element is always written (a live time element opens without closing one first).
    void format_element(Tmy_string& text, const std::uint8_t* bytes, std::size_t length,
                        bool live = false);
    void format_fixed(Tmy_string& text, const std::uint8_t* b, const char* crc);
    void format_short(Tmy_string& text, const std::uint8_t* b, std::size_t length);
    void format_long(Tmy_string& text, const std::uint8_t* b, std::size_t length);
};
