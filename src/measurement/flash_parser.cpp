#include "measurement/flash_parser.h"

#include "framework/atomic_file.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "framework/xml.h"
#include "measurement/flash_format.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using flash_format::Tshape;

namespace {

struct File_closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using Tfile = std::unique_ptr<std::FILE, File_closer>;

bool read_whole_file(const char* path, std::vector<std::uint8_t>& bytes) {
    Tfile in(std::fopen(path, "rb"));
    if (!in) return false;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return !std::ferror(in.get());
}

void write_text(std::FILE* out, const char* text, std::size_t n) {
    if (n) std::fwrite(text, 1, n, out);
}

// Element texts are gathered into blocks of about this size before they are written.
constexpr int WRITE_BLOCK = 1 << 20;

void write_block(std::FILE* out, Tmy_string& text) {
    write_text(out, text.c_str(), static_cast<std::size_t>(text.length()));
    text.reset_text();
}

} // namespace

Tflash_parser::~Tflash_parser() {
    if (output) std::fclose(output);
}

long Tflash_parser::read_header(const std::uint8_t* image, std::size_t size) {
    download_size = 0;
    download_address = 0;
    date = {};
    timestamp = 0;
    station_id = 0;
    header_error.reset_text();
    if (size == 0 || image[0] != '<') return 0;
    // The header is one element; it ends at the '>' of its closing "/>" (no attribute the
    // writer puts there holds a '>'). Its length is not fixed: the status text in it varies.
    const std::size_t limit = size < HEADER_MAX ? size : HEADER_MAX;
    std::size_t end = 0;
    while (end < limit && image[end] != '>')
        ++end;
    if (end == limit) {
        if (limit == HEADER_MAX)
            header_error.printf("the header does not end within its first %zu bytes", HEADER_MAX);
        return -1;
    }
    myXMLdocument header;
    const Txml_node* root = header.load_text(reinterpret_cast<const char*>(image), end + 1);
    if (!root) return -1;
    // A value that does not fit its field is refused: wrapped, it would name or place the
    // measurements wrongly.
    struct Tfield {
        const char* name;
        std::int64_t max;
        std::int64_t value = 0;
    };
    std::array<Tfield, 4> fields{{{"timestamp", UINT32_MAX},
                                  {"station_id", UINT32_MAX},
                                  {"download_address", INT32_MAX},
                                  {"download_size", INT32_MAX}}};
    for (Tfield& field : fields) {
        const char* text = attribute(root, field.name);
        if (text == nullptr) continue;
        const auto value = parse_int_in_range(text, 0, field.max);
        if (!value) {
            const std::string shown = std::string(text).substr(0, 40);
            header_error.reset_text();
            header_error.append(std::string(field.name) + "=\"" + shown +
                                "\" is not a number from 0 to " + std::to_string(field.max));
            return -1;
        }
        field.value = *value;
    }
    timestamp = static_cast<std::uint32_t>(fields[0].value);
    if (attribute(root, "timestamp") != nullptr) {
        const time_fields f = fields_from_seconds(timestamp, time_mode::pc_standard);
        date = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    }
    station_id = static_cast<std::uint32_t>(fields[1].value);
    download_address = static_cast<std::int32_t>(fields[2].value);
    download_size = static_cast<std::int32_t>(fields[3].value);
    if (fields[2].value + fields[3].value > INT32_MAX) {
        header_error.printf("download_address + download_size is beyond %d", INT32_MAX);
        return -1;
    }
    return static_cast<long>(end + 1);
}

void Tflash_parser::output_name(Tmy_string& name) const {
    name.printf("measures_%08u_%04d%02d%02d%02d%02d%02d.xml", station_id, date[0], date[1], date[2],
                date[3], date[4], date[5]);
}

int Tflash_parser::parse_file(const char* output_folder, const char* input_path, char* output_path,
                              std::size_t output_path_size, Tatomic_file::Texisting existing) {
    if (output_path && output_path_size) output_path[0] = 0;
    error.reset_text();
    // Logged and kept for the caller, who reports it.
    const auto failed = [this](int result) {
        log_printf("ERROR : %s", error.c_str());
        return result;
    };
    if (!input_path) {
        error.append("no flash content file given");
        return failed(1);
    }
    std::vector<std::uint8_t> image;
    if (!read_whole_file(input_path, image)) {
        error.printf("cannot read the flash content file %s", input_path);
        return failed(1);
    }
    const long start = read_header(image.data(), image.size());
    if (start < 0) {
        if (header_error.length() > 0)
            error.printf("the DOWNLOAD header of %s: %s", input_path, header_error.c_str());
        else
            error.printf("the flash content file %s has no readable DOWNLOAD header", input_path);
        return failed(1);
    }
    const char* folder = (output_folder && *output_folder) ? output_folder : ".";
    make_path(folder);
    Tmy_string name;
    output_name(name);
    std::vector<char> path(std::string_view(folder).size() +
                           static_cast<std::size_t>(name.length()) + 8);
    if (join_path(path.data(), path.size(), folder, name.c_str()) == 0) {
        error.printf("the measurement file name in %s is too long", folder);
        return failed(1);
    }
    const auto give_path = [&](std::string_view full) {
        if (!output_path || !output_path_size) return;
        const std::size_t n =
            full.size() < output_path_size - 1 ? full.size() : output_path_size - 1;
        full.copy(output_path, n);
        output_path[n] = 0;
    };
    give_path(path.data());
    // Written aside and renamed over the target: a failure never leaves a partial file where a
    // good one stood.
    Tatomic_file file(path.data(), existing);
    if (!file.open()) {
        error.printf("cannot create the measurement file %s (%s)", path.data(),
                     file.error().c_str());
        return failed(1);
    }
    decode_stream(image.data(), image.size(), static_cast<std::size_t>(start), file.stream());
    if (!file.commit()) {
        error.printf("cannot write the measurement file %s (%s)", path.data(),
                     file.error().c_str());
        return failed(1);
    }
    give_path(file.path());
    const std::size_t held = image.size() - static_cast<std::size_t>(start);
    if (held < static_cast<std::size_t>(download_size)) {
        error.printf("%s holds %zu of the %d bytes its header promises", input_path, held,
                     download_size);
        return failed(PARSE_INCOMPLETE);
    }
    return 0;
}

void Tflash_parser::decode_stream(const std::uint8_t* image, std::size_t size, std::size_t start,
                                  std::FILE* out) {
    Tmy_string text;
    text.printf("<?xml version='1.0' encoding='utf-8' ?>\r\n"
                "<FLASH_CONTENT>\r\n"
                "    <DOWNLOAD timestamp=\"%u\" year=\"%04d\" month=\"%02d\" day=\"%02d\""
                " hour=\"%02d\" minute=\"%02d\" seconds=\"%02d\""
                " station_id=\"%u\" download_address=\"%d\" download_size=\"%d\""
                " next_download_address=\"%d\"/>\r\n"
                "<DATA>\r\n",
                timestamp, date[0], date[1], date[2], date[3], date[4], date[5], station_id,
                download_address, download_size,
                static_cast<std::int32_t>(static_cast<std::uint32_t>(download_address) +
                                          static_cast<std::uint32_t>(download_size)));
    write_block(out, text);
    in_time = false;
    std::size_t pos = start;
    while (pos < size) {
        const std::size_t at = pos;
        const std::uint8_t type = image[pos++];
        std::size_t length = 0; // the whole element: type byte, length bytes, data
        switch (flash_format::shape_of(type)) {
        case Tshape::end:
            log_printf("END (00) element @pos %d", static_cast<int>(pos));
            pos = size + 1;
            continue;
        case Tshape::erased:
            log_printf("END (FF) element @pos %d", static_cast<int>(pos));
            pos = size + 1;
            continue;
        case Tshape::unknown:
            log_printf("UNKNOWN element @pos %d", static_cast<int>(pos));
            pos = size + 1;
            continue;
        case Tshape::fixed:
            length = 1 + flash_format::FIXED_DATA_SIZE;
            break;
        case Tshape::short_element: {
            const std::size_t n = pos < size ? (image[pos] ? image[pos] : 256u) : 0;
            length = 2 + n;
            break;
        }
        case Tshape::long_element: {
            std::size_t n = 0;
            if (pos + 1 < size) {
                n = (std::size_t{image[pos]} << 8) | image[pos + 1];
                if (n == 0) n = flash_format::LONG_MAX_DATA;
            }
            length = 3 + n;
            break;
        }
        }
        // An element cut short by the end of the file keeps what could be read.
        if (length > size - at) length = size - at;
        format_element(text, image + at, length);
        text.append(std::string_view("\r\n"));
        if (text.length() >= WRITE_BLOCK) write_block(out, text);
        pos = at + length;
    }
    if (in_time) text.append("</time>\r\n");
    text.append("</DATA>\r\n</FLASH_CONTENT>\r\n");
    in_time = false;
    write_block(out, text);
}

void Tflash_parser::decode_element(Tmy_string& text, const std::uint8_t* bytes, int length) {
    text.reset_text();
    if (!bytes || length < 1) return;
    format_element(text, bytes, static_cast<std::size_t>(length), true);
}
