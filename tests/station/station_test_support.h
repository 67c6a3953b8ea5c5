// Small helpers shared by the station tests: a scratch folder, file reading and log capture.
#pragma once

#include "support/log_capture.h"

#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Station clock readings the tests start from.
inline constexpr std::uint32_t AT_10_17 = 1466417820; // 2016-06-20 10:17:00 UTC
inline constexpr std::uint32_t AT_12_00 = 1466424000; // 2016-06-20 12:00:00 UTC
inline constexpr std::uint32_t T0 = 1466431509;       // 2016-06-20 14:05:09 UTC

// A fresh folder under the system's temporary directory, removed with its content at the end.
class Tscratch_dir {
public:
    const std::filesystem::path& path() const { return dir; }
    std::string str() const { return dir.string(); }
    // Files directly in the folder (or a sub-folder) whose names start with prefix.
    std::vector<std::filesystem::path> files(std::string_view prefix,
                                             std::string_view sub = {}) const;

private:
    Ttemp_folder dir{"station"};
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::vector<std::string> split_lines(std::string_view text);

// Every log line while it lives.
using Tcaptured_log = Ttest_log_capture;
