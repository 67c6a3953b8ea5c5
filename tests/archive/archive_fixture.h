// The archive tests run against both back ends: a SQLite file in a temporary folder, and a
// database on the tests' own PostgreSQL server (skipped with a message where the server
// programs are missing). Station files are built from the simulated station's flash content.
#pragma once

#include "archive/station_archive.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class Tbackend { sqlite, postgresql };

struct ArchiveBackend : ::testing::TestWithParam<Tbackend> {
    Ttemp_folder dir{"archive"};
    // A new, empty archive location of the back end (skips the test when there is none).
    std::string new_location();
    // Why there is no PostgreSQL server.
    static std::string skip_reason();
};

// A new archive location of the test's back end, or the test is skipped with the reason.
#define ARCHIVE_LOCATION(name)                                                                     \
    const std::string name = new_location();                                                       \
    if (name.empty()) GTEST_SKIP() << skip_reason()

std::string backend_name(const ::testing::TestParamInfo<Tbackend>& info);

namespace archive_test {

inline constexpr std::uint32_t STATION = 4711;

// A download_*.bin of flash [address, address + size) of image; the file holds only the first
// held bytes of it when held is smaller (a download the line dropped).
std::filesystem::path write_download(const std::filesystem::path& folder, const std::string& name,
                                     const std::vector<std::uint8_t>& image, std::uint32_t address,
                                     std::uint32_t size, std::uint32_t held,
                                     std::uint32_t timestamp);
// The table text (every column, UTC) of a measurement file.
std::string table_of(const std::filesystem::path& measures);
// The measurement file a download decodes into.
std::filesystem::path decoded(const std::filesystem::path& download,
                              const std::filesystem::path& folder);
// The station's export from the archive as a file.
std::filesystem::path exported(Tstation_archive& archive, const std::filesystem::path& path,
                               std::uint32_t station = STATION);
std::int64_t element_count(Tstation_archive& archive);

} // namespace archive_test
