/*
 * Turns a downloaded flash file into a measurement XML document in a fixed order. read_header
 * takes the DOWNLOAD element at the front and fills the header fields. The element stream after it
 * is then walked twice through one reader: first by plan_decode, which decides where decoding
 * stops and fills summary, then, after a rewind, by the loop that formats elements up to that
 * point. parse_file wraps these steps in file checks, output naming and an atomic write;
 * decode_stream runs the same two passes on an image in memory. in_time carries an open time
 * element from one formatted element to the next.
 */
#include "measurement/flash_parser.h"

#include "framework/atomic_file.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "framework/xml.h"
#include "measurement/flash_element_reader.h"
#include "measurement/flash_format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using flash_format::Tshape;

namespace {

// Deleter for Tfile. fclose also closes the descriptor handed to fdopen, so once fdopen has
// succeeded that descriptor must not be closed separately.
struct File_closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using Tfile = std::unique_ptr<std::FILE, File_closer>;

// No station's flash comes near this: a bigger file is not a download.
constexpr std::uint64_t FLASH_FILE_MAX = 1ULL << 30;

// Element texts are gathered into blocks of about this size before they are written.
constexpr int WRITE_BLOCK = 1 << 16;

// Writes the gathered text and then empties it whatever the result, so callers keep appending into
// the same buffer. An empty buffer counts as written without any call to fwrite.
bool write_block(std::FILE* out, Tmy_string& text) {
    const auto n = static_cast<std::size_t>(text.length());
    const bool written = n == 0 || std::fwrite(text.c_str(), 1, n, out) == n;
    text.reset_text();
    return written;
}

// A record starts at a time element, either bare or inside a checked wrapper. In the wrapper the
// type byte is followed by a 16-bit length, so the wrapped type sits at bytes[3]; length > 3 keeps
// that read inside the element.
bool opens_record(const Tflash_element& e) {
    if (e.bytes[0] == flash_format::TYPE_TIME) return true;
    // A time element wrapped with its check value.
    return e.bytes[0] == flash_format::TYPE_CHECKED && e.length > 3 &&
           e.bytes[3] == flash_format::TYPE_TIME;
}

// The matching end of a record is a timestamp-info element, bare or wrapped the same way.
// plan_decode uses the pair to know whether a record is still open where the whole elements end.
bool closes_record(const Tflash_element& e) {
    return e.bytes[0] == flash_format::TYPE_TIMESTAMP_INFO ||
           (e.bytes[0] == flash_format::TYPE_CHECKED && e.length > 3 &&
            e.bytes[3] == flash_format::TYPE_TIMESTAMP_INFO);
}

} // namespace

// Closes output only when it was set; parse_file itself writes through the atomic file's stream
// instead.
Tflash_parser::~Tflash_parser() {
    if (output) std::fclose(output);
}

long Tflash_parser::read_header(const std::uint8_t* image, std::size_t size) {
    // The fields are cleared first. A refused header therefore leaves zeros, and a missing
    // attribute reads as 0 rather than as a value from an earlier file.
    download_size = 0;
    download_address = 0;
    date = {};
    timestamp = 0;
    station_id = 0;
    header_error.reset_text();
    // No header is not an error: 0 is returned, so the stream is decoded from the first byte with
    // every header field 0.
    if (size == 0 || image[0] != '<') return 0;
    // The header is one element; it ends at the '>' of its closing "/>" (no attribute the
    // writer puts there holds a '>'). Its length is not fixed: the status text in it varies.
    const std::size_t limit = size < HEADER_MAX ? size : HEADER_MAX;
    std::size_t end = 0;
    while (end < limit && image[end] != '>')
        ++end;
    // Running off the searched bytes without a '>' makes the header unreadable. header_error is
    // set only when the full HEADER_MAX window was searched; a short file without a '>' falls back
    // to the caller's generic message.
    if (end == limit) {
        if (limit == HEADER_MAX)
            header_error.printf("the header does not end within its first %zu bytes", HEADER_MAX);
        return -1;
    }
    myXMLdocument header;
    // Only the bytes up to and including the '>' go to the XML loader, so the element stream after
    // them is never parsed as XML.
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
        // An absent attribute keeps value 0.
        if (text == nullptr) continue;
        const auto value = parse_int_in_range(text, 0, field.max);
        if (!value) {
            // The offending text is cut to 40 characters for the message. For example,
            // station_id="abc" gives: station_id="abc" is not a number from 0 to 4294967295.
            const std::string shown = std::string(text).substr(0, 40);
            header_error.reset_text();
            header_error.append(std::string(field.name) + "=\"" + shown +
                                "\" is not a number from 0 to " + std::to_string(field.max));
            return -1;
        }
        field.value = *value;
    }
    timestamp = static_cast<std::uint32_t>(fields[0].value);
    // The date is derived only when the attribute is present. Otherwise it stays all zero, and the
    // output name gets zeros in its date part.
    if (attribute(root, "timestamp") != nullptr) {
        const time_fields f = fields_from_seconds(timestamp, time_mode::pc_standard);
        date = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    }
    station_id = static_cast<std::uint32_t>(fields[1].value);
    download_address = static_cast<std::int32_t>(fields[2].value);
    download_size = static_cast<std::int32_t>(fields[3].value);
    // The sum is taken in 64 bits, so the test cannot overflow itself. Address 2000000000 with
    // size 200000000 gives 2200000000, which is above 2147483647, so the header is refused.
    if (fields[2].value + fields[3].value > INT32_MAX) {
        header_error.printf("download_address + download_size is beyond %d", INT32_MAX);
        return -1;
    }
    // The stream starts right after the '>': a header whose '>' is at offset 120 gives 121.
    return static_cast<long>(end + 1);
}

// Station 42 gives "measures_00000042_" followed by fourteen digits of year, month, day, hour,
// minute and second, all zero when the header had no timestamp.
void Tflash_parser::output_name(Tmy_string& name) const {
    name.printf("measures_%08u_%04d%02d%02d%02d%02d%02d.xml", station_id, date[0], date[1], date[2],
                date[3], date[4], date[5]);
}

// Keeps the reason in failure, logs it and returns parse_file's failure code 1, so a failing step
// can simply return fail(...).
int Tflash_parser::fail(const std::string& why) {
    failure = why;
    log_printf("ERROR : %s", why.c_str());
    return 1;
}

int Tflash_parser::parse_file(const char* output_folder, const char* input_path, char* output_path,
                              std::size_t output_path_size, Tatomic_file::Texisting existing) {
    // Emptied first so that a caller sees "" when no output was attempted.
    if (output_path && output_path_size) output_path[0] = 0;
    failure.clear();
    summary = {};
    if (!input_path) return 1;
    // Only a regular file is decoded: a FIFO or a device would block the open or never end.
    const std::string cannot_read = std::string("cannot read the flash content file ") + input_path;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. fstat then refuses
    // anything that is not a regular file before a byte is read.
    const int fd = ::open(input_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(cannot_read + ": " + std::strerror(errno));
    struct stat input {};
    if (::fstat(fd, &input) != 0 || !S_ISREG(input.st_mode)) {
        ::close(fd);
        return fail(cannot_read + ": not a regular file");
    }
    // From here the stream owns the descriptor and Tfile closes it. Only when fdopen fails is the
    // descriptor closed by hand.
    Tfile in(::fdopen(fd, "rb"));
    if (!in) {
        ::close(fd);
        return fail(cannot_read);
    }
    // Only the first HEADER_MAX bytes are read for the header; a shorter file just gives a smaller
    // head_size. The buffer is released right after read_header.
    std::vector<std::uint8_t> head(HEADER_MAX);
    const std::size_t head_size = std::fread(head.data(), 1, head.size(), in.get());
    if (std::ferror(in.get()) != 0) return fail(cannot_read);
    const long start = read_header(head.data(), head_size);
    head = {};
    // header_error gives the precise reason when set. Without it, either the '>' was missing in a
    // short file or the XML did not load.
    if (start < 0) {
        if (header_error.length() > 0)
            return fail(std::string("the DOWNLOAD header of ") + input_path + ": " +
                        header_error.c_str());
        return fail(std::string("the flash content file ") + input_path +
                    " has no readable DOWNLOAD header");
    }
    // The size comes from the earlier fstat, not from reading the file. FLASH_FILE_MAX is 1 GiB.
    const auto file_size = static_cast<std::uint64_t>(input.st_size);
    if (file_size > FLASH_FILE_MAX)
        return fail(std::string("the flash content file ") + input_path + " holds " +
                    std::to_string(file_size) + " bytes, more than the " +
                    std::to_string(FLASH_FILE_MAX) + " of any download");
    const char* folder = (output_folder && *output_folder) ? output_folder : ".";
    make_path(folder);
    // Left by a decoder that was killed: nothing else ever removes them.
    remove_stale_temporaries(folder, "measures_");
    Tmy_string name;
    output_name(name);
    // Leaves room for the folder, the name, a separator and the terminator, with bytes to spare. A
    // 0 from join_path is taken as failure.
    std::vector<char> path(std::string_view(folder).size() +
                           static_cast<std::size_t>(name.length()) + 8);
    if (join_path(path.data(), path.size(), folder, name.c_str()) == 0)
        return fail(std::string("cannot name the measurement file in ") + folder);
    // Copies at most output_path_size - 1 characters and always terminates. A buffer of 10 gets
    // the first 9 characters and a 0.
    const auto give_path = [&](std::string_view full) {
        if (!output_path || !output_path_size) return;
        const std::size_t n =
            full.size() < output_path_size - 1 ? full.size() : output_path_size - 1;
        full.copy(output_path, n);
        output_path[n] = 0;
    };
    // The intended path is handed out before the file is created, so the caller has it even when
    // creation or writing fails.
    give_path(path.data());
    // Written aside and renamed over the target: a failure never leaves a partial file where a
    // good one stood.
    Tatomic_file file(path.data(), existing);
    if (!file.open())
        return fail(std::string("cannot create the measurement file ") + path.data() + " (" +
                    file.error() + ")");
    // held counts the bytes after the header: a file of 10121 bytes whose stream starts at 121
    // holds 10000.
    summary.held = file_size > static_cast<std::uint64_t>(start)
                       ? file_size - static_cast<std::uint64_t>(start)
                       : 0;
    // Must be set before decode_elements, because plan_decode reads it to decide whether a record
    // left open at the end is written or held back.
    summary.complete = !ended_early && summary.held >= static_cast<std::uint64_t>(download_size);
    Tflash_element_reader reader(in.get(), static_cast<std::uint64_t>(start));
    const bool written = decode_elements(reader, static_cast<std::uint64_t>(start), file.stream());
    // A read error is checked first, so it names the input as the cause rather than the output.
    if (reader.read_failed()) return fail(cannot_read);
    if (!written || !file.commit())
        return fail(std::string("cannot write the measurement file ") + path.data() + " (" +
                    (file.error().empty() ? "a write failed" : file.error()) + ")");
    // Given again after the commit, because with the keep option the file may have taken a free
    // name ending in _N instead of the planned one.
    give_path(file.path());
    // An incomplete download takes precedence over undecoded bytes. When only ended_early made it
    // incomplete, held can reach download_size, and no shortfall is logged.
    if (!summary.complete) {
        if (summary.held < static_cast<std::uint64_t>(download_size))
            log_printf("ERROR : %s holds %llu of the %d bytes its header promises", input_path,
                       static_cast<unsigned long long>(summary.held), download_size);
        return PARSE_INCOMPLETE;
    }
    // Bytes left because the data ran out (cut_short) are not reported. Only bytes behind an
    // unknown type byte, or non-blank bytes after an end or erased marker, give PARSE_UNDECODED.
    if (summary.undecoded > 0 && !summary.cut_short) {
        log_printf("ERROR : %s: %llu bytes after the first %llu were not decoded", input_path,
                   static_cast<unsigned long long>(summary.undecoded),
                   static_cast<unsigned long long>(summary.decoded));
        return PARSE_UNDECODED;
    }
    return 0;
}

// First pass: reads the elements without formatting them, to find where the whole records end
// before anything is written.
std::uint64_t Tflash_parser::plan_decode(Tflash_element_reader& reader,
                                         std::uint64_t stream_start) {
    std::uint64_t whole_end = 0;    // end of the last whole element
    std::uint64_t record_start = 0; // start of the time element still open at whole_end
    bool record_open = false;
    bool blank_end = false; // an end marker followed by blank flash only
    bool marker = false;    // an end, erased or unknown type byte stopped the walk
    Tflash_element e;
    while (reader.next(e)) {
        // An end byte, an erased byte or an unknown type stops the walk. The logged position is
        // stream_start + offset + 1, the element's place in the file counted from 1.
        if (e.shape == Tshape::end || e.shape == Tshape::erased || e.shape == Tshape::unknown) {
            log_printf(e.shape == Tshape::end      ? "END (00) element @pos %d"
                       : e.shape == Tshape::erased ? "END (FF) element @pos %d"
                                                   : "UNKNOWN element @pos %d",
                       static_cast<int>(stream_start + e.offset + 1));
            // Blank flash after an end is no loss; anything else is bytes not decoded.
            blank_end = e.shape != Tshape::unknown && reader.rest_is_blank();
            marker = true;
            // Clearing record_open means a record that was open before a marker is written up to
            // the marker, even in an incomplete download.
            record_open = false;
            break;
        }
        // An element that runs past the data is not whole. The walk stops before it, and whole_end
        // stays at the end of the previous element.
        if (e.cut) break;
        whole_end = e.offset + e.length;
        // Only whole elements move the record state, so a time element cut off at the end never
        // opens a record.
        if (opens_record(e)) {
            record_open = true;
            record_start = e.offset;
        } else if (closes_record(e)) {
            record_open = false;
        }
    }
    std::uint64_t end = whole_end;
    // A download that ended early holds the start of a record whose other elements may follow:
    // it is left for the next download, which fetches it whole.
    if (!summary.complete && record_open) end = record_start;
    summary.decoded = end;
    // Blank flash after an end or erased marker counts as nothing undecoded. cut_short marks bytes
    // left with no marker at all: a cut element or a held-back record.
    summary.undecoded = blank_end ? 0 : summary.held - end;
    summary.cut_short = !marker && summary.undecoded > 0;
    return end;
}

bool Tflash_parser::decode_elements(Tflash_element_reader& reader, std::uint64_t stream_start,
                                    std::FILE* out) {
    // The plan pass uses up the reader, so it is rewound before the writing pass. The writing loop
    // stops at the first element that starts at or beyond end.
    const std::uint64_t end = plan_decode(reader, stream_start);
    summary.records = 0;
    reader.rewind();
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
    bool written = write_block(out, text);
    // Cleared before the first element so that state from an earlier live element does not leave a
    // time element open in this document.
    in_time = false;
    Tflash_element e;
    // Once a block write fails the loop stops. The closing tags are still appended and written,
    // but the result stays false.
    while (written && reader.next(e) && e.offset < end) {
        format_element(text, e.bytes, e.length);
        text.append(std::string_view("\r\n"));
        // Flushed when the text reaches 64 KiB, so memory stays bounded whatever the size of the
        // stream.
        if (text.length() >= WRITE_BLOCK) written = write_block(out, text);
    }
    // A time element still open after the last written element gets its </time> before </DATA>.
    if (in_time) text.append("</time>\r\n");
    text.append("</DATA>\r\n</FLASH_CONTENT>\r\n");
    in_time = false;
    return write_block(out, text) && written;
}

// Runs the parse_file steps on a buffer, using whatever header fields read_header last filled. A
// start past the end is clamped, which gives an empty stream with held 0.
void Tflash_parser::decode_stream(const std::uint8_t* image, std::size_t size, std::size_t start,
                                  std::FILE* out) {
    start = std::min(start, size);
    summary = {};
    summary.held = size - start;
    summary.complete = !ended_early && summary.held >= static_cast<std::uint64_t>(download_size);
    Tflash_element_reader reader(image, size, start);
    decode_elements(reader, start, out);
}

// A live element is formatted on its own. The text is emptied first, a null or empty element
// leaves it empty, and live=true makes format_element write the element whatever the time-element
// state.
void Tflash_parser::decode_element(Tmy_string& text, const std::uint8_t* bytes, int length) {
    text.reset_text();
    if (!bytes || length < 1) return;
    format_element(text, bytes, static_cast<std::size_t>(length), true);
}
