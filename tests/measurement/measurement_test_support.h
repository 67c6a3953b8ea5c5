// Helpers shared by the measurement tests. The tests run in a fixed zone one hour east of UTC
// without daylight saving (set before any test by the support file), so times in the expected
// texts do not depend on the machine.
#pragma once

#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

using Tbytes = std::vector<std::uint8_t>;

Tbytes be32(std::uint32_t v);
Tbytes hex_bytes(std::string_view hex);
Tbytes concat(std::initializer_list<Tbytes> parts);
// A sensor record: tag, big-endian 16-bit length, value.
Tbytes record(std::uint8_t tag, const Tbytes& value);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const Tbytes& bytes);
// A fresh, empty directory under the system's temporary directory.
// An empty folder for one test, removed when the returned object goes.
Ttemp_folder fresh_directory(const std::string& name);
// A download_*.bin header as the download command writes it.
std::string download_header(std::uint32_t timestamp, std::uint32_t station_id, std::int32_t address,
                            std::int32_t size);

} // namespace test_support
