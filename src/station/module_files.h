// The files of the station commands: the temporary download file, the download result file
// (one header line, then the downloaded bytes) and the getstatus report. A result or report file
// appears under its name only once completely written, and never replaces a file already on
// disk: a name already taken gets a suffix ("_1", "_2", ...).
#pragma once

#include "framework/atomic_file.h"
#include "framework/failure.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct Tfile_closer {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using Tfile_handle = std::unique_ptr<std::FILE, Tfile_closer>;

namespace module_files {

// "tmp%s.bin" with the port text, every ":", "/" and "\\" of the name as "_", in path_bin.
std::string temporary_file_path(std::string_view path_bin, std::string_view com_port);
// "download_%08u_%04d%02d%02d%02d%02d%02d.bin" (station id, timestamp in PC standard time).
std::string result_file_path(std::string_view path_bin, std::uint32_t station_id,
                             std::uint32_t timestamp);
// "getstatus_%08u_%04d%02d%02d%02d%02d%02d.xml" in log_path.
std::string status_file_path(std::string_view log_path, std::uint32_t station_id,
                             std::uint32_t timestamp);

// Creates the folder and an empty temporary file (replacing an old one); false on failure.
bool create_temporary_file(std::string_view folder, const std::string& path);

struct Tdownload_header {
    std::uint32_t timestamp = 0;
    std::uint32_t station_id = 0;
    std::int32_t download_start = 0;
    std::uint32_t download_size = 0;
    std::string status;
};
// The header line, without a line end.
std::string download_header_line(const Tdownload_header& header);
// Writes the header and the temporary file's bytes into a new result file and sets result_path
// to the name it got; every failure is logged and returned (nothing is left under the result
// name, the temporary file stays).
Tfailure write_result_file(std::string& result_path, const std::string& tmp_path,
                           const Tdownload_header& header);

// Starts a new getstatus file (creating the folder) with its prologue and opening tag; null
// (the reason in failure) when it cannot be created.
std::unique_ptr<Tatomic_file> open_status_file(std::string_view log_path, std::uint32_t station_id,
                                               std::uint32_t timestamp, Tfailure& failure);
// Writes the closing tag and puts the file under its name (file.path()).
Tfailure finish_status_file(Tatomic_file& file);

} // namespace module_files
