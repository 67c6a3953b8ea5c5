/*
 * Helpers the measurement tests use to build inputs and check outputs: byte builders for sensor
 * records and download headers, whole-file read and write, per-test scratch folders, and a time
 * zone fixed for the whole process. The byte builders work together: be32 and hex_bytes make
 * values, record wraps one value with its tag and length, and concat joins the parts into one
 * buffer for write_file.
 */
#include "measurement/measurement_test_support.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
// One hour east of UTC, no daylight saving: set before any test runs.
const bool zone_fixed = [] {
    // The initializer of zone_fixed runs during static initialization of this file, before main
    // and so before any test. setenv overwrites any TZ the machine has, and tzset makes the C time
    // functions read the new value. In the POSIX string CET-1, the offset -1 means one hour east.
    setenv("TZ", "CET-1", 1);
    tzset();
    return true;
}();
} // namespace

namespace test_support {

Tbytes be32(std::uint32_t v) {
    // Most significant byte first: 0x01020304 gives {1, 2, 3, 4}.
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Tbytes hex_bytes(std::string_view hex) {
    Tbytes out;
    // Reads two digits at a time and drops a trailing odd digit, so "ab1" gives the single byte
    // 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Tbytes concat(std::initializer_list<Tbytes> parts) {
    Tbytes out;
    for (const Tbytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Tbytes record(std::uint8_t tag, const Tbytes& value) {
    // Only the low 16 bits of the size are stored: record(0x81, {1, 2, 3}) gives {0x81, 0, 3, 1,
    // 2, 3}.
    return concat({{tag, static_cast<std::uint8_t>(value.size() >> 8),
                    static_cast<std::uint8_t>(value.size())},
                   value});
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string.
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::filesystem::path& path, const Tbytes& bytes) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Ttemp_folder fresh_directory(const std::string& name) {
    return Ttemp_folder("measurement_" + name);
}

std::string download_header(std::uint32_t timestamp, std::uint32_t station_id, std::int32_t address,
                            std::int32_t size) {
    // next_download_address is address plus size, so address 0 and size 100 give 100.
    return "<DOWNLOAD timestamp=\"" + std::to_string(timestamp) + "\" station_id=\"" +
           std::to_string(station_id) + "\" download_address=\"" + std::to_string(address) +
           "\" download_size=\"" + std::to_string(size) + "\" status=\"TI5767F815\"" +
           " next_download_address=\"" + std::to_string(address + size) + "\"/>";
}

} // namespace test_support
