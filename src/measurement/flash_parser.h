// Tflash_parser: decodes downloaded flash content (download_*.bin: a one-line DOWNLOAD header and
// the raw element stream) into a measurement XML file, and formats single live elements.
#pragma once

#include "framework/atomic_file.h"
#include "framework/my_string.h"
#include "measurement/decode_summary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class Tflash_element_reader;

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
    // The file is read in pieces: memory stays small whatever its size.
    // 0 success, 1 failure (nothing written, failure says why), PARSE_INCOMPLETE: the file
    // holds fewer bytes than its header promises (its whole records are written; a record cut
    // short at the end is not), PARSE_UNDECODED: bytes were left that no record starts with
    // (written up to them). summary tells how much was decoded, also of a last record cut short
    // in a file that is otherwise whole (0).
    static constexpr int PARSE_INCOMPLETE = 2;
    static constexpr int PARSE_UNDECODED = 3;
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
    // the whole XML document for the stream from start and fills summary.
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
    Tdecode_summary summary;
    // Set by a caller that knows the transfer ended before its range did, whatever the header
    // says: the last record may be cut short.
    bool ended_early = false;
    // Why the last parse_file failed ("" when it did not).
    std::string failure;

private:
    // Decides how far the stream is decoded, then writes the document; false when a write
    // failed. stream_start is the stream's offset in the file (for the log lines).
    bool decode_elements(Tflash_element_reader& reader, std::uint64_t stream_start, std::FILE* out);
    // Where decoding stops: the end of the whole records; fills summary.
    std::uint64_t plan_decode(Tflash_element_reader& reader, std::uint64_t stream_start);
    int fail(const std::string& why);
    // Appends the text of an element of the stream with the current time-element state; a live
    // element is always written (a live time element opens without closing one first).
    void format_element(Tmy_string& text, const std::uint8_t* bytes, std::size_t length,
                        bool live = false);
    void format_fixed(Tmy_string& text, const std::uint8_t* b, const char* crc);
    void format_short(Tmy_string& text, const std::uint8_t* b, std::size_t length);
    void format_long(Tmy_string& text, const std::uint8_t* b, std::size_t length);
};
